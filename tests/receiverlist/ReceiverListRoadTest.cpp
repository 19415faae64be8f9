// The receiver list over the real casting library against emulated
// receivers: found, listed, and connected to without a code, with a code,
// after a wrong code and after a dropped connection; a receiver that refuses
// the connection shows its tip.

#include "ReceiverListHarness.h"

#include "EmulatedReceiverRig.h"

using TestSupport::waitFor;

namespace {

class ReceiverListRoadTest : public EmulatedReceiverTest, protected ReceiverListHarness {
protected:
    // Builds a second receiver on a loopback address of its own and a manager over the real
    // library adapter, so listing and connecting run over actual network traffic to both
    // emulators.
    void SetUp() override
    {
        EmulatedReceiverTest::SetUp();
        // search, receiver and handshake come from the base SetUp, so after a fatal failure there
        // the search port and receiver address cannot be used and the rest is skipped.
        if (HasFatalFailure())
            return;
        // A second receiver that only answers the search, on the same port
        // at an address of its own.
        secondAddress = TestSupport::uniqueLoopbackAddress();
        second = std::make_unique<ReceiverEmulatorThread>(secondAddress);
        // The second emulator's responder listens on the first emulator's search port, so one
        // search is answered by both receivers.
        const quint16 searchPort = search->port();
        second->call([&](ReceiverEmulator &emulator) {
            ReceiverProfile profile = emulator.profile();
            profile.name = QStringLiteral("Lobby Screen");
            emulator.setProfile(profile);
            emulator.addComponent<SearchResponder>(searchPort);
        });
        // Started only after its profile name and search responder have been set through call.
        ASSERT_TRUE(second->start());

        QVShareManagerServices services;
        // Each library instance gets the services the base fixture prepares plus the second
        // address in its probe list, so the search reaches "Lobby Screen" as well as the base
        // receiver.
        services.tavlinFactory = [this](TavlinDelegate *delegate) -> std::unique_ptr<QVTavlinInterface> {
            TavlinServices library = libraryServices();
            library.search.probeAddresses.append(secondAddress);
            return std::make_unique<QVTavlinSDKAdapter>(delegate, library);
        };
        services.screenCaptureAccess = capture;
        // A reset delay of 150 ms, far below the 10000 ms waits used by the tests, so a reset
        // after a dropped connection lands inside those waits.
        services.timings.disconnectResetMs = 150;
        manager = std::make_unique<QVShareManager>(services);
        model = manager->kvoModel();
        setUpHarness(manager.get());
    }

    void TearDown() override
    {
        // Teardown runs in reverse order of SetUp: harness, then manager, then objects queued for
        // deferred deletion, then the second emulator, and last the base fixture.
        tearDownHarness();
        manager.reset();
        FrameTest::runDeferredDeletes();
        second.reset();
        EmulatedReceiverTest::TearDown();
    }

    void setCastingCode(const QString &code)
    {
        // Only the casting code changes; the handshake's other behaviour settings are read back
        // and kept.
        HandshakeBehaviour behaviour = handshake->behaviour();
        behaviour.castingCode = code;
        handshake->setBehaviour(behaviour);
    }

    // Both receivers listed; the row of the one with the handshake.
    int meetingRoomRow()
    {
        // Rows are matched by address, not position, because the list is in name order. Returns -1
        // when two rows do not appear within 10 s or none has the receiver's address; callers
        // assert the row is not negative.
        if (!waitFor([this] { return rowCount() == 2; }, 10000))
            return -1;
        for (int i = 0; i < rowCount(); ++i) {
            if (rowDevice(i).deviceIP() == receiverAddress.toString())
                return i;
        }
        return -1;
    }

    bool waitForCastingScreen()
    {
        return waitFor([this] { return currentPageName() == QVMainViewController::ShareScreenClassName; }, 10000);
    }

