// The receiver list's connect flow without any view: its states and what it
// tells the user through each outcome and failure of the casting library the
// test plays, the codes it remembers and forgets, and the connects its
// watchdog gave up on.

#include "FrameTestSupport.h"

#include "Main/ViewController/Main/QVConnectFlow.h"

#include <QSignalSpy>

using State = QVConnectFlow::State;

namespace {

const DeviceInformation Room(QStringLiteral("10.1.3.7"), QStringLiteral("Room C"));

class ConnectFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager = std::make_unique<QVShareManager>(
            fakeServices(fake, std::make_shared<Platform::Fake::FakeScreenCaptureAccess>()));
        QVShareManager::setSharedShareManager(manager.get());
        tools()->userDefaults()->remove(QVPublicTools::ConnectStorageModelKey);
        flow = std::make_unique<QVConnectFlow>();
        states = std::make_unique<QSignalSpy>(flow.get(), &QVConnectFlow::stateChanged);
        asked = std::make_unique<QSignalSpy>(flow.get(), &QVConnectFlow::codeRequested);
        connected = std::make_unique<QSignalSpy>(flow.get(), &QVConnectFlow::connected);
        tips = std::make_unique<QSignalSpy>(manager->kvoModel(), &QVKVOModel::connectDeviceStatusChanged);
        // What the share manager asked of the library as it started.
        fake->calls.clear();
    }

    void TearDown() override
    {
        tips.reset();
        flow.reset();
        TestSupport::runPostedEvents();
        QVShareManager::setSharedShareManager(nullptr);
        manager.reset();
    }

    static QVPublicTools *tools() { return QVPublicTools::sharedPublicTools(); }
    static QString rememberedCode()
    {
        const std::optional<QVStorageModel> stored =
            tools()->checkStorageModelWithDeviceIP(Room.deviceIP(), QVPublicTools::ConnectStorageModelKey);
        return stored ? stored->screenCastingCode() : QString();
    }
    static void remember(const QString &code)
    {
        QVStorageModel stored;
        stored.setDeviceName(Room.deviceName());
        stored.setDeviceIP(Room.deviceIP());
        stored.setScreenCastingCode(code);
        tools()->saveConnectStorageModel(stored, QVPublicTools::ConnectStorageModelKey);
    }
    TavlinDelegate *library() const { return fake->delegate; }

    // The states passed through since the last call.
    QList<State> takeStates()
    {
        QList<State> passed;
        for (const QList<QVariant> &call : std::as_const(*states))
            passed.append(call.at(0).value<State>());
        states->clear();
        return passed;
    }
    // The connectDeviceStatus values written since the last call (3: wrong
    // code, 4: connect failed).
    QList<qint64> takeTips()
    {
        QList<qint64> written;
        for (const QList<QVariant> &call : std::as_const(*tips))
            written.append(call.at(0).toLongLong());
        tips->clear();
        return written;
    }
    QStringList takeCalls()
    {
        const QStringList calls = fake->calls;
        fake->calls.clear();
        return calls;
    }

    // Connects and lets the receiver ask for its code.
    void upToTheCode()
    {
        flow->connectToDevice(Room);
        library()->connectDeviceByIpNeedPwd();
        ASSERT_EQ(flow->state(), State::CodeNeeded);
        ASSERT_EQ(asked->size(), 1);
        EXPECT_EQ(asked->takeFirst().at(0).value<DeviceInformation>(), Room);
        flow->setCodeDialogShown(true);
        takeStates();
        takeCalls();
    }

    std::shared_ptr<FakeTavlin::Shared> fake = std::make_shared<FakeTavlin::Shared>();
    std::unique_ptr<QVShareManager> manager;
    std::unique_ptr<QVConnectFlow> flow;
    std::unique_ptr<QSignalSpy> states, asked, connected, tips;
};

} // namespace

TEST_F(ConnectFlowTest, ARefusedConnectEndsTheWaitAndTheNextCodeConnectsAfresh)
{
    fake->connectAnswer = false;
    flow->connectToDevice(Room);
    EXPECT_EQ(takeStates(), (QList<State>{State::Connecting, State::Idle}));
    EXPECT_EQ(takeTips(), QList<qint64>{4});
    EXPECT_EQ(takeCalls(), QStringList{"connectDeviceByIp 10.1.3.7"});

    // A code typed after the refusal travels on a new connection.
    fake->connectAnswer = true;
    flow->setCodeDialogShown(true);
    flow->sendCode(Room, QStringLiteral("482913"));
    EXPECT_EQ(takeStates(), QList<State>{State::Connecting});
    EXPECT_EQ(takeCalls(), QStringList{"connectDeviceByIp 10.1.3.7"});
    library()->connectDeviceByIpNeedPwd();
    EXPECT_EQ(takeCalls(), QStringList{"connectDeviceByIpCheckPwd 482913"});
    EXPECT_TRUE(asked->isEmpty());
    EXPECT_EQ(rememberedCode(), QStringLiteral("482913"));

    library()->connectDeviceSuccess(ServerInfo{Room.deviceName(), Room.deviceIP()});
    EXPECT_EQ(flow->state(), State::Connected);
    ASSERT_EQ(connected->size(), 1);
    EXPECT_EQ(connected->first().at(0).value<DeviceInformation>(), Room);
    EXPECT_TRUE(takeTips().isEmpty());
}

