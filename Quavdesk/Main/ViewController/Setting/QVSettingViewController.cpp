/*
 * Builds the settings list: a heading, then one card-shaped QVSettingListCellView per entry in
 * m_itemArray, with a switch only on the remote-control row. reloadData keeps two rows current:
 * the About row's new-version line comes from the observed KVO model, and the remote row's
 * description and switch come from the platform's input injector and consent store. It runs at
 * construction, after each model change (queued onto the page's thread), on every show and after a
 * toggle. A row click asks the host delegate for a page by class name, but only once that page is
 * known to the page registry or the cache. The page puts itself into that cache when built.
 */
#include "Main/ViewController/Setting/QVSettingViewController.h"

#include "BaseViewController/View/QVBackgrounView.h"
#include "Categories/RVColor.h"
#include "Main/Model/QVKVOModel.h"
#include "Main/ViewController/Setting/QVNewVersionInfoModel.h"
#include "Main/ViewController/Setting/QVSettingLook.h"
#include "Main/ViewController/Setting/QVSettingSwitch.h"
#include "PublicManager/QVLog.h"
#include "PublicManager/QVPageRegistry.h"
#include "PublicManager/QVPlatform.h"
#include "PublicManager/QVPublicTools.h"
#include "PublicManager/QVShareManager.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>

#include "Platform/InputInjector.h"
#include "Platform/RemoteInputConsent.h"

QV_REGISTER_PAGE(QVSettingViewController)

using QVSettingLook::localizable;

namespace {

// Pixels: how far the card is inset into the row, the text's distance from the card's left edge,
// and the space right of the accessory.
constexpr int CardInsetX = 15;
constexpr int CardInsetY = 6;
constexpr int TextLeft = 16;
constexpr int AccessoryRight = 14;

} // namespace

// ---------------------------------------------------------------------------
// QVSettingListCellView

QVSettingListCellView::QVSettingListCellView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("settingListCellView"));
    // The whole row shows a pointing hand, since a click anywhere on it counts.
    setCursor(Qt::PointingHandCursor);
    m_bgView = new QVBackgrounView(this);
    m_bgView->setObjectName(QStringLiteral("bgView"));
    m_bgView->setBackgroundColor(Qt::white);
    m_bgView->setIsRadius(true);
    m_bgView->setCornerRadius(8.0);
    // Clicks on the card are the row's.
    m_bgView->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_titleLabel = new QLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    QVSettingLook::setFont(m_titleLabel, 15, false);
    QVSettingLook::setTextColor(m_titleLabel, QVSettingLook::TitleColor);
    m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_describeLabel = new QLabel(this);
    m_describeLabel->setObjectName(QStringLiteral("describeLabel"));
    m_describeLabel->setWordWrap(true);
    m_describeLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QVSettingLook::setFont(m_describeLabel, 12, false);
    m_describeLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Hidden until setDescribe gives it text; layoutContent checks isHidden to choose between the
    // title-only layout and the two-line layout.
    m_describeLabel->hide();

    // The accessory shown whenever the row has no switch.
    m_nextLabel = new QLabel(QStringLiteral("\u203A"), this);
    m_nextLabel->setObjectName(QStringLiteral("nextLabel"));
    m_nextLabel->setAlignment(Qt::AlignCenter);
    QVSettingLook::setFont(m_nextLabel, 24, false);
    QVSettingLook::setTextColor(m_nextLabel, QVSettingLook::HintColor);
    m_nextLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Repeated calls with the same value change nothing; the switch is made once and deleted when
// turned off.
void QVSettingListCellView::setHasSwitch(bool hasSwitch)
{
    if (hasSwitch && !m_switch) {
        m_switch = new QVSettingSwitch(this);
        m_switch->setObjectName(QStringLiteral("accessorySwitch"));
    } else if (!hasSwitch && m_switch) {
        // Deleting the switch also drops any connection made to its toggled signal.
        delete m_switch;
        m_switch = nullptr;
    }
    m_nextLabel->setVisible(!m_switch);
    layoutContent();
}

void QVSettingListCellView::setTitle(const QString &title)
{
    m_titleLabel->setText(title);
}

void QVSettingListCellView::setDescribe(const QString &text, const QColor &color)
{
    m_describeLabel->setText(text);
    QVSettingLook::setTextColor(m_describeLabel, color);
    // Empty text hides the line, so the next layout goes back to a title-only row.
    m_describeLabel->setVisible(!text.isEmpty());
    layoutContent();
}

void QVSettingListCellView::resizeEvent(QResizeEvent *)
{
    layoutContent();
}