    void expectConnectedToMeetingRoom()
    {
        // Besides the connected device's address and name, the page must have no dialog or spinner
        // left, and at least one heartbeat on master shows the session is live after the
        // handshake.
        EXPECT_TRUE(manager->connectStatus());
        EXPECT_EQ(manager->connectDeviceModel().deviceIP(), receiverAddress.toString());
        EXPECT_EQ(manager->connectDeviceModel().deviceName(), QStringLiteral("Meeting Room"));
        EXPECT_EQ(page->alertVC(), nullptr);
        EXPECT_FALSE(page->isLoading());
        EXPECT_TRUE(waitFor([this] { return master->count(QStringLiteral("heartbeat")) > 0; }, 10000));
    }

    QHostAddress secondAddress;
    std::unique_ptr<ReceiverEmulatorThread> second;
};

} // namespace

TEST_F(ReceiverListRoadTest, BothEmulatedReceiversAreListedByName)
{
    // With "Lobby Screen" sorting before "Meeting Room", the second receiver takes row 0 and the
    // base receiver row 1.
    ASSERT_TRUE(waitFor([this] { return rowCount() == 2; }, 10000));
    EXPECT_FALSE(page->noDataView()->isVisible());
    // The library keeps its list in name order.
    EXPECT_EQ(rowLayout(0).shownName, QStringLiteral("Lobby Screen"));
    EXPECT_EQ(rowDevice(0).deviceIP(), secondAddress.toString());
    EXPECT_EQ(rowLayout(1).shownName, QStringLiteral("Meeting Room"));
    EXPECT_EQ(rowDevice(1).deviceIP(), receiverAddress.toString());
}

TEST_F(ReceiverListRoadTest, AReceiverWithoutACodeConnectsAtOnce)
{
    // The code is cleared in the handshake and the matching feature bit is dropped from the
    // profile. A click then shows loading at once and goes straight to the casting screen with no
    // dialog, and nothing is remembered because no code was entered.
    setCastingCode(QString());
    receiver->call([](ReceiverEmulator &emulator) {
        ReceiverProfile profile = emulator.profile();
        profile.features &= ~qint64(0x40); // no casting code configured
        emulator.setProfile(profile);
    });
    const int room = meetingRoomRow();
    ASSERT_GE(room, 0);
    clickConnect(room);
    EXPECT_TRUE(page->isLoading());
    ASSERT_TRUE(waitForCastingScreen());
    expectConnectedToMeetingRoom();
    EXPECT_FALSE(remembered(receiverAddress.toString()));
}

TEST_F(ReceiverListRoadTest, TheCastingCodeIsAskedForSentAndRemembered)
{
    const int room = meetingRoomRow();
    ASSERT_GE(room, 0);
    clickConnect(room);
    // A receiver with a code brings up the dialog instead of the loading state. After the right
    // code, it is stored under the receiver's address, and the handshake must have seen it sent in
    // a CHECKPASSWORD request; on failure every request is printed.
    QVInputViewController *dialog = waitForDialog(10000);
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(page->isLoading());
    typeCode(dialog, EmulatedCastingCode);
    pressReturn(dialog);
    ASSERT_TRUE(waitForCastingScreen());
    expectConnectedToMeetingRoom();
    ASSERT_TRUE(remembered(receiverAddress.toString()));
    EXPECT_EQ(remembered(receiverAddress.toString())->screenCastingCode(), EmulatedCastingCode);
    EXPECT_TRUE(handshake->allRequests().contains(QStringLiteral("CHECKPASSWORD\r\n") + EmulatedCastingCode))
        << handshake->allRequests().join(" | ").toStdString();
}

