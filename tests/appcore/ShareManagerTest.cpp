/*
 * Drives the share manager through a fake library whose shared state records each call and counts
 * constructions and destructions. That state also holds the answer each command returns and
 * exposes the delegate the manager installed, so a test plays a library event by calling the
 * delegate directly. make() builds the manager over these fakes with a chosen reset delay, takes
 * its model and routes connect outcomes into a list. The tests cover start-up work deferred to the
 * event loop, how delegate events become model properties and signals, the silent reset after a
 * disconnect, logging, delivery to the main thread, and teardown.
 */
#include "FakeTavlin.h"

#include "Main/Model/QVKVOModel.h"
#include "PublicManager/QVLog.h"
#include "PublicManager/QVLogManager.h"
#include "PublicManager/QVShareManager.h"

#include "FakePlatform.h"
#include "TestSupport.h"
#include "TestThread.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Error code 1. Tests compare it with connectError to see that the latest failure is kept.
const TavlinError WrongCode(QStringLiteral("com.TavlinError.Domain"), 1);

class ShareManagerTest : public ::testing::Test {
protected:
    // resetMs goes to the fake services as the delay before the model resets after a disconnect.
    // The reset tests choose 60 ms or 400 ms.
    void make(int resetMs = 60)
    {
        manager = std::make_unique<QVShareManager>(fakeServices(fake, capture, resetMs));
        model = manager->kvoModel();
        // Outcomes are appended in arrival order, so tests compare the whole sequence of status
        // codes.
        manager->setConnectDeviceStatusBlock([this](qint64 status) { outcomes.append(status); });
    }

    // The delegate the manager installed; calling it plays an event as if the library sent it.
    TavlinDelegate *library() const { return fake->delegate; }

    std::shared_ptr<FakeTavlin::Shared> fake = std::make_shared<FakeTavlin::Shared>();
    std::shared_ptr<Platform::Fake::FakeScreenCaptureAccess> capture =
        std::make_shared<Platform::Fake::FakeScreenCaptureAccess>();
    std::unique_ptr<QVShareManager> manager;
    QVKVOModel *model = nullptr;
    QList<qint64> outcomes;
};

// Same content on every call, so two lists built here compare equal.
QList<DeviceInformation> twoReceivers()
{
    return {DeviceInformation(QStringLiteral("192.0.2.10"), QStringLiteral("Room A")),
            DeviceInformation(QStringLiteral("192.0.2.11"), QStringLiteral("Room B"))};
}

} // namespace

TEST_F(ShareManagerTest, StartUpInstallsTheDriverAndAsksForPermissionsOnceTheEventLoopRuns)
{
    fake->sonvaleInstalled = false;
    fake->canRecordScreen = false;
    // The library is made at once; the checks, the installation and the screenshot come only once
    // the event loop runs.
    make();
    // Made at once; the rest, which may ask for a password, waits for the
    // event loop.
    EXPECT_EQ(fake->calls, QStringList{"made"});
    EXPECT_EQ(capture->requests, 0);
    // The capture request reaching 1 marks the end of start-up work.
    ASSERT_TRUE(TestSupport::waitFor([&] { return capture->requests == 1; }));
    // With the driver missing and recording refused, start-up installs the driver, checks
    // recording and takes a screenshot, in that order.
    EXPECT_EQ(fake->calls, (QStringList{"made", "isSonvaleInstalled", "installSonvalePlugin", "isCanRecordScreen",
                                        "takeAScreenShot"}));
    EXPECT_EQ(manager->tavlinSDK() != nullptr, true);
    EXPECT_FALSE(manager->connectStatus());
}

TEST_F(ShareManagerTest, StartUpLeavesAnInstalledDriverAndGrantedRecordingAlone)
{
    make();
    ASSERT_TRUE(TestSupport::waitFor([&] { return capture->requests == 1; }));
    // With both already in place, only the two checks run, and the library is made once.
    EXPECT_EQ(fake->calls, (QStringList{"made", "isSonvaleInstalled", "isCanRecordScreen"}));
    EXPECT_EQ(fake->made, 1);
}

