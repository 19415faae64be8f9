/*
 * Implements the shared window frame and the three windows built on it. The frame stacks an
 * optional menu bar and one content widget in a margin-free vertical layout and fixes the window's
 * size. Every close request becomes closeClick, which runs the subclass's closeAction and then
 * orderOut. The main window's action ends a live connection, while the settings and download
 * windows post a notification with open status "0". The main window's orderOut hides it or
 * minimises it according to m_hidesOnClose.
 */
#include "Main/ViewController/Root/QVWindow.h"

#include "PublicManager/QVNotificationCenter.h"
#include "PublicManager/QVShareManager.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

QVWindowChrome::QVWindowChrome(const char *titleKey, const QSize &contentSize, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
    , m_titleKey(titleKey)
    , m_contentSize(contentSize)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    // The key is looked up in the "Localizable" context; the subclasses pass their keys through
    // QT_TRANSLATE_NOOP so the keys are picked up for translation.
    setWindowTitle(QCoreApplication::translate("Localizable", titleKey));
    // The pages are laid out for one size; the zoom button goes with it.
    setFixedSize(contentSize);
}

QVWindowChrome::~QVWindowChrome() = default;

void QVWindowChrome::setContentViewController(QWidget *controller)
{
    // Setting the same widget again returns early, so the current content is never deleted by
    // being set twice.
    if (m_contentViewController == controller)
        return;
    if (QWidget *previous = m_contentViewController.data()) {
        m_layout->removeWidget(previous);
        // deleteLater rather than delete, so a replaced widget is not freed while it may still be
        // running one of its own handlers.
        previous->deleteLater();
    }
    m_contentViewController = controller;
    if (controller)
        m_layout->addWidget(controller);
}

void QVWindowChrome::setApplicationMenu(QMenu *menu)
{
    if (!menu)
        return;
    // The bar is made once and later menus join it; a non-native bar keeps it inside the window.
    if (!m_menuBar) {
        m_menuBar = new QMenuBar(this);
        m_menuBar->setNativeMenuBar(false);
        m_layout->setMenuBar(m_menuBar);
    }
    m_menuBar->addMenu(menu);
    // The page area keeps its size; the window grows by the bar.
    setFixedSize(m_contentSize.width(), m_contentSize.height() + m_menuBar->sizeHint().height());
}

void QVWindowChrome::makeKeyAndOrderFront()
{
    // A minimised window needs showNormal to come back; show() alone would leave it minimised.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void QVWindowChrome::orderOut()
{
    hide();
}

void QVWindowChrome::closeClick()
{
    closeAction();
    orderOut();
}

void QVWindowChrome::minClick()
{
    showMinimized();
}

void QVWindowChrome::closeEvent(QCloseEvent *event)
{
    // Only the close button closes the program's windows, and it only hides
    // them: the window keeps its pages for the next time.
    event->ignore();
    closeClick();
}

QVWindow::QVWindow(QWidget *parent)
    : QVWindowChrome(QT_TRANSLATE_NOOP("Localizable", "app_name"), ContentSize, parent)
{
    setObjectName(QStringLiteral("QVWindow"));
}

void QVWindow::closeAction()
{
    QVShareManager *manager = QVShareManager::sharedShareManager();
    // The session ends only when the manager exists and reports a connection.
    if (manager && manager->connectStatus())
        manager->disconnectWithDevice();
}

void QVWindow::orderOut()
{
    // With m_hidesOnClose false the window is minimised, so it stays reachable from the taskbar.
    if (m_hidesOnClose)
        QVWindowChrome::orderOut();
    else
        showMinimized();
}

QVSettingWindow::QVSettingWindow(QWidget *parent)
    : QVWindowChrome(QT_TRANSLATE_NOOP("Localizable", "setting_title"), ContentSize, parent)
{
    setObjectName(QStringLiteral("QVSettingWindow"));
}

void QVSettingWindow::closeAction()
{
    QVNotificationCenter::defaultCenter()->postNotificationName(
        QVNotificationName::MainSettingBtnClick, {{QVNotificationName::OpenStatusKey, QStringLiteral("0")}});
}

QVDownLoadWindow::QVDownLoadWindow(QWidget *parent)
    : QVWindowChrome(QT_TRANSLATE_NOOP("Localizable", "setting_title"), ContentSize, parent)
{
    setObjectName(QStringLiteral("QVDownLoadWindow"));
}

void QVDownLoadWindow::closeAction()
{
    QVNotificationCenter::defaultCenter()->postNotificationName(
        QVNotificationName::MainDownLoadFileBtnClick, {{QVNotificationName::OpenStatusKey, QStringLiteral("0")}});
}