void QVSettingListCellView::layoutContent()
{
    const QRect card = rect().adjusted(CardInsetX, CardInsetY, -CardInsetX, -CardInsetY);
    m_bgView->setGeometry(card);
    // QRect::right() is left + width - 1. For a cell 400 wide, the card spans x 15 to 384; with a
    // switch, accessoryLeft is 384 - 14 - 44 = 326, and without one it is 354.
    const int accessoryWidth = m_switch ? QVSettingSwitch::Size.width() : 16;
    const int accessoryLeft = card.right() - AccessoryRight - accessoryWidth;
    if (m_switch)
        m_switch->setGeometry(accessoryLeft, card.center().y() - QVSettingSwitch::Size.height() / 2,
                              QVSettingSwitch::Size.width(), QVSettingSwitch::Size.height());
    // Placed even while hidden, so it is ready if the switch is later removed.
    m_nextLabel->setGeometry(accessoryLeft, card.top(), accessoryWidth, card.height());

    const int textLeft = card.left() + TextLeft;
    // In the 400-wide example with a switch, the text starts at 31 and is 326 - 10 - 31 = 285
    // wide; the result is clamped at 0.
    const int textWidth = qMax(0, accessoryLeft - 10 - textLeft);
    if (m_describeLabel->isHidden()) {
        // Spans the whole card height, so the label's default vertical centring centres the title
        // in the card.
        m_titleLabel->setGeometry(textLeft, card.top(), textWidth, card.height());
        return;
    }
    // Title and line under it, centred together; a line that wraps keeps
    // all of its lines inside the card.
    constexpr int TitleHeight = 20;
    constexpr int Gap = 2;
    // For a card 60 tall, the cap is 60 - 8 - 20 - 2 = 30; a wrapped text wanting 32 gets 30, the
    // block is 52 tall, and it starts 4 below the card's top.
    const int describeHeight =
        qMin(m_describeLabel->heightForWidth(textWidth), card.height() - 2 * 4 - TitleHeight - Gap);
    const int blockHeight = TitleHeight + Gap + describeHeight;
    const int top = card.top() + (card.height() - blockHeight) / 2;
    m_titleLabel->setGeometry(textLeft, top, textWidth, TitleHeight);
    m_describeLabel->setGeometry(textLeft, top + TitleHeight + Gap, textWidth, describeHeight);
}