TEST_F(ShareManagerTest, AQuitWhileTheInstallationWaitsReleasesTheLibraryOnlyAfterIt)
{
    fake->sonvaleInstalled = false;
    // The installation waits for the password in a loop of its own; the
    // quit comes from inside it, as from the tray while the dialog is up.
    fake->onInstall = [this] {
        // The installation call runs its own event loop for 20 ms, and both timers fire inside it.
        QEventLoop password;
        QTimer::singleShot(0, &password, [this] {
            fake->casting = true;
            // Called while installSonvalePlugin is still running, so destroying the library has to
            // wait until that call returns.
            manager->terminate();
            // Still there: the installation is running inside it.
            EXPECT_EQ(fake->destroyed, 0);
        });
        QTimer::singleShot(20, &password, &QEventLoop::quit);
        password.exec();
    };
    make();
    // The library is destroyed exactly once, after the installation. The log shows stopMirror,
    // since casting was set, and no permission check follows.
    ASSERT_TRUE(TestSupport::waitFor([&] { return fake->destroyed == 1; }));
    EXPECT_EQ(fake->calls,
              (QStringList{"made", "isSonvaleInstalled", "installSonvalePlugin", "stopMirror", "destroyed"}));
    EXPECT_EQ(manager->tavlinSDK(), nullptr);
    // Start-up does not go on with a library that is gone.
    EXPECT_EQ(capture->requests, 0);
}

TEST_F(ShareManagerTest, TheModelStartsWithItsDefaults)
{
    make();
    EXPECT_FALSE(model->fileDoesNotExist());
    EXPECT_FALSE(model->uploadSuccess_deleteFail());
    EXPECT_FALSE(model->downLoadFileDoesNotExist());
    EXPECT_FALSE(model->localFileDoesNotExist());
    EXPECT_TRUE(model->deviceList().isEmpty());
    // Defaults: reply and cast status 1, allow-full-screen 1, disconnect type 4, network status 2;
    // the rest are zero, false or empty.
    EXPECT_EQ(model->replyCastStatus(), 1);
    EXPECT_EQ(model->allowFullScreenStatus(), 1);
    EXPECT_EQ(model->fullScreenStatus(), 0);
    EXPECT_EQ(model->fullScreenStatusStyle(), 0);
    EXPECT_EQ(model->castScreenStatus(), 1);
    EXPECT_EQ(model->castStopErrorCode(), 0);
    EXPECT_EQ(model->disconnectDeviceType(), 4);
    EXPECT_EQ(model->networkStatus(), 2);
    EXPECT_EQ(model->connectDeviceStatus(), 0);
    EXPECT_FALSE(model->versionInfoModel().isValid());
    EXPECT_TRUE(manager->deviceList().isEmpty());
    EXPECT_TRUE(manager->fileShareIp().isEmpty());
}

TEST_F(ShareManagerTest, ReceiverListAndNetworkReports)
{
    make();
    QSignalSpy listSpy(model, &QVKVOModel::deviceListChanged);
    QSignalSpy networkSpy(model, &QVKVOModel::networkStatusChanged);
    QStringList order;
    QObject::connect(model, &QVKVOModel::deviceListChanged, [&] { order.append(QStringLiteral("list")); });
    QObject::connect(model, &QVKVOModel::networkStatusChanged, [&] { order.append(QStringLiteral("network")); });

    // Each receiver report sets the list and emits once, carrying the list as the signal's
    // argument.
    library()->deviceListChanged(twoReceivers());
    ASSERT_EQ(listSpy.count(), 1);
    EXPECT_EQ(listSpy.at(0).at(0).value<QList<DeviceInformation>>(), twoReceivers());
    EXPECT_EQ(model->deviceList(), twoReceivers());

    // The same list again is told again.
    library()->deviceListChanged(twoReceivers());
    EXPECT_EQ(listSpy.count(), 2);

    order.clear();
    // An unreachable network sets status 1 first and then empties the list, in that signal order.
    library()->networkUnreachable();
    EXPECT_EQ(order, (QStringList{"network", "list"}));
    EXPECT_EQ(model->networkStatus(), 1);
    EXPECT_TRUE(model->deviceList().isEmpty());

    order.clear();
    // A reachable network sets status 0 and emits only the network signal; the list stays empty.
    library()->networkReachable();
    EXPECT_EQ(order, QStringList{"network"});
    EXPECT_EQ(model->networkStatus(), 0);
    EXPECT_TRUE(model->deviceList().isEmpty());
    EXPECT_EQ(networkSpy.count(), 2);
}

