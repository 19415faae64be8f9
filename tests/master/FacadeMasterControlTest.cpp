// The facade with the real handshake, master-control session, cast session
// and cast control session against the emulated receiver (handshake, master
// control and cast control ports, the latter two moved through the port
// table); the platform, the screen senders and the sound server are doubles.

#include <QStandardPaths>
#include <gtest/gtest.h>

#include "Platform/LinuxServices.h"
#include "FakeSenders.h"
#include "MainControl/TLConnectPack/TLConnectPack.h"
#include "MasterTestSupport.h"
#include "QuietSearch.h"
#include "RtspReceiver.h"
#include "TavlinSDK.h"
#include "TavlinServices.h"
#include "Utils/settings/settings.h"

using namespace MasterTest;
using TestSupport::spin;
using TestSupport::waitFor;

namespace {

// Records each delegate callback from the facade as a short text event, in arrival order, so the
// tests can check counts and exact sequences. The tests expect "castStop()" and "disconnected()"
// when no error comes with the callback.
struct AppRecorder final : TavlinDelegate {
    void connectDeviceSuccess(ServerInfo info) override { note(QStringLiteral("connected(%1)").arg(info.deviceName)); }
    void connectDeviceWithError(const TavlinError &error) override
    {
        note(QStringLiteral("connectError(%1)").arg(describe(error)));
    }
    void deviceDidDisconnectWithError(const OptionalTavlinError &error) override
    {
        note(QStringLiteral("disconnected(%1)").arg(describe(error)));
    }
    void castSuccess() override { note(QStringLiteral("castSuccess")); }
    void castStopWithError(const OptionalTavlinError &error) override
    {
        note(QStringLiteral("castStop(%1)").arg(describe(error)));
    }
    void allowFullScreenStateChanged(qint64 state) override { note(QStringLiteral("allowFullScreen(%1)").arg(state)); }
    void fullScreenStateChanged(qint64 state) override { note(QStringLiteral("fullScreen(%1)").arg(state)); }
    void replyCastRequest(qint64 reply) override { note(QStringLiteral("replyCastRequest(%1)").arg(reply)); }

    // Only whole strings match, so "castStop()" never counts a "castStop(...,-7)" event and
    // "connected(Room A)" never counts another receiver's name.
    int count(const QString &event) const { return static_cast<int>(events.count(event)); }
    void note(const QString &event) { events.append(event); }
    QStringList events;
};

class FacadeMasterControlTest : public ::testing::Test {
protected:
    // Global state and sockets are reset first, so a test never inherits a session, cast mode or
    // socket from an earlier test. Port 0 lets each server take a free port when the emulator
    // starts. The handshake's port table can therefore be filled only after start() and listen()
    // have bound real ports.
    void SetUp() override
    {
        TavlinGlobal::resetAll();
        TavlinGlobal::resetSockets();
        TavlinGlobal::setClientNameSource([] { return QStringLiteral("Tester Mac"); });
        address = TestSupport::uniqueLoopbackAddress();
        emulator = std::make_unique<ReceiverEmulator>(address);
        ReceiverProfile profile;
        profile.name = QStringLiteral("Room A");
        // Master control and dynamic ports make the handshake hand over the port table below. The
        // goodbye test later clears kMasterControl to get a receiver without a master-control
        // session.
        profile.features = FeatureBits::kMasterControl | FeatureBits::kDynamicPorts | FeatureBits::kNotTvReceiver;
        emulator->setProfile(profile);
        handshake = emulator->addComponent<HandshakeServer>(quint16(0));
        master = emulator->addComponent<MasterControlServer>(quint16(0));
        // A fatal assertion here ends SetUp, and gtest then skips the test body, so no test runs
        // against a receiver that failed to bind.
        ASSERT_TRUE(emulator->start()) << emulator->errorString().toStdString();
        ASSERT_TRUE(rtsp.listen(address));
        HandshakeBehaviour behaviour;
        // portsChanged makes the facade use the master-control and cast control ports from this
        // table instead of fixed ones. Both values are read here, after binding.
        behaviour.portsChanged = true;
        behaviour.ports.insert(QStringLiteral("57395"), master->port());
        behaviour.ports.insert(QStringLiteral("51040"), rtsp.port());
        handshake->setBehaviour(behaviour);
    }
    // The facade goes first, while the emulator and the RTSP receiver still exist, so its sessions
    // end against live peers. Posted events run after each reset, so queued work finishes before
    // sockets are reset and before the process-wide store and name source are cleared.
    void TearDown() override
    {
        facade.reset();
        TestSupport::runPostedEvents();
        TavlinGlobal::resetSockets();
        emulator.reset();
        TestSupport::runPostedEvents();
        settings::setStore(nullptr);
        TavlinGlobal::setClientNameSource([] { return QString(); });
        TavlinGlobal::resetAll();
    }

