/*
 * Test support for the master-control session: a recorder that logs each delegate report as a
 * short string, and a gtest fixture that runs a receiver emulator with master-control and
 * handshake servers on a loop-back address of its own. The fixture points the library's chosen
 * device and dynamic port table at that emulator and builds sessions with short timings. The
 * helpers build on one another: makeSession creates the pack, startedSession starts it and waits
 * for the receiver's cast mode, and castingSession adds a confirmed mirror start. report and
 * settle change or query the emulator and wait on the library's global state. TearDown destroys
 * the pack, then the sockets and emulator, then flushes posted events before resetting the
 * globals.
 */
#pragma once

#include <QHostAddress>
#include <QJsonObject>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

#include "CastTestDoubles.h"
#include "FakePlatform.h"
#include "HandshakeServer.h"
#include "MainControl/TLMasterControlPack/TLMasterControlPack.h"
#include "MasterControlServer.h"
#include "ReceiverEmulator.h"
#include "TestSupport.h"
#include "Utils/TavlinGlobal/DynamicPortTable.h"
#include "Utils/TavlinGlobal/TavlinGlobal.h"

namespace MasterTest {

// Gives "domain,code" for an error and an empty string for none, so a disconnect without an error
// is recorded as "disconnect()".
inline QString describe(const OptionalTavlinError &error)
{
    return error ? QStringLiteral("%1,%2").arg(error->domain).arg(error->code) : QString();
}

// Records what the master-control session reports, in order.
struct MasterRecorder final : MasterControlPackDelegate {
    void masterControlPack_deviceDidDisconnectWithError(const OptionalTavlinError &error) override
    {
        note(QStringLiteral("disconnect(%1)").arg(describe(error)));
    }
    void masterControlPack_castSuccess() override { note(QStringLiteral("castSuccess")); }
    void masterControlPack_castStopWithError(const OptionalTavlinError &error) override
    {
        note(QStringLiteral("castStop(%1)").arg(describe(error)));
    }
    void masterControlPack_allowFullScreenStateChanged(qint64 state) override
    {
        note(QStringLiteral("allowFullScreen(%1)").arg(state));
    }
    void masterControlPack_fullScreenStateChanged(qint64 state) override
    {
        note(QStringLiteral("fullScreen(%1)").arg(state));
    }
    void masterControlPack_replyCastRequest(qint64 reply) override
    {
        note(QStringLiteral("replyCastRequest(%1)").arg(reply));
    }

    // Counts whole-string matches only, so "castStop(1,2)" and "castStop()" are counted apart.
    int count(const QString &event) const { return static_cast<int>(events.count(event)); }
    // Take events.size() before an action and pass it here to get only what followed; a start past
    // the end gives an empty list.
    QStringList since(qsizetype from) const { return events.mid(from); }

    QStringList events;
    // Runs inside every report, after it is recorded.
    std::function<void(const QString &)> during;

private:
    void note(const QString &event)
    {
        // The event is appended before the hook runs, so a hook that reads events already sees it.
        events.append(event);
        if (during)
            during(event);
    }
};

// A receiver with master control and a text handshake port on a loop-back
// address of its own, on this thread; a chosen receiver pointing at it, and
// the library's shared state back at its start.
class MasterFixture : public ::testing::Test {
protected:
    static constexpr int kHeartbeatMs = 50;

    // Globals and sockets are reset first, so state left by an earlier test cannot leak into this
    // one.
    void SetUp() override
    {
        TavlinGlobal::resetAll();
        TavlinGlobal::resetSockets();
        TavlinGlobal::setClientNameSource([] { return QStringLiteral("Tester Mac"); });
        address = TestSupport::uniqueLoopbackAddress();
        emulator = std::make_unique<ReceiverEmulator>(address);
        // Port 0 lets each server take a free port; the chosen one is read back through port()
        // below.
        master = emulator->addComponent<MasterControlServer>(quint16(0));
        handshake = emulator->addComponent<HandshakeServer>(quint16(0));
        // A fatal assertion in SetUp ends the test before any body runs against a dead emulator.
        ASSERT_TRUE(emulator->start()) << emulator->errorString().toStdString();
        chosen = std::make_shared<Device>();
        chosen->mDevicename = QStringLiteral("Room A");
        chosen->mHostIp = address.toString();
        // Only the master-control feature bit is set on the chosen receiver.
        chosen->mServer_features = FeatureBits::kMasterControl;
        TavlinGlobal::setChoseDevice(chosen);
        // The session finds the master-control server through this table entry, so it must match
        // the port picked at start.
        DynamicPortTable::setDynamicPort_57395(master->port());
        captureAccess = std::make_shared<Platform::Fake::FakeScreenCaptureAccess>();
        inhibitor = std::make_shared<Platform::Fake::FakeDisplaySleepInhibitor>();
    }
    void TearDown() override
    {
        // The session is destroyed first, while its sockets and receiver still exist; the emulator
        // goes only after the sockets are reset.
        pack.reset();
        TavlinGlobal::resetSockets();
        emulator.reset();
        // Flushes events queued during teardown before the globals they might touch are reset.
        TestSupport::runPostedEvents();
        TavlinGlobal::setClientNameSource([] { return QString(); });
        TavlinGlobal::resetAll();
    }

