// The X11 backend against a real X server (an Xvfb of the test's own).

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <limits>

#include "FakePlatform.h"
#include "Platform/LinuxInput.h"
#include "PrivateXServer.h"
#include "RecordBytes.h"
#include "RemoteControl/RemoteController.h"
#include "TestSupport.h"
#include "TestXClient.h"

namespace {

// Core keysyms that the tests look up through TestXClient::keycodeFor.
constexpr uint32_t kKeysymA = 0x61;
constexpr uint32_t kKeysymShiftL = 0xffe1;
constexpr uint32_t kKeysymQ = 0x71;
constexpr uint32_t kKeysymY = 0x79;
constexpr uint32_t kKeysymZ = 0x7a;
constexpr uint32_t kKeysymAdiaeresis = 0xe4;

class X11InputTest : public ::testing::Test {
protected:
    // Returns false when requireFacility rejects Xvfb, and also when the start fails, which
    // additionally records a failure. Callers simply return on false.
    bool startServer(QSize size = QSize(1920, 1080))
    {
        if (!TestSupport::requireFacility("Xvfb", PrivateXServer::available()))
            return false;
        if (!server.start(size)) {
            ADD_FAILURE() << "Xvfb did not start";
            return false;
        }
        return true;
    }

    // Each call builds a new backend bound to the private server's display. scrollPixelsPerClick
    // sets how many wheel pixels make one click.
    Platform::Linux::InputBackend openBackend(int scrollPixelsPerClick = 10)
    {
        Platform::Linux::InputBackendOptions options;
        options.displayName = server.displayName();
        options.scrollPixelsPerClick = scrollPixelsPerClick;
        return Platform::Linux::makeInputBackend(options);
    }

    // Wires a controller to the backend's injector and layout, with a fake store and a fake
    // consent already marked as given.
    std::unique_ptr<RemoteController> controllerOn(const Platform::Linux::InputBackend &backend)
    {
        RemoteControllerServices services;
        services.injector = backend.injector;
        services.keyboardLayout = backend.keyboardLayout;
        services.store = std::make_shared<Platform::Fake::FakeKeyValueStore>();
        services.consent = std::make_shared<Platform::Fake::FakeRemoteInputConsent>();
        services.consent->setGiven(true);
        return std::make_unique<RemoteController>(std::make_shared<Device>(), services);
    }

    // Switches the private server's keyboard layout with setxkbmap. Returns false when the tool is
    // missing, when it does not finish within ten seconds, or when it exits nonzero.
    bool setLayout(const QString &layout)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("setxkbmap"));
        if (!TestSupport::requireFacility("setxkbmap", !program.isEmpty()))
            return false;
        QProcess process;
        process.start(program, {QStringLiteral("-display"), QString::fromLatin1(server.displayName()), layout});
        return process.waitForFinished(10000) && process.exitCode() == 0;
    }

    PrivateXServer server;
};

} // namespace

TEST_F(X11InputTest, AbsoluteAndRelativeMovesPlaceThePointer)
{
    // Each size gets a fresh server, with the previous one stopped first, so the scaled positions
    // are checked on two different screens.
    for (const QSize size : {QSize(1920, 1080), QSize(1280, 1024)}) {
        server.stop();
        if (!startServer(size))
            return;
        const auto backend = openBackend();
        EXPECT_TRUE(backend.injector->isTrusted());
        EXPECT_EQ(backend.injector->mainDisplayBounds(), QRectF(QPointF(0, 0), size));
        TestXClient client(server.displayName());
        ASSERT_TRUE(client.ok());

        auto controller = controllerOn(backend);
        // A type 8 and a type 9 record of 5500 each form one absolute move. For both sizes it
        // lands on the screen centre, for example (960, 540) at 1920x1080.
        controller->onSocketDidReadData(nullptr, recordStream({{8, 5500}, {9, 5500}}), 0);
        const QPoint centre(size.width() / 2, size.height() / 2);
        EXPECT_EQ(client.pointerWhenAt(centre), centre) << size.width();
        // The backend's own pointerLocation agrees with the position the X client sees.
        EXPECT_EQ(backend.injector->pointerLocation(), QPointF(size.width() / 2, size.height() / 2));

        controller->onSocketDidReadData(nullptr, recordStream({{6, 10}, {7, -5}}), 0);
        // The relative move of 10, -5 is applied from the centre reached before.
        EXPECT_EQ(client.pointerWhenAt(centre + QPoint(10, -5)), centre + QPoint(10, -5));

        // Far off the screen: held on its last pixel.
        controller->onSocketDidReadData(nullptr, recordStream({{6, 100000}, {7, 100000}}), 0);
        // The pointer is clamped to the last pixel on each axis, giving (1919, 1079) for the first
        // size.
        const QPoint corner(size.width() - 1, size.height() - 1);
        EXPECT_EQ(client.pointerWhenAt(corner), corner);
    }
}