TEST_F(ShareManagerTest, ConnectOutcomesReachTheBlock)
{
    make();
    // The command returns the library's answer at once, while the outcome arrives later through
    // the delegate.
    EXPECT_TRUE(manager->connectDeviceWithIp(QStringLiteral("192.0.2.10")));
    library()->connectDeviceByIpNeedPwd();
    EXPECT_TRUE(manager->connectDeviceByIpCheckPwd(QStringLiteral("123456")));
    library()->connectDeviceWithError(WrongCode);
    EXPECT_EQ(manager->connectError(), WrongCode);
    library()->connectDeviceSuccess(ServerInfo{QStringLiteral("Room A"), QStringLiteral("192.0.2.10")});
    // Need-password, error and success reach the block as 1, 2 and 0.
    EXPECT_EQ(outcomes, (QList<qint64>{1, 2, 0}));
    EXPECT_TRUE(fake->calls.contains(QStringLiteral("connectDeviceByIp 192.0.2.10")));
    EXPECT_TRUE(fake->calls.contains(QStringLiteral("connectDeviceByIpCheckPwd 123456")));
    // The error stays until the next failure.
    EXPECT_EQ(manager->connectError(), WrongCode);

    // A refused start is told to the caller at once.
    fake->connectAnswer = false;
    EXPECT_FALSE(manager->connectDeviceWithIp(QStringLiteral("not an address")));
    fake->checkPwdAnswer = false;
    EXPECT_FALSE(manager->connectDeviceByIpCheckPwd(QStringLiteral("12345")));

    // Without a block the outcomes go nowhere.
    manager->setConnectDeviceStatusBlock({});
    library()->connectDeviceByIpNeedPwd();
    library()->connectDeviceSuccess(ServerInfo{});
    // Still three: nothing was added after the block was cleared.
    EXPECT_EQ(outcomes.size(), 3);
}

TEST_F(ShareManagerTest, ABlockMayReplaceItselfWhileItRuns)
{
    make();
    QList<qint64> second;
    // The first outcome, 1, reaches this block, which installs a second; the next outcome, 0,
    // reaches only the second.
    manager->setConnectDeviceStatusBlock([&](qint64 status) {
        outcomes.append(status);
        manager->setConnectDeviceStatusBlock([&](qint64 next) { second.append(next); });
    });
    library()->connectDeviceByIpNeedPwd();
    library()->connectDeviceSuccess(ServerInfo{});
    EXPECT_EQ(outcomes, QList<qint64>{1});
    EXPECT_EQ(second, QList<qint64>{0});
}

