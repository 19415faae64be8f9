/*
 * Keeps the browser's state panels and its loading overlay on a host widget in step with the
 * remote browser. The constructor builds one hidden panel per panel kind: plain label panels, plus
 * the encrypt view. It then adds a grey, half-opaque overlay and follows the browser's panel and
 * loading signals, applying the current state once straight away. The panels only get a place when
 * layOut is called with the list area. The overlay covers the whole host and is raised after each
 * change, so it stays above every panel.
 */
#include "Main/ViewController/DownLoadSelectFile/QVDownLoadPanels.h"

#include "BaseViewController/View/QVBackgrounView.h"
#include "BaseViewController/View/QVLoadingView.h"
#include "Main/ViewController/DownLoadSelectFile/QVBrowseLook.h"
#include "Main/ViewController/DownLoadSelectFile/QVEncryptPanelView.h"

#include <QLabel>

namespace {

// Each panel is white and blocks events from reaching what lies under it. Each key becomes one
// label: the first is the bold title, the rest are grey details. The labels are given no place
// here; they only store a "top" of 150, 184 and so on, which layOut scales.
QVBackgrounView *makePanel(QWidget *parent, const QString &objectName, const QList<const char *> &keys)
{
    auto *panel = new QVBackgrounView(parent);
    panel->setObjectName(objectName);
    panel->setBackgroundColor(Qt::white);
    panel->setIsBlockingEvents(true);
    int y = 150;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        auto *label = new QLabel(QVBrowseLook::localizable(keys.at(i)), panel);
        label->setObjectName(i == 0 ? QStringLiteral("title") : QStringLiteral("detail"));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        if (i == 0)
            QVBrowseLook::setLook(label, 15, QColor(0x33, 0x33, 0x33), true);
        else
            QVBrowseLook::setLook(label, 13, QColor(0x99, 0x99, 0x99));
        label->setProperty("top", y);
        y += 34;
    }
    panel->hide();
    return panel;
}

} // namespace

QVDownLoadPanels::QVDownLoadPanels(QVRemoteBrowser *browser, QWidget *host)
    : QObject(host)
    , m_browser(browser)
    , m_host(host)
{
    using Panel = QVRemoteBrowser::Panel;
    m_panels.at(Panel::NoData) = makePanel(host, QStringLiteral("noDataView"), {"downLoad_noData_title"});
    m_panels.at(Panel::Lock) =
        makePanel(host, QStringLiteral("lockView"), {"downLoad_lock_title", "downLoad_lock_detail"});
    m_panels.at(Panel::NetworkError) =
        makePanel(host, QStringLiteral("networkErrorView"), {"downLoad_networkErr_title"});
    m_panels.at(Panel::AllowTransfer) =
        makePanel(host, QStringLiteral("allowTransferView"), {"downLoad_allowTransfer_title"});
    // The encrypt panel is built from the browser's protected root and stands in the same table as
    // the label panels.
    m_encryptView = new QVEncryptPanelView(browser->protectedRoot(), host);
    m_panels.at(Panel::Encrypt) = m_encryptView;

    // The overlay starts out at the host's current size and hidden; layOut resizes it later.
    m_loadingView = new QVLoadingView(QRect(QPoint(0, 0), host->size()), host);
    m_loadingView->setObjectName(QStringLiteral("loadingView"));
    m_loadingView->setBackgroundColor(QColor(128, 128, 128));
    m_loadingView->setIsOpacity(true);
    m_loadingView->setOpacity(0.5);
    m_loadingView->hiddenLoadingView();

    connect(browser, &QVRemoteBrowser::panelsChanged, this, &QVDownLoadPanels::applyPanels);
    connect(browser, &QVRemoteBrowser::loadingChanged, this, &QVDownLoadPanels::applyLoading);
    // Applied once, so the panels match a browser that already has state before any signal
    // arrives.
    applyPanels();
    applyLoading(browser->isLoading());
}

QVBackgrounView *QVDownLoadPanels::panel(QVRemoteBrowser::Panel panel) const
{
    return m_panels.at(panel);
}

bool QVDownLoadPanels::isLoading() const
{
    // Reports whether the overlay is shown within the host, not the browser's own loading flag.
    return m_loadingView->isVisibleTo(m_host);
}

void QVDownLoadPanels::applyPanels()
{
    // Every panel index from 0 to PanelCount - 1 takes its visibility from isPanelShown on the
    // browser.
    for (int panel = 0; panel < QVRemoteBrowser::PanelCount; ++panel)
        m_panels.at(panel)->setVisible(m_browser->isPanelShown(QVRemoteBrowser::Panel(panel)));
    // The loading overlay stays above whatever panel came up.
    m_loadingView->raise();
}

void QVDownLoadPanels::applyLoading(bool loading)
{
    if (loading) {
        // Raised before it is shown, so it appears above any panel.
        m_loadingView->raise();
        m_loadingView->showLoadingView();
    } else {
        m_loadingView->hiddenLoadingView();
    }
}

void QVDownLoadPanels::layOut(const QRect &listArea)
{
    for (QVBackgrounView *panel : m_panels) {
        panel->setGeometry(listArea);
        for (QLabel *label : panel->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
            const int top = label->property("top").toInt();
            // A label with no "top" reads as 0 and keeps its place. Only the direct labels that
            // makePanel gave a top are moved.
            if (top > 0)
                label->setGeometry(40, top * listArea.height() / 464, listArea.width() - 80, 30);
        }
    }
    m_loadingView->setGeometry(QRect(QPoint(0, 0), m_host->size()));
    // The loading indicator is centred as if it were 50 by 50.
    m_loadingView->customLoadingView()->move((m_host->width() - 50) / 2, (m_host->height() - 50) / 2);
    m_loadingView->raise();
}
