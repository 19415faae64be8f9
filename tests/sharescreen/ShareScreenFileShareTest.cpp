// The casting screen's file-share entry against the fake file-share server:
// the probe of the receiver's functions on both ports, the file-share code
// (remembered, changed, absent, wrong and right), the alerts one at a time,
// and what each tile opens.

#include "ShareScreenTestSupport.h"

#include "BaseViewController/View/QVBuleCursorTextField.h"
#include "PublicManager/QVNotificationCenter.h"

#include <QTest>

using TestSupport::waitFor;

namespace {

// Path of the receiver's functions probe on the fake file-share server; the fake's request counts
// and fault rules are keyed by it, so a test can count probes or slow and fail them.
const QString kFunctions = QStringLiteral("api/glimra/fileShare/functions");
// Path of the code request; a test can count it, fail it or override what it returns.
const QString kGetVerifyCode = QStringLiteral("api/glimra/fileShare/getVerifyCode");
// Page name that the screen opens once a code is accepted or none is needed.
const QString kUploadPage = QStringLiteral("QVTransferFileViewController");

// Adds helpers over the shared fixture: which ports the screen tries, the stored code record for
// the receiver's address, tile clicks past the click guard, and the text of the alert on show.
class ShareScreenFileShareTest : public ShareScreenTest::Fixture {
protected:
    // Both ports: the first where nothing listens, the second the fake's.
    void firstPortDown()
    {
        // Order matters here: the first port refuses, so a pass shows the screen went on to the
        // fake's port for both the probe and the code request.
        services.fileSharePorts = {ShareScreenTest::closedPort(address), QString::number(server.port())};
    }

    // Looks up the record kept under the file-share code key for the receiver's address; it is
    // empty when nothing is stored, which is how the tests check that a wrong or absent code
    // stores nothing.
    std::optional<QVStorageModel> remembered() const
    {
        return QVPublicTools::sharedPublicTools()->checkStorageModelWithDeviceIP(
            address.toString(), QVPublicTools::ConnectTransferFileCodeKey);
    }

    // Stores a code for this receiver as if from an earlier session, so a later click can skip the
    // alert when the receiver's code still matches.
    void remember(const QString &code)
    {
        QVStorageModel record;
        record.setDeviceName(ShareScreenTest::ReceiverName);
        record.setDeviceIP(address.toString());
        record.setTransferFileCode(code);
        QVPublicTools::sharedPublicTools()->saveConnectStorageModel(record, QVPublicTools::ConnectTransferFileCodeKey);
    }

    // The test clock moves on by the tile's click guard first, so that clicks that follow one
    // another in a test are not dropped as repeats; the handler is called directly, with a null
    // argument and no mouse event.
    void clickUpload()
    {
        clock.advance(QVFileTileView::ClickGuardMs);
        screen->transferFileView()->transferFileBtnClick(nullptr);
    }
    void clickDownload()
    {
        clock.advance(QVFileTileView::ClickGuardMs);
        screen->downLoadFileView()->downLoadFileBtnClick(nullptr);
    }

    // Waits until the code request has ended one way or another.
    bool requestEnds()
    {
        // The loading view stays up for the whole code request, so its going away marks the end,
        // whether the request succeeded, failed or was refused.
        return waitFor([&] { return !screen->loadingView()->isVisible(); }, 10000);
    }

    // Base URL that the screen must store after a right code: the receiver's address with the port
    // that answered, so the fake's port and not the closed first one.
    QString liveBaseUrl() const { return QStringLiteral("http://%1:%2").arg(address.toString()).arg(server.port()); }