TEST_F(ShareManagerTest, TheConnectedFlagFollowsTheSession)
{
    make();
    // A code accepted for sending is not a session.
    EXPECT_TRUE(manager->connectDeviceByIpCheckPwd(QStringLiteral("ABCDEFGH")));
    EXPECT_FALSE(manager->connectStatus());
    library()->connectDeviceWithError(WrongCode);
    EXPECT_FALSE(manager->connectStatus());

    // A receiver without a code is a session all the same.
    library()->connectDeviceSuccess(ServerInfo{QStringLiteral("Room A"), QStringLiteral("192.0.2.10")});
    EXPECT_TRUE(manager->connectStatus());

    QSignalSpy typeSpy(model, &QVKVOModel::disconnectDeviceTypeChanged);
    // A library disconnect with code 2 ends the session and sets the disconnect type to that code.
    library()->deviceDidDisconnectWithError(TavlinError(QStringLiteral("com.TavlinError.Domain"), 2));
    EXPECT_FALSE(manager->connectStatus());
    ASSERT_EQ(typeSpy.count(), 1);
    EXPECT_EQ(typeSpy.at(0).at(0).toLongLong(), 2);
    EXPECT_EQ(model->disconnectDeviceType(), 2);

    // A report without an error ends the session but tells the model nothing.
    library()->connectDeviceSuccess(ServerInfo{});
    EXPECT_TRUE(manager->connectStatus());
    library()->deviceDidDisconnectWithError(std::nullopt);
    EXPECT_FALSE(manager->connectStatus());
    EXPECT_EQ(typeSpy.count(), 1);

    // The user's disconnect.
    library()->connectDeviceSuccess(ServerInfo{});
    fake->calls.clear();
    // The user's disconnect calls the library once and reports type 0.
    manager->disconnectWithDevice();
    EXPECT_EQ(fake->calls, QStringList{"disconnectWithDevice"});
    EXPECT_FALSE(manager->connectStatus());
    ASSERT_EQ(typeSpy.count(), 2);
    EXPECT_EQ(typeSpy.at(1).at(0).toLongLong(), 0);

    // A new connect ends the session before it without a report: when it
    // fails, no session is up and closing the window must not disconnect.
    library()->connectDeviceSuccess(ServerInfo{});
    EXPECT_TRUE(manager->connectStatus());
    library()->connectDeviceWithError(TavlinError(QStringLiteral("GCDAsyncSocketErrorDomain"), 3));
    EXPECT_FALSE(manager->connectStatus());
}

TEST_F(ShareManagerTest, CastReportsAndReceiverAnswers)
{
    make();
    QSignalSpy castSpy(model, &QVKVOModel::castScreenStatusChanged);
    library()->castSuccess();
    EXPECT_EQ(model->castScreenStatus(), 0);
    QSignalSpy failureSpy(model, &QVKVOModel::castStopErrorCodeChanged);
    // A stop with no error sets cast status back to 1 and leaves the error code untouched.
    library()->castStopWithError(std::nullopt);
    EXPECT_EQ(model->castScreenStatus(), 1);
    // A stop the user asked for says nothing of a failure; one with an
    // error names its code before the button comes back.
    EXPECT_TRUE(failureSpy.isEmpty());
    library()->castSuccess();
    const QMetaObject::Connection order =
        QObject::connect(model, &QVKVOModel::castScreenStatusChanged, model,
                         [&](qint64 value) { EXPECT_TRUE(value == 0 || model->castStopErrorCode() == 7); });
    library()->castStopWithError(TavlinError(QStringLiteral("com.TavlinError.Domain"), 7));
    EXPECT_EQ(model->castScreenStatus(), 1);
    // Four cast-status changes: two successes and two stops.
    EXPECT_EQ(castSpy.count(), 4);
    EXPECT_EQ(failureSpy.count(), 1);
    QObject::disconnect(order);

    library()->allowFullScreenStateChanged(0);
    EXPECT_EQ(model->allowFullScreenStatus(), 0);
    // The receiver's full-screen report goes only to fullScreenStatusStyle.
    library()->fullScreenStateChanged(1);
    EXPECT_EQ(model->fullScreenStatusStyle(), 1);
    // The receiver's report does not stand for this program's request.
    EXPECT_EQ(model->fullScreenStatus(), 0);
    library()->replyCastRequest(2);
    EXPECT_EQ(model->replyCastStatus(), 2);
    library()->replyCastRequest(0);
    EXPECT_EQ(model->replyCastStatus(), 0);
}

