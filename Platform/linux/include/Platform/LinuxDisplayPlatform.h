#pragma once

#include <QDBusConnection>
#include <functional>
#include <memory>

#include "Platform/DisplaySleepInhibitor.h"
#include "Platform/KeyValueStore.h"
#include "Platform/ScreenCaptureAccess.h"
#include "Platform/ScreenSource.h"

namespace Platform::Linux {

class PortalScreenCastGrant;

// The desktop's screen saver on the session bus
// ("org.freedesktop.ScreenSaver" Inhibit / UnInhibit).
std::shared_ptr<DisplaySleepInhibitor> makeDisplaySleepInhibitor();

// The screen's capture road and its permission, chosen for the session this
// process runs in: on a Wayland session whose portal offers a screen cast,
// the portal with a PipeWire stream (the restore token kept in `store`);
// otherwise X11.
struct ScreenCaptureBackend {
    std::shared_ptr<ScreenCaptureAccess> access;
    std::function<std::unique_ptr<ScreenSource>()> makeSource;
    // The portal road's grant; null on X11.
    std::shared_ptr<PortalScreenCastGrant> portal;
};
// The portal is asked on `bus` (the session bus when none is given).
ScreenCaptureBackend makeScreenCaptureBackend(std::shared_ptr<KeyValueStore> store);
ScreenCaptureBackend makeScreenCaptureBackend(std::shared_ptr<KeyValueStore> store, const QDBusConnection &bus);

} // namespace Platform::Linux
