/*
 * Runs a receiver emulator on its own thread and loopback address, with search, handshake and
 * master-control components, plus an RTSP receiver that listens in the test thread. It then
 * connects a QVShareManager to that emulator through QVTavlinSDKAdapter, with fake platform
 * services. setUpRig must run first, because it fills in the component pointers and ports that
 * libraryServices and makeManager read. findAndConnect drives discovery and then a wrong and a
 * right casting code, recording each status callback in outcomes. cast starts mirroring and checks
 * the effects on the receiver, the sound setup and display sleep. tearDownRig releases the manager
 * before clearing the settings store and global state.
 */
#pragma once

// A receiver emulator on a loopback address of its own (search, handshake
// with the casting code "123456", master control, RTSP), and a share manager
// over the real casting library pointed at it. Only the system's services
// and the media senders are doubles. Test fixtures derive from
// EmulatedReceiverTest, or from the rig next to ::testing::Test and call
// setUpRig() and tearDownRig().

#include "Main/Model/QVKVOModel.h"
#include "PublicManager/QVShareManager.h"
#include "PublicManager/QVTavlinSDKAdapter.h"

#include "CastTestDoubles.h"
#include "FakeDisplaySleepInhibitor.h"
#include "FakePlatform.h"
#include "FakeSenders.h"
#include "HandshakeServer.h"
#include "MasterControlServer.h"
#include "ReceiverEmulatorThread.h"
#include "RtspReceiver.h"
#include "SearchResponder.h"
#include "TestSupport.h"

#include "MainControl/TLConnectPack/TLConnectPack.h"
#include "MainControl/TLMasterControlPack/TLMasterControlPack.h"
#include "Utils/TavlinGlobal/TavlinGlobal.h"
#include "Utils/settings/settings.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

inline const QString EmulatedCastingCode = QStringLiteral("123456");

class EmulatedReceiverRig {
public:
    // Starts the emulator; call from the test's SetUp.
    void setUpRig()
    {
        // Global library state is reset first so nothing left by a previous test carries into this
        // one.
        TavlinGlobal::resetAll();
        // Receiver and client get distinct loopback addresses, so the search probe target and the
        // client's bind address differ.
        receiverAddress = TestSupport::uniqueLoopbackAddress();
        ownAddress = TestSupport::uniqueLoopbackAddress();
        receiver = std::make_unique<ReceiverEmulatorThread>(receiverAddress);
        ASSERT_TRUE(rtsp.listen(receiverAddress));
        // The lambda captures by reference and stores the component pointers in the rig for later
        // use from the test thread. Port 0 lets each component take any free port, which is read
        // back later through port().
        receiver->call([&](ReceiverEmulator &emulator) {
            ReceiverProfile profile = emulator.profile();
            profile.name = QStringLiteral("Meeting Room");
            emulator.setProfile(profile);
            search = emulator.addComponent<SearchResponder>(quint16(0));
            handshake = emulator.addComponent<HandshakeServer>(quint16(0));
            master = emulator.addComponent<MasterControlServer>(quint16(0));
        });
        ASSERT_TRUE(receiver->start());
        // The handshake behaviour is set only after rtsp.listen and receiver->start, since it
        // hands the client rtsp.port() and master->port().
        HandshakeBehaviour behaviour;
        behaviour.castingCode = EmulatedCastingCode;
        // Each key maps to a live port: one to the RTSP receiver and one to the master-control
        // server, so the client connects to this rig's listeners.
        behaviour.ports = {{QStringLiteral("51040"), rtsp.port()}, {QStringLiteral("57395"), master->port()}};
        handshake->setBehaviour(behaviour);
        // The receiver wants to be asked before each cast.
        MasterControlBehaviour masterBehaviour;
        masterBehaviour.castMode = 2;
        masterBehaviour.castReply = 1;
        master->setBehaviour(masterBehaviour);
    }

    void tearDownRig()
    {
        // The shared pointer is cleared before the manager is destroyed, and posted events are run
        // while the settings store is still set.
        QVShareManager::setSharedShareManager(nullptr);
        manager.reset();
        TestSupport::runPostedEvents();
        settings::setStore(nullptr);
        TavlinGlobal::resetAll();
    }