TEST_F(ReceiverListRoadTest, AWrongCodeShowsItsTipAndTheRightOneThenConnects)
{
    // A stale code is stored before connecting so the dialog opens pre-filled with it.
    remember(QStringLiteral("Meeting Room"), receiverAddress.toString(), QStringLiteral("654321"));
    const int room = meetingRoomRow();
    ASSERT_GE(room, 0);
    clickConnect(room);
    QVInputViewController *dialog = waitForDialog(10000);
    ASSERT_NE(dialog, nullptr);
    // The remembered code is offered; it is wrong by now.
    EXPECT_EQ(dialog->codeTextField()->text(), QStringLiteral("654321"));
    pressReturn(dialog);
    ASSERT_TRUE(waitForBanner(QStringLiteral("main_enter_correct_code"), 10000))
        << takeBanners().join(", ").toStdString();
    // A rejected code is removed from the remembered entries, while the same dialog stays open and
    // nothing is connected.
    EXPECT_FALSE(remembered(receiverAddress.toString()));
    EXPECT_EQ(page->alertVC(), dialog);
    EXPECT_FALSE(manager->connectStatus());

    typeCode(dialog, EmulatedCastingCode);
    pressReturn(dialog);
    ASSERT_TRUE(waitForCastingScreen());
    expectConnectedToMeetingRoom();
    EXPECT_EQ(remembered(receiverAddress.toString())->screenCastingCode(), EmulatedCastingCode);
    // Both codes went over the one connection.
    EXPECT_EQ(handshake->connectionCount(), 1);
}

TEST_F(ReceiverListRoadTest, ACodeCheckCutOffKeepsTheCodeAndTheNextTryConnectsAnew)
{
    HandshakeBehaviour dropping = handshake->behaviour();
    // The handshake closes the connection when it gets CHECKPASSWORD. That is a connection failure
    // rather than a wrong code, so the code stays remembered and the dialog stays up for another
    // try.
    dropping.closeOnRequest = QStringLiteral("CHECKPASSWORD");
    handshake->setBehaviour(dropping);
    const int room = meetingRoomRow();
    ASSERT_GE(room, 0);
    clickConnect(room);
    QVInputViewController *dialog = waitForDialog(10000);
    ASSERT_NE(dialog, nullptr);
    typeCode(dialog, EmulatedCastingCode);
    pressReturn(dialog);
    ASSERT_TRUE(waitForBanner(QStringLiteral("main_connection_failed"), 10000))
        << takeBanners().join(", ").toStdString();
    ASSERT_TRUE(remembered(receiverAddress.toString()));
    EXPECT_EQ(remembered(receiverAddress.toString())->screenCastingCode(), EmulatedCastingCode);
    EXPECT_TRUE(dialog->isVisible());

    // The receiver is back to normal; the same code, sent again from the
    // dialog, travels on a new connection.
    setCastingCode(EmulatedCastingCode);
    HandshakeBehaviour normal = handshake->behaviour();
    normal.closeOnRequest.clear();
    handshake->setBehaviour(normal);
    pressReturn(dialog);
    ASSERT_TRUE(waitForCastingScreen());
    expectConnectedToMeetingRoom();
    // One connection was cut off during the code check and a new one carried the retry, giving
    // two.
    EXPECT_EQ(handshake->connectionCount(), 2);
}

TEST_F(ReceiverListRoadTest, AReceiverThatRefusesTheConnectionShowsItsTip)
{
    const int room = meetingRoomRow();
    ASSERT_GE(room, 0);
    // The handshake stops after the list is ready, so the receiver is still listed but refuses the
    // connection. The failure leaves no dialog, no spinner and no move to the casting screen.
    receiver->call([this](ReceiverEmulator &) { handshake->stop(); });
    clickConnect(room);
    ASSERT_TRUE(waitForBanner(QStringLiteral("main_connection_failed"), 10000))
        << takeBanners().join(", ").toStdString();
    EXPECT_FALSE(page->isLoading());
    EXPECT_EQ(page->alertVC(), nullptr);
    EXPECT_EQ(model->connectDeviceStatus(), 4);
    EXPECT_FALSE(manager->connectStatus());
    TestSupport::spin(50); // for a page change that must not come
    EXPECT_EQ(currentPageName(), QVMainViewController::ClassName);
}