TEST_F(ShareManagerTest, FullScreenAndFreezeRequests)
{
    make();
    QSignalSpy fullSpy(model, &QVKVOModel::fullScreenStatusChanged);
    // An accepted request sets fullScreenStatus and emits once; a refused one changes nothing and
    // emits nothing.
    EXPECT_TRUE(manager->setFullScreenStatus(1));
    EXPECT_EQ(model->fullScreenStatus(), 1);
    EXPECT_EQ(fullSpy.count(), 1);

    fake->fullScreenAnswer = false;
    EXPECT_FALSE(manager->setFullScreenStatus(0));
    EXPECT_EQ(model->fullScreenStatus(), 1);
    EXPECT_EQ(fullSpy.count(), 1);

    EXPECT_TRUE(manager->setPauseCastStatus(1));
    fake->pauseAnswer = false;
    EXPECT_FALSE(manager->setPauseCastStatus(0));
    EXPECT_TRUE(fake->calls.contains(QStringLiteral("setPauseCastStatus 1")));
    EXPECT_TRUE(fake->calls.contains(QStringLiteral("setPauseCastStatus 0")));

    fake->broadcast = QStringLiteral("extra");
    EXPECT_EQ(manager->getCustomBroadcastString(), QStringLiteral("extra"));
    manager->startMirror();
    manager->stopMirror();
    // The last three calls show each command forwarded to the library in order.
    EXPECT_EQ(fake->calls.mid(fake->calls.size() - 3),
              (QStringList{"getCustomBroadcastString", "startMirror", "stopMirror"}));
}

TEST_F(ShareManagerTest, RequestsAndEventsAreLogged)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QVLogOptions options;
    options.folder = dir.path();
    options.console = false;
    options.asynchronous = false;
    // Writes synchronously to a file in the temporary folder and not to the console, so the file
    // is complete after flush.
    QVLogManager().creatLogFile(options);

    make();
    manager->setPauseCastStatus(1);
    fake->fullScreenAnswer = false;
    manager->setFullScreenStatus(1);
    library()->networkReachable();
    library()->networkUnreachable();
    library()->allowFullScreenStateChanged(0);
    library()->connectDeviceSuccess(ServerInfo{QStringLiteral("Room A"), QStringLiteral("192.0.2.10")});
    library()->deviceDidDisconnectWithError(TavlinError(QStringLiteral("com.TavlinError.Domain"), 2));
    library()->deviceDidDisconnectWithError(std::nullopt);
    QVLog::flush();

    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile file(dir.filePath(files.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList messages;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Each line has three fields split by " | ", the middle one the level.
        const QStringList parts = line.split(QStringLiteral(" | "));
        ASSERT_EQ(parts.size(), 3) << line.toStdString();
        EXPECT_EQ(parts.at(1), QStringLiteral("INFO"));
        messages.append(parts.at(2));
    }
    QVLog::shutdown();
    // Each request logs twice, first the requested value and then the resulting status, so the
    // refused full-screen request ends with status 0. A disconnect with no error logs (null).
    EXPECT_EQ(messages, (QStringList{
                            "QVShareManager 设置冻结投屏状态 tempPasueCastStatus = 1",
                            "QVShareManager 设置冻结投屏状态 status = 1",
                            "QVShareManager 设置独占屏幕状态 tempFullScreenStatus = 1",
                            "QVShareManager 设置独占屏幕状态 status = 0",
                            "QVShareManager 网络由不可用转为可用",
                            "QVShareManager 网络由可用转为不可用",
                            "QVShareManager 是否允许独占全屏 = 0",
                            "QVShareManager connectDeviceSuccess deviceName = Room A, ip = 192.0.2.10",
                            "deviceDidDisconnectWithError = Error Domain=com.TavlinError.Domain Code=2 \"(null)\"",
                            "deviceDidDisconnectWithError = (null)",
                        }));
}