    // Builds the facade from fakes and real sessions, with timings cut to milliseconds so
    // heartbeats, time-outs and grace periods pass within a test. Both factory lambdas capture
    // their settings by value. The shared pointers in those copies still point at the fixture's
    // fakes, so the tests see every call the sessions make on them.
    TavlinSDK &makeFacade()
    {
        TavlinServices s;
        s.store = store;
        s.userInfo = std::make_shared<Platform::Fake::FakeUserInfo>();
        s.machineInfo = std::make_shared<Platform::Fake::FakeMachineInfo>();
        s.activityInhibitor = std::make_shared<Platform::Fake::FakeActivityInhibitor>();
        s.screenLockMonitor = lockMonitor;
        s.ipv4Monitor = ipv4;
        s.interfaceAddresses = std::make_shared<Platform::Fake::FakeInterfaceAddresses>();
        s.screenCaptureAccess = captureAccess;
        ConnectPackTimings connectTimings;
        connectTimings.connectTimeoutMs = 1000;
        connectTimings.nameWaitMs = 300;
        connectTimings.checkPasswordTimeoutMs = 1000;
        // The handshake server's port is known only after emulator->start(), which is why it is
        // read here and not in the fixture's fields.
        connectTimings.handshakePort = handshake->port();
        s.connectSessionFactory = [connectTimings](ConnectPackDelegate *delegate) -> std::unique_ptr<ConnectSession> {
            return std::make_unique<TLConnectPack>(delegate, connectTimings);
        };
        MasterControlServices m;
        // A 50 ms heartbeat lets the cast mode and full-screen state from the receiver arrive
        // within a few spins. It also lets the heartbeat time-out in the first test fire within
        // its 20000 ms wait.
        m.timings.heartbeatIntervalMs = 50;
        m.timings.castRequestTimeoutMs = 1000;
        m.cast.rtsp.senders = senders.factory();
        m.cast.rtsp.store = store;
        m.cast.rtsp.userInfo = s.userInfo;
        m.cast.rtsp.timings.keepAliveIntervalMs = 100;
        m.cast.rtsp.timings.stopGraceMs = 200;
        m.cast.soundDevices = sound.devices;
        m.cast.displaySleepInhibitor = inhibitor;
        m.cast.timings.pauseDelayMs = 60;
        m.cast.timings.stoppedControlLingerMs = 300;
        m.screenCaptureAccess = captureAccess;
        m.store = store;
        m.versionName = QStringLiteral("2.5.1");
        m.versionCode = 251;
        s.masterControlSessionFactory =
            [m](MasterControlPackDelegate *delegate) -> std::unique_ptr<MasterControlSession> {
            return std::make_unique<TLMasterControlPack>(delegate, m);
        };
        TestSupport::quietSearch(s);
        store->setValue(QStringLiteral("TavlinMacClientName"), QStringLiteral("Tester Mac"));
        // The facade keeps a pointer to app. TearDown resets the facade before app is destroyed,
        // and app is declared before facade, so the facade is destroyed first in either case.
        facade = std::make_unique<TavlinSDK>(&app, s);
        return *facade;
    }
    // Connected, with the receiver's first heartbeat reply taken in.
    TavlinSDK &connected()
    {
        TavlinSDK &f = makeFacade();
        EXPECT_TRUE(f.connectDeviceByIp(address.toString()));
        EXPECT_TRUE(waitFor([&] { return app.count("connected(Room A)") == 1; }));
        EXPECT_TRUE(waitFor([&] { return app.count("allowFullScreen(1)") == 1; }));
        EXPECT_TRUE(f.isConnected());
        return f;
    }
    // Changes what the emulated master-control server reports and returns true only once the
    // session has taken the new cast mode into the global state. waitFor returns false on
    // time-out, so a caller's ASSERT fails instead of casting under a stale mode.
    bool receiverReports(qint64 castMode)
    {
        MasterControlBehaviour b = master->behaviour();
        b.castMode = castMode;
        master->setBehaviour(b);
        return waitFor([&] { return TavlinGlobal::getCastMode() == castMode; });
    }
    // Casts under the receiver's current cast mode; true once it runs.
    bool cast(TavlinSDK &f)
    {
        const int before = app.count("castSuccess");
        f.startMirror();
        return waitFor([&] { return app.count("castSuccess") == before + 1; }) && f.isCasting();
    }
    // castStop() is checked at once, because the stop is reported synchronously. The RTSP TEARDOWN
    // travels over the network, so only that is waited for, counted against its own earlier total.
    bool stop(TavlinSDK &f)
    {
        const int teardowns = static_cast<int>(rtsp.methods().count("TEARDOWN"));
        const int stops = app.count("castStop()");
        f.stopMirror();
        return app.count("castStop()") == stops + 1 && !f.isCasting() &&
               waitFor([&] { return rtsp.methods().count("TEARDOWN") == teardowns + 1; });
    }

