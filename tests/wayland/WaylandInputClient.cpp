// A plain Wayland client of the tests: one full-screen window that prints,
// a line each, the pointer and keyboard events it receives:
//   ready <width> <height>        mapped at that size
//   focus                         the keyboard's focus came
//   motion <x> <y>                pointer enter or motion, surface pixels
//   button <code> <1|0>           evdev code, pressed or released
//   discrete <axis> <steps>       wheel clicks (axis 0 vertical, 1 horizontal)
//   axis <axis> <value>
//   key <code> <1|0> <keysym> <utf8 or ->   evdev code, as the keymap reads it
// It runs until its standard input closes or the compositor goes.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "xdg-shell-client-protocol.h"

namespace {

// State shared by every listener below through the data pointer each one is registered with. width
// and height stay zero until a toplevel configure gives a positive size, and surfaceConfigure
// reads them to choose the buffer's size.
struct Client {
    wl_display *display = nullptr;
    wl_compositor *compositor = nullptr;
    wl_shm *shm = nullptr;
    xdg_wm_base *wmBase = nullptr;
    wl_seat *seat = nullptr;
    wl_pointer *pointer = nullptr;
    wl_keyboard *keyboard = nullptr;
    wl_surface *surface = nullptr;
    xdg_surface *xdgSurface = nullptr;
    xdg_toplevel *toplevel = nullptr;
    wl_buffer *buffer = nullptr;
    int width = 0; // as the compositor configured it
    int height = 0;
    // The size of the buffer now attached; a configure of the same size commits again without
    // making a new buffer.
    int bufferWidth = 0;
    int bufferHeight = 0;
    // Made with the Client itself. The keymap and its state stay null until the compositor sends
    // an XKB keymap, and until then key lines carry keysym 0 and text "-".
    xkb_context *xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap *keymap = nullptr;
    xkb_state *state = nullptr;
};

void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Prints one whole line per event and flushes at once, so the test reading the pipe gets each line
// while the client keeps running rather than when a buffer fills.
void say(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// One shared-memory buffer of XRGB pixels, four bytes each: 1920x1080 gives a stride of 7680 and
// 8294400 bytes. Returns null when the memory file, its sizing or its mapping fails. The pixels
// are written through a mapping released before the pool is made, since the compositor reads them
// through the file.
wl_buffer *plainBuffer(Client &c, int width, int height)
{
    const int stride = width * 4;
    const size_t size = size_t(stride) * size_t(height);
    const int fd = memfd_create("test-client", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, off_t(size)) != 0)
        return nullptr;
    void *pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    // Dark: the consent answerer tells the portal's light dialog from it.
    std::memset(pixels, 0x30, size);
    munmap(pixels, size);
    wl_shm_pool *pool = wl_shm_create_pool(c.shm, fd, int32_t(size));
    wl_buffer *buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    // The pool may go as soon as the buffer exists; the buffer keeps the memory, and the
    // descriptor can then be closed too.
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

// Entering is logged as a motion, so the position where the pointer first lands counts for
// ClientLog::motionTo like any later move.
void pointerEnter(void *, wl_pointer *, uint32_t, wl_surface *, wl_fixed_t x, wl_fixed_t y)
{
    say("motion %.2f %.2f", wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void pointerLeave(void *, wl_pointer *, uint32_t, wl_surface *) {}
void pointerMotion(void *, wl_pointer *, uint32_t, wl_fixed_t x, wl_fixed_t y)
{
    say("motion %.2f %.2f", wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void pointerButton(void *, wl_pointer *, uint32_t, uint32_t, uint32_t button, uint32_t state)
{
    // The code is the evdev one, such as 272 for the left button, and the state is 1 pressed or 0
    // released.
    say("button %u %u", button, state);
}
void pointerAxis(void *, wl_pointer *, uint32_t, uint32_t axis, wl_fixed_t value)
{
    say("axis %u %.2f", axis, wl_fixed_to_double(value));
}
void pointerFrame(void *, wl_pointer *) {}
void pointerAxisSource(void *, wl_pointer *, uint32_t) {}
void pointerAxisStop(void *, wl_pointer *, uint32_t, uint32_t) {}
// Comes with a seat of version 5 or more. The seat is bound at version 5 at most, so the version-8
// value120 event never arrives and its handler stays empty.
void pointerAxisDiscrete(void *, wl_pointer *, uint32_t axis, int32_t discrete)
{
    say("discrete %u %d", axis, discrete);
}
void pointerAxisValue120(void *, wl_pointer *, uint32_t, int32_t) {}
// The handlers sit in the order of wl_pointer_listener's members; the empty ones fill the places
// of events the log leaves out.
const wl_pointer_listener kPointerListener = {
    pointerEnter, pointerLeave,      pointerMotion,   pointerButton,       pointerAxis,
    pointerFrame, pointerAxisSource, pointerAxisStop, pointerAxisDiscrete, pointerAxisValue120};

// The descriptor is closed on every path. A keymap that fails to map or compile leaves the
// previous keymap and state in use; a good one replaces them, dropping the old state before the
// keymap it was made from.
void keyboardKeymap(void *data, wl_keyboard *, uint32_t format, int32_t fd, uint32_t size)
{
    auto &c = *static_cast<Client *>(data);
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        void *text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (text != MAP_FAILED) {
            xkb_keymap *keymap = xkb_keymap_new_from_string(c.xkb, static_cast<const char *>(text),
                                                            XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
            munmap(text, size);
            if (keymap) {
                if (c.state)
                    xkb_state_unref(c.state);
                if (c.keymap)
                    xkb_keymap_unref(c.keymap);
                c.keymap = keymap;
                c.state = xkb_state_new(keymap);
            }
        }
    }
    close(fd);
}
void keyboardEnter(void *, wl_keyboard *, uint32_t, wl_surface *, wl_array *)
{
    say("focus");
}
void keyboardLeave(void *, wl_keyboard *, uint32_t, wl_surface *) {}
// Wayland sends evdev codes and XKB numbers the same keys 8 higher: the A key, 30, is looked up as
// 38. The text becomes "-" when nothing is typed or its first byte is a space or control
// character, so every line keeps five words.
void keyboardKey(void *data, wl_keyboard *, uint32_t, uint32_t, uint32_t key, uint32_t state)
{
    auto &c = *static_cast<Client *>(data);
    xkb_keysym_t keysym = 0;
    char utf8[16] = "-";
    if (c.state) {
        keysym = xkb_state_key_get_one_sym(c.state, key + 8);
        if (xkb_state_key_get_utf8(c.state, key + 8, utf8, sizeof utf8) <= 0 ||
            static_cast<unsigned char>(utf8[0]) <= ' ')
            std::strcpy(utf8, "-");
    }
    say("key %u %u 0x%x %s", key, state, keysym, utf8);
}
// Keeps the state's modifiers and group in step with the compositor's, so a key after Shift or
// AltGr reads as its shifted or third-level character, as the German layout cases expect.
void keyboardModifiers(void *data, wl_keyboard *, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
                       uint32_t group)
{
    auto &c = *static_cast<Client *>(data);
    if (c.state)
        xkb_state_update_mask(c.state, depressed, latched, locked, 0, 0, group);
}
void keyboardRepeat(void *, wl_keyboard *, int32_t, int32_t) {}
const wl_keyboard_listener kKeyboardListener = {keyboardKeymap, keyboardEnter,     keyboardLeave,
                                                keyboardKey,    keyboardModifiers, keyboardRepeat};

// The pointer and keyboard objects are made or dropped to match the capabilities, each with this
// Client as its data. Dropping comes before making, so a device that left and returned gets fresh
// objects.
void seatCapabilities(void *data, wl_seat *seat, uint32_t caps)
{
    // Devices come and go (a remote desktop's virtual ones with its
    // session): the objects of a gone device hear nothing more.
    auto &c = *static_cast<Client *>(data);
    if (!(caps & WL_SEAT_CAPABILITY_POINTER) && c.pointer) {
        wl_pointer_destroy(c.pointer);
        c.pointer = nullptr;
    }
    if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && c.keyboard) {
        wl_keyboard_destroy(c.keyboard);
        c.keyboard = nullptr;
    }
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !c.pointer) {
        c.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(c.pointer, &kPointerListener, &c);
    }
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !c.keyboard) {
        c.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(c.keyboard, &kKeyboardListener, &c);
    }
}
void seatName(void *, wl_seat *, const char *) {}
const wl_seat_listener kSeatListener = {seatCapabilities, seatName};

// Answering each ping keeps the compositor treating the window as responsive.
void ping(void *, xdg_wm_base *base, uint32_t serial)
{
    xdg_wm_base_pong(base, serial);
}
const xdg_wm_base_listener kWmBaseListener = {ping};

// A zero size leaves the choice to the client and is not stored, so an earlier given size stays.
// The next surface configure applies it.
void toplevelConfigure(void *data, xdg_toplevel *, int32_t width, int32_t height, wl_array *)
{
    auto &c = *static_cast<Client *>(data);
    if (width > 0 && height > 0) {
        c.width = width;
        c.height = height;
    }
}
void toplevelClose(void *, xdg_toplevel *) {}
void toplevelBounds(void *, xdg_toplevel *, int32_t, int32_t) {}
void toplevelCapabilities(void *, xdg_toplevel *, wl_array *) {}
const xdg_toplevel_listener kToplevelListener = {toplevelConfigure, toplevelClose, toplevelBounds,
                                                 toplevelCapabilities};

// Acknowledges the configure before any commit. Without a given size a 64x64 placeholder is
// attached and no "ready" is printed. A later 1920x1080 configure makes a new buffer and prints
// "ready 1920 1080"; a repeat of the same size only commits.
void surfaceConfigure(void *data, xdg_surface *surface, uint32_t serial)
{
    // A compositor may leave the first size to the client and give the
    // full screen's once the window is mapped.
    auto &c = *static_cast<Client *>(data);
    xdg_surface_ack_configure(surface, serial);
    const bool given = c.width > 0 && c.height > 0;
    const int width = given ? c.width : 64;
    const int height = given ? c.height : 64;
    if (c.buffer && width == c.bufferWidth && height == c.bufferHeight) {
        wl_surface_commit(c.surface);
        return;
    }
    if (c.buffer)
        wl_buffer_destroy(c.buffer);
    // Without a buffer the client cannot map, so it prints an error line and exits with status 1.
    c.buffer = plainBuffer(c, width, height);
    if (!c.buffer) {
        say("error no buffer");
        std::exit(1);
    }
    c.bufferWidth = width;
    c.bufferHeight = height;
    wl_surface_attach(c.surface, c.buffer, 0, 0);
    wl_surface_damage(c.surface, 0, 0, width, height);
    wl_surface_commit(c.surface);
    if (given)
        say("ready %d %d", width, height);
}
const xdg_surface_listener kSurfaceListener = {surfaceConfigure};

// Binds compositor version 4 and shm and xdg_wm_base version 1. Only the first seat announced is
// bound, at the lower of its version and 5. The wm_base listener is added at once so pings are
// answered from the start.
void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    auto &c = *static_cast<Client *>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0)
        c.compositor = static_cast<wl_compositor *>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (std::strcmp(interface, wl_shm_interface.name) == 0)
        c.shm = static_cast<wl_shm *>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        c.wmBase = static_cast<xdg_wm_base *>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(c.wmBase, &kWmBaseListener, &c);
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !c.seat) {
        // Version 5 brings the wheel's discrete steps.
        c.seat =
            static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, version < 5 ? version : 5));
        wl_seat_add_listener(c.seat, &kSeatListener, &c);
    }
}
void globalRemove(void *, wl_registry *, uint32_t) {}
const wl_registry_listener kRegistryListener = {global, globalRemove};

} // namespace