TEST_F(X11InputTest, AbsoluteMovesFollowThePrimaryMonitor)
{
    if (!startServer(QSize(1920, 1080)))
        return;
    TestXClient client(server.displayName());
    ASSERT_TRUE(client.ok());
    // Two monitors side by side; the right one is primary.
    ASSERT_TRUE(client.addMonitor("TEST-LEFT", QRect(0, 0, 960, 1080), false));
    ASSERT_TRUE(client.addMonitor("TEST-RIGHT", QRect(960, 0, 960, 1080), true));

    // The backend is opened after the monitors exist. Its main display bounds are those of the
    // primary monitor, not the whole screen.
    const auto backend = openBackend();
    EXPECT_EQ(backend.injector->mainDisplayBounds(), QRectF(960, 0, 960, 1080));
    auto controller = controllerOn(backend);
    // The centre move lands on the primary monitor's centre: 960 + 960 / 2 = 1440 and 1080 / 2 =
    // 540.
    controller->onSocketDidReadData(nullptr, recordStream({{8, 5500}, {9, 5500}}), 0);
    EXPECT_EQ(client.pointerWhenAt(QPoint(1440, 540)), QPoint(1440, 540));
}

TEST_F(X11InputTest, ClicksAndWheelReachAWindow)
{
    if (!startServer())
        return;
    TestXClient client(server.displayName());
    ASSERT_TRUE(client.ok());
    const auto backend = openBackend(10);
    auto controller = controllerOn(backend);

    // The pointer goes to the centre, then two press-and-release pairs follow. By the
    // expectations, the first pair arrives as X button 1 and the second as X button 3, all at
    // (960, 540).
    controller->onSocketDidReadData(nullptr,
                                    recordStream({{8, 5500}, {9, 5500}, {5, 0x0100}, {4, 0x0100}, {5, 1}, {4, 1}}), 0);
    QList<TestXClient::Event> events = client.waitForEvents(4);
    ASSERT_EQ(events.size(), 4);
    EXPECT_EQ(events[0].type, XCB_BUTTON_PRESS);
    EXPECT_EQ(events[0].detail, 1);
    EXPECT_EQ(events[0].at, QPoint(960, 540));
    EXPECT_EQ(events[1].type, XCB_BUTTON_RELEASE);
    EXPECT_EQ(events[1].detail, 1);
    EXPECT_EQ(events[2].detail, 3);
    EXPECT_EQ(events[3].type, XCB_BUTTON_RELEASE);

    // Wheel pixels become clicks, ten pixels each here; the rest carries over.
    controller->onSocketDidReadData(nullptr, recordStream({{10, -25}}), 0); // up 25 pixels
    // -25 pixels at ten per click gives two upward clicks on X button 4, each a press and a
    // release, so four events. The remaining 5 pixels carry over.
    events = client.waitForEvents(4);
    ASSERT_EQ(events.size(), 4);
    EXPECT_EQ(events[0].detail, 4);
    EXPECT_EQ(events[2].detail, 4);
    // The carried -5 plus this -5 makes one more upward click. The type 14 and 10 pair is a
    // two-axis scroll of -10 horizontally, one click on X button 6.
    controller->onSocketDidReadData(nullptr, recordStream({{10, -5}, {14, -10}, {10, 0}}), 0);
    events = client.waitForEvents(4);
    ASSERT_EQ(events.size(), 4);
    EXPECT_EQ(events[0].detail, 4);
    EXPECT_EQ(events[2].detail, 6);
    // Positive amounts go the other way: 10 down gives X button 5, and 10 on the horizontal axis
    // gives X button 7.
    controller->onSocketDidReadData(nullptr, recordStream({{10, 10}, {14, 10}, {10, 0}}), 0);
    events = client.waitForEvents(4);
    ASSERT_EQ(events.size(), 4);
    EXPECT_EQ(events[0].detail, 5);
    EXPECT_EQ(events[2].detail, 7);

    // A hostile amount is bounded.
    controller->onSocketDidReadData(nullptr, recordStream({{10, std::numeric_limits<qint32>::min()}}), 0);
    events = client.collectFor(500);
    EXPECT_EQ(events.size(), 200);
}