TEST_F(ConnectFlowTest, OnlyTheReceiversVerdictForgetsACode)
{
    upToTheCode();
    if (HasFatalFailure())
        return;

    // Not a code at all: never sent, forgotten, still asked for.
    remember(QStringLiteral("1234"));
    fake->checkPwdAnswer = false;
    flow->sendCode(Room, QStringLiteral("12345"));
    EXPECT_EQ(flow->state(), State::CodeNeeded);
    EXPECT_EQ(takeTips(), QList<qint64>{3});
    EXPECT_TRUE(rememberedCode().isEmpty());

    // Sent and remembered; the receiver calls it wrong: forgotten, and the
    // next code goes over the same connection.
    fake->checkPwdAnswer = true;
    flow->sendCode(Room, QStringLiteral("654321"));
    EXPECT_EQ(rememberedCode(), QStringLiteral("654321"));
    EXPECT_EQ(manager->connectDeviceModel(), Room);
    library()->connectDeviceWithError(TavlinError(QVConnectFlow::TavlinErrorDomain, 1));
    EXPECT_EQ(flow->state(), State::Idle);
    EXPECT_EQ(takeTips(), QList<qint64>{3});
    EXPECT_TRUE(rememberedCode().isEmpty());
    takeCalls();
    flow->sendCode(Room, QStringLiteral("123456"));
    EXPECT_EQ(takeCalls(), QStringList{"connectDeviceByIpCheckPwd 123456"});

    // The connection fails (code 1 of another domain is no verdict): the
    // code stays, and the next try connects again first.
    library()->connectDeviceWithError(TavlinError(QStringLiteral("NSPOSIXErrorDomain"), 1));
    EXPECT_EQ(takeTips(), QList<qint64>{4});
    EXPECT_EQ(rememberedCode(), QStringLiteral("123456"));
    flow->sendCode(Room, QStringLiteral("123456"));
    EXPECT_EQ(takeCalls(), QStringList{"connectDeviceByIp 10.1.3.7"});
    EXPECT_EQ(flow->state(), State::Connecting);

    // The dialog closed meanwhile: the receiver's question is asked anew,
    // nothing goes out by itself.
    flow->setCodeDialogShown(false);
    library()->connectDeviceByIpNeedPwd();
    EXPECT_TRUE(takeCalls().isEmpty());
    EXPECT_EQ(asked->size(), 1);
    EXPECT_EQ(flow->state(), State::CodeNeeded);
}

TEST_F(ConnectFlowTest, WhatAConnectSaysAfterItsWatchdogChangesNothing)
{
    flow->setWatchdogMs(TestSupport::scaled(50));
    remember(QStringLiteral("482913"));

    flow->connectToDevice(Room);
    ASSERT_TRUE(TestSupport::waitFor([this] { return flow->state() == State::Idle; }));
    EXPECT_EQ(takeStates(), (QList<State>{State::Connecting, State::Idle}));
    EXPECT_EQ(takeTips(), QList<qint64>{4});
    takeCalls();

    // Late: a code request, a wrong-code verdict, a success. No state, no
    // tip, no forgotten code; the late session is ended.
    library()->connectDeviceByIpNeedPwd();
    library()->connectDeviceWithError(TavlinError(QVConnectFlow::TavlinErrorDomain, 1));
    library()->connectDeviceSuccess(ServerInfo{Room.deviceName(), Room.deviceIP()});
    ASSERT_TRUE(TestSupport::waitFor([this] { return fake->calls.contains(QStringLiteral("disconnectWithDevice")); }));
    EXPECT_TRUE(takeStates().isEmpty());
    EXPECT_TRUE(takeTips().isEmpty());
    EXPECT_TRUE(asked->isEmpty());
    EXPECT_TRUE(connected->isEmpty());
    EXPECT_EQ(rememberedCode(), QStringLiteral("482913"));

    // The next connect is heard again.
    library()->deviceDidDisconnectWithError(std::nullopt);
    flow->connectToDevice(Room);
    library()->connectDeviceSuccess(ServerInfo{Room.deviceName(), Room.deviceIP()});
    EXPECT_EQ(flow->state(), State::Connected);
    EXPECT_EQ(connected->size(), 1);
}
