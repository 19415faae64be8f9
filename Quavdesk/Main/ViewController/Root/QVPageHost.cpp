/*
 * Swaps a host's single page. switchToPage takes out the current page, then takes the named page
 * from the shared page cache or has the registry make it, parents it to bgView and sizes it to
 * fill the area. An event filter on bgView keeps that fill when the window is resized. takeOut and
 * the destructor follow one rule: a page is touched only while bgView is still its parent, and a
 * cached page is detached instead of destroyed.
 */
#include "Main/ViewController/Root/QVPageHost.h"

#include "PublicManager/QVLog.h"
#include "PublicManager/QVPageRegistry.h"
#include "PublicManager/QVPublicTools.h"

#include <QEvent>
#include <QVBoxLayout>

QVPageHost::QVPageHost(const QVAppContext &context, QWidget *parent)
    : QVBaseViewController(parent)
    , m_context(context)
    , m_bgView(new QWidget(this))
{
    m_bgView->setObjectName(QStringLiteral("bgView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bgView);
    // Without this filter, eventFilter would never see bgView's resizes.
    m_bgView->installEventFilter(this);
}

QVPageHost::~QVPageHost()
{
    // A cached page outlives the window that shows it, unless a newer window
    // has taken it over already.
    QWidget *page = m_currentViewController.data();
    // An uncached page stays a child and is destroyed with the host.
    if (page && page->parentWidget() == m_bgView && pageCache().holds(page)) {
        page->hide();
        page->setParent(nullptr);
    }
}

QVPageCache &QVPageHost::pageCache() const
{
    // The cache comes from the shared public tools, so hosts with that context see the same cached
    // pages.
    return m_context.publicTools->vcCacheDictionary();
}

void QVPageHost::takeOut(QWidget *page)
{
    // A cached page that another host shows by now is that host's.
    if (page->parentWidget() != m_bgView)
        return;
    // Hidden and detached first, so a cached page goes on without a window, and an uncached one is
    // deleted on a later turn of the event loop.
    page->hide();
    page->setParent(nullptr);
    if (!pageCache().holds(page))
        page->deleteLater();
}

void QVPageHost::switchToPage(const QString &classStr)
{
    if (QWidget *current = m_currentViewController.data()) {
        // Cleared before the take-out, so the host holds no current page while the old one leaves.
        m_currentViewController = nullptr;
        takeOut(current);
    }

    QVPageCache &cache = pageCache();
    QWidget *page = nullptr;
    // A cached object that is not a widget casts to null and is logged as a missing page.
    if (cache.contains(classStr))
        page = qobject_cast<QWidget *>(cache.value(classStr));
    else
        page = m_context.pages->makePage(classStr, m_context);
    if (!page) {
        QVLogInfo(0, QStringLiteral("No page is named %1; the window shows none").arg(classStr));
        emit pageSwitched(classStr, nullptr);
        return;
    }

    // Parented and sized to the area before show, so it appears already filling it.
    page->setParent(m_bgView);
    page->setGeometry(0, 0, m_bgView->width(), m_bgView->height());
    page->show();
    m_currentViewController = page;
    emit pageSwitched(classStr, page);
}

bool QVPageHost::eventFilter(QObject *watched, QEvent *event)
{
    // The page keeps filling the area when the window is resized.
    if (watched == m_bgView && event->type() == QEvent::Resize) {
        if (QWidget *page = m_currentViewController.data())
            page->setGeometry(0, 0, m_bgView->width(), m_bgView->height());
    }
    // Every event still goes on to the base filter.
    return QVBaseViewController::eventFilter(watched, event);
}

QVSettingRootViewController::QVSettingRootViewController(const QVAppContext &context, QWidget *parent)
    : QVPageHost(context, parent)
{
    setObjectName(QStringLiteral("QVSettingRootViewController"));
    context.publicTools->setShowSettingRootNextViewDelegate(this);
    // Registers as the delegate, then shows the settings list at once, during construction.
    showSettingNextPageViewWithClassStr(FirstPage);
}

void QVSettingRootViewController::showSettingNextPageViewWithClassStr(const QString &classStr)
{
    switchToPage(classStr);
}

QVDownLoadFileRootVC::QVDownLoadFileRootVC(const QVAppContext &context, QWidget *parent)
    : QVPageHost(context, parent)
{
    setObjectName(QStringLiteral("QVDownLoadFileRootVC"));
    context.publicTools->setShowDownLoadFileRootNextViewDelegate(this);
    // Its page requests come through the same method name, and it also switches at once.
    showSettingNextPageViewWithClassStr(FirstPage);
}

void QVDownLoadFileRootVC::showSettingNextPageViewWithClassStr(const QString &classStr)
{
    switchToPage(classStr);
}