    QString alertText() const
    {
        // Null when no default alert is up; the empty text then never matches an expected title.
        QVDefaultAlertController *alert = screen->defaultAlertVC();
        return alert ? alert->contentLabel()->text() : QString();
    }
};

TEST_F(ShareScreenFileShareTest, ProbeAndCodeEndOnTheSecondPortWhenTheFirstIsDown)
{
    firstPortDown();
    server.setVerifyCode(QStringLiteral("ab12"));
    // Time enough to look at the screen while the receiver thinks.
    FakeServers::FaultRule slow;
    slow.fault = FakeServers::Fault::Slow;
    slow.delayMs = 1000;
    // The rule applies once: one reply is held back for a second, long enough to check the screen
    // while it is still probing.
    slow.times = 1;
    server.setFault(kFunctions, slow);
    ASSERT_TRUE(openScreen(false));
    // Until the receiver has answered, a click opens nothing.
    EXPECT_TRUE(screen->isProbingFileFunctions());
    EXPECT_FALSE(screen->tilesEnabled());
    // This click comes during the probe; the counts below show that it asked for no code.
    screen->transferFileView()->transferFileBtnClick(nullptr);
    ASSERT_TRUE(waitFor([&] { return !screen->isProbingFileFunctions(); }, 10000));
    settle();
    EXPECT_TRUE(screen->tilesEnabled());
    // One probe reached the fake, since the closed first port never counts, and the early click
    // sent no code request.
    EXPECT_EQ(server.requestCount(kFunctions), 1);
    EXPECT_EQ(server.requestCount(kGetVerifyCode), 0);
    EXPECT_TRUE(screen->transferFileView()->supportFunction());
    EXPECT_TRUE(screen->downLoadFileView()->supportFunction());

    clickUpload();
    EXPECT_TRUE(screen->loadingView()->isVisible());
    EXPECT_FALSE(screen->tilesEnabled());
    ASSERT_TRUE(requestEnds());
    QVHaveInputAlertController *alert = screen->inputAlertVC();
    ASSERT_NE(alert, nullptr);
    // "0" marks the alert as opened from the upload tile; the download tile gives "1" in the next
    // test.
    EXPECT_EQ(alert->extendStr(), QStringLiteral("0"));
    // Four characters, the length of a code such as ab12.
    EXPECT_EQ(alert->maxInputLength(), 4u);
    EXPECT_EQ(alert->titleLabel()->text(), QStringLiteral("alert_transferFile_title"));
    EXPECT_EQ(screen->verifyCode(), QStringLiteral("ab12"));
    EXPECT_FALSE(screen->tilesEnabled());

    // A wrong code keeps the alert up with its error, and stores nothing.
    alert->sureBtnClickBlock()(QStringLiteral("ZZ99"));
    // The wrong code goes straight to the alert's confirm handler; the error label shows and the
    // same alert object stays current.
    EXPECT_TRUE(alert->errorLabel()->isVisibleTo(alert));
    EXPECT_EQ(screen->inputAlertVC(), alert);
    EXPECT_FALSE(remembered());
    EXPECT_TRUE(manager->fileShareIp().isEmpty());

    // The alert upper-cases what is typed; the receiver's lower-case code
    // still matches.
    alert->codeTextField()->setFocus();
    // Typing through the field, and not through the handler, runs the alert's own upper-casing, so
    // the match with ab12 succeeds only if case is ignored.
    QTest::keyClicks(alert->codeTextField(), QStringLiteral("ab12"));
    alert->sureBtnClick();
    // Set only on the right code: the address with the port that answered.
    EXPECT_EQ(manager->fileShareIp(), liveBaseUrl());
    ASSERT_TRUE(remembered());
    // The stored code keeps the receiver's spelling, ab12, and not the upper-cased form that was
    // typed.
    EXPECT_EQ(remembered()->transferFileCode(), QStringLiteral("ab12"));
    EXPECT_EQ(remembered()->deviceName(), ShareScreenTest::ReceiverName);
    ASSERT_TRUE(waitFor([&] { return currentPageName() == kUploadPage; }));
    // One code request for the whole upload: both the wrong and the right attempt were checked
    // against that single fetch.
    EXPECT_EQ(server.requestCount(kGetVerifyCode), 1);
}

TEST_F(ShareScreenFileShareTest, RememberedCodeOpensDirectlyAndAChangedCodeAsksAgain)
{
    remember(QStringLiteral("AB12"));
    server.setVerifyCode(QStringLiteral("AB12"));
    ASSERT_TRUE(openScreen());
    // The remembered AB12 matches the receiver's code, so the upload page opens with no alert.
    clickUpload();
    ASSERT_TRUE(waitFor([&] { return currentPageName() == kUploadPage; }));
    EXPECT_FALSE(screen->checkShowingAlert());
    EXPECT_EQ(manager->fileShareIp(), liveBaseUrl());

    // Back on the screen, the receiver has a new code.
    host->showNextPageViewWithClassStr(ShareScreenTest::ScreenName);
    // The same object as before comes back, so the screen's state carries over to the next click.
    ASSERT_TRUE(waitFor([&] { return currentScreen() == screen.data(); }));
    server.setVerifyCode(QStringLiteral("CD34"));
    QList<QVariantMap> opened;
    QObject context;
    QVNotificationCenter::defaultCenter()->addObserver(&context, QVNotificationName::MainDownLoadFileBtnClick,
                                                       [&](const QVariantMap &userInfo) { opened.append(userInfo); });
    clickDownload();
    ASSERT_TRUE(requestEnds());
    QVHaveInputAlertController *alert = screen->inputAlertVC();
    ASSERT_NE(alert, nullptr);
    // "1" marks the download tile as the one that opened the alert.
    EXPECT_EQ(alert->extendStr(), QStringLiteral("1"));
    alert->sureBtnClickBlock()(QStringLiteral("CD34"));
    settle();
    // The stored record now holds the new code.
    EXPECT_EQ(remembered()->transferFileCode(), QStringLiteral("CD34"));
    // Replaced, not added: one removal leaves no record of this receiver.
    QVPublicTools::sharedPublicTools()->removeConnectStorageModel(*remembered(),
                                                                  QVPublicTools::ConnectTransferFileCodeKey);
    EXPECT_FALSE(remembered());
    // The download window opens over the screen.
    ASSERT_EQ(opened.size(), 1);
    // The notification carries open status "1"; the screen stays current, with the hover view up
    // and the tiles off beneath it.
    EXPECT_EQ(opened.first().value(QVNotificationName::OpenStatusKey).toString(), QStringLiteral("1"));
    EXPECT_TRUE(screen->hoverBgView()->isVisible());
    EXPECT_FALSE(screen->tilesEnabled());
    EXPECT_FALSE(screen->checkShowingAlert());
    EXPECT_EQ(currentPageName(), ShareScreenTest::ScreenName);
}

TEST_F(ShareScreenFileShareTest, AnswersWithoutACodeOpenAtOnceAndStoreNothing)
{
    ASSERT_TRUE(openScreen());
    // No code at all, the text "null" and blank text all mean none.
    const QList<QJsonValue> noCodes = {QJsonValue(QJsonValue::Null), QJsonValue(QStringLiteral("null")),
                                       QJsonValue(QStringLiteral("  "))};
    // Each value must open the upload page at once, with no alert and no record; the screen is
    // shown again first so that each pass starts from it.
    for (const QJsonValue &content : noCodes) {
        server.setContentOverride(kGetVerifyCode, content);
        host->showNextPageViewWithClassStr(ShareScreenTest::ScreenName);
        ASSERT_TRUE(waitFor([&] { return currentScreen() == screen.data(); }));
        clickUpload();
        // The value goes into the failure message, to tell which of the three failed.
        ASSERT_TRUE(waitFor([&] { return currentPageName() == kUploadPage; })) << content.toString().toStdString();
        EXPECT_FALSE(screen->checkShowingAlert());
        EXPECT_FALSE(remembered());
    }

    // A number stands for its digits.
    host->showNextPageViewWithClassStr(ShareScreenTest::ScreenName);
    ASSERT_TRUE(waitFor([&] { return currentScreen() == screen.data(); }));
    // A JSON number, 1234, becomes the code text "1234" and asks for input like any other code.
    server.setContentOverride(kGetVerifyCode, QJsonValue(1234));
    clickUpload();
    ASSERT_TRUE(requestEnds());
    ASSERT_NE(screen->inputAlertVC(), nullptr);
    EXPECT_EQ(screen->verifyCode(), QStringLiteral("1234"));
    // Cancel closes the alert and turns the tiles back on.
    screen->inputAlertVC()->cannelBtnClick();
    settle();
    EXPECT_FALSE(screen->checkShowingAlert());
    EXPECT_TRUE(screen->tilesEnabled());

    // Something no one could type is neither a code nor its absence.
    server.setContentOverride(kGetVerifyCode, QJsonObject{{QStringLiteral("code"), QStringLiteral("AB12")}});
    // An object answer leaves the screen current, with no alert and no upload page.
    clickUpload();
    ASSERT_TRUE(requestEnds());
    settle();
    EXPECT_FALSE(screen->checkShowingAlert());
    EXPECT_EQ(currentPageName(), ShareScreenTest::ScreenName);
    EXPECT_TRUE(screen->tilesEnabled());
}

TEST_F(ShareScreenFileShareTest, RefusalBusyAndSilenceShowTheirAlertOneAtATime)
{
    ASSERT_TRUE(openScreen());

    // With sharing off on the receiver, a download click ends in the allow-transfer alert.
    server.setShareEnabled(false);
    clickDownload();
    ASSERT_TRUE(requestEnds());
    EXPECT_EQ(alertText(), QStringLiteral("downLoad_allowTransfer_title"));
    EXPECT_FALSE(screen->tilesEnabled());
    // No second alert on top of the first.
    QVDefaultAlertController *first = screen->defaultAlertVC();
    // Calling the other alert setters directly while one alert is up must leave the first alert
    // and its text in place.
    screen->setServerCUPLoadAlertVC();
    screen->setSystemVersionIsLowerAlertVC();
    EXPECT_EQ(screen->defaultAlertVC(), first);
    EXPECT_EQ(alertText(), QStringLiteral("downLoad_allowTransfer_title"));
    // Its single button dismisses it and turns the tiles back on.
    first->singleBtnClick();
    settle();
    EXPECT_FALSE(screen->checkShowingAlert());
    EXPECT_TRUE(screen->tilesEnabled());

    server.setShareEnabled(true);
    // A busy receiver gives the CPU-load alert instead.
    server.setBusy(true);
    clickUpload();
    ASSERT_TRUE(requestEnds());
    EXPECT_EQ(alertText(), QStringLiteral("alert_shareScreen_CPULoad"));
    screen->defaultAlertVC()->singleBtnClick();
    settle();

    // Any other answer ends the click without a word.
    server.setBusy(false);
    FakeServers::FaultRule other;
    other.fault = FakeServers::Fault::WrongCode;
    // A result code of 500 is neither a refusal nor busy, so the click ends quietly.
    other.value = 500;
    server.setFault(kGetVerifyCode, other);
    clickUpload();
    ASSERT_TRUE(requestEnds());
    settle();
    EXPECT_FALSE(screen->checkShowingAlert());
    EXPECT_TRUE(screen->tilesEnabled());
    EXPECT_EQ(currentPageName(), ShareScreenTest::ScreenName);

    // The server goes away: both ports fail.
    server.close();
    // With the server closed, both ports refuse: the server-error alert shows and no file-share
    // address is set.
    clickUpload();
    ASSERT_TRUE(requestEnds());
    EXPECT_EQ(alertText(), QStringLiteral("alert_shareScreen_serverError"));
    EXPECT_TRUE(manager->fileShareIp().isEmpty());
}

TEST_F(ShareScreenFileShareTest, FunctionsDecideWhichTileOpensAnything)
{
    // Uploads off and downloads on, as the two support flags below show.
    server.setFunctions(false, true);
    // The search reply carries extra text, but the probe's answer still wins for the upload tile.
    fake->broadcast = QStringLiteral("extra");
    ASSERT_TRUE(openScreen());
    EXPECT_FALSE(screen->transferFileView()->supportFunction());
    EXPECT_TRUE(screen->downLoadFileView()->supportFunction());

    clickUpload();
    // An unsupported tile shows the low-version alert without asking the receiver for a code.
    EXPECT_EQ(alertText(), QStringLiteral("alert_shareScreen_glimraHub_lowVersion"));
    EXPECT_EQ(server.requestCount(kGetVerifyCode), 0);
    screen->defaultAlertVC()->singleBtnClick();
    settle();

    // The receiver's answer outlives the screen's reappearances.
    screen->hide();
    // Showing the screen again keeps the probe's answer instead of falling back to the search
    // reply.
    screen->show();
    EXPECT_FALSE(screen->transferFileView()->supportFunction());
}

TEST_F(ShareScreenFileShareTest, RefusedFunctionsTurnOnlyTheDownloadTileOff)
{
    FakeServers::FaultRule refused;
    refused.fault = FakeServers::Fault::WrongCode;
    // Result code 220 from the probe turns off only the download tile; uploads stay supported and
    // the tiles enabled.
    refused.value = 220;
    server.setFault(kFunctions, refused);
    fake->broadcast = QStringLiteral("extra");
    ASSERT_TRUE(openScreen());
    EXPECT_TRUE(screen->transferFileView()->supportFunction());
    EXPECT_FALSE(screen->downLoadFileView()->supportFunction());
    EXPECT_TRUE(screen->tilesEnabled());
}

TEST_F(ShareScreenFileShareTest, NoAnsweringPortLeavesTheFlagsAndAsksNothing)
{
    // Both ports are closed and the search reply has no extra text, so the probe ends without an
    // answer.
    services.fileSharePorts = {ShareScreenTest::closedPort(address), ShareScreenTest::closedPort(address)};
    fake->broadcast = QString();
    ASSERT_TRUE(openScreen());
    EXPECT_TRUE(screen->tilesEnabled());
    EXPECT_FALSE(screen->checkShowingAlert());
    EXPECT_FALSE(screen->transferFileView()->supportFunction());
    EXPECT_FALSE(screen->downLoadFileView()->supportFunction());

    // Without an answer, the search reply's extra text stands for uploads.
    fake->broadcast = QStringLiteral("extra");
    // Showing the screen again reads the search reply again, now with extra text, and that turns
    // the upload tile on.
    screen->hide();
    screen->show();
    EXPECT_TRUE(screen->transferFileView()->supportFunction());
    // No server on either port, so the code request ends in the server-error alert.
    clickUpload();
    ASSERT_TRUE(requestEnds());
    EXPECT_EQ(alertText(), QStringLiteral("alert_shareScreen_serverError"));
}

TEST_F(ShareScreenFileShareTest, SlowProbeKeepsTheTilesOffUntilItAnswers)
{
    FakeServers::FaultRule slow;
    slow.fault = FakeServers::Fault::Slow;
    // A delay of 1.5 seconds on the probe reply keeps the screen probing through the checks below.
    slow.delayMs = 1500;
    server.setFault(kFunctions, slow);
    ASSERT_TRUE(openScreen(false));
    settle();
    ASSERT_TRUE(screen->isProbingFileFunctions());
    // During the probe the tiles show no hover and sit at the dimmed opacity.
    EXPECT_FALSE(screen->transferFileView()->hoverState());
    EXPECT_DOUBLE_EQ(screen->transferFileView()->opacity(), QVShareScreenViewController::TileDimmedOpacity);
    // A download click during the probe sends no code request and shows no alert.
    screen->downLoadFileView()->downLoadFileBtnClick(nullptr);
    settle();
    EXPECT_EQ(server.requestCount(kGetVerifyCode), 0);
    EXPECT_FALSE(screen->checkShowingAlert());
    // Hover comes back once the probe answers, with full opacity.
    ASSERT_TRUE(waitFor([&] { return screen->transferFileView()->hoverState(); }, 10000));
    EXPECT_TRUE(screen->tilesEnabled());
    EXPECT_DOUBLE_EQ(screen->transferFileView()->opacity(), 1.0);
    // A cast keeps them off again.
    screen->switchBtn()->click();
    EXPECT_FALSE(screen->tilesEnabled());
}

} // namespace
