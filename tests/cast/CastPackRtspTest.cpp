// The cast session with the real control session against the emulated
// receiver's control port: what the receiver sees, and how each end of a
// cast reaches the cast session's delegate.

#include <gtest/gtest.h>

#include "CastTestDoubles.h"
#include "FakePlatform.h"
#include "FakeSenders.h"
#include "HangingListener.h"
#include "RtspReceiver.h"
#include "TestSupport.h"
#include "Utils/TavlinGlobal/DynamicPortTable.h"
#include "Utils/TavlinGlobal/TavlinGlobal.h"
#include "Utils/settings/settings.h"

using TestSupport::spin;
using TestSupport::waitFor;

namespace {

// Runs a real control session against RtspReceiver on a loopback address from TestSupport. It
// checks the requests the receiver sees and the delegate reports the recorder turns into strings
// such as "castStop(domain,code)".
class CastPackRtspTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // TavlinGlobal is process-wide, and resetting it in both SetUp and TearDown keeps device,
        // connecting and casting flags from leaking between tests.
        TavlinGlobal::resetAll();
        store = std::make_shared<Platform::Fake::FakeKeyValueStore>();
        settings::setStore(store);
        address = TestSupport::uniqueLoopbackAddress();
        auto chosen = std::make_shared<Device>();
        chosen->mDevicename = QStringLiteral("Room A");
        // The chosen device's host is the receiver's address, so the control session connects to
        // this test's receiver.
        chosen->mHostIp = address.toString();
        TavlinGlobal::setChoseDevice(chosen);
        TavlinGlobal::setIsConnecting(true);
        inhibitor = std::make_shared<Platform::Fake::FakeDisplaySleepInhibitor>();
    }
    void TearDown() override
    {
        // The pack is destroyed before posted events are run, so anything its teardown queued is
        // delivered while the store is still set.
        pack.reset();
        TestSupport::runPostedEvents();
        settings::setStore(nullptr);
        TavlinGlobal::resetAll();
    }

    // The receiver argument is not read. The port comes from DynamicPortTable, so `listen` (or a
    // direct port set) must come first. The `castOperator(1)` at the end starts the cast at once.
    TLCastPack &startAgainst(RtspReceiver & /*receiver*/, int keepAliveMs = 100, int connectTimeoutMs = 3000)
    {
        CastPackServices s;
        s.rtsp.senders = senders.factory();
        s.rtsp.store = store;
        s.rtsp.userInfo = std::make_shared<Platform::Fake::FakeUserInfo>();
        s.rtsp.timings.connectTimeoutMs = TestSupport::scaled(connectTimeoutMs);
        s.rtsp.timings.keepAliveIntervalMs = TestSupport::scaled(keepAliveMs);
        // Timings go through TestSupport::scaled. Keep-alive defaults to 100 ms and connect
        // time-out to 3000 ms.
        s.rtsp.timings.stopGraceMs = TestSupport::scaled(200);
        s.soundDevices = sound.devices;
        s.displaySleepInhibitor = inhibitor;
        // A freeze reaches the picture 60 ms after it is asked for. A stopped control session
        // lives on for 400 ms so its last request can still leave.
        s.timings.pauseDelayMs = 60;
        s.timings.stoppedControlLingerMs = 400;
        pack = std::make_unique<TLCastPack>(&recorder, s);
        pack->castOperator(1);
        return *pack;
    }
    bool listen(RtspReceiver &receiver)
    {
        if (!receiver.listen(address))
            return false;
        // The control port the session connects to is read from this table rather than passed to
        // the pack.
        DynamicPortTable::setDynamicPort_51040(receiver.port());
        return true;
    }
    // Checks that every ending leaves the same state: sound back on the speakers, no display
    // inhibition held, and both casting flags clear.
    void expectNothingHeld()
    {
        EXPECT_EQ(sound.current(), sound.speakers.id);
        EXPECT_TRUE(inhibitor->held.isEmpty());
        EXPECT_FALSE(TavlinGlobal::getIsCasting());
        EXPECT_FALSE(pack->isCasting());
    }

    std::shared_ptr<Platform::Fake::FakeKeyValueStore> store;
    QHostAddress address;
    FakeSenders senders;
    FakeSoundSetup sound;
    std::shared_ptr<Platform::Fake::FakeDisplaySleepInhibitor> inhibitor;
    CastRecorder recorder;
    std::unique_ptr<TLCastPack> pack;
};

} // namespace