    // Builds a fresh service set on each call. The store, capture and inhibitor objects are shared
    // with the rig so tests can inspect them. The handshake and search ports are read here, so
    // this needs setUpRig to have run.
    TavlinServices libraryServices()
    {
        TavlinServices s;
        s.store = store;
        s.userInfo = std::make_shared<Platform::Fake::FakeUserInfo>();
        s.machineInfo = std::make_shared<Platform::Fake::FakeMachineInfo>();
        s.activityInhibitor = std::make_shared<Platform::Fake::FakeActivityInhibitor>();
        s.screenLockMonitor = std::make_shared<Platform::Fake::FakeScreenLockMonitor>();
        s.ipv4Monitor = std::make_shared<Platform::Fake::FakePrimaryIPv4Monitor>();
        auto addresses = std::make_shared<Platform::Fake::FakeInterfaceAddresses>();
        addresses->ipv4 = ownAddress.toString();
        s.interfaceAddresses = addresses;
        s.screenCaptureAccess = capture;

        ConnectPackTimings connectTimings;
        connectTimings.handshakePort = handshake->port();
        // connectTimings is captured by value, so every session this factory makes uses the
        // handshake port taken when these services were built.
        s.connectSessionFactory = [connectTimings](ConnectPackDelegate *delegate) -> std::unique_ptr<ConnectSession> {
            return std::make_unique<TLConnectPack>(delegate, connectTimings);
        };

        MasterControlServices masterServices;
        masterServices.timings.heartbeatIntervalMs = 100;
        // castRequestTimeoutMs and rtspConnectTimeoutMs are read when libraryServices runs, which
        // is when the manager invokes tavlinFactory. A test can change them after setUpRig but
        // before makeManager.
        masterServices.timings.castRequestTimeoutMs = castRequestTimeoutMs;
        masterServices.screenCaptureAccess = capture;
        masterServices.store = store;
        masterServices.clientName = [] { return QStringLiteral("Tester"); };
        masterServices.versionName = QStringLiteral("1.0.0");
        masterServices.versionCode = 1;
        masterServices.cast.rtsp.senders = senders.factory();
        masterServices.cast.rtsp.store = store;
        masterServices.cast.rtsp.userInfo = s.userInfo;
        masterServices.cast.rtsp.timings.keepAliveIntervalMs = 100;
        masterServices.cast.rtsp.timings.connectTimeoutMs = rtspConnectTimeoutMs;
        masterServices.cast.soundDevices = sound.devices;
        masterServices.cast.displaySleepInhibitor = displayInhibitor;
        masterServices.cast.timings.stoppedControlLingerMs = 200;
        s.masterControlSessionFactory =
            [masterServices](MasterControlPackDelegate *delegate) -> std::unique_ptr<MasterControlSession> {
            return std::make_unique<TLMasterControlPack>(delegate, masterServices);
        };

        // The probe goes only to the emulated receiver's loopback address.
        s.search.probeAddresses = {receiverAddress};
        s.search.probePort = search->port();
        s.search.bindAddress = ownAddress;
        // Port 0 lets the client's search socket take any free port.
        s.search.bindPort = 0;
        s.timings.searchProbeIntervalMs = 200;
        // A 60000 ms prune interval is far longer than the 10000 ms waits, so the found receiver
        // stays listed for the test.
        s.timings.deviceListPruneIntervalMs = 60000;
        return s;
    }

    void makeManager()
    {
        QVShareManagerServices services;
        // The factory captures this and calls libraryServices only when the manager creates its
        // adapter.
        services.tavlinFactory = [this](TavlinDelegate *delegate) -> std::unique_ptr<QVTavlinInterface> {
            return std::make_unique<QVTavlinSDKAdapter>(delegate, libraryServices());
        };
        services.screenCaptureAccess = capture;
        services.timings.disconnectResetMs = 150;
        manager = std::make_unique<QVShareManager>(services);
        model = manager->kvoModel();
        // Each connect status is appended in arrival order. findAndConnect expects {1} after
        // choosing the device, {1, 2} after the wrong code and {1, 2, 0} after the right one.
        manager->setConnectDeviceStatusBlock([this](qint64 status) { outcomes.append(status); });
    }

