/*
 * Drives the program's launch and owns its windows. applicationDidFinishLaunching builds the menu
 * and an optional tray icon, subscribes to the settings and download pages' open/close
 * notifications, sets up logging, obtains the share manager and shows the main window. The
 * accessors create window controllers on first use and keep them in QPointer fields, so a
 * controller deleted elsewhere reads back as null and is rebuilt next time. Each
 * AppDelegateServices callback is checked before it is called, so a caller may leave any of them
 * empty.
 */
#include "Main/App/AppDelegate.h"

#include "Main/App/QVApplicationIcon.h"
#include "Main/App/QVQuitPath.h"
#include "Main/ViewController/Root/QVApplicationMenu.h"
#include "Main/ViewController/Root/QVWindow.h"
#include "Main/ViewController/Root/QVWindowControllers.h"
#include "PublicManager/QVLog.h"
#include "PublicManager/QVLogManager.h"
#include "PublicManager/QVNotificationCenter.h"
#include "PublicManager/QVPublicTools.h"
#include "PublicManager/QVShareManager.h"
#include "PublicManager/QVLocalizable.h"

#include <QCoreApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

// The share manager lambda copies the platform by value, so it can still run at launch after the
// context passed here is gone.
AppDelegateServices AppDelegateServices::fromContext(const QVAppContext &context)
{
    AppDelegateServices services;
    services.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    services.setUpLogging = [] { QVLogManager().creatLogFile(); };
    services.shareManager = [platform = context.platform] {
        QCoreApplication *app = QCoreApplication::instance();
        // With an application object, the manager is parented to it and terminated on aboutToQuit.
        // Without one, the manager has no parent and no such connection.
        auto *manager = new QVShareManager(QVShareManagerServices::fromPlatform(platform), app);
        if (app)
            QObject::connect(app, &QCoreApplication::aboutToQuit, manager, &QVShareManager::terminate);
        // Code without the context reaches it through the shared accessor.
        QVShareManager::setSharedShareManager(manager);
        return manager;
    };
    services.quit = [] { QVQuitPath::quitApplication(); };
    return services;
}

AppDelegate::AppDelegate(const QVAppContext &context, AppDelegateServices services, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_services(std::move(services))
{
}

AppDelegate::~AppDelegate()
{
    // Observers go first, so no notification reaches a delegate that is half torn down. Deleting a
    // QPointer that is already null does nothing. The global menu is cleared only while it is
    // still this delegate's menu.
    QVNotificationCenter::defaultCenter()->removeObserver(this);
    delete m_downLoadWindowController.data();
    delete m_settingWindowController.data();
    delete m_mainWindowController.data();
    if (m_context.publicTools)
        m_context.publicTools->vcCacheDictionary().clear();
    if (QVApplicationMenu::menu() == m_applicationMenu)
        QVApplicationMenu::setMenu(nullptr);
    // The tray icon is deleted before the menu it uses as its context menu.
    delete m_statusBar;
    delete m_applicationMenu;
}

void AppDelegate::applicationDidFinishLaunching()
{
    // 1. The tray icon and the program's menu.
    createStatusItem();
    // 2. The windows' notifications.
    QVNotificationCenter::defaultCenter()->addObserver(
        this, QVNotificationName::MainSettingBtnClick,
        [this](const QVariantMap &userInfo) { settingBtnClick(userInfo); });
    QVNotificationCenter::defaultCenter()->addObserver(
        this, QVNotificationName::MainDownLoadFileBtnClick,
        [this](const QVariantMap &userInfo) { downLoadFileBtnClick(userInfo); });
    // 3. Logging.
    if (m_services.setUpLogging)
        m_services.setUpLogging();
    // 4. The casting library starts with the share manager.
    if (m_services.shareManager) {
        // This is stored into m_context before the main window below is built from it.
        m_shareManager = m_services.shareManager();
        m_context.shareManager = m_shareManager;
    }
    // 5. The main window with the receiver list.
    mainWindowController()->showWindow();
}

void AppDelegate::createStatusItem()
{
    // The menu is built and installed even without a tray. Only the tray icon depends on
    // trayAvailable.
    m_applicationMenu = new QMenu(localizable(QT_TRANSLATE_NOOP("Localizable", "app_name")));
    m_applicationMenu->setObjectName(QStringLiteral("applicationMenu"));
    QAction *show = m_applicationMenu->addAction(localizable(QT_TRANSLATE_NOOP("Localizable", "app_menu_show")));
    show->setObjectName(QStringLiteral("showWindowAction"));
    connect(show, &QAction::triggered, this, &AppDelegate::showWindow);
    m_applicationMenu->addSeparator();
    QAction *quit = m_applicationMenu->addAction(localizable(QT_TRANSLATE_NOOP("Localizable", "app_menu_quit")));
    quit->setObjectName(QStringLiteral("quitAction"));
    connect(quit, &QAction::triggered, this, [this] {
        if (m_services.quit)
            m_services.quit();
    });
    QVApplicationMenu::setMenu(m_applicationMenu);

    // A missing trayAvailable callback counts as no tray and leaves m_statusBar null.
    // mainWindowController reads that null.
    if (!m_services.trayAvailable || !m_services.trayAvailable())
        return;
    m_statusBar = new QSystemTrayIcon(QVThemedApplicationIcon(QStringLiteral("mac_status_bar")));
    m_statusBar->setToolTip(localizable(QT_TRANSLATE_NOOP("Localizable", "app_name")));
    m_statusBar->setContextMenu(m_applicationMenu);
    connect(m_statusBar, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            showWindow();
    });
    m_statusBar->show();
}

