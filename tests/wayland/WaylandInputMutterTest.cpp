// The receiver's input on GNOME: mutter lends clients no virtual devices,
// so the input rides on the screen cast's portal session (RemoteDesktop).
// The portal's dialog is answered by the suite's answerer, which also turns
// on its "Allow remote interaction" switch; a plain Wayland client in front
// reports what reached it.

#include <QDBusConnection>
#include <atomic>

#include "PortalInput.h"
#include "PortalScreenSource.h"
#include "WaylandDesktop.h"
#include "WaylandInputDrive.h"

using namespace WaylandInputTest;
using Platform::Linux::PortalScreenCastGrant;
using Platform::Linux::PortalScreenSource;

namespace {

constexpr int kKeyTwo = 3;

class WaylandInputMutter : public WaylandInputCase {
protected:
    void TearDown() override
    {
        WaylandInputCase::TearDown();
        QDBusConnection::disconnectFromBus(QStringLiteral("wayland-input"));
    }
};

} // namespace

// The headless mutter types with its default (US) keymap: the characters
// are those it has. Keysyms leave the key to mutter, which holds Shift
// itself for a capital.
TEST_F(WaylandInputMutter, ReceiverRecordsReachAClientThroughThePortalsRemoteDesktop)
{
    const WaylandTest::Desktop desktop;
    if (!WaylandTest::requireDesktop(desktop))
        return;
    const ScopedEnvironment layout("XKB_DEFAULT_LAYOUT", "us");
    ClientLog client;
    ASSERT_TRUE(client.start(desktop.display.toLocal8Bit()));
    const QStringList ready = client.next(QStringLiteral("ready"), 20000);
    ASSERT_EQ(ready.size(), 3) << "the test client did not map its window";
    const QSizeF size(ready[1].toInt(), ready[2].toInt());

    const QDBusConnection bus = desktop.bus(QStringLiteral("wayland-input"));
    ASSERT_TRUE(bus.isConnected());
    auto grant = std::make_shared<PortalScreenCastGrant>(std::make_shared<Platform::Fake::FakeKeyValueStore>());
    grant->setRemoteInputWanted(true);
    const Platform::Linux::InputBackend backend = Platform::Linux::makePortalInputBackend(grant, bus, {});
    ASSERT_TRUE(backend.injector->isTrusted());
    startController(backend);

    WaylandTest::ConsentAnswer answer(desktop);
    ASSERT_TRUE(answer.start(QStringLiteral("share-input")));
    PortalScreenSource source(grant, bus);
    std::atomic<bool> failed = false;
    ASSERT_TRUE(source.start(
        {}, [](Platform::VideoFramePtr) {}, [&](const QString &) { failed = true; }));
    ASSERT_TRUE(TestSupport::waitFor([&] { return !backend.injector->mainDisplayBounds().isEmpty() || failed; }, 60000))
        << answer.log();
    ASSERT_FALSE(failed) << answer.log();
    EXPECT_TRUE(answer.waitForExit(10000));
    EXPECT_TRUE(answer.succeeded()) << answer.log();
    EXPECT_EQ(backend.injector->mainDisplayBounds(), QRectF(QPointF(0, 0), size));
    // The harmless key sent first may or may not arrive, and the answerer's
    // clicks may reach the client once the dialog has gone: no record's.
    client.collect(QStringLiteral("key"), 500);
    client.collect(QStringLiteral("button"), 0);

    ASSERT_TRUE(moveAndClick(client, size)) << answer.log();

    // Ten pixels a click; mutter hands a client the clicks one by one.
    const auto clicks = [&](int axis, int total) {
        int seen = 0;
        while (seen != total) {
            const QStringList line = client.next(QStringLiteral("discrete"));
            if (line.isEmpty() || line.value(1).toInt() != axis)
                return line.isEmpty() ? QStringLiteral("%1 of %2").arg(seen).arg(total) : line.join(' ');
            seen += line.value(2).toInt();
        }
        return QStringLiteral("ok");
    };
    send(rec(10, -25));
    EXPECT_EQ(clicks(0, -2), "ok");
    send(rec(10, 15));
    EXPECT_EQ(clicks(0, 1), "ok");
    send(rec(14, -10) + rec(10, 0));
    EXPECT_EQ(clicks(1, -1), "ok");

    send(rec(2, 0) + rec(1, 0));
    expectKeys(client, {{kKeyA, true, QStringLiteral("a")}, {kKeyA, false, QStringLiteral("a")}}, "key A");

    send(rec(13, 'z') + rec(13, 'y') + rec(13, '@') + rec(13, 'Z'));
    expectKeys(client,
               {{kKeyZ, true, QStringLiteral("z")},
                {kKeyZ, false, QStringLiteral("z")},
                {kKeyY, true, QStringLiteral("y")},
                {kKeyY, false, QStringLiteral("y")},
                shift(true),
                {kKeyTwo, true, QStringLiteral("@")},
                {kKeyTwo, false, QStringLiteral("@")},
                shift(false),
                shift(true),
                {kKeyZ, true, QStringLiteral("Z")},
                {kKeyZ, false, QStringLiteral("Z")},
                shift(false)},
               "typed characters");
    source.stop();
}