    // Search, then connect with a wrong and then the right casting code.
    void findAndConnect()
    {
        makeManager();
        ASSERT_TRUE(TestSupport::waitFor([&] { return !model->deviceList().isEmpty(); }, 10000));
        const DeviceInformation found = model->deviceList().first();
        EXPECT_EQ(found.deviceIP(), receiverAddress.toString());
        EXPECT_EQ(found.deviceName(), QStringLiteral("Meeting Room"));
        EXPECT_EQ(model->networkStatus(), 0);

        // The device's IP, not its name, selects the target, and the first status (1) must arrive
        // before a code is sent.
        ASSERT_TRUE(manager->connectDeviceWithIp(found.deviceIP()));
        ASSERT_TRUE(TestSupport::waitFor([&] { return outcomes == QList<qint64>{1}; }, 10000)) << outcomes.size();

        ASSERT_TRUE(manager->connectDeviceByIpCheckPwd(QStringLiteral("654321")));
        EXPECT_FALSE(manager->connectStatus());
        ASSERT_TRUE(TestSupport::waitFor([&] { return outcomes.size() == 2; }, 10000));
        EXPECT_EQ(outcomes.at(1), 2);
        // The wrong code leaves an error with code 1 while the manager stays disconnected.
        EXPECT_EQ(manager->connectError().code, 1);
        EXPECT_FALSE(manager->connectStatus());

        ASSERT_TRUE(manager->connectDeviceByIpCheckPwd(EmulatedCastingCode));
        ASSERT_TRUE(TestSupport::waitFor([&] { return outcomes.size() == 3; }, 10000));
        EXPECT_EQ(outcomes.at(2), 0);
        EXPECT_TRUE(manager->connectStatus());
        // The found device is recorded as the connected one once the status reports 0.
        manager->setConnectDeviceModel(found);

        // The master-control session comes up with the receiver.
        ASSERT_TRUE(TestSupport::waitFor([&] { return master->count(QStringLiteral("heartbeat")) > 0; }, 10000));
    }

    void cast()
    {
        // Both spies are created before startMirror so they catch the first emission of each
        // signal.
        QSignalSpy replySpy(model, &QVKVOModel::replyCastStatusChanged);
        QSignalSpy castSpy(model, &QVKVOModel::castScreenStatusChanged);
        // The receiver's cast mode is known once its heartbeat replies have
        // come back; the third heartbeat is sent well after the first reply.
        ASSERT_TRUE(TestSupport::waitFor([&] { return master->count(QStringLiteral("heartbeat")) >= 3; }, 10000));
        manager->startMirror();
        ASSERT_TRUE(TestSupport::waitFor([&] { return !castSpy.isEmpty(); }, 10000));
        EXPECT_EQ(model->castScreenStatus(), 0);
        ASSERT_FALSE(replySpy.isEmpty());
        EXPECT_EQ(replySpy.first().at(0).toLongLong(), 1);
        // Exactly one cast request reached the receiver. Together with the reply value 1, this
        // shows the ask-before-cast path ran.
        EXPECT_EQ(master->count(QStringLiteral("requestCast")), 1);
        EXPECT_EQ(sound.current(), sound.sonvale.id);
        EXPECT_FALSE(displayInhibitor->held.isEmpty());
        // Uses waitFor's default timeout, and SETUP shows the RTSP session reached the emulated
        // receiver.
        ASSERT_TRUE(TestSupport::waitFor([&] { return rtsp.methods().contains("SETUP"); }));
    }

    // Found, connected and casting.
    void connectAndCast()
    {
        findAndConnect();
        // An ASSERT inside findAndConnect returns only from that function, so this check keeps
        // cast from running after a failed connection.
        if (::testing::Test::HasFatalFailure())
            return;
        cast();
    }

    QHostAddress receiverAddress;
    QHostAddress ownAddress;
    RtspReceiver rtsp;
    std::unique_ptr<ReceiverEmulatorThread> receiver;
    // These three are null until the emulator lambda in setUpRig assigns them.
    SearchResponder *search = nullptr;
    HandshakeServer *handshake = nullptr;
    MasterControlServer *master = nullptr;

    std::shared_ptr<Platform::Fake::FakeKeyValueStore> store = std::make_shared<Platform::Fake::FakeKeyValueStore>();
    std::shared_ptr<Platform::Fake::FakeScreenCaptureAccess> capture =
        std::make_shared<Platform::Fake::FakeScreenCaptureAccess>();
    std::shared_ptr<Platform::Fake::FakeDisplaySleepInhibitor> displayInhibitor =
        std::make_shared<Platform::Fake::FakeDisplaySleepInhibitor>();
    FakeSenders senders;
    FakeSoundSetup sound;
    // How long the library waits for the receiver's answer to a cast request.
    int castRequestTimeoutMs = 5000;
    // How long the cast control connection may take to connect.
    int rtspConnectTimeoutMs = 4000;

    std::unique_ptr<QVShareManager> manager;
    QVKVOModel *model = nullptr;
    // Holds connect statuses in the order the manager reported them.
    QList<qint64> outcomes;
};

// The rig as a test fixture.
class EmulatedReceiverTest : public ::testing::Test, protected EmulatedReceiverRig {
protected:
    void SetUp() override { setUpRig(); }
    void TearDown() override { tearDownRig(); }
};
