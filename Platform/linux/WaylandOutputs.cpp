#include "WaylandOutputs.h"

#include <QDeadlineTimer>
#include <cstring>
#include <poll.h>
#include <wayland-client.h>

namespace Platform::Linux {

namespace {

constexpr int kAnswerWithinMs = 2000;

struct Probe {
    wl_output *output = nullptr;
    QSize size;
    bool synced = false;
};

void outputGeometry(void *, wl_output *, int32_t, int32_t, int32_t, int32_t, int32_t, const char *, const char *,
                    int32_t)
{
}

void outputMode(void *data, wl_output *, uint32_t flags, int32_t width, int32_t height, int32_t)
{
    if ((flags & WL_OUTPUT_MODE_CURRENT) && width > 0 && height > 0)
        static_cast<Probe *>(data)->size = QSize(width, height);
}

void outputDone(void *, wl_output *) {}
void outputScale(void *, wl_output *, int32_t) {}

const wl_output_listener kOutputListener = {outputGeometry, outputMode, outputDone, outputScale, nullptr, nullptr};

void registryGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version)
{
    auto *probe = static_cast<Probe *>(data);
    if (probe->output || std::strcmp(interface, wl_output_interface.name) != 0)
        return;
    // Version 2 at most: the listener answers no later events.
    probe->output =
        static_cast<wl_output *>(wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 2u)));
    wl_output_add_listener(probe->output, &kOutputListener, probe);
}

void registryGlobalRemove(void *, wl_registry *, uint32_t) {}

const wl_registry_listener kRegistryListener = {registryGlobal, registryGlobalRemove};

void syncDone(void *data, wl_callback *, uint32_t)
{
    static_cast<Probe *>(data)->synced = true;
}

const wl_callback_listener kSyncListener = {syncDone};

// A round trip that gives up at `deadline` instead of waiting for ever.
bool roundTrip(wl_display *display, Probe *probe, const QDeadlineTimer &deadline)
{
    probe->synced = false;
    wl_callback *callback = wl_display_sync(display);
    wl_callback_add_listener(callback, &kSyncListener, probe);
    bool ok = true;
    while (!probe->synced) {
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) {
                ok = false;
                break;
            }
        }
        if (!ok || probe->synced) {
            if (ok)
                wl_display_cancel_read(display);
            break;
        }
        wl_display_flush(display);
        pollfd fd{wl_display_get_fd(display), POLLIN, 0};
        const int ready = poll(&fd, 1, int(std::max<qint64>(0, deadline.remainingTime())));
        if (ready <= 0) {
            wl_display_cancel_read(display);
            ok = false;
            break;
        }
        if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) {
            ok = false;
            break;
        }
    }
    wl_callback_destroy(callback);
    return ok;
}

} // namespace

QSize firstWaylandOutputSize()
{
    wl_display *display = wl_display_connect(nullptr);
    if (!display)
        return {};
    Probe probe;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &probe);
    const QDeadlineTimer deadline(kAnswerWithinMs);
    // The first trip lists the globals, the second brings the output's modes.
    const bool answered = roundTrip(display, &probe, deadline) && probe.output && roundTrip(display, &probe, deadline);
    if (probe.output)
        wl_output_destroy(probe.output);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return answered ? probe.size : QSize();
}

} // namespace Platform::Linux