    QHostAddress address;
    std::unique_ptr<ReceiverEmulator> emulator;
    HandshakeServer *handshake = nullptr;
    MasterControlServer *master = nullptr;
    RtspReceiver rtsp;
    FakeSenders senders;
    FakeSoundSetup sound;
    // The same fake store reaches the facade, the master-control session and the RTSP cast, so all
    // three read the client name written in makeFacade.
    std::shared_ptr<Platform::Fake::FakeKeyValueStore> store = std::make_shared<Platform::Fake::FakeKeyValueStore>();
    std::shared_ptr<Platform::Fake::FakeDisplaySleepInhibitor> inhibitor =
        std::make_shared<Platform::Fake::FakeDisplaySleepInhibitor>();
    std::shared_ptr<Platform::Fake::FakeScreenCaptureAccess> captureAccess =
        std::make_shared<Platform::Fake::FakeScreenCaptureAccess>();
    std::shared_ptr<Platform::Fake::FakeScreenLockMonitor> lockMonitor =
        std::make_shared<Platform::Fake::FakeScreenLockMonitor>();
    std::shared_ptr<Platform::Fake::FakePrimaryIPv4Monitor> ipv4 =
        std::make_shared<Platform::Fake::FakePrimaryIPv4Monitor>();
    AppRecorder app;
    std::unique_ptr<TavlinSDK> facade;
};

} // namespace

