/*
 * Drives the portal input backend against a FakePortal on a private session bus and checks which
 * RemoteDesktop Notify calls reach it. Each case builds the backend from a shared
 * PortalScreenCastGrant and starts a session by telling the grant about a live session: its
 * handle, stream node, stream size and device mask. It then posts pointer, button, scroll and key
 * records through the injector. The fake records every call it receives; notified() turns those
 * records into short strings, and flush() waits until everything the client sent has arrived, so
 * calls and log lines can be counted. The device mask, the portal's refusals and the session's end
 * decide what is sent and what is dropped with a log line.
 */
#include <QDBusPendingCall>
#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon-keysyms.h>

#include "FakePortal.h"
#include "LogCapture.h"
#include "PortalInput.h"
#include "PrivateSessionBus.h"
#include "ScopedEnvironment.h"
#include "TestSupport.h"

using namespace Platform::Linux;
using Platform::MouseButton;
using Platform::PointerMotion;
using Platform::KeyModifier::Shift;
using TestSupport::PrivateSessionBus;

namespace {

constexpr quint16 kKeyA = 0; // the ANSI layout's "A"
constexpr quint16 kKeyZ = 6; // the ANSI layout's "Z"
// Return on that layout; the first case expects its press to go out as keysym 65293.
constexpr quint16 kKeyReturn = 36;
// Prefix of the log line written when records are dropped; cases count lines containing it and
// expect one for each stretch of dropped records, however many records that stretch holds.
const QString kDropped = QStringLiteral("remote input:");

class PortalInputTest : public ::testing::Test {
protected:
    // Skips the case when no private bus can be had. Otherwise the fake is published on a
    // connection of its own and the backend talks over a second one, so every Notify call crosses
    // the bus to the fake.
    void SetUp() override
    {
        if (!TestSupport::requireBus(bus))
            GTEST_SKIP();
        portalConnection = bus.connect(QStringLiteral("fake-portal"));
        portal = std::make_unique<FakePortal>(portalConnection);
        ASSERT_TRUE(portal->publish());
        client = bus.connect(QStringLiteral("input-client"));
        // The grant has a null store; these cases use it only to announce sessions to the backend.
        grant = std::make_shared<PortalScreenCastGrant>(nullptr);
    }
    void TearDown() override
    {
        // portal is null when SetUp skipped before making the fake, and then there is nothing to
        // unregister.
        if (portal)
            portalConnection.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"),
                                              QDBusConnection::UnregisterTree);
    }

    InputBackend backend()
    {
        InputBackendOptions options;
        // Ten pixels to a click: the first case's 25 pixels become two clicks, with 5 kept over.
        options.scrollPixelsPerClick = 10;
        // The lambda gives the desktop's output size, which stands for the display until a session
        // brings the stream's size.
        return makePortalInputBackend(grant, client, options, [] { return QSize(1920, 1080); });
    }
    void startSession(quint32 devices)
    {
        // A live session on the fixture's handle, with stream node 57 of 1280x800; the cases use
        // mask 1 for the keyboard alone, 2 for the pointer alone and 3 for both.
        grant->tellSession({true, QDBusObjectPath(kSession), 57, QSize(1280, 800), devices});
    }
    // Once answered, whatever the client sent before has reached the portal.
    void flush()
    {
        // A Properties.GetAll on the portal, sent on the client connection after any Notify calls,
        // is used only for its reply.
        QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
        message.setArguments({QStringLiteral("org.freedesktop.portal.RemoteDesktop")});
        const QDBusPendingCall call = client.asyncCall(message);
        EXPECT_TRUE(TestSupport::waitFor([&] { return call.isFinished(); }));
    }
    // The Notify calls the portal received, as "Method arg arg ..." after
    // the session handle and options, once `count` of them are there.
    QStringList notified(int count)
    {
        // Waits until at least count calls have arrived but lists every call recorded, so a
        // surplus call makes the comparison fail.
        EXPECT_TRUE(TestSupport::waitFor([&] { return portal->calls.size() >= count; }));
        QStringList list;
        for (const FakePortal::Call &call : std::as_const(portal->calls)) {
            // Argument 0 of every call must be the session handle that the grant announced.
            EXPECT_EQ(call.arguments.value(0).value<QDBusObjectPath>().path(), kSession) << call.member.toStdString();
            QStringList words{call.member.section(QLatin1Char('.'), -1)};
            // From argument 2 on, each value is printed with QVariant::toString, so a button press
            // reads "NotifyPointerButton 272 1": the button code, then the state.
            for (qsizetype i = 2; i < call.arguments.size(); ++i)
                words.append(call.arguments[i].toString());
            list.append(words.join(QLatin1Char(' ')));
        }
        return list;
    }

    const QString kSession = QStringLiteral("/org/freedesktop/portal/desktop/session/1_1/s1");
    PrivateSessionBus bus{PrivateSessionBus::Activation::None};
    QDBusConnection portalConnection{QStringLiteral("none")};
    QDBusConnection client{QStringLiteral("none")};
    std::unique_ptr<FakePortal> portal;
    std::shared_ptr<PortalScreenCastGrant> grant;
};

} // namespace