void QVSettingListCellView::mousePressEvent(QMouseEvent *event)
{
    // Only a left press arms a click; accepting the event keeps it from reaching the parent.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void QVSettingListCellView::mouseReleaseEvent(QMouseEvent *event)
{
    // A click needs a left press and a left release, with the release inside the row; releasing
    // outside cancels it.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    if (click)
        emit clicked();
}

// ---------------------------------------------------------------------------
// QVSettingViewController

QVSettingViewController::QVSettingViewController(const QVAppContext &context, QWidget *parent)
    : QVBaseViewController(parent)
    , m_context(context)
{
    setObjectName(ClassName);
    m_bgView = new QVBackgrounView(this);
    m_bgView->setObjectName(QStringLiteral("bgView"));
    m_appNameLabel = new QLabel(m_bgView);
    m_titleLabel = new QLabel(m_bgView);
    m_tableView = new QWidget(m_bgView);
    m_tableView->setObjectName(QStringLiteral("tableView"));
    // Either pointer may be null; reloadData and the toggle handler both allow for that.
    m_remoteInputConsent = m_context.platform.remoteInputConsent;
    m_inputInjector = m_context.platform.inputInjector;
    // Must come before tableViewSetting, whose reloadData reads m_observedModel; baseSetting must
    // also come before it, because it fills m_itemArray.
    addKVOObserver();
    baseSetting();
    tableViewSetting();
}

QVSettingViewController::~QVSettingViewController() = default;

void QVSettingViewController::addKVOObserver()
{
    QVKVOModel *model = m_context.shareManager->kvoModel();
    // Held as a QPointer, so reloadData reads it as null once the model is destroyed.
    m_observedModel = model;
    // The offer may be written on any thread; the rows change on the page's.
    connect(
        model, &QVKVOModel::versionInfoModelChanged, this,
        [this] { QMetaObject::invokeMethod(this, &QVSettingViewController::reloadData, Qt::QueuedConnection); },
        Qt::DirectConnection);
}

void QVSettingViewController::baseSetting()
{
    // Puts this page into the shared cache under its class name; tableViewCellClick also looks
    // page names up in this cache.
    m_context.publicTools->vcCacheDictionary().insert(ClassName, this);
    QVSettingLook::setUpHeading(m_appNameLabel, m_titleLabel, QT_TRANSLATE_NOOP("Localizable", "setting_title"));
    // Positions in this list are the row indices that the Row constants compare against, so
    // reordering it changes which row opens which page.
    m_itemArray = {
        localizable(QT_TRANSLATE_NOOP("Localizable", "downLoad_filePath_setting")),
        localizable(QT_TRANSLATE_NOOP("Localizable", "feedBack_title")),
        localizable(QT_TRANSLATE_NOOP("Localizable", "about_title")),
        localizable(QT_TRANSLATE_NOOP("Localizable", "setting_remoteControl_title")),
    };
    const QColor background = rv_colorWithHexString(QStringLiteral("0xF9F9F9"));
    m_bgView->setBackgroundColor(background);
}

void QVSettingViewController::tableViewSetting()
{
    // Each row index is captured by value, so each cell's click reports its own row.
    for (int row = 0; row < m_itemArray.size(); ++row) {
        auto *cell = new QVSettingListCellView(m_tableView);
        cell->setTitle(m_itemArray.at(row));
        if (row == RemoteControlRow) {
            cell->setHasSwitch(true);
            connect(cell->accessorySwitch(), &QAbstractButton::toggled, this,
                    &QVSettingViewController::remoteControlSwitchToggled);
        }
        connect(cell, &QVSettingListCellView::clicked, this, [this, row] { tableViewCellClick(row); });
        m_cells.append(cell);
    }
    // Fills the descriptions and the switch state for the first time.
    reloadData();
}

QVSettingSwitch *QVSettingViewController::remoteControlSwitch() const
{
    // QList::value gives null when the index is beyond the list, so this is null if there is no
    // remote row.
    return m_cells.value(RemoteControlRow) ? m_cells.value(RemoteControlRow)->accessorySwitch() : nullptr;
}

void QVSettingViewController::reloadData()
{
    // Without the model there is no offer, so the line stays empty.
    const bool needUpdate =
        m_observedModel && QVNewVersionInfoModel::checkNeedUpdate(m_observedModel->versionInfoModel());
    // An empty string hides the line, which gives a title-only row.
    if (QVSettingListCellView *about = m_cells.value(AboutRow))
        about->setDescribe(needUpdate ? localizable(QT_TRANSLATE_NOOP("Localizable", "about_newVersion")) : QString(),
                           QVSettingLook::NewVersionColor);
    if (QVSettingListCellView *remote = m_cells.value(RemoteControlRow)) {
        // A desktop that lets no program drive its mouse and keyboard is
        // named here, so that a yes is not taken for a promise.
        const bool available = m_inputInjector && m_inputInjector->isTrusted();
        remote->setDescribe(available
                                ? localizable(QT_TRANSLATE_NOOP("Localizable", "setting_remoteControl_describe"))
                                : localizable(QT_TRANSLATE_NOOP("Localizable", "setting_remoteControl_unavailable")),
                            QVSettingLook::HintColor);
        // Without a place to keep the answer the switch cannot promise
        // anything: it stays off and out of reach.
        QVSettingSwitch *toggle = remote->accessorySwitch();
        // Blocked so that setting the state here cannot emit toggled, which would write it back to
        // the store and call reloadData again.
        const QSignalBlocker blocker(toggle);
        // With no store, the switch is disabled and unchecked.
        toggle->setEnabled(m_remoteInputConsent != nullptr);
        toggle->setChecked(m_remoteInputConsent && m_remoteInputConsent->isGiven());
        toggle->update();
    }
}

void QVSettingViewController::remoteControlSwitchToggled(bool given)
{
    if (!m_remoteInputConsent)
        return;
    // After setGiven, the log records the requested value; the reloadData below then shows what
    // the store actually kept.
    m_remoteInputConsent->setGiven(given);
    QVLogInfo(0, QStringLiteral("QVSettingViewController remote control by receivers %1")
                     .arg(given ? QStringLiteral("allowed") : QStringLiteral("refused")));
    // Shows what was kept, should the store have refused the change.
    reloadData();
}

void QVSettingViewController::tableViewCellClick(int row)
{
    QString page;
    switch (row) {
    case DownLoadFilePathRow: page = DownLoadFilePathPage; break;
    case FeedbackRow: page = FeedbackPage; break;
    case AboutRow: page = AboutPage; break;
    case RemoteControlRow:
        // A click on the row flips the switch only while it is enabled; toggle() emits toggled, so
        // the change goes through remoteControlSwitchToggled.
        if (QVSettingSwitch *toggle = remoteControlSwitch(); toggle && toggle->isEnabled())
            toggle->toggle();
        return;
    // Any other row does nothing.
    default: return;
    }
    // Asking the host for a page it cannot make would leave the window blank.
    if (!m_context.pages->contains(page) && !m_context.publicTools->vcCacheDictionary().contains(page)) {
        QVLogInfo(0, QStringLiteral("QVSettingViewController %1 is not in this program yet; the list stays").arg(page));
        return;
    }
    // With no host delegate, nothing happens.
    if (QVSettingRootViewControllerDelegate *host = m_context.publicTools->showSettingRootNextViewDelegate())
        host->showSettingNextPageViewWithClassStr(page);
}

void QVSettingViewController::resizeEvent(QResizeEvent *)
{
    m_bgView->setGeometry(rect());
    QVSettingLook::layoutHeading(m_appNameLabel, m_titleLabel, QVSettingLook::HeadingLeft, width());
    // The table fills the page below the heading; its height is clamped at 0 for pages shorter
    // than ContentTop.
    m_tableView->setGeometry(0, QVSettingLook::ContentTop, width(), qMax(0, height() - QVSettingLook::ContentTop));
    // Rows are stacked at RowHeight each across the full width, so row n starts at n * RowHeight
    // inside the table.
    for (int row = 0; row < m_cells.size(); ++row)
        m_cells.at(row)->setGeometry(0, row * QVSettingListCellView::RowHeight, width(),
                                     QVSettingListCellView::RowHeight);
}

void QVSettingViewController::showEvent(QShowEvent *event)
{
    // The base class handles the show first; the rows are then refreshed.
    QVBaseViewController::showEvent(event);
    // The answer may have changed elsewhere (the question before a first cast).
    reloadData();
}