TEST_F(FacadeMasterControlTest, CastsInBothModesSurvivesARestartAndGivesUpWhenTheReceiverIsGone)
{
    TavlinSDK &f = connected();
    // Exactly one client-info report is expected per master-control connection, sent as part of
    // connecting.
    EXPECT_EQ(master->count(QStringLiteral("reportClientInfo")), 1);

    // Cast mode 1: at once, with pause and full screen on the way.
    ASSERT_TRUE(cast(f));
    // While a cast runs, the sound output is the sonvale fake device; after the stop it must be
    // back on the speakers.
    EXPECT_EQ(sound.current(), sound.sonvale.id);
    EXPECT_TRUE(f.setPauseCastStatus(1));
    ASSERT_TRUE(waitFor([&] { return senders.shared().videoPaused; }));
    EXPECT_TRUE(f.setPauseCastStatus(0));
    EXPECT_FALSE(senders.shared().videoPaused);
    EXPECT_TRUE(f.setFullScreenStatus(1));
    ASSERT_TRUE(waitFor([&] { return app.count("fullScreen(1)") == 1; }));
    EXPECT_TRUE(f.setFullScreenStatus(0));
    ASSERT_TRUE(waitFor([&] { return app.count("fullScreen(0)") == 1; }));
    ASSERT_TRUE(stop(f));
    EXPECT_EQ(sound.current(), sound.speakers.id);
    // With no cast running, pause and full screen are refused and return false.
    EXPECT_FALSE(f.setPauseCastStatus(1));
    EXPECT_FALSE(f.setFullScreenStatus(1));

    // Cast mode 2: only once the receiver agreed.
    ASSERT_TRUE(receiverReports(2));
    ASSERT_TRUE(cast(f));
    EXPECT_EQ(app.count("replyCastRequest(1)"), 1);
    // In mode 2 the receiver's yes must come before the cast's success, so the cast is started
    // only after the answer.
    EXPECT_LT(app.events.lastIndexOf("replyCastRequest(1)"), app.events.lastIndexOf("castSuccess"));
    ASSERT_TRUE(stop(f));
    // Two casts so far, each opening its own RTSP connection.
    EXPECT_EQ(rtsp.connectionCount(), 2);

    // The receiver restarts: the session reconnects and goes on.
    ASSERT_TRUE(master->restart());
    // A restart shows up as a second master-control connection, with heartbeats on it, while the
    // facade keeps reporting a connection and never reports a disconnect.
    ASSERT_TRUE(waitFor([&] { return master->connectionCount() == 2 && master->heartbeats(1).contains(3); }));
    EXPECT_TRUE(f.isConnected());
    ASSERT_TRUE(receiverReports(1));
    ASSERT_TRUE(cast(f));
    EXPECT_TRUE(app.events.filter("disconnected").isEmpty());

    // The receiver is gone: the cast ends, then the session, with reason 2.
    master->stop();
    // Without the receiver, only the heartbeat time-out can end the session, so this waits far
    // longer than the usual waits.
    ASSERT_TRUE(
        waitFor([&] { return app.count("disconnected(Heartbeat timeout due to poor network,2)") == 1; }, 20000));
    // The cast is ended before the session, and both are the last two events.
    EXPECT_EQ(app.events.mid(app.events.size() - 2),
              (QStringList{"castStop()", "disconnected(Heartbeat timeout due to poor network,2)"}));
    EXPECT_FALSE(f.isConnected());
    EXPECT_FALSE(f.isCasting());
    EXPECT_EQ(sound.current(), sound.speakers.id);
    EXPECT_TRUE(inhibitor->held.isEmpty());
    f.startMirror();
    spin(100); // for a cast that must not start
    // Three successes came from modes 1 and 2 and the cast after the restart. The count staying at
    // 3 shows the start after the disconnect did nothing.
    EXPECT_EQ(app.count("castSuccess"), 3);
}

TEST_F(FacadeMasterControlTest, TheUsersDisconnectEndsTheCastThenTheSessionAndTellsTheReceiver)
{
    TavlinSDK &f = connected();
    ASSERT_TRUE(cast(f));
    app.events.clear();
    f.disconnectWithDevice();
    // Both events are delivered synchronously inside disconnectWithDevice, cast first, with no
    // error in either.
    EXPECT_EQ(app.events, (QStringList{"castStop()", "disconnected()"}));
    EXPECT_FALSE(f.isConnected());
    ASSERT_TRUE(waitFor([&] { return master->count(QStringLiteral("disconnect")) == 1; }));
    ASSERT_TRUE(waitFor([&] { return master->openConnections() == 0; }));
    ASSERT_TRUE(waitFor([&] { return rtsp.methods().contains("TEARDOWN"); }));
    // Nothing more: neither a second disconnect nor a cast; the start is
    // refused at once.
    f.disconnectWithDevice();
    f.startMirror();
    spin(200); // for a second disconnect or a cast that must not come
    // The repeated disconnect adds nothing. The start without a session is refused at once with
    // replyCastRequest(0) instead of being ignored.
    EXPECT_EQ(app.events, (QStringList{"castStop()", "disconnected()", "replyCastRequest(0)"}));
}