    // Builds a fresh set on each call, so a test may change castRequestTimeoutMs before
    // makeSession and have it used.
    MasterControlServices services()
    {
        MasterControlServices s;
        s.timings.heartbeatIntervalMs = kHeartbeatMs;
        s.timings.castRequestTimeoutMs = castRequestTimeoutMs;
        s.timings.directCastIntervalMs = 30;
        s.cast.controlFactory = controls.factory();
        s.cast.soundDevices = sound.devices;
        s.cast.displaySleepInhibitor = inhibitor;
        s.cast.timings.pauseDelayMs = 60;
        s.cast.timings.stoppedControlLingerMs = 30;
        s.screenCaptureAccess = captureAccess;
        s.clientName = [] { return QStringLiteral("Tester Mac"); };
        s.versionName = QStringLiteral("2.5.1");
        s.versionCode = 251;
        return s;
    }
    TLMasterControlPack &makeSession()
    {
        // Every session reports to the same recorder, so events from an earlier session stay in
        // its list.
        pack = std::make_unique<TLMasterControlPack>(&recorder, services());
        return *pack;
    }
    // A started session whose first heartbeat reply has arrived.
    TLMasterControlPack &startedSession()
    {
        TLMasterControlPack &p = makeSession();
        EXPECT_TRUE(p.startMasterControlPack());
        const qint64 mode = master->behaviour().castMode;
        // The wait requires the global cast mode to equal the receiver's, and a receiver mode of
        // -1 can never satisfy it.
        EXPECT_TRUE(TestSupport::waitFor([&] { return TavlinGlobal::getCastMode() == mode && mode != -1; }));
        return p;
    }
    void changeBehaviour(const std::function<void(MasterControlBehaviour &)> &change)
    {
        // Copy, change, write back: fields the lambda leaves alone keep their current values.
        MasterControlBehaviour behaviour = master->behaviour();
        change(behaviour);
        master->setBehaviour(behaviour);
    }
    // The receiver reports new values; true once the session has them.
    bool report(const std::function<void(MasterControlBehaviour &)> &change)
    {
        changeBehaviour(change);
        const MasterControlBehaviour b = master->behaviour();
        return TestSupport::waitFor([&] {
            // All four values must match at once, so a partly delivered report does not end the
            // wait.
            return TavlinGlobal::getCastMode() == b.castMode && TavlinGlobal::getMultiScreen() == b.multiScreen &&
                   TavlinGlobal::getCastState() == b.castState && TavlinGlobal::getMirrorMode() == b.mirrorMode;
        });
    }
    // A session casting under cast mode 1, its start confirmed.
    TLMasterControlPack &castingSession()
    {
        TLMasterControlPack &p = startedSession();
        p.startMirror();
        // startMirror is expected to have asked the factory for a fake control.
        EXPECT_NE(controls.last(), nullptr);
        // Guards against a null control, because EXPECT_NE does not stop the test.
        if (FakeCastControl *control = controls.last())
            control->report(0);
        EXPECT_TRUE(TestSupport::waitFor([&] { return recorder.count("castSuccess") == 1; }));
        return p;
    }
    // Lets the event loop run until every line sent so far was handled: the
    // receiver asks for information and the answer comes back.
    bool settle()
    {
        // The count is taken before sending, so an earlier replyInfo cannot end the wait.
        const int before = master->count(QStringLiteral("replyInfo"));
        master->sendReportInfo(chosen->mDevicename, TavlinGlobal::getServerRotation());
        return TestSupport::waitFor([&] { return master->count(QStringLiteral("replyInfo")) > before; });
    }

    QHostAddress address;
    std::unique_ptr<ReceiverEmulator> emulator;
    MasterControlServer *master = nullptr;
    HandshakeServer *handshake = nullptr;
    DevicePtr chosen;
    FakeCastControls controls;
    FakeSoundSetup sound;
    std::shared_ptr<Platform::Fake::FakeDisplaySleepInhibitor> inhibitor;
    std::shared_ptr<Platform::Fake::FakeScreenCaptureAccess> captureAccess;
    MasterRecorder recorder;
    std::unique_ptr<TLMasterControlPack> pack;
    // How long a cast request waits for the receiver's answer.
    int castRequestTimeoutMs = 400;
};

} // namespace MasterTest