TEST_F(PortalInputTest, EventsBecomeNotifyCallsInTheStreamsCoordinatesWithEvdevButtonsWheelClicksAndKeysyms)
{
    // The US layout fixes the keysyms: key A gives 97 unshifted and 65 with Shift.
    const ScopedEnvironment layout("XKB_DEFAULT_LAYOUT", "us");
    const InputBackend input = backend();
    EXPECT_TRUE(input.followsCapture);
    EXPECT_TRUE(input.injector->isTrusted());
    // Before a cast the desktop's output stands for the display.
    EXPECT_EQ(input.injector->mainDisplayBounds(), QRectF(0, 0, 1920, 1080));

    // Mask 3 allows both keyboard and pointer.
    startSession(3);
    // The desktop drops a session's first key: a harmless one goes first.
    EXPECT_EQ(notified(2), (QStringList{"NotifyKeyboardKeysym 65505 1", "NotifyKeyboardKeysym 65505 0"}));
    // Cleared so that the later listing starts after the priming key.
    portal->calls.clear();
    // Once the session is told, the stream's 1280x800 replaces the desktop's size and is the only
    // display.
    EXPECT_EQ(input.injector->mainDisplayBounds(), QRectF(0, 0, 1280, 800));
    EXPECT_EQ(input.injector->displayBounds(), QList<QRectF>{QRectF(0, 0, 1280, 800)});

    // Coordinates are truncated, not rounded: (100.6, 50.2) goes out as 100 50 on stream node 57.
    input.injector->movePointer(QPointF(100.6, 50.2), PointerMotion::Moved);
    // Out of bounds, the point is clamped to the stream: x 5000 becomes 1279 and y -3 becomes 0,
    // and pointerLocation reads back the clamped point.
    input.injector->movePointer(QPointF(5000, -3), PointerMotion::LeftDragged);
    EXPECT_EQ(input.injector->pointerLocation(), QPointF(1279, 0));
    // Left goes out as 272 for both press and release, Right as 273 and Other as 274, whatever the
    // click count.
    input.injector->postButton(MouseButton::Left, true, {}, 1);
    input.injector->postButton(MouseButton::Left, false, {}, 1);
    input.injector->postButton(MouseButton::Right, true, {}, 2);
    input.injector->postButton(MouseButton::Other, false, {}, 1);
    // Pixels become clicks, the rest kept; up and left are negative.
    input.injector->postScroll(25, 0);
    // Traced at 10 pixels a click: 25 gives -2 on axis 0 and keeps 5. The next 5 makes 10, giving
    // -1, and horizontal -10 gives 1 on axis 1. The last 3 leaves 3 kept and sends nothing, so
    // there are three axis calls in all.
    input.injector->postScroll(5, -10);
    input.injector->postScroll(3, 0);
    EXPECT_TRUE(input.injector->postKey(kKeyA, true, 0));
    // The release carries Shift, so its keysym is the capital 65, not the 97 of the press.
    EXPECT_TRUE(input.injector->postKey(kKeyA, false, Shift));
    EXPECT_TRUE(input.injector->postKey(kKeyReturn, true, 0));
    // Code 200 maps to no key: postKey returns false and nothing is sent, which is why twelve
    // calls are expected, not thirteen.
    EXPECT_FALSE(input.injector->postKey(200, true, 0));
    EXPECT_EQ(notified(12),
              (QStringList{"NotifyPointerMotionAbsolute 57 100 50", "NotifyPointerMotionAbsolute 57 1279 0",
                           "NotifyPointerButton 272 1", "NotifyPointerButton 272 0", "NotifyPointerButton 273 1",
                           "NotifyPointerButton 274 0", "NotifyPointerAxisDiscrete 0 -2",
                           "NotifyPointerAxisDiscrete 0 -1", "NotifyPointerAxisDiscrete 1 1",
                           "NotifyKeyboardKeysym 97 1", "NotifyKeyboardKeysym 65 0", "NotifyKeyboardKeysym 65293 1"}));
}

// The portal serves each call on a thread of its own: a release sent while
// its press is still on the way could overtake it.
TEST_F(PortalInputTest, ACallWaitsForTheAnswerToTheOneBefore)
{
    const InputBackend input = backend();
    // The fake holds back its answer to every Notify call until answerHeld().
    portal->holdNotifyReplies = true;
    // Pointer alone gets no priming key, so the press is the first call.
    startSession(2);
    input.injector->postButton(MouseButton::Left, true, {}, 1);
    input.injector->postButton(MouseButton::Left, false, {}, 1);
    // Had the release gone out beside the press, it would have arrived by the time the flush is
    // answered; only the press is there.
    flush();
    EXPECT_EQ(notified(1), QStringList{"NotifyPointerButton 272 1"});
    // Answering the press lets the release go.
    portal->answerHeld();
    EXPECT_EQ(notified(2), (QStringList{"NotifyPointerButton 272 1", "NotifyPointerButton 272 0"}));
}