TEST_F(FacadeMasterControlTest, ALockedScreenOrALostNetworkEndTheSessionWithTheirReasons)
{
    TavlinSDK &f = connected();
    ASSERT_TRUE(cast(f));
    lockMonitor->lock();
    // A locked screen ends the cast and then the session synchronously, with reason 3. Unlike a
    // user disconnect, no disconnect message goes to the receiver.
    EXPECT_EQ(app.events.mid(app.events.size() - 2),
              (QStringList{"castStop()", "disconnected(disconnect due to user lock the screen,3)"}));
    EXPECT_EQ(master->count(QStringLiteral("disconnect")), 0);

    app.events.clear();
    ASSERT_TRUE(f.connectDeviceByIp(address.toString()));
    ASSERT_TRUE(waitFor([&] { return app.count("connected(Room A)") == 1; }));
    ipv4->setPresent(false);
    // Losing the primary IPv4 address ends the fresh session at once with reason 1, and reports
    // that one disconnect only.
    EXPECT_EQ(app.events.filter("disconnected"), QStringList{"disconnected(disconnect for network unreachable,1)"});
    EXPECT_FALSE(f.isConnected());
}

TEST_F(FacadeMasterControlTest, ANewConnectEndsTheOldSessionQuietly)
{
    TavlinSDK &f = connected();
    ASSERT_TRUE(cast(f));
    app.events.clear();
    ASSERT_TRUE(f.connectDeviceByIp(address.toString()));
    ASSERT_TRUE(waitFor([&] { return app.count("connected(Room A)") == 1; }));
    // Reconnecting to the same receiver opens a second master-control connection and closes the
    // first. The old cast and session end without castStop or disconnected callbacks, and the
    // sound device and display-sleep hold are still released.
    ASSERT_TRUE(waitFor([&] { return master->connectionCount() == 2 && !master->connectionOpen(0); }));
    EXPECT_TRUE(app.events.filter("disconnected").isEmpty());
    EXPECT_TRUE(app.events.filter("castStop").isEmpty());
    EXPECT_FALSE(f.isCasting());
    EXPECT_EQ(sound.current(), sound.speakers.id);
    EXPECT_TRUE(inhibitor->held.isEmpty());
    // The new session casts as the old one did.
    ASSERT_TRUE(waitFor([&] { return TavlinGlobal::getCastMode() == 1; }));
    ASSERT_TRUE(cast(f));
}

TEST_F(FacadeMasterControlTest, AConnectToAnotherReceiverEndsTheOldSessionFirstEvenWhenItFails)
{
    TavlinSDK &f = connected();
    ASSERT_TRUE(cast(f));
    app.events.clear();

    // Nothing listens there: the new handshake fails.
    const QHostAddress elsewhere = TestSupport::uniqueLoopbackAddress();
    // The call itself succeeds; the failure of the handshake arrives later, as a connectError
    // event.
    ASSERT_TRUE(f.connectDeviceByIp(elsewhere.toString()));
    EXPECT_FALSE(TavlinGlobal::getIsConnecting());
    EXPECT_FALSE(f.isConnected());
    EXPECT_FALSE(f.isCasting());
    ASSERT_TRUE(waitFor([&] { return !app.events.filter("connectError").isEmpty(); }));

    // The old receiver was told and let go; its session does not live on.
    ASSERT_TRUE(waitFor([&] { return !master->connectionOpen(0); }));
    EXPECT_EQ(master->count(QStringLiteral("disconnect")), 1);
    // Heartbeats on the old connection are counted, then checked unchanged after 500 ms, proving
    // the old session's timers stopped as well as its socket.
    const qsizetype heartbeats = master->heartbeats(0).size();
    spin(500); // for a heartbeat or a report that must not come
    EXPECT_EQ(master->heartbeats(0).size(), heartbeats);
    EXPECT_EQ(master->connectionCount(), 1);
    EXPECT_TRUE(app.events.filter("disconnected").isEmpty());
    EXPECT_TRUE(app.events.filter("castStop").isEmpty());
    EXPECT_EQ(sound.current(), sound.speakers.id);
    EXPECT_TRUE(inhibitor->held.isEmpty());
}