TEST_F(CastPackRtspTest, ACastConnectsPausesResumesAndTearsDown)
{
    RtspReceiver receiver;
    ASSERT_TRUE(listen(receiver));
    TLCastPack &p = startAgainst(receiver);
    ASSERT_TRUE(waitFor([&] { return recorder.events == QStringList{"castSuccess"}; }));
    ASSERT_TRUE(waitFor([&] { return receiver.methods().contains("OPTIONS"); }));
    // SETUP opens the session. The OPTIONS request awaited above is the later keep-alive.
    EXPECT_EQ(receiver.methods().first(), QByteArray("SETUP"));
    EXPECT_EQ(sound.current(), sound.sonvale.id);
    EXPECT_TRUE(p.isCasting());

    // Freeze reaches the picture after the delay; resume at once.
    p.pauseResumeCast(1);
    // Just after the call the sender is still running, because the freeze waits for the 60 ms
    // delay.
    EXPECT_FALSE(senders.shared().videoPaused);
    ASSERT_TRUE(waitFor([&] { return senders.shared().videoPaused; }));
    p.pauseResumeCast(0);
    EXPECT_FALSE(senders.shared().videoPaused);

    // The stop's last request reaches the receiver before the connection goes.
    p.castOperator(0);
    // A user stop is reported at once and with no error, hence the empty parentheses.
    EXPECT_EQ(recorder.events, (QStringList{"castSuccess", "castStop()"}));
    expectNothingHeld();
    ASSERT_TRUE(waitFor([&] { return receiver.methods().contains("TEARDOWN"); }));
    ASSERT_TRUE(waitFor([&] { return receiver.clientClosed(); }));
    // Waits 100 ms to show that the closing connection does not produce a second report.
    spin(100); // for a report that must not come
    EXPECT_EQ(recorder.events, (QStringList{"castSuccess", "castStop()"}));
}

TEST_F(CastPackRtspTest, TheReceiverLeavingEndsTheCastWithTheServerExitError)
{
    RtspReceiver receiver;
    ASSERT_TRUE(listen(receiver));
    startAgainst(receiver);
    ASSERT_TRUE(waitFor([&] { return recorder.events == QStringList{"castSuccess"}; }));
    ASSERT_TRUE(waitFor([&] { return receiver.methods().contains("OPTIONS"); }));
    // The receiver dropping the client is reported as the server-exit domain with code -7.
    receiver.closeClient();
    ASSERT_TRUE(waitFor([&] { return recorder.events.size() == 2; }));
    EXPECT_EQ(recorder.events.at(1), QStringLiteral("castStop(MIRROR_SOCKET_CLOSE_BY_SERVEREXIT,-7)"));
    expectNothingHeld();
}

TEST_F(CastPackRtspTest, AnUnansweredKeepAliveEndsTheCastWithTheHeartbeatError)
{
    RtspReceiver::Behaviour behaviour;
    // With OPTIONS left unanswered and a 40 ms keep-alive, the session gives up with the heartbeat
    // domain, code -8, after first reporting success.
    behaviour.answerOptions = false;
    RtspReceiver receiver(behaviour);
    ASSERT_TRUE(listen(receiver));
    startAgainst(receiver, 40);
    ASSERT_TRUE(waitFor([&] { return recorder.events.size() == 2; }));
    EXPECT_EQ(recorder.events, (QStringList{"castSuccess", "castStop(MIRROR_SOCKET_CLOSE_BY_HEARTBEAT_TIMEOUT,-8)"}));
    expectNothingHeld();
}

TEST_F(CastPackRtspTest, AConnectThatNeverCompletesEndsWithTheTimeOutError)
{
    TestSupport::HangingListener listener(address);
    // `fill` keeps the connect from completing, and the 300 ms connect time-out then ends it with
    // code -6, before any castSuccess.
    ASSERT_TRUE(listener.fill());
    DynamicPortTable::setDynamicPort_51040(listener.port());
    // Constructed only to satisfy `startAgainst`; it never listens.
    RtspReceiver unused;
    startAgainst(unused, 100, 300);
    ASSERT_TRUE(waitFor([&] { return !recorder.events.isEmpty(); }));
    EXPECT_EQ(recorder.events, QStringList{"castStop(MIRROR_SOCKET_CLOSE_BY_TIMEOUT,-6)"});
    expectNothingHeld();
}