TEST_F(PortalInputTest, KeysAndTypedCharactersFollowTheUsersLayout)
{
    const ScopedEnvironment layout("XKB_DEFAULT_LAYOUT", "de");
    const InputBackend input = backend();
    // On the German layout the ANSI Z position gives y, and Y with Shift.
    EXPECT_EQ(input.keyboardLayout->translateKey(kKeyZ, 0), "y");
    EXPECT_EQ(input.keyboardLayout->translateKey(kKeyZ, Shift), "Y");
    startSession(1);
    // The keyboard alone still gets the priming press and release.
    ASSERT_EQ(notified(2).size(), 2);
    portal->calls.clear();
    EXPECT_TRUE(input.injector->postKey(kKeyZ, true, Shift));
    // The keysym sent follows the layout: XKB_KEY_Y, not Z.
    EXPECT_EQ(notified(1), QStringList{QStringLiteral("NotifyKeyboardKeysym %1 1").arg(XKB_KEY_Y)});
}

TEST_F(PortalInputTest, RecordsWithoutAllowedDevicesAreDroppedWithOneLogLine)
{
    const InputBackend input = backend();
    {
        SCOPED_TRACE("no cast running");
        TestSupport::LogCapture log;
        // With no session at all, a motion and a key together make a single log line.
        input.injector->movePointer(QPointF(10, 10), PointerMotion::Moved);
        input.injector->postKey(kKeyA, true, 0);
        EXPECT_EQ(log.countContaining(kDropped), 1) << log.lines().join("\n").toStdString();
    }
    {
        SCOPED_TRACE("the dialog's switch left off: the session has no devices");
        TestSupport::LogCapture log;
        // Mask 0: the motion, the button and the key are all dropped under one line.
        startSession(0);
        input.injector->movePointer(QPointF(10, 10), PointerMotion::Moved);
        input.injector->postButton(MouseButton::Left, true, {}, 1);
        input.injector->postKey(kKeyA, true, 0);
        EXPECT_EQ(log.countContaining(kDropped), 1) << log.lines().join("\n").toStdString();
    }
    {
        SCOPED_TRACE("keyboard alone: the pointer's records are dropped");
        TestSupport::LogCapture log;
        startSession(1);
        ASSERT_EQ(notified(2).size(), 2);
        portal->calls.clear();
        input.injector->movePointer(QPointF(10, 10), PointerMotion::Moved);
        // Thirty pixels would make three clicks, but with mask 1 the scroll is dropped along with
        // the motion; only the key reaches the portal.
        input.injector->postScroll(30, 0);
        input.injector->postKey(kKeyA, true, 0);
        EXPECT_EQ(notified(1), QStringList{"NotifyKeyboardKeysym 97 1"});
        EXPECT_EQ(log.countContaining(kDropped), 1) << log.lines().join("\n").toStdString();
    }
    {
        SCOPED_TRACE("the desktop refuses the calls");
        portal->calls.clear();
        // Both kinds of Notify call fail with a D-Bus error, and each error's message names a
        // device type.
        portal->errors.insert(QStringLiteral("NotifyKeyboardKeysym"),
                              QStringLiteral("org.freedesktop.DBus.Error.Failed"));
        portal->errors.insert(QStringLiteral("NotifyPointerMotionAbsolute"),
                              QStringLiteral("org.freedesktop.DBus.Error.Failed"));
        portal->errorMessages.insert(QStringLiteral("NotifyKeyboardKeysym"),
                                     QStringLiteral("Session doesn't have access to a device of type: keyboard"));
        portal->errorMessages.insert(QStringLiteral("NotifyPointerMotionAbsolute"),
                                     QStringLiteral("Session doesn't have access to a device of type: pointer"));
        TestSupport::LogCapture log;
        startSession(3);
        // The priming press and release are still sent, and both fail.
        ASSERT_EQ(notified(2).size(), 2);
        // The refusal is learnt from the answers; afterwards nothing is sent.
        ASSERT_TRUE(TestSupport::waitFor([&] { return log.countContaining(kDropped) > 0; }));
        // Counted after the refusal is learnt; the later motion and key must not add to it.
        const qsizetype sent = portal->calls.size();
        input.injector->movePointer(QPointF(10, 10), PointerMotion::Moved);
        input.injector->postKey(kKeyA, true, 0);
        flush();
        EXPECT_EQ(portal->calls.size(), sent);
        EXPECT_EQ(log.countContaining(kDropped), 1) << log.lines().join("\n").toStdString();
    }
    {
        SCOPED_TRACE("the cast ended");
        portal->errors.clear();
        TestSupport::LogCapture log;
        // A default LiveSession tells the backend that the cast has ended.
        grant->tellSession({});
        portal->calls.clear();
        input.injector->postButton(MouseButton::Left, true, {}, 1);
        input.injector->postButton(MouseButton::Left, false, {}, 1);
        flush();
        // Neither the press nor the release was sent, and together they cost one log line.
        EXPECT_TRUE(portal->calls.isEmpty());
        EXPECT_EQ(log.countContaining(kDropped), 1) << log.lines().join("\n").toStdString();
    }
}