TEST_F(FacadeMasterControlTest, AConnectThatAnswersNoLeavesTheSessionAndItsCastRunning)
{
    TavlinSDK &f = connected();
    ASSERT_TRUE(cast(f));
    app.events.clear();
    // No address of our own: the six-digit code names no receiver.
    EXPECT_FALSE(f.connectDeviceBy6Digits(QStringLiteral("999998")));
    spin(300); // for a report or an end that must not come
    EXPECT_TRUE(app.events.isEmpty());
    EXPECT_TRUE(f.isConnected());
    EXPECT_TRUE(f.isCasting());
    EXPECT_EQ(sound.current(), sound.sonvale.id);
    EXPECT_EQ(master->count(QStringLiteral("disconnect")), 0);
    EXPECT_FALSE(rtsp.methods().contains("TEARDOWN"));
    EXPECT_EQ(handshake->connectionCount(), 1);
    EXPECT_TRUE(master->connectionOpen(0));
    // The session is the one the user still ends.
    ASSERT_TRUE(stop(f));
    f.disconnectWithDevice();
    ASSERT_TRUE(waitFor([&] { return master->count(QStringLiteral("disconnect")) == 1; }));
}

TEST_F(FacadeMasterControlTest, AConnectElsewhereSaysGoodbyeToAReceiverWithoutMasterControl)
{
    ReceiverProfile profile = emulator->profile();
    profile.features = FeatureBits::kNotTvReceiver;
    emulator->setProfile(profile);
    TavlinSDK &f = makeFacade();
    ASSERT_TRUE(f.connectDeviceByIp(address.toString()));
    ASSERT_TRUE(waitFor([&] { return app.count("connected(Room A)") == 1; }));

    // The goodbye goes out on the old handshake connection before the new
    // handshake replaces it.
    ASSERT_TRUE(f.connectDeviceByIp(TestSupport::uniqueLoopbackAddress().toString()));
    // Without master control, the only goodbye is a sayByebye line carrying the client name on the
    // first handshake connection, and that connection then closes. No master-control connection
    // was ever made, and no disconnected event is reported.
    ASSERT_TRUE(waitFor([&] { return handshake->received(0).endsWith("sayByebye\r\nTester Mac\r\n\r\n"); }));
    ASSERT_TRUE(waitFor([&] { return !handshake->connectionOpen(0); }));
    EXPECT_EQ(master->connectionCount(), 0);
    EXPECT_TRUE(app.events.filter("disconnected").isEmpty());
}

TEST_F(FacadeMasterControlTest, ScreenRecordingOperationsNeedASession)
{
    TavlinSDK &f = makeFacade();
    // Without a session, screen recording is reported as unavailable, and a screenshot never asks
    // the capture-access service.
    EXPECT_FALSE(f.isCanRecordScreen());
    f.takeAScreenShot();
    EXPECT_EQ(captureAccess->requests, 0);
    EXPECT_FALSE(f.setPauseCastStatus(1));
    EXPECT_FALSE(f.setFullScreenStatus(1));

    ASSERT_TRUE(f.connectDeviceByIp(address.toString()));
    ASSERT_TRUE(waitFor([&] { return f.isConnected(); }));
    EXPECT_TRUE(f.isCanRecordScreen());
    // Once connected, the result follows the capture-access fake, and a screenshot makes exactly
    // one request to it.
    captureAccess->allowed = false;
    EXPECT_FALSE(f.isCanRecordScreen());
    f.takeAScreenShot();
    EXPECT_EQ(captureAccess->requests, 1);
}

TEST(FacadeMasterControlDefaults, TheSystemsServicesMakeTheMasterControlSession)
{
    // Qt's test mode points the standard paths at test locations, so building the Linux platform
    // services does not touch the user's real directories.
    QStandardPaths::setTestModeEnabled(true);
    const TavlinServices services = TavlinServices::fromPlatform(Platform::Linux::makePlatformServices());
    ASSERT_TRUE(services.masterControlSessionFactory);
    MasterRecorder recorder;
    std::unique_ptr<MasterControlSession> session = services.masterControlSessionFactory(&recorder);
    // The default factory must produce the real master-control session, wired to the given
    // delegate and with no cast running.
    auto *pack = dynamic_cast<TLMasterControlPack *>(session.get());
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->delegate(), &recorder);
    EXPECT_FALSE(pack->castPack()->isCasting());
}
