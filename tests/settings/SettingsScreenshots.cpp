// settings-screenshots OUT_DIR
// Shows the settings list, the about page, the feedback form and the
// forced-upgrade dialog on the X display, with the fake web service as the
// maker's service, and saves each as a PNG in OUT_DIR. Run it under Xvfb to
// refresh the screenshots in docs/.

#include "FakePlatformServices.h"
#include "FakeTavlin.h"
#include "FakeWebService.h"

#include "BaseViewController/View/QVFeedbackContentTextView.h"
#include "Main/App/AppDelegate.h"
#include "Main/App/QVApplicationMain.h"
#include "Main/ViewController/Root/QVPageHost.h"
#include "Main/ViewController/Root/QVRootViewController.h"
#include "Main/ViewController/Root/QVWindow.h"
#include "Main/ViewController/Root/QVWindowControllers.h"
#include "Main/ViewController/Setting/QVFeedbackViewController.h"
#include "Main/ViewController/Setting/QVForceUpgradeVC.h"
#include "Main/ViewController/Setting/QVNewVersionInfoModel.h"
#include "Main/ViewController/Setting/QVSettingViewController.h"
#include "PublicManager/QVBundleAdd.h"
#include "PublicManager/QVNotificationCenter.h"
#include "PublicManager/QVPlatform.h"
#include "PublicManager/QVPublicTools.h"
#include "QVNetWork.h"
#include "QVServiceAddresses.h"

#include "../common/TestAppContext.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>

namespace {

// Keeps the event loop running for ms milliseconds of wall time, so layouts, paints and network
// answers arrive before a grab. Each processEvents call handles pending events for at most 20 ms
// and then returns, and the loop calls it again until the time is up.
void settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Reads the window's frame rectangle from the whole screen (window id 0), so the picture is
// whatever is on top there, frame included. Prints the path on success; a failed grab or save is
// reported on stderr and gives false.
bool shoot(QWidget *window, const QString &path)
{
    window->raise();
    window->activateWindow();
    // Raising and activating only ask for the window to come to the front, so the 600 ms settle
    // gives that time to happen before the screen is read.
    settle(600);
    const QRect area = window->frameGeometry();
    const QPixmap shot =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    if (shot.isNull() || !shot.save(path, "PNG")) {
        std::fprintf(stderr, "settings-screenshots: could not save %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Exactly one argument, the output directory, is accepted. Usage errors exit with 2, apart
    // from the 1 that a failed run gives.
    if (app.arguments().size() != 2) {
        std::fprintf(stderr, "usage: settings-screenshots OUT_DIR\n");
        return 2;
    }
    const QString out = app.arguments().at(1);
    // A failed mkpath is not checked here; it shows up later as failed saves in shoot.
    QDir().mkpath(out);

    // Settings of its own, never the user's.
    QTemporaryDir settingsDir;
    // Settings go to a temporary directory that is removed when main returns. This must happen
    // before the first QSettings object is created.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("QuavdeskScreenshots"));
    QCoreApplication::setApplicationName(QStringLiteral("QuavdeskScreenshots"));
    QCoreApplication::setApplicationVersion(QVPublicTools::appVersion());
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QVBundleAdd::installTexts(QString());
    // The user has let receivers drive the mouse and keyboard.
    Platform::Fake::FakePlatformServices platform;
    platform.remoteInputConsent->given = true;
    QVPlatform::setServices(platform.services());

    FakeServers::FakeWebService service;
    // If the fake service cannot listen on loopback, the program exits with 1 before any window is
    // shown.
    if (!service.listen(QHostAddress(QStringLiteral("127.0.0.1")))) {
        std::fprintf(stderr, "settings-screenshots: the fake web service cannot listen\n");
        return 1;
    }
    service.setVersionInfo(QJsonObject{{"buildNumber", "9.0.0"}, {"isForce", true}});
    QSettings settings;
    // All three addresses point at the fake service, so the version check, feedback and download
    // links all reach it.
    settings.setValue(QVServiceAddresses::kWebServiceKey, service.baseUrl());
    settings.setValue(QVServiceAddresses::kApiServerKey, service.baseUrl());
    settings.setValue(QVServiceAddresses::kWebSiteKey, service.baseUrl());
    // Without a connected network the version check sends nothing, so this must be set before the
    // delegate loads the list.
    QVNetWork::shareNetWork()->setIsConnect(true);

    auto fake = std::make_shared<FakeTavlin::Shared>();
    QVShareManager manager(fakeServices(fake, std::make_shared<Platform::Fake::FakeScreenCaptureAccess>()));
    // The manager is registered as the shared one before the delegate is built. It is cleared
    // again before main returns, because the manager lives on main's stack.
    QVShareManager::setSharedShareManager(&manager);

    AppDelegateServices services;
    services.trayAvailable = [] { return false; };
    services.setUpLogging = [] {};
    services.shareManager = [&manager] { return &manager; };
    services.quit = [] {};
    AppDelegate delegate(TestSupport::appContext(&manager), services);
    delegate.applicationDidFinishLaunching();
    QVWindow *mainWindow = delegate.mainWindowController()->window();
    mainWindow->move(40, 40);

    // The receiver list runs the version check when it loads; the service
    // answers with a compulsory newer version.
    QWidget *listArea = delegate.mainWindowController()->rootViewController();
    QElapsedTimer clock;
    clock.start();
    // Waits at most 5 s for the dialog. If it has not come by then, the run goes on, and the final
    // return checks once more.
    while (!listArea->findChild<QVForceUpgradeVC *>() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    // Posting this notification is what makes the delegate create the settings window. If no
    // window exists afterwards, the program exits with 1 and no pictures are saved.
    QVNotificationCenter::defaultCenter()->postNotificationName(
        QVNotificationName::MainSettingBtnClick, {{QVNotificationName::OpenStatusKey, QStringLiteral("1")}});
    QVSettingWindowController *settingController = delegate.existingSettingWindowController();
    if (!settingController)
        return 1;
    QVSettingWindow *settingWindow = settingController->window();
    settingWindow->move(460, 40);
    QVPageHost *host = settingController->pageHost();

    // Each later shot is evaluated before "&& ok", so every picture is still attempted after an
    // earlier one fails.
    bool ok = shoot(settingWindow, out + QStringLiteral("/settings-list.png"));

    host->switchToPage(QVSettingViewController::AboutPage);
    ok = shoot(settingWindow, out + QStringLiteral("/settings-about.png")) && ok;

    host->switchToPage(QVSettingViewController::FeedbackPage);
    // If the current page is not the feedback controller, the text stays empty but the picture is
    // still taken.
    if (auto *feedback = qobject_cast<QVFeedbackViewController *>(host->currentViewController())) {
        feedback->contentTextView()->setPlainText(
            QStringLiteral("The picture freezes for a second when I switch windows during a cast."));
    }
    ok = shoot(settingWindow, out + QStringLiteral("/settings-feedback.png")) && ok;

    // Hiding the settings window keeps it from covering the main window and its dialog in the last
    // grab.
    settingWindow->hide();
    ok = shoot(mainWindow, out + QStringLiteral("/forced-update.png")) && ok;

    QVShareManager::setSharedShareManager(nullptr);
    // The run succeeds only if all four saves worked and the dialog is still a child of the list
    // area; && binds before ?:.
    return ok && listArea->findChild<QVForceUpgradeVC *>() ? 0 : 1;
}