TEST_F(ShareManagerTest, CallbacksFromOtherThreadsReachTheModelOnTheMainThread)
{
    make();
    QThread *mainThread = QThread::currentThread();
    QList<QThread *> writers;
    // A direct connection runs the lambda in the emitting thread, so each recorded thread is where
    // the model was written.
    QObject::connect(
        model, &QVKVOModel::allowFullScreenStatusChanged, model, [&] { writers.append(QThread::currentThread()); },
        Qt::DirectConnection);
    QObject::connect(
        model, &QVKVOModel::replyCastStatusChanged, model, [&] { writers.append(QThread::currentThread()); },
        Qt::DirectConnection);
    QObject::connect(
        model, &QVKVOModel::fullScreenStatusStyleChanged, model, [&] { writers.append(QThread::currentThread()); },
        Qt::DirectConnection);
    QList<QThread *> blockThreads;
    manager->setConnectDeviceStatusBlock([&](qint64) { blockThreads.append(QThread::currentThread()); });

    TavlinDelegate *delegate = library();
    // Plays four events from a worker thread and waits for it to finish.
    TestSupport::TestThread worker("library-worker", [delegate] {
        delegate->allowFullScreenStateChanged(0);
        delegate->fullScreenStateChanged(1);
        delegate->replyCastRequest(2);
        delegate->connectDeviceWithError(WrongCode);
    });
    worker.join();
    // Nothing has happened on the worker.
    EXPECT_TRUE(writers.isEmpty());
    // The model keeps its default until the main thread handles the queued events.
    EXPECT_EQ(model->replyCastStatus(), 1);

    // The queued events are delivered while waitFor runs the main event loop.
    ASSERT_TRUE(TestSupport::waitFor([&] { return writers.size() == 3 && blockThreads.size() == 1; }));
    for (QThread *thread : writers)
        EXPECT_EQ(thread, mainThread);
    EXPECT_EQ(blockThreads.first(), mainThread);
    EXPECT_EQ(model->allowFullScreenStatus(), 0);
    EXPECT_EQ(model->fullScreenStatusStyle(), 1);
    EXPECT_EQ(model->replyCastStatus(), 2);
    EXPECT_EQ(manager->connectError(), WrongCode);
}

TEST_F(ShareManagerTest, TheModelResetsSilentlyAfterADisconnect)
{
    make(60);
    library()->deviceListChanged(twoReceivers());
    library()->connectDeviceSuccess(ServerInfo{});
    library()->allowFullScreenStateChanged(0);
    library()->fullScreenStateChanged(1);
    library()->castSuccess();
    library()->replyCastRequest(0);
    library()->networkReachable();
    manager->setFullScreenStatus(1);
    // Properties the reset leaves alone, set so the test can see they survive it.
    model->setConnectDeviceStatus(3);
    model->setLocalFileDoesNotExist(true);
    model->setVersionInfoModel(QStringLiteral("offer"));

    manager->disconnectWithDevice();
    EXPECT_EQ(model->disconnectDeviceType(), 0);
    // The disconnect reports type 0 and schedules the reset resetMs later.
    EXPECT_TRUE(model->isResetPending());

    // From here on nobody may be told anything.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    const QMetaObject &meta = QVKVOModel::staticMetaObject;
    // One spy per signal QVKVOModel declares itself, skipping those of its base classes; there are
    // 15.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        if (meta.method(i).methodType() == QMetaMethod::Signal)
            spies.push_back(std::make_unique<QSignalSpy>(model, meta.method(i)));
    }
    ASSERT_EQ(spies.size(), 15u);
    const auto told = [&] {
        int count = 0;
        for (const auto &spy : spies)
            count += static_cast<int>(spy->count());
        return count;
    };

    // The reset returns six properties to their defaults without emitting any signal.
    ASSERT_TRUE(TestSupport::waitFor([&] { return !model->isResetPending(); }));
    EXPECT_EQ(told(), 0);
    EXPECT_EQ(model->replyCastStatus(), 1);
    EXPECT_EQ(model->allowFullScreenStatus(), 1);
    EXPECT_EQ(model->fullScreenStatus(), 0);
    EXPECT_EQ(model->castScreenStatus(), 1);
    EXPECT_EQ(model->disconnectDeviceType(), 4);
    EXPECT_EQ(model->networkStatus(), 2);
    // Everything else keeps its value.
    EXPECT_EQ(model->deviceList(), twoReceivers());
    EXPECT_EQ(model->fullScreenStatusStyle(), 1);
    EXPECT_EQ(model->connectDeviceStatus(), 3);
    EXPECT_TRUE(model->localFileDoesNotExist());
    EXPECT_EQ(model->versionInfoModel().toString(), QStringLiteral("offer"));
}