// A roundtrip collects the globals, and a missing one ends the program with status 1. The first
// commit carries no buffer, which asks the compositor for the first configure that
// surfaceConfigure answers.
int main()
{
    Client c;
    c.display = wl_display_connect(nullptr);
    if (!c.display) {
        say("error no compositor");
        return 1;
    }
    wl_registry *registry = wl_display_get_registry(c.display);
    wl_registry_add_listener(registry, &kRegistryListener, &c);
    wl_display_roundtrip(c.display);
    if (!c.compositor || !c.shm || !c.wmBase || !c.seat) {
        say("error missing globals");
        return 1;
    }
    c.surface = wl_compositor_create_surface(c.compositor);
    c.xdgSurface = xdg_wm_base_get_xdg_surface(c.wmBase, c.surface);
    xdg_surface_add_listener(c.xdgSurface, &kSurfaceListener, &c);
    c.toplevel = xdg_surface_get_toplevel(c.xdgSurface);
    xdg_toplevel_add_listener(c.toplevel, &kToplevelListener, &c);
    xdg_toplevel_set_title(c.toplevel, "input log");
    xdg_toplevel_set_fullscreen(c.toplevel, nullptr);
    wl_surface_commit(c.surface);

    // The loop waits on the compositor's socket and on standard input, whose closing is how the
    // test ends the client.
    pollfd fds[2] = {{wl_display_get_fd(c.display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        // Events already queued are dispatched until a read can be prepared, and requests such as
        // pongs and commits are flushed before blocking. Each prepared read is then either
        // completed or cancelled.
        while (wl_display_prepare_read(c.display) != 0)
            wl_display_dispatch_pending(c.display);
        wl_display_flush(c.display);
        if (poll(fds, 2, -1) < 0) {
            wl_display_cancel_read(c.display);
            break;
        }
        if (fds[0].revents & POLLIN) {
            if (wl_display_read_events(c.display) < 0)
                break;
        } else {
            wl_display_cancel_read(c.display);
        }
        // The loop also ends when dispatching fails or the compositor's socket reports an error or
        // hang-up.
        if (wl_display_dispatch_pending(c.display) < 0 || (fds[0].revents & (POLLERR | POLLHUP)))
            break;
        // End of input or a read error ends the loop; any bytes read are thrown away.
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char scratch[64];
            if (read(STDIN_FILENO, scratch, sizeof scratch) <= 0)
                break;
        }
    }
    wl_display_disconnect(c.display);
    return 0;
}
