// The receiver's input on a Wayland desktop: the emulated receiver's records
// go through the controller and the injector the desktop calls for, and a
// plain Wayland client in front reports what reached it.

#include "WaylandInputDrive.h"

namespace {
class WaylandInput : public WaylandInputTest::WaylandInputCase {};
} // namespace

// sway's own protocols, no portal: the compositor asks nothing, so the
// program's consent alone stands between the receiver and the desktop. With
// no keyboard plugged in, the layout is the XKB default the compositor's
// keyboards would get.
TEST_F(WaylandInput, ReceiverRecordsReachAClientOnSway)
{
    const QByteArray socket = qgetenv("QUAVDESK_SWAY_WAYLAND_DISPLAY");
    if (!TestSupport::requireFacility("sway (QUAVDESK_SWAY_WAYLAND_DISPLAY)",
                                      !socket.isEmpty() && QFileInfo::exists(QString::fromLocal8Bit(socket))))
        return;
    const ScopedEnvironment layout("XKB_DEFAULT_LAYOUT", "de");
    driveTheClient(socket);
}

// A Wayland compositor that offers no road in: the injector says so instead
// of posting into the void, and X is not tried behind the desktop's back.
TEST_F(WaylandInput, ACompositorWithoutARoadLeavesInputUnavailable)
{
    Platform::Linux::InputBackendOptions options;
    options.waylandDisplay = "/nonexistent/wayland-socket";
    const Platform::Linux::InputBackend backend = Platform::Linux::makeInputBackend(options);
    EXPECT_FALSE(backend.injector->isTrusted());
    EXPECT_FALSE(backend.injector->postKey(0, true, 0));
    EXPECT_TRUE(backend.injector->displayBounds().isEmpty());
    EXPECT_EQ(backend.keyboardLayout->currentLayout(), 0u);
}