TEST_F(X11InputTest, KeyPressesReachTheFocusedWindow)
{
    if (!startServer())
        return;
    TestXClient client(server.displayName());
    ASSERT_TRUE(client.ok());
    // The test expects record code 0 to press the keycode whose first symbol is the a keysym.
    const uint8_t keyA = client.keycodeFor(kKeysymA);
    ASSERT_NE(keyA, 0);
    const auto backend = openBackend();
    auto controller = controllerOn(backend);

    controller->onSocketDidReadData(nullptr, recordStream({{2, 0}, {1, 0}}), 0);
    QList<TestXClient::Event> events = client.waitForEvents(2);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].type, XCB_KEY_PRESS);
    EXPECT_EQ(events[0].detail, keyA);
    EXPECT_EQ(events[1].type, XCB_KEY_RELEASE);
    EXPECT_EQ(events[1].detail, keyA);

    // Codes without a key post nothing, and later keys still work.
    EXPECT_FALSE(backend.injector->postKey(63, true, 0));
    EXPECT_FALSE(backend.injector->postKey(127, true, 0));
    EXPECT_FALSE(backend.injector->postKey(0xFFFF, true, 0));
    controller->onSocketDidReadData(nullptr, recordStream({{2, 63}, {2, 200}, {2, 0xFFFF}, {2, 0}, {1, 0}}), 0);
    events = client.waitForEvents(2);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].detail, keyA);

    // A key still down when the controller stops is let go.
    controller->onSocketDidReadData(nullptr, recordStream({{2, 0}}), 0);
    // stopController lets go of the key still held from the last type 2 record, so the client sees
    // its press and then a release.
    controller->stopController();
    events = client.waitForEvents(2);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[1].type, XCB_KEY_RELEASE);
    EXPECT_EQ(events[1].detail, keyA);
}

