#pragma once

#include <QByteArray>
#include <memory>

#include "Platform/InputInjector.h"
#include "Platform/KeyboardLayout.h"

namespace Platform::Linux {

class PortalScreenCastGrant;

struct InputBackendOptions {
    // X display to open; empty means the one DISPLAY names. Naming one
    // chooses the X road.
    QByteArray displayName;
    // Wayland compositor to drive (a socket name or an absolute path); empty
    // means the one WAYLAND_DISPLAY names.
    QByteArray waylandDisplay;
    // Wheel amounts arrive in pixels; desktops scroll in clicks.
    int scrollPixelsPerClick = 10;
    // The capture's portal grant on a Wayland session whose screen goes
    // through the desktop portal: input may then ride on its sessions.
    std::shared_ptr<PortalScreenCastGrant> portal;
};

// Both share one connection to the desktop and its keymap.
struct InputBackend {
    std::shared_ptr<InputInjector> injector;
    std::shared_ptr<KeyboardLayout> keyboardLayout;
    // The injector takes the capture's portal sessions: casts must ask the
    // desktop for the devices along with the screen.
    bool followsCapture = false;
};

// The road the desktop offers: on Wayland the compositor's virtual pointer
// and keyboard, else the portal's remote desktop with the capture; on X
// XTest. Never fails: where no road exists the injector
// reports itself untrusted (one log line says why), posts nothing, and the
// layout is empty.
InputBackend makeInputBackend(const InputBackendOptions &options = {});

} // namespace Platform::Linux
