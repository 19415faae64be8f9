/*
 * A Wayland client for the tests of the Wayland road: one full-screen
 * window whose picture changes about ten times a second and carries a stamp
 * a decoded cast can read back.
 *
 * The stamp is the top sixth of the screen cut into ten equal blocks: the
 * first always bright, the last always dark, and between them the eight bits
 * of the picture's number (most significant first), bright for 1 and dark
 * for 0. Bright is yellow and dark is navy: far apart in luma, and neither
 * is the neutral light grey of the portal's dialog. Below the stamp a bar
 * moves across a dark ground.
 *
 *   wayland-stamp-client [seconds [pictures per second]]
 *
 * It connects to WAYLAND_DISPLAY (an absolute path works), prints "shown"
 * once its first picture is on the screen and "picture N T" for each one (T:
 * the monotonic clock's milliseconds at its commit), and exits after
 * `seconds` (default 120), or at once when the compositor goes. It paints
 * 10 pictures a second unless told otherwise, and never more than the
 * compositor shows.
 */

#define _GNU_SOURCE
#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include "xdg-shell-client-protocol.h"

/* The top byte fills the X channel that XRGB8888 ignores. Two buffers let one be painted while the
   compositor still reads the other. */
enum { Bright = 0xffffff00u, Dark = 0xff000080u, Ground = 0xff202020u, Bar = 0xffff00ffu, BufferCount = 2 };

/* busy is set by draw when the buffer is committed and cleared only by the compositor's release
   event. pixels points into the mapping shared by both buffers. */
struct buffer {
    struct wl_buffer *buffer;
    uint32_t *pixels;
    int busy;
};

/* frame_pending is 0 when no frame callback is outstanding, 1 while the first picture's callback
   is, and 2 for any later one. number counts pictures painted. The stamp shows only its low eight
   bits, so the stamp reads 0 again after picture 255. */
struct client {
    struct wl_display *display;
    struct wl_compositor *compositor;
    struct wl_shm *shm;
    struct xdg_wm_base *wm_base;
    struct wl_surface *surface;
    struct xdg_surface *xdg_surface;
    struct xdg_toplevel *toplevel;
    int width, height;
    int configured;
    int closed;
    int frame_pending;
    unsigned number;
    struct buffer buffers[BufferCount];
    void *memory;
    size_t memory_size;
};

/* The compositor has finished reading this buffer, so draw may paint into it again. */
static void buffer_release(void *data, struct wl_buffer *buffer)
{
    (void)buffer;
    ((struct buffer *)data)->busy = 0;
}

static const struct wl_buffer_listener buffer_listener = {buffer_release};

/* Both buffers share one memfd, laid out back to back at offsets 0 and one. At 1920x1080: stride
   7680, one 8294400, and 16588800 bytes in all. Closing fd at the end leaves the mmap valid. */
static int make_buffers(struct client *c)
{
    const int stride = c->width * 4;
    const size_t one = (size_t)stride * (size_t)c->height;
    c->memory_size = one * BufferCount;
    int fd = memfd_create("wayland-stamp-client", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, (off_t)c->memory_size) < 0)
        return -1;
    c->memory = mmap(NULL, c->memory_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (c->memory == MAP_FAILED) {
        close(fd);
        return -1;
    }
    struct wl_shm_pool *pool = wl_shm_create_pool(c->shm, fd, (int32_t)c->memory_size);
    for (int i = 0; i < BufferCount; ++i) {
        c->buffers[i].buffer = wl_shm_pool_create_buffer(pool, (int32_t)(one * (size_t)i), c->width, c->height, stride,
                                                         WL_SHM_FORMAT_XRGB8888);
        c->buffers[i].pixels = (uint32_t *)((char *)c->memory + one * (size_t)i);
        c->buffers[i].busy = 0;
        wl_buffer_add_listener(c->buffers[i].buffer, &buffer_listener, &c->buffers[i]);
    }
    wl_shm_pool_destroy(pool);
    close(fd);
    return 0;
}

/* Fills the half-open rectangle [x0,x1) by [y0,y1). width is the row length in pixels. */
static void fill(uint32_t *pixels, int width, int x0, int y0, int x1, int y1, uint32_t colour)
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            pixels[(size_t)y * (size_t)width + (size_t)x] = colour;
}

/* band is height/6, which is 180 at 1080. Block k spans k*width/10 to (k+1)*width/10, so the
   blocks cover the whole width even when it is not a multiple of ten. Block 1 carries bit 7 and
   block 8 carries bit 0. For number 5 (00000101), blocks 6 and 8 are bright and blocks 1 to 5 and
   7 are dark. */
static void paint(uint32_t *pixels, int width, int height, unsigned number)
{
    const int band = height / 6;
    fill(pixels, width, 0, band, width, height, Ground);
    for (int block = 0; block < 10; ++block) {
        uint32_t colour;
        if (block == 0)
            colour = Bright;
        else if (block == 9)
            colour = Dark;
        else
            colour = (number >> (8 - block)) & 1u ? Bright : Dark;
        fill(pixels, width, block * width / 10, 0, (block + 1) * width / 10, band, colour);
    }
    const int bar = width / 16;
    /* At width 1920 the bar is 120 wide and x runs over 0..1799. Picture 10 puts it at 370. At
       height 1080 it spans rows 270 to 989. */
    const int x = (int)((number * 37u) % (unsigned)(width - bar));
    fill(pixels, width, x, band + band / 2, x + bar, height - band / 2, Bar);
}