TEST_F(X11InputTest, CharactersAreTypedWithTheCurrentLayout)
{
    if (!startServer())
        return;
    TestXClient client(server.displayName());
    ASSERT_TRUE(client.ok());
    // If the layout cannot be set, the test ends early without failing; the later switch to de is
    // asserted instead.
    if (!setLayout(QStringLiteral("us")))
        return;
    const auto backend = openBackend();
    auto controller = controllerOn(backend);

    const uint8_t keyA = client.keycodeFor(kKeysymA);
    const uint8_t shift = client.keycodeFor(kKeysymShiftL);
    // Typing uppercase A under us needs shift. Shift goes down, the a key is pressed and released
    // with the shift bit in its state, then shift goes up.
    controller->onSocketDidReadData(nullptr, recordStream({{13, 'A'}}), 0);
    QList<TestXClient::Event> events = client.waitForEvents(4);
    ASSERT_EQ(events.size(), 4);
    EXPECT_EQ(events[0].detail, shift);
    EXPECT_EQ(events[1].type, XCB_KEY_PRESS);
    EXPECT_EQ(events[1].detail, keyA);
    EXPECT_TRUE(events[1].state & XCB_MOD_MASK_SHIFT);
    EXPECT_EQ(events[2].type, XCB_KEY_RELEASE);
    EXPECT_EQ(events[3].detail, shift);
    // translateKey(16, 0) reads y under us and z under de, which shows that the backend follows
    // the server's current layout.
    EXPECT_EQ(backend.keyboardLayout->translateKey(16, 0), QStringLiteral("y"));

    // A German layout swaps Y and Z and has umlauts and AltGr characters.
    const quint64 usLayout = backend.keyboardLayout->currentLayout();
    ASSERT_TRUE(setLayout(QStringLiteral("de")));
    EXPECT_NE(backend.keyboardLayout->currentLayout(), usLayout);
    EXPECT_EQ(backend.keyboardLayout->translateKey(16, 0), QStringLiteral("z"));
    // With the Option modifier the same lookup reaches the level that gives @ under de.
    EXPECT_EQ(backend.keyboardLayout->translateKey(12, Platform::KeyModifier::Option), QStringLiteral("@"));

    // Under de the z keysym sits on a different keycode than y. A lowercase z is typed on that key
    // without shift.
    const uint8_t keyZ = client.keycodeFor(kKeysymZ);
    ASSERT_NE(keyZ, 0);
    EXPECT_NE(keyZ, client.keycodeFor(kKeysymY));
    controller->onSocketDidReadData(nullptr, recordStream({{13, 'z'}}), 0);
    events = client.waitForEvents(2);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].detail, keyZ);
    EXPECT_FALSE(events[0].state & XCB_MOD_MASK_SHIFT);

    // The character 0xE4 is expected on the key of kKeysymAdiaeresis, as a single press and
    // release with no modifier key.
    controller->onSocketDidReadData(nullptr, recordStream({{13, 0xE4}}), 0);
    events = client.waitForEvents(2);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].detail, client.keycodeFor(kKeysymAdiaeresis));

    // '@' is AltGr+Q: the third level's key goes down first.
    controller->onSocketDidReadData(nullptr, recordStream({{13, '@'}}), 0);
    // Four events arrive: the third-level key down, Q down with Mod5 set, Q up, and the
    // third-level key up. The last is matched by comparing events[3] with events[0].
    events = client.waitForEvents(4);
    ASSERT_EQ(events.size(), 4);
    EXPECT_EQ(events[1].type, XCB_KEY_PRESS);
    EXPECT_EQ(events[1].detail, client.keycodeFor(kKeysymQ));
    EXPECT_TRUE(events[1].state & XCB_MOD_MASK_5);
    EXPECT_EQ(events[3].type, XCB_KEY_RELEASE);
    EXPECT_EQ(events[3].detail, events[0].detail);
}

TEST_F(X11InputTest, ALostServerNeverEndsTheProcess)
{
    if (!startServer())
        return;
    const auto backend = openBackend();
    ASSERT_TRUE(backend.injector->isTrusted());
    // The server goes away after the backend connected, so every call below hits a dead
    // connection. Reaching the checks shows none of them ended the process. Afterwards the backend
    // reports itself untrusted, with a zero pointer location and layout.
    server.stop();

    backend.injector->movePointer(QPointF(10, 10), Platform::PointerMotion::Moved);
    backend.injector->postButton(Platform::MouseButton::Left, true, QPointF(), 1);
    backend.injector->postScroll(100, 100);
    backend.injector->postKey(0, true, 0);
    backend.injector->beep();
    EXPECT_FALSE(backend.injector->isTrusted());
    EXPECT_EQ(backend.injector->pointerLocation(), QPointF());
    EXPECT_EQ(backend.keyboardLayout->currentLayout(), 0u);
}

TEST_F(X11InputTest, WithoutADisplayNothingIsPostedAndTheAskFlagsMove)
{
    Platform::Linux::InputBackendOptions options;
    // No server is started on this display, so the backend has no connection from the start.
    options.displayName = ":65001";
    const auto backend = Platform::Linux::makeInputBackend(options);
    EXPECT_FALSE(backend.injector->isTrusted());
    EXPECT_TRUE(backend.injector->displayBounds().isEmpty());
    EXPECT_FALSE(backend.injector->postKey(0, true, 0));
    EXPECT_EQ(backend.keyboardLayout->currentLayout(), 0u);

    auto store = std::make_shared<Platform::Fake::FakeKeyValueStore>();
    // The ask flag starts at 1 and is expected to be 0 once records reach a controller whose
    // injector is not trusted. No consent service is set here.
    store->values.insert(QStringLiteral("axAskFirstTime"), 1);
    RemoteControllerServices services;
    services.injector = backend.injector;
    services.keyboardLayout = backend.keyboardLayout;
    services.store = store;
    RemoteController controller(std::make_shared<Device>(), services);
    controller.onSocketDidReadData(nullptr, recordStream({{8, 5500}, {9, 5500}, {13, 'a'}}), 0);
    EXPECT_EQ(store->values.value(QStringLiteral("axAskFirstTime")).toInt(), 0);
}