TEST_F(ShareManagerTest, ALateResetNeverOverwritesANewSession)
{
    // Long enough that the new session below surely comes up within it.
    make(400);
    library()->connectDeviceSuccess(ServerInfo{});
    library()->castSuccess();
    // The disconnect with code 1 schedules a reset 400 ms later.
    library()->deviceDidDisconnectWithError(TavlinError(QStringLiteral("com.TavlinError.Domain"), 1));
    EXPECT_EQ(model->disconnectDeviceType(), 1);
    ASSERT_TRUE(model->isResetPending());

    // A new session comes up at once: the old session's reset happens now.
    library()->connectDeviceSuccess(ServerInfo{});
    EXPECT_FALSE(model->isResetPending());
    EXPECT_EQ(model->disconnectDeviceType(), 4);
    EXPECT_EQ(model->castScreenStatus(), 1);
    library()->allowFullScreenStateChanged(0);
    library()->castSuccess();
    manager->setFullScreenStatus(1);

    TestSupport::spin(600); // past the old reset's time, which must change nothing
    EXPECT_EQ(model->allowFullScreenStatus(), 0);
    EXPECT_EQ(model->castScreenStatus(), 0);
    EXPECT_EQ(model->fullScreenStatus(), 1);
}

TEST_F(ShareManagerTest, QuittingDuringACastStopsItAndEndsTheSession)
{
    make();
    library()->connectDeviceSuccess(ServerInfo{});
    library()->castSuccess();
    // Marks a cast and a session as running, so terminate stops the cast and disconnects before
    // destroying the library.
    fake->casting = true;
    fake->connected = true;
    fake->calls.clear();

    manager->terminate();
    EXPECT_EQ(fake->calls, (QStringList{"stopMirror", "disconnectWithDevice", "destroyed"}));
    EXPECT_EQ(manager->tavlinSDK(), nullptr);
    EXPECT_FALSE(manager->connectStatus());

    // Afterwards every command is harmless.
    EXPECT_FALSE(manager->connectDeviceWithIp(QStringLiteral("192.0.2.10")));
    EXPECT_FALSE(manager->setPauseCastStatus(1));
    manager->startMirror();
    manager->disconnectWithDevice();
    manager->terminate();
    // The second terminate does not destroy the library again.
    EXPECT_EQ(fake->destroyed, 1);
}

TEST_F(ShareManagerTest, QuittingWithoutASessionOnlyReleasesTheLibrary)
{
    make();
    fake->calls.clear();
    manager->terminate();
    // With nothing running, only the destruction is called.
    EXPECT_EQ(fake->calls, QStringList{"destroyed"});
}

TEST_F(ShareManagerTest, ReleasingTheManagerReleasesTheLibraryOnce)
{
    make();
    // The destructor destroys the library once and clears the fake's delegate pointer.
    manager.reset();
    EXPECT_EQ(fake->made, 1);
    EXPECT_EQ(fake->destroyed, 1);
    EXPECT_EQ(fake->delegate, nullptr);
}

TEST_F(ShareManagerTest, PermissionChecks)
{
    make();
    EXPECT_TRUE(manager->checkMicrophonePermission());
    EXPECT_TRUE(manager->checkPermissions());
    // Refused capture access fails both the recording check and the combined check.
    capture->allowed = false;
    EXPECT_FALSE(manager->checkRecordScreenPermission());
    EXPECT_FALSE(manager->checkPermissions());

    EXPECT_TRUE(manager->isInstallSoundCard());
    fake->calls.clear();
    // The screenshot check takes a screenshot. It fails when recording is refused, and also when
    // the audio device is missing.
    EXPECT_TRUE(manager->checkScreenshotPermissions());
    fake->canRecordScreen = false;
    EXPECT_FALSE(manager->checkScreenshotPermissions());
    EXPECT_TRUE(fake->calls.contains(QStringLiteral("takeAScreenShot")));
    fake->canRecordScreen = true;
    fake->audioInstalled = false;
    EXPECT_FALSE(manager->checkScreenshotPermissions());
}
