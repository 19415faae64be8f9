#include "Main/App/QVApplicationMain.h"

#include "Categories/QVTextFieldAdd.h"
#include "Main/App/QVApplicationIcon.h"
#include "Main/App/AppDelegate.h"
#include "Main/App/QVQuitPath.h"
#include "Main/App/QVSingleInstance.h"
#include "AFNetwork/QVNetWork.h"
#include "PublicManager/QVAppContext.h"
#include "PublicManager/QVBundleAdd.h"
#include "PublicManager/QVLog.h"
#include "PublicManager/QVPageRegistry.h"
#include "PublicManager/QVPingHelper.h"
#include "PublicManager/QVPlatform.h"
#include "PublicManager/QVPublicTools.h"
#include "PublicManager/QVShareManager.h"
#include "TavlinSDK.h"

#include "Platform/LinuxServices.h"

#include <QApplication>
#include <QCommandLineParser>

#include <memory>

void QVConfigureApplication(QCoreApplication &app)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Quavdesk"));
    QCoreApplication::setApplicationName(QStringLiteral("Quavdesk"));
    QCoreApplication::setApplicationVersion(QVPublicTools::appVersion());
    app.setProperty(TavlinSDK::ApplicationBuildProperty, QVPublicTools::appBuild());
    if (qobject_cast<QGuiApplication *>(&app)) {
        QGuiApplication::setQuitOnLastWindowClosed(false);
        QGuiApplication::setApplicationDisplayName(QStringLiteral("Quavdesk"));
        QGuiApplication::setDesktopFileName(QVApplicationId());
        QGuiApplication::setWindowIcon(QVThemedApplicationIcon(QStringLiteral("about_logo")));
    }
    app.installEventFilter(new QVTextFieldKeyEquivalentFilter(&app));
}

QVProgramOptions QVParseProgramOptions(const QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Casts this desktop to meeting-room receivers."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption instance(
        QStringLiteral("instance"),
        QStringLiteral("Name under which the running program is found (default: one per user)."),
        QStringLiteral("name"));
    parser.addOption(instance);
    parser.process(app);
    return QVProgramOptions{parser.value(instance)};
}

namespace {

// The objects every part of the program shares, over the one set of
// platform services. They live for the process: the shared accessors hand
// them to code that has no context. The tools go at the process's exit (the
// settings store they hold is written then). The share manager joins at the
// launch (AppDelegate), since making it starts the casting library.
QVAppContext makeProgramContext(const Platform::PlatformServices &platform)
{
    static std::unique_ptr<QVPublicTools> tools;
    tools = std::make_unique<QVPublicTools>(QVPublicToolsServices::fromPlatform(platform));
    QVAppContext context;
    context.platform = platform;
    context.publicTools = tools.get();
    QVPublicTools::setSharedPublicTools(context.publicTools);
    context.network = new QVNetWork(platform.networkInterfaceWatch);
    QVNetWork::setShareNetWork(context.network);
    context.pingHelper = new QVPingHelper([] { return QVShareManager::sharedShareManager()->fileShareIp(); });
    QVPingHelper::setSharedPingHelper(context.pingHelper);
    context.pages = &QVPageRegistry::shared();
    return context;
}

} // namespace

int QVApplicationMain(int argc, char **argv)
{
    QApplication app(argc, argv);
    QVConfigureApplication(app);
    const QVProgramOptions options = QVParseProgramOptions(app);

    QVSingleInstance instance(options.instanceName);
    if (instance.start() == QVSingleInstance::Role::Secondary)
        return 0;

    // The process's one set of system services, for the casting library and
    // every part of the program; made after the names that the settings file
    // is named after.
    // The context and the shared accessors hold the same set: should a
    // reader have come first, its set is the one kept.
    QVPlatform::setServices(Platform::Linux::makePlatformServices());
    const Platform::PlatformServices platform = QVPlatform::services();
    QVBundleAdd::installTexts(QVBundleAdd::storedLanguage(*platform.store));
    const QVAppContext context = makeProgramContext(platform);

    QVQuitPath quitPath;
    quitPath.installSignalHandlers();

    AppDelegate delegate(context, AppDelegateServices::fromContext(context));
    quitPath.setStopWork([&delegate] {
        if (QVShareManager *manager = delegate.shareManager())
            manager->terminate();
    });
    QObject::connect(&instance, &QVSingleInstance::raiseRequested, &delegate,
                     &AppDelegate::applicationShouldHandleReopen);
    delegate.applicationDidFinishLaunching();

    const int status = app.exec();
    QVLog::shutdown();
    return status;
}
