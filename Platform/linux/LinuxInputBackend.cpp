// Which road the receiver's input takes, chosen once at start-up from the
// session the program runs in.

#include <QDebug>

#include "Platform/LinuxInput.h"
#include "PortalInput.h"
#include "WaylandOutputs.h"
#include "WlrootsInput.h"
#include "X11Input.h"

namespace Platform::Linux {

namespace {

// The desktop offers no way in: every event goes nowhere, and the injector
// says so (the settings' row shows it, the controller drops the records).
class UnavailableInput final : public InputInjector, public KeyboardLayout {
public:
    bool isTrusted() override { return false; }
    QPointF pointerLocation() override { return {}; }
    QList<QRectF> displayBounds() override { return {}; }
    QRectF mainDisplayBounds() override { return {}; }
    void movePointer(QPointF, PointerMotion) override {}
    void postButton(MouseButton, bool, QPointF, int) override {}
    void postScroll(qint32, qint32) override {}
    bool postKey(quint16, bool, quint32) override { return false; }
    void beep() override {}
    quint64 currentLayout() override { return 0; }
    QString translateKey(quint16, quint32) override { return {}; }
};

} // namespace

InputBackend makeInputBackend(const InputBackendOptions &options)
{
    QByteArray wayland = options.waylandDisplay;
    if (wayland.isEmpty() && options.displayName.isEmpty())
        wayland = qgetenv("WAYLAND_DISPLAY");
    if (wayland.isEmpty())
        return makeX11InputBackend(options);
    if (std::optional<InputBackend> wlroots = makeWlrootsInputBackend(wayland, options))
        return *wlroots;
    if (options.portal)
        return makePortalInputBackend(options.portal, QDBusConnection::sessionBus(), options, firstWaylandOutputSize);
    // XTest would reach Xwayland's windows alone: a loss nobody would see.
    qWarning("remote input: this Wayland desktop offers no way to drive the mouse and keyboard; "
             "remote input is not available");
    auto none = std::make_shared<UnavailableInput>();
    return {none, none};
}

} // namespace Platform::Linux