QVMainWindowController *AppDelegate::mainWindowController()
{
    // The tray check reads m_statusBar, so the first call must come after createStatusItem.
    // Launching keeps this order: step 1 before step 5.
    if (!m_mainWindowController) {
        m_mainWindowController = new QVMainWindowController(m_context, this);
        QVWindow *window = m_mainWindowController->window();
        if (!m_statusBar) {
            // Without a tray the window is the only way back to the program:
            // closing it minimises it, and it carries the program's menu.
            window->setHidesOnClose(false);
            window->setApplicationMenu(m_applicationMenu);
        }
    }
    return m_mainWindowController.data();
}

QVSettingWindowController *AppDelegate::settingWindowController()
{
    if (!m_settingWindowController)
        m_settingWindowController = new QVSettingWindowController(m_context, this);
    return m_settingWindowController.data();
}

QVDownLoadFileWindowController *AppDelegate::downLoadWindowController()
{
    if (!m_downLoadWindowController)
        m_downLoadWindowController = new QVDownLoadFileWindowController(m_context, this);
    return m_downLoadWindowController.data();
}

void AppDelegate::showWindow()
{
    mainWindowController()->window()->makeKeyAndOrderFront();
    // The settings window is raised after the main one so that it ends up in front. It is never
    // created here.
    if (m_settingWindowController)
        m_settingWindowController->window()->makeKeyAndOrderFront();
}

void AppDelegate::applicationShouldHandleReopen()
{
    mainWindowController()->window()->makeKeyAndOrderFront();
}

void AppDelegate::settingBtnClick(const QVariantMap &userInfo)
{
    if (QVNotificationCenter::boolValue(userInfo.value(QVNotificationName::OpenStatusKey))) {
        // The flag, not whether the controller exists, decides this. For example, open followed by
        // open shows the window once and then only raises it.
        if (m_isShowSettingPage) {
            settingWindowController()->window()->makeKeyAndOrderFront();
            return;
        }
        settingWindowController()->showWindow();
        m_isShowSettingPage = true;
        return;
    }
    m_isShowSettingPage = false;
    // The close button that told us is still running.
    if (QVSettingWindowController *controller = m_settingWindowController.data()) {
        // The pointer is cleared first, so a new open request builds a fresh controller even
        // before deleteLater has run.
        m_settingWindowController = nullptr;
        controller->deleteLater();
    }
}

void AppDelegate::downLoadFileBtnClick(const QVariantMap &userInfo)
{
    if (QVNotificationCenter::boolValue(userInfo.value(QVNotificationName::OpenStatusKey))) {
        if (m_isShowDownLoadFilePage) {
            downLoadWindowController()->window()->makeKeyAndOrderFront();
            return;
        }
        downLoadWindowController()->showWindow();
        m_isShowDownLoadFilePage = true;
        return;
    }
    m_isShowDownLoadFilePage = false;
    if (QVDownLoadFileWindowController *controller = m_downLoadWindowController.data()) {
        m_downLoadWindowController = nullptr;
        controller->deleteLater();
    }
    QVNotificationCenter::defaultCenter()->postNotificationName(QVNotificationName::MainDownLoadSelectFile_Close);
}