static void frame_done(void *data, struct wl_callback *callback, uint32_t time);
static const struct wl_callback_listener frame_listener = {frame_done};

/* The compositor has shown the picture committed with this callback. Clearing frame_pending lets
   the next timer tick paint. "shown" is printed only for the first picture's callback. */
static void frame_done(void *data, struct wl_callback *callback, uint32_t time)
{
    (void)time;
    struct client *c = data;
    wl_callback_destroy(callback);
    if (c->frame_pending == 1) {
        c->frame_pending = 0;
        printf("shown\n");
        fflush(stdout);
    }
    c->frame_pending = 0;
}

/* Nothing is painted before the first configure, while a frame callback is outstanding, or while
   both buffers are busy. Such a tick is dropped, not queued; the next tick tries again. This keeps
   the client from painting faster than the compositor shows. */
static void draw(struct client *c)
{
    if (!c->configured || c->frame_pending)
        return;
    struct buffer *free_buffer = NULL;
    for (int i = 0; i < BufferCount; ++i) {
        if (!c->buffers[i].busy) {
            free_buffer = &c->buffers[i];
            break;
        }
    }
    if (!free_buffer)
        return;
    paint(free_buffer->pixels, c->width, c->height, c->number);
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    /* The timestamp is read just before the commit, in monotonic milliseconds. */
    printf("picture %u %lld\n", c->number, (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000);
    fflush(stdout);
    /* Incremented before the check below, so number == 1 there means picture 0 was just painted. */
    ++c->number;
    free_buffer->busy = 1;
    wl_surface_attach(c->surface, free_buffer->buffer, 0, 0);
    wl_surface_damage_buffer(c->surface, 0, 0, c->width, c->height);
    /* Requested before the commit so that the callback belongs to this picture. */
    struct wl_callback *callback = wl_surface_frame(c->surface);
    wl_callback_add_listener(callback, &frame_listener, c);
    /* 1: the first picture's callback, which says it is on the screen. */
    c->frame_pending = c->number == 1 ? 1 : 2;
    wl_surface_commit(c->surface);
}

/* xdg-shell requires every ping to be answered with a pong carrying the same serial. */
static void wm_base_ping(void *data, struct xdg_wm_base *wm_base, uint32_t serial)
{
    (void)data;
    xdg_wm_base_pong(wm_base, serial);
}

static const struct xdg_wm_base_listener wm_base_listener = {wm_base_ping};

/* Every configure is acknowledged. Only the first one makes the buffers, at the size left by
   toplevel_configure, and paints picture 0 at once without waiting for the timer. If the buffers
   cannot be made, closed ends the main loop. */
static void surface_configure(void *data, struct xdg_surface *surface, uint32_t serial)
{
    struct client *c = data;
    xdg_surface_ack_configure(surface, serial);
    if (!c->configured) {
        if (make_buffers(c) < 0) {
            fprintf(stderr, "wayland-stamp-client: no shared memory for the pictures\n");
            c->closed = 1;
            return;
        }
        c->configured = 1;
        draw(c);
    }
}

static const struct xdg_surface_listener surface_listener = {surface_configure};

/* A zero width or height lets the client choose, which leaves main's default of 1920x1080. Sizes
   sent after the first configure are ignored because the buffers already exist. */
static void toplevel_configure(void *data, struct xdg_toplevel *toplevel, int32_t width, int32_t height,
                               struct wl_array *states)
{
    (void)toplevel;
    (void)states;
    struct client *c = data;
    /* The size is fixed by the first configure: the monitor's, when the
     * compositor gives one. */
    if (!c->configured && width > 0 && height > 0) {
        c->width = width;
        c->height = height;
    }
}

static void toplevel_close(void *data, struct xdg_toplevel *toplevel)
{
    (void)toplevel;
    ((struct client *)data)->closed = 1;
}

/* Nothing to do here; the listener still needs an entry for this event. */
static void toplevel_configure_bounds(void *data, struct xdg_toplevel *toplevel, int32_t width, int32_t height)
{
    (void)data;
    (void)toplevel;
    (void)width;
    (void)height;
}

static void toplevel_wm_capabilities(void *data, struct xdg_toplevel *toplevel, struct wl_array *capabilities)
{
    (void)data;
    (void)toplevel;
    (void)capabilities;
}

static const struct xdg_toplevel_listener toplevel_listener = {toplevel_configure, toplevel_close,
                                                               toplevel_configure_bounds, toplevel_wm_capabilities};

/* wl_compositor is bound at most at version 4, the version that has wl_surface_damage_buffer. The
   others are bound at version 1. */
static void registry_global(void *data, struct wl_registry *registry, uint32_t name, const char *interface,
                            uint32_t version)
{
    struct client *c = data;
    if (strcmp(interface, wl_compositor_interface.name) == 0)
        c->compositor = wl_registry_bind(registry, name, &wl_compositor_interface, version < 4 ? version : 4);
    else if (strcmp(interface, wl_shm_interface.name) == 0)
        c->shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    else if (strcmp(interface, xdg_wm_base_interface.name) == 0) {
        c->wm_base = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
        xdg_wm_base_add_listener(c->wm_base, &wm_base_listener, c);
    }
}

static void registry_global_remove(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {registry_global, registry_global_remove};

/* atoi gives 0 for a non-number. A seconds of 0 ends the loop at its first check; a rate of 0 is
   refused below. */
int main(int argc, char **argv)
{
    const int seconds = argc > 1 ? atoi(argv[1]) : 120;
    const int rate = argc > 2 ? atoi(argv[2]) : 10;
    if (rate < 1 || rate > 1000) {
        fprintf(stderr, "wayland-stamp-client: pictures per second from 1 to 1000\n");
        return 2;
    }
    struct client c;
    memset(&c, 0, sizeof c);
    c.width = 1920;
    c.height = 1080;
    c.display = wl_display_connect(NULL);
    if (!c.display) {
        fprintf(stderr, "wayland-stamp-client: no compositor at WAYLAND_DISPLAY=%s\n",
                getenv("WAYLAND_DISPLAY") ? getenv("WAYLAND_DISPLAY") : "");
        return 1;
    }
    struct wl_registry *registry = wl_display_get_registry(c.display);
    wl_registry_add_listener(registry, &registry_listener, &c);
    /* The roundtrip makes sure every global has been announced before the check below. */
    wl_display_roundtrip(c.display);
    if (!c.compositor || !c.shm || !c.wm_base) {
        fprintf(stderr, "wayland-stamp-client: the compositor lacks wl_compositor, wl_shm or xdg_wm_base\n");
        return 1;
    }
    c.surface = wl_compositor_create_surface(c.compositor);
    c.xdg_surface = xdg_wm_base_get_xdg_surface(c.wm_base, c.surface);
    xdg_surface_add_listener(c.xdg_surface, &surface_listener, &c);
    c.toplevel = xdg_surface_get_toplevel(c.xdg_surface);
    xdg_toplevel_add_listener(c.toplevel, &toplevel_listener, &c);
    xdg_toplevel_set_title(c.toplevel, "stamp");
    xdg_toplevel_set_fullscreen(c.toplevel, NULL);
    /* The first commit carries no buffer. Under xdg-shell it asks for the first configure, which
       starts the painting. */
    wl_surface_commit(c.surface);

    /* Few pictures a second by default: the compositor renders in software. */
    int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    /* At rate 10 this is 100000000 ns, so the interval is {0, 100000000}. At rate 1 it is {1, 0}. */
    const long period = 1000000000L / rate;
    struct itimerspec tick = {{period / 1000000000L, period % 1000000000L},
                              {period / 1000000000L, period % 1000000000L}};
    timerfd_settime(timer, 0, &tick, NULL);
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);

    int status = 0;
    /* Each pass follows libwayland's read protocol: prepare_read, flush, poll, then read_events or
       cancel_read, then dispatch. The poll waits at most one second, so the time limit is checked
       even when nothing arrives. */
    while (!c.closed) {
        clock_gettime(CLOCK_MONOTONIC, &now);
        /* Elapsed time is counted in whole seconds of tv_sec only. */
        if (now.tv_sec - start.tv_sec >= seconds)
            break;
        while (wl_display_prepare_read(c.display) != 0)
            wl_display_dispatch_pending(c.display);
        /* EAGAIN means the socket is full; the rest is sent on a later pass. */
        if (wl_display_flush(c.display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(c.display);
            status = 1;
            break;
        }
        struct pollfd fds[2] = {{wl_display_get_fd(c.display), POLLIN, 0}, {timer, POLLIN, 0}};
        if (poll(fds, 2, 1000) < 0 && errno != EINTR) {
            wl_display_cancel_read(c.display);
            status = 1;
            break;
        }
        if (fds[0].revents & POLLIN) {
            if (wl_display_read_events(c.display) < 0) {
                status = 1;
                break;
            }
        } else {
            wl_display_cancel_read(c.display);
        }
        /* A hang-up or error on the display socket means the compositor went away, so the client
           exits with status 1. */
        if (fds[0].revents & (POLLERR | POLLHUP)) {
            status = 1;
            break;
        }
        if (wl_display_dispatch_pending(c.display) < 0) {
            status = 1;
            break;
        }
        /* However many ticks expired, one picture is drawn. Missed ticks are not made up. */
        if (fds[1].revents & POLLIN) {
            uint64_t expirations;
            if (read(timer, &expirations, sizeof expirations) > 0)
                draw(&c);
        }
    }
    if (status)
        fprintf(stderr, "wayland-stamp-client: the compositor went away\n");
    close(timer);
    wl_display_disconnect(c.display);
    return status;
}
