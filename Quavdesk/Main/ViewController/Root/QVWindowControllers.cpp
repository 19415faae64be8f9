/*
 * Creates each window and its page host on first use through the subclass factories, and joins the
 * two. windowChrome makes the window and then windowDidLoad puts pageHost() into it, which makes
 * the host if nobody asked for it earlier. pageHost can also be called alone, which gives a host
 * with no window. The typed accessors cast the base results, which matches what each controller's
 * own factories create.
 */
#include "Main/ViewController/Root/QVWindowControllers.h"

#include "Main/ViewController/Root/QVPageHost.h"
#include "Main/ViewController/Root/QVRootViewController.h"
#include "Main/ViewController/Root/QVWindow.h"

QVWindowController::QVWindowController(const QVAppContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
}

QVWindowController::~QVWindowController()
{
    // The controller goes later than the handler that dropped it, so the
    // window is no longer inside one of its own handlers.
    delete m_window.data();
    // A host read before its window was made belongs to no window.
    delete m_pageHost.data();
}

QVWindowChrome *QVWindowController::windowChrome()
{
    if (!m_window) {
        // m_window must be set before windowDidLoad, which dereferences it.
        m_window = makeWindow();
        windowDidLoad();
    }
    return m_window.data();
}

QVPageHost *QVWindowController::pageHost()
{
    if (!m_pageHost)
        m_pageHost = makePageHost();
    return m_pageHost.data();
}

void QVWindowController::windowDidLoad()
{
    // The window's layout takes the host in as its whole content.
    m_window->setContentViewController(pageHost());
}

void QVWindowController::showWindow()
{
    // Calling this makes the window, and with it the host, when neither exists yet.
    windowChrome()->makeKeyAndOrderFront();
}

QVWindow *QVMainWindowController::window()
{
    // The cast holds because this controller's makeWindow always makes a QVWindow.
    return static_cast<QVWindow *>(windowChrome());
}

QVRootViewController *QVMainWindowController::rootViewController()
{
    // The cast holds because makePageHost here always makes a QVRootViewController.
    return static_cast<QVRootViewController *>(pageHost());
}

QVWindowChrome *QVMainWindowController::makeWindow()
{
    return new QVWindow;
}

QVPageHost *QVMainWindowController::makePageHost()
{
    return new QVRootViewController(context());
}

QVSettingWindow *QVSettingWindowController::window()
{
    return static_cast<QVSettingWindow *>(windowChrome());
}

QVSettingRootViewController *QVSettingWindowController::settingRootViewController()
{
    return static_cast<QVSettingRootViewController *>(pageHost());
}

QVWindowChrome *QVSettingWindowController::makeWindow()
{
    return new QVSettingWindow;
}

QVPageHost *QVSettingWindowController::makePageHost()
{
    return new QVSettingRootViewController(context());
}

QVDownLoadWindow *QVDownLoadFileWindowController::window()
{
    return static_cast<QVDownLoadWindow *>(windowChrome());
}

QVDownLoadFileRootVC *QVDownLoadFileWindowController::downLoadFileRootVC()
{
    return static_cast<QVDownLoadFileRootVC *>(pageHost());
}

QVWindowChrome *QVDownLoadFileWindowController::makeWindow()
{
    return new QVDownLoadWindow;
}

QVPageHost *QVDownLoadFileWindowController::makePageHost()
{
    return new QVDownLoadFileRootVC(context());
}
