/*
 * The page shown while a receiver is connected: it lays out a fixed 335-pixel column of labels, a
 * start/stop switch, a row of freeze, full-screen and disconnect buttons, and two file tiles, and
 * turns clicks into share-manager calls. The session model's signals come back through queued
 * reactions that restyle the buttons and, on a disconnect, send the user back to the receiver
 * list. m_switchBtnTag decides what a switch click does, while m_castBusy, m_downLoadWindowOpen,
 * m_requestRunning, m_probing, m_askingConsent and a shown alert together decide in
 * applyHoverStatus whether the tiles and main buttons take clicks. The page puts itself in the
 * page cache under ClassName when built and takes itself out when the receiver goes; the
 * download-window handlers read that entry to know whether the session is still alive. Before the
 * first start of a cast, the user may be asked once for remote-input consent, and the cast then
 * starts whatever the answer.
 */
#include "Main/ViewController/ShareScreen/QVShareScreenViewController.h"

#include "BaseViewController/View/QVAlertSlot.h"
#include "BaseViewController/View/QVBackgrounView.h"
#include "BaseViewController/View/QVBaseButton.h"
#include "BaseViewController/View/QVCustomButton.h"
#include "BaseViewController/View/QVDefaultAlertController.h"
#include "BaseViewController/View/QVLoadingView.h"
#include "BaseViewController/View/QVNamedImage.h"
#include "Categories/RVColor.h"
#include "Main/Model/QVKVOModel.h"
#include "Main/ViewController/Root/QVWindow.h"
#include "Main/ViewController/ShareScreen/QVFileTileView.h"
#include "Main/ViewController/ShareScreen/QVShareScreenLook.h"
#include "PublicManager/QVLog.h"
#include "PublicManager/QVNotificationCenter.h"
#include "PublicManager/QVPageRegistry.h"
#include "PublicManager/QVPublicTools.h"
#include "PublicManager/QVShareManager.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

QV_REGISTER_PAGE(QVShareScreenViewController)

namespace {

using QVShareScreenLook::localizable;

// Pages this one hands over to or waits for.
const QString kMainPage = QStringLiteral("QVMainViewController");
// The download pages whose entries in the page cache keep this page up after a disconnect, until
// the window closes.
const QString kDownLoadFilePage = QStringLiteral("QVDownLoadFileVC");
const QString kDownLoadSelectFilePage = QStringLiteral("QVDownLoadSelectFileVC");

const QString kPageColor = QStringLiteral("0x5879FC");
const QString kOverlayColor = QStringLiteral("0x00000070");

// One entry per switch state, indexed by the style given to setSwitchBtnStyle: 0 start, 1
// applying, 2 end.
struct SwitchStyle {
    const char *image;
    const char *title;
};
// The titles are translation keys, marked for extraction only and looked up through localizable
// when applied.
constexpr SwitchStyle kSwitchStyles[] = {
    {"detail_shareScreen_start", QT_TRANSLATE_NOOP("Localizable", "shareScreen_switchBtn_title_start")},
    {"detail_shareScreen_applying", QT_TRANSLATE_NOOP("Localizable", "shareScreen_switchBtn_title_applying")},
    {"detail_shareScreen_end", QT_TRANSLATE_NOOP("Localizable", "shareScreen_switchBtn_title_end")},
};

// White text at the given alpha: 1.0 for the name and title, 0.8 for the secondary texts.
QLabel *makeLabel(QWidget *parent, const QString &name, int pixelSize, bool bold, double alpha)
{
    QColor color(Qt::white);
    color.setAlphaF(alpha);
    return QVShareScreenLook::makeLabel(parent, name, pixelSize, bold, color);
}

// The button keeps the style, and the click handlers read it back through shareStyle() to know
// which action a click means; title and image come from the public tools' lookup for that same
// style.
void setButtonStyle(QVCustomButton *button, qint64 style)
{
    button->setShareStyle(style);
    button->setText(QVPublicTools::getTitleNameWithStyle(style));
    button->setImage(QVNamedImage(QVPublicTools::getImageNameWithStyle(style)));
}

// The cell style is 2 for the big switch and 1 for the buttons in the row.
QVCustomButton *makeButton(QWidget *parent, const QString &name, qint64 cellStyle)
{
    auto *button = new QVCustomButton(parent);
    button->setObjectName(name);
    button->buttonCell()->setBtnStyle(cellStyle);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// Pages made by the page host take their services from the context's platform services.
QVShareScreenViewController::QVShareScreenViewController(const QVAppContext &context, QWidget *parent)
    : QVShareScreenViewController(context, QVShareScreenServices::fromPlatform(context.platform), parent)
{
}

// Observers and notifications are set up before any view exists, and the ports are copied before
// requestFileFunctions is first called.
QVShareScreenViewController::QVShareScreenViewController(const QVAppContext &context, QVShareScreenServices services,
                                                         QWidget *parent)
    : QVBaseViewController(parent)
    , m_context(context)
    , m_services(std::move(services))
{
    setObjectName(ClassName);
    // With no share manager at this point, no model reaction is ever connected for this page.
    addKVOObserver();
    addNotification();
    baseSetting();
    m_portArray = m_services.fileSharePorts;
    requestFileFunctions(0);
}

// The notification blocks capture this raw pointer, so the page must leave the center before it
// goes.
QVShareScreenViewController::~QVShareScreenViewController()
{
    QVNotificationCenter::defaultCenter()->removeObserver(this);
}

// Null when the context has no share manager; every caller checks.
QVKVOModel *QVShareScreenViewController::model() const
{
    QVShareManager *manager = shareManager();
    return manager ? manager->kvoModel() : nullptr;
}

QVShareManager *QVShareScreenViewController::shareManager() const
{
    return m_context.shareManager;
}

QVPageCache &QVShareScreenViewController::pageCache() const
{
    return m_context.publicTools->vcCacheDictionary();
}

// ---------------------------------------------------------------------------
// Views

void QVShareScreenViewController::baseSetting()
{
    // Sized to the whole page by resizeEvent, as is the overlay.
    m_bgView = new QVBackgrounView(this);
    m_bgView->setObjectName(QStringLiteral("bgView"));
    m_bgView->setBackgroundColor(rv_colorWithHexString(kPageColor));

    // Every label sits at x 20 and is 335 wide, so they line up with the button row and the tiles.
    m_appNameLabel = makeLabel(m_bgView, QStringLiteral("appNameLabel"), 20, true, 1.0);
    m_appNameLabel->setText(localizable(QT_TRANSLATE_NOOP("Localizable", "app_name")));
    m_appNameLabel->setGeometry(20, 22, 335, 28);
    m_connectLabel = makeLabel(m_bgView, QStringLiteral("connectLabel"), 13, false, 0.8);
    m_connectLabel->setText(localizable(QT_TRANSLATE_NOOP("Localizable", "shareScreen_connectedStatus")));
    m_connectLabel->setGeometry(20, 72, 335, 18);
    m_deviceNameLabel = makeLabel(m_bgView, QStringLiteral("deviceNameLabel"), 22, true, 1.0);
    // Left empty here; viewWillAppear writes the elided device name each time the page is shown.
    m_deviceNameLabel->setGeometry(20, 92, 335, 30);
    m_connectDescribeLabel = makeLabel(m_bgView, QStringLiteral("connectDescribeLabel"), 12, false, 0.8);
    m_connectDescribeLabel->setWordWrap(true);
    m_connectDescribeLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_connectDescribeLabel->setText(localizable(QT_TRANSLATE_NOOP("Localizable", "shareScreen_connect_describe")));
    m_connectDescribeLabel->setGeometry(20, 130, 335, 34);

    // Centred in the column: 92 + 190 / 2 = 187, the middle of 20 + 335 / 2.
    m_switchBtn = makeButton(m_bgView, QStringLiteral("switchBtn"), 2);
    m_switchBtn->setGeometry(92, 172, 190, 124);
    auto *buttonRow = new QWidget(m_bgView);
    buttonRow->setObjectName(QStringLiteral("buttonRow"));
    buttonRow->setGeometry(20, 304, 335, 72);
    auto *rowLayout = new QHBoxLayout(buttonRow);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(8);
    m_freezeBtn = makeButton(buttonRow, QStringLiteral("freezeBtn"), 1);
    m_fullScreenBtn = makeButton(buttonRow, QStringLiteral("fullScreenBtn"), 1);
    m_disconnectBtn = makeButton(buttonRow, QStringLiteral("disconnectBtn"), 1);
    // The stretches on both sides centre the buttons: 3 × 104 + 2 × 8 = 328 of 335 pixels. A
    // layout ignores hidden widgets, so while freeze and full screen are hidden the disconnect
    // button sits alone in the middle.
    rowLayout->addStretch();
    for (QVCustomButton *button : {m_freezeBtn, m_fullScreenBtn, m_disconnectBtn}) {
        button->setFixedSize(104, 72);
        rowLayout->addWidget(button);
    }
    rowLayout->addStretch();
    // Only once all three row buttons and the switch exist, as it styles and connects each of
    // them.
    initBtnStyle();

    m_transferFileBgView = new QWidget(m_bgView);
    m_transferFileBgView->setObjectName(QStringLiteral("transferFileBgView"));
    m_transferFileBgView->setGeometry(20, 392, TileWidth, TileHeight);
    m_downLoadFileBgView = new QWidget(m_bgView);
    m_downLoadFileBgView->setObjectName(QStringLiteral("downLoadFileBgView"));
    m_downLoadFileBgView->setGeometry(20, 514, TileWidth, TileHeight);
    makeTiles();

    m_alertSlot = new QVAlertSlot(m_bgView);
    // Called for its side effect: the hidden loading view is made now, so resizeEvent always has
    // one to size.
    loadingView();

    // Above everything: it takes every click while the download window is up.
    m_hoverBgView = new QVBackgrounView(this);
    m_hoverBgView->setObjectName(QStringLiteral("hoverBgView"));
    m_hoverBgView->setBackgroundColor(rv_colorWithHexString(kOverlayColor));
    m_hoverBgView->setIsBlockingEvents(true);
    // Shown only by openDownLoadPageWithStatus(false); made after the background so that it stacks
    // above it.
    m_hoverBgView->hide();

    // deviceDidDisconnect takes this entry out, and downLoadSelectFilePageIsClosed reads its
    // absence as "the receiver has gone".
    pageCache().insert(ClassName, this);
}

void QVShareScreenViewController::resizeEvent(QResizeEvent *event)
{
    QVBaseViewController::resizeEvent(event);
    // The background and the overlay always cover the whole page, and the prompt too when it
    // exists; the loading view follows the background.
    m_bgView->setGeometry(rect());
    m_hoverBgView->setGeometry(rect());
    if (m_permissionPromptVC)
        m_permissionPromptVC->setGeometry(rect());
    if (m_loadingView)
        m_loadingView->setGeometry(m_bgView->rect());
}

// Made lazily on the first call and reused after that; it is a child of the background, so the
// overlay stays above it.
QVLoadingView *QVShareScreenViewController::loadingView()
{
    if (!m_loadingView) {
        m_loadingView = new QVLoadingView(m_bgView->rect(), m_bgView);
        m_loadingView->setObjectName(QStringLiteral("loadingView"));
        m_loadingView->setBackgroundColor(Qt::gray);
        m_loadingView->setIsOpacity(true);
        m_loadingView->setOpacity(0.5);
        m_loadingView->hiddenLoadingView();
    }
    return m_loadingView;
}

void QVShareScreenViewController::showEvent(QShowEvent *event)
{
    QVBaseViewController::showEvent(event);
    // Runs on every show, so the name, the buttons and the tile guess are refreshed each time the
    // page comes back.
    viewWillAppear();
}

void QVShareScreenViewController::viewWillAppear()
{
    // Without a share manager the name label is emptied.
    QVShareManager *manager = shareManager();
    // A name longer than the label ends in an ellipsis, not at its edge.
    const QString name = manager ? manager->connectDeviceModel().deviceName() : QString();
    m_deviceNameLabel->setText(
        m_deviceNameLabel->fontMetrics().elidedText(name, Qt::ElideRight, m_deviceNameLabel->width()));
    // castScreenStatusChanged treats status 1 as a cast that has ended, so a page shown after that
    // shows the idle buttons.
    if (QVKVOModel *kvo = model(); kvo && kvo->castScreenStatus() == 1)
        resetBtnStyle();
    // Until the receiver has named its functions, its search reply's extra
    // text is the best guess at whether it takes uploads.
    if (!m_functionsAnswered && manager)
        m_transferFileView->setSupportFunction(!manager->getCustomBroadcastString().isEmpty());
}

// ---------------------------------------------------------------------------
// Button styles

void QVShareScreenViewController::initBtnStyle()
{
    // Each button is connected here, once; freeze and full screen start hidden and are first shown
    // by castDidStart.
    m_disconnectBtn->setText(localizable(QT_TRANSLATE_NOOP("Localizable", "shareScreen_disconnectBtn_title")));
    m_disconnectBtn->setImage(QVNamedImage(QStringLiteral("detail_disconnect_switch")));
    m_disconnectBtn->buttonCell()->setBtnStyle(1);
    connect(m_disconnectBtn, &QAbstractButton::clicked, this, &QVShareScreenViewController::disconnectBtnClick);

    setButtonStyle(m_freezeBtn, StyleFreeze);
    m_freezeBtn->buttonCell()->setBtnStyle(1);
    m_freezeBtn->hide();
    connect(m_freezeBtn, &QAbstractButton::clicked, this, &QVShareScreenViewController::freezeBtnClick);

    // Style 0 also sets the tag to SwitchTagStart, so the first click starts a cast.
    setSwitchBtnStyle(0);
    QFont font = QApplication::font();
    font.setPixelSize(15);
    m_switchBtn->buttonCell()->setTextFont(font);
    m_switchBtn->buttonCell()->setBtnStyle(2);
    connect(m_switchBtn, &QAbstractButton::clicked, this, &QVShareScreenViewController::switchBtnClick);

    setButtonStyle(m_fullScreenBtn, StyleFullScreen);
    m_fullScreenBtn->buttonCell()->setBtnStyle(1);
    m_fullScreenBtn->hide();
    connect(m_fullScreenBtn, &QAbstractButton::clicked, this, &QVShareScreenViewController::fullScreenBtnClick);
}

// The tag is set before the range check: any style changes what a click does, but only 0 to 2 have
// a title and image in kSwitchStyles. For example, style 1 gives a tag that switchBtnClick matches
// neither to start nor to end, so clicks are ignored until the receiver answers.
void QVShareScreenViewController::setSwitchBtnStyle(qint64 style)
{
    m_switchBtnTag = SwitchTagStart + style;
    if (style < 0 || style > 2)
        return;
    m_switchBtn->setText(localizable(kSwitchStyles[style].title));
    m_switchBtn->setImage(QVNamedImage(QString::fromLatin1(kSwitchStyles[style].image)));
}

void QVShareScreenViewController::showConnectStatusBtn()
{
    // Freeze is always offered during a cast; full screen only while the model's
    // allowFullScreenStatus is 1.
    m_freezeBtn->show();
    QVKVOModel *kvo = model();
    m_fullScreenBtn->setVisible(kvo && kvo->allowFullScreenStatus() == 1);
}

void QVShareScreenViewController::resetBtnStyle()
{
    // Freeze and full screen go back to their "do" styles and hide, so the next cast starts
    // neither frozen nor full-screen.
    setButtonStyle(m_freezeBtn, StyleFreeze);
    m_freezeBtn->hide();
    // The title and image only: the tag keeps saying what a click does.
    m_switchBtn->setText(localizable(kSwitchStyles[0].title));
    m_switchBtn->setImage(QVNamedImage(QString::fromLatin1(kSwitchStyles[0].image)));
    setButtonStyle(m_fullScreenBtn, StyleFullScreen);
    m_fullScreenBtn->hide();
}

// Only the look and the stored style change; the library is told nothing here.
void QVShareScreenViewController::applyFreezeStyle(qint64 style)
{
    setButtonStyle(m_freezeBtn, style);
}

void QVShareScreenViewController::applyFullScreenStyle(qint64 style)
{
    setButtonStyle(m_fullScreenBtn, style);
}

// ---------------------------------------------------------------------------
// Tiles and the main buttons' hover

bool QVShareScreenViewController::tilesEnabled() const
{
    // Any one of these keeps the tiles off: a cast running or requested, the open download window,
    // a request or probe in flight, the consent question, or a shown alert.
    return !m_castBusy && !m_downLoadWindowOpen && !m_requestRunning && !m_probing && !m_askingConsent &&
           !checkShowingAlert();
}

// A busy cast dims the tiles and keeps them off until setHoverStatus(true) is called.
void QVShareScreenViewController::setHoverStatus(bool castIdle)
{
    m_castBusy = !castIdle;
    applyHoverStatus();
}

// Coalesces: calls made within one turn of the event loop queue a single applyHoverStatus. For
// example, two calls before control returns lead to one apply, and the second call returns at
// once.
void QVShareScreenViewController::refreshHoverStatus()
{
    if (m_hoverRefreshQueued)
        return;
    m_hoverRefreshQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_hoverRefreshQueued = false;
            applyHoverStatus();
        },
        Qt::QueuedConnection);
}

void QVShareScreenViewController::applyHoverStatus()
{
    const bool enabled = tilesEnabled();
    // Dimmed while they wait for the cast or for the receiver's answer; an
    // alert, the loading view or the overlay covers them otherwise.
    const double opacity = (m_castBusy || m_probing) ? TileDimmedOpacity : 1.0;
    for (QVFileTileView *tile :
         {static_cast<QVFileTileView *>(m_transferFileView), static_cast<QVFileTileView *>(m_downLoadFileView)}) {
        tile->setHoverState(enabled);
        tile->setOpacity(opacity);
    }
    // Unlike the tiles, the switch and disconnect button ignore m_castBusy and m_probing, so a
    // running cast can still be stopped and the receiver left.
    const bool uncovered = !m_downLoadWindowOpen && !m_requestRunning && !m_askingConsent && !checkShowingAlert();
    m_disconnectBtn->setIsInteraction(uncovered);
    m_switchBtn->setIsInteraction(uncovered);
}

void QVShareScreenViewController::openDownLoadPageWithStatus(bool closed)
{
    // closed false means the download window has just opened.
    m_downLoadWindowOpen = !closed;
    QMetaObject::invokeMethod(
        this,
        [this, closed] {
            // The overlay is raised as well, so it covers the prompt or any sibling raised since
            // it was made.
            m_hoverBgView->setVisible(!closed);
            if (!closed)
                m_hoverBgView->raise();
        },
        Qt::QueuedConnection);
    refreshHoverStatus();
}

// ---------------------------------------------------------------------------
// Buttons

void QVShareScreenViewController::disconnectBtnClick()
{
    // The page reacts to the result through disconnectDeviceTypeChanged, not here.
    if (QVShareManager *manager = shareManager())
        manager->disconnectWithDevice();
}

// The back button leaves the receiver the same way as the disconnect button.
void QVShareScreenViewController::backBtnClick(QObject *)
{
    disconnectBtnClick();
}

void QVShareScreenViewController::switchBtnClick()
{
    QVShareManager *manager = shareManager();
    if (!manager)
        return;
    // Checked before every action, stopping included: without the permission the prompt is shown
    // and nothing else happens.
    if (!manager->checkPermissions()) {
        showPermissionPromptVC();
        return;
    }
    switch (m_switchBtnTag) {
    case SwitchTagEnd:
        setSwitchBtnStyle(0);
        // The tiles come back with the end of the cast; nothing else brings
        // them back should the library have nothing left to stop.
        m_castBusy = false;
        manager->stopMirror();
        applyHoverStatus();
        break;
    case SwitchTagStart:
        // The click ends here without a cast; the alert's answer starts it.
        if (shouldAskRemoteInputConsent()) {
            askRemoteInputConsent();
            return;
        }
        startCast();
        break;
    default:
        // Waiting for the receiver's answer: the library answers every
        // start, at the latest when the request times out.
        break;
    }
}

void QVShareScreenViewController::startCast()
{
    // Style 1 puts the tag in its waiting state, so further clicks do nothing until the library's
    // reply restyles the switch.
    setSwitchBtnStyle(1);
    if (QVShareManager *manager = shareManager())
        manager->startMirror();
    // The tiles go off at once, before any reply arrives.
    setHoverStatus(false);
}

bool QVShareScreenViewController::shouldAskRemoteInputConsent() const
{
    const auto &consent = m_services.remoteInputConsent;
    // No consent object, consent already given, or a question already asked on this page: no
    // question.
    if (!consent || consent->isGiven() || m_remoteInputAskedHere)
        return false;
    const auto &settings = m_services.settings;
    // Otherwise the question is asked unless the settings record an earlier one; with no settings,
    // it is asked once per page, since m_remoteInputAskedHere then decides.
    return !settings || !settings->value(QVShareScreenServices::RemoteInputAskedKey).toBool();
}

void QVShareScreenViewController::keepRemoteInputConsent(bool given)
{
    // Kept both on the page and in the settings, so a refusal is not asked again even when no
    // store exists.
    m_remoteInputAskedHere = true;
    if (m_services.remoteInputConsent)
        m_services.remoteInputConsent->setGiven(given);
    if (m_services.settings)
        m_services.settings->setValue(QVShareScreenServices::RemoteInputAskedKey, true);
}

void QVShareScreenViewController::askRemoteInputConsent()
{
    auto *alert = m_alertSlot->present<QVDefaultAlertController>();
    // With no alert to show, the click starts nothing.
    if (!alert)
        return;
    alert->setObjectName(QStringLiteral("remoteInputConsentAlert"));
    alert->setAlertType(1);
    alert->titleLabel()->setText(localizable(QT_TRANSLATE_NOOP("Localizable", "shareScreen_remoteInput_title")));
    alert->contentLabel()->setText(localizable(QT_TRANSLATE_NOOP("Localizable", "shareScreen_remoteInput_describe")));
    alert->doubleLeftBtn()->setText(localizable(QT_TRANSLATE_NOOP("Localizable", "shareScreen_remoteInput_deny")));
    alert->doubleRightBtn()->setText(localizable(QT_TRANSLATE_NOOP("Localizable", "shareScreen_remoteInput_allow")));
    // Keeps the tiles and main buttons off until one of the two buttons is pressed.
    m_askingConsent = true;
    applyHoverStatus();
    // The alert's blocks can outlive the page; the guarded pointer makes a late answer do nothing.
    const QPointer<QVShareScreenViewController> self(this);
    const auto answer = [self](bool given) {
        if (!self)
            return;
        self->m_askingConsent = false;
        self->m_alertSlot->dismiss();
        self->keepRemoteInputConsent(given);
        QVLogInfo(0, QStringLiteral("remote input during casts %1").arg(given ? "allowed" : "refused"));
        // The answer only decides about the receiver's mouse and keyboard:
        // the cast the user asked for starts either way.
        self->startCast();
    };
    // The left button refuses and the right one allows.
    alert->setDoubleLeftBtnClickBlock([answer] { answer(false); });
    alert->setDoubleRightBtnClickBlock([answer] { answer(true); });
}

void QVShareScreenViewController::freezeBtnClick()
{
    QVShareManager *manager = shareManager();
    if (!manager)
        return;
    // StyleFreeze means the picture is live, so this click freezes it.
    if (m_freezeBtn->shareStyle() == StyleFreeze) {
        // The frozen picture must not show this program's windows.
        QMetaObject::invokeMethod(
            this,
            [] {
                for (QWidget *widget : QApplication::topLevelWidgets()) {
                    auto *window = qobject_cast<QVWindowChrome *>(widget);
                    if (!window || !window->isVisible())
                        continue;
                    if (!qobject_cast<QVWindow *>(window) && !qobject_cast<QVSettingWindow *>(window))
                        continue;
                    window->orderOut();
                    window->showMinimized();
                }
            },
            Qt::QueuedConnection);
        // The button shows "unfreeze" at once; after freezeDelayMs (100 by default) the freeze is
        // asked for, and the style goes back if no manager remains or the library says no.
        applyFreezeStyle(StyleUnFreeze);
        // The timer is bound to this page, so it does not fire once the page is gone.
        QTimer::singleShot(m_services.freezeDelayMs, this, [this] {
            QVShareManager *later = shareManager();
            // A freeze the library turns down is not shown as done.
            if (!later || !later->setPauseCastStatus(1))
                applyFreezeStyle(StyleFreeze);
        });
        return;
    }
    // Unfreezing changes the button only when the library accepts.
    if (manager->setPauseCastStatus(0))
        applyFreezeStyle(StyleFreeze);
}

void QVShareScreenViewController::fullScreenBtnClick()
{
    QVShareManager *manager = shareManager();
    if (!manager)
        return;
    // The full-screen button works the same way, but at once and without a delay: the style
    // changes only on success.
    if (m_fullScreenBtn->shareStyle() == StyleFullScreen) {
        if (manager->setFullScreenStatus(1))
            applyFullScreenStyle(StyleUnFullScreen);
        return;
    }
    if (manager->setFullScreenStatus(0))
        applyFullScreenStyle(StyleFullScreen);
}

// ---------------------------------------------------------------------------
// The session model

void QVShareScreenViewController::addKVOObserver()
{
    QVKVOModel *kvo = model();
    // The model is read once, at construction; m_observedModel is a guarded pointer, so
    // removeKVOObserver never touches a deleted model.
    if (!kvo)
        return;
    m_observedModel = kvo;
    // Each reaction runs after the writer has finished, as a later turn of
    // the event loop: a start answered at once is then seen after the start.
    connect(
        kvo, &QVKVOModel::fullScreenStatusStyleChanged, this,
        [this](qint64 value) {
            // Every reaction checks the flag, so none acts once removeKVOObserver has run,
            // whatever was already queued.
            if (m_kvoIsRemoved)
                return;
            // 1 means full screen is on, so the button offers to leave it; other values leave the
            // button as it is.
            if (value == 1)
                applyFullScreenStyle(StyleUnFullScreen);
            else if (value == 0)
                applyFullScreenStyle(StyleFullScreen);
        },
        Qt::QueuedConnection);
    connect(
        kvo, &QVKVOModel::castScreenStatusChanged, this,
        [this](qint64 value) {
            if (m_kvoIsRemoved)
                return;
            // In this signal 0 is a started cast and 1 an ended one, the reverse of
            // replyCastStatusChanged below.
            if (value == 0)
                castDidStart();
            else if (value == 1)
                castDidEnd();
        },
        Qt::QueuedConnection);
    connect(
        kvo, &QVKVOModel::disconnectDeviceTypeChanged, this,
        [this](qint64 value) {
            if (!m_kvoIsRemoved)
                deviceDidDisconnect(value);
        },
        Qt::QueuedConnection);
    connect(
        kvo, &QVKVOModel::replyCastStatusChanged, this,
        [this](qint64 value) {
            if (m_kvoIsRemoved)
                return;
            // 1 is an accepted start; 0, 2 and 3 end the request without a cast; any other value
            // is ignored.
            if (value == 1)
                castDidStart();
            else if (value == 0 || value == 2 || value == 3)
                castRequestDidEnd();
        },
        Qt::QueuedConnection);
}

void QVShareScreenViewController::removeKVOObserver()
{
    // Disconnects at most once; later calls only set the flag again.
    if (!m_kvoIsRemoved) {
        if (QVKVOModel *kvo = m_observedModel.data())
            disconnect(kvo, nullptr, this, nullptr);
    }
    m_kvoIsRemoved = true;
}

void QVShareScreenViewController::castDidStart()
{
    // Style 2 makes the next switch click stop the cast.
    setSwitchBtnStyle(2);
    showConnectStatusBtn();
    setHoverStatus(false);
}

void QVShareScreenViewController::castDidEnd()
{
    setSwitchBtnStyle(0);
    // Unlike castRequestDidEnd, a real end also resets and hides the freeze and full-screen
    // buttons.
    resetBtnStyle();
    setHoverStatus(true);
    // The desktop asks its screen-sharing question with the cast itself; a
    // cast that ended on a refusal shows the prompt as a start without the
    // permission does.
    if (QVShareManager *manager = shareManager(); manager && !manager->checkPermissions())
        showPermissionPromptVC();
}

// A request that never became a cast only frees the switch and the tiles.
void QVShareScreenViewController::castRequestDidEnd()
{
    setSwitchBtnStyle(0);
    setHoverStatus(true);
}

void QVShareScreenViewController::deviceDidDisconnect(qint64 type)
{
    // Types outside 0 to 3 leave the page as it is.
    if (type < 0 || type > 3)
        return;
    resetBtnStyle();
    setSwitchBtnStyle(0);
    setHoverStatus(true);
    removeAlertVC();
    removePermissionPromptVC();
    // The session is over: the next connect, maybe to another receiver,
    // makes a screen of its own.
    pageCache().remove(ClassName);
    removeKVOObserver();
    if (m_context.publicTools->isInToUploadFilePage()) {
        // The upload page reports the disconnect and leaves by itself.
        removeNotification();
        return;
    }
    QVPageCache &cache = pageCache();
    if (cache.contains(kDownLoadFilePage) || cache.contains(kDownLoadSelectFilePage)) {
        // The download window is still up: this page stays under its overlay
        // and leaves when the window closes.
        return;
    }
    // Neither the upload page nor a download window is up, so the page leaves at once.
    returnToReceiverList();
}

void QVShareScreenViewController::returnToReceiverList()
{
    // Notifications go first, so no download jump reaches a page that is being left.
    removeNotification();
    if (QVRootViewControllerDelegate *host = m_context.publicTools->showNextViewDelegate())
        host->showNextPageViewWithClassStr(kMainPage);
}

// ---------------------------------------------------------------------------
// The download window

void QVShareScreenViewController::addNotification()
{
    QVNotificationCenter *center = QVNotificationCenter::defaultCenter();
    // Both blocks capture this; removeNotification and the destructor take them off.
    center->addObserver(this, QVNotificationName::MainDownLoadFileList_Jump,
                        [this](const QVariantMap &userInfo) { downLoadFileListJump(userInfo); });
    center->addObserver(this, QVNotificationName::MainDownLoadSelectFile_Close,
                        [this](const QVariantMap &userInfo) { downLoadSelectFilePageIsClosed(userInfo); });
}

void QVShareScreenViewController::removeNotification()
{
    QVNotificationCenter *center = QVNotificationCenter::defaultCenter();
    center->removeObserver(this, QVNotificationName::MainDownLoadFileList_Jump);
    center->removeObserver(this, QVNotificationName::MainDownLoadSelectFile_Close);
}

void QVShareScreenViewController::downLoadFileListJump(const QVariantMap &userInfo)
{
    // Only jumps marked as coming from the share screen open the download page.
    if (userInfo.value(QVNotificationName::JumpFromKey).toString() != QVNotificationName::JumpFromShare)
        return;
    if (QVRootViewControllerDelegate *host = m_context.publicTools->showNextViewDelegate())
        host->showNextPageViewWithClassStr(kDownLoadFilePage);
}

void QVShareScreenViewController::downLoadSelectFilePageIsClosed(const QVariantMap &)
{
    QVPageCache &cache = pageCache();
    // The select page's entry goes whether or not this page is still cached.
    cache.remove(kDownLoadSelectFilePage);
    if (!cache.contains(ClassName)) {
        // The receiver went while the window was open.
        removeKVOObserver();
        returnToReceiverList();
        return;
    }
    // The session is still alive: the overlay goes and the tiles and buttons come back.
    openDownLoadPageWithStatus(true);
}

// ---------------------------------------------------------------------------
// Permission prompt

void QVShareScreenViewController::showPermissionPromptVC()
{
    // Built and shown on the next turn; one prompt is kept and reused, and its refusal text is
    // refreshed on each show.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_permissionPromptVC) {
                m_permissionPromptVC = new QVPermissionPromptVC(this);
                // The close button is the prompt's only way out.
                m_permissionPromptVC->setClosedBtnClickBlock([this] { removePermissionPromptVC(); });
                // This desktop has no privacy settings to open; the button
                // stays hidden and its block does nothing.
                m_permissionPromptVC->setToSettingBtnClickBlock([] {});
            }
            if (QVShareManager *manager = shareManager())
                m_permissionPromptVC->setRefusal(manager->screenCaptureRefusal());
            m_permissionPromptVC->setGeometry(rect());
            m_permissionPromptVC->show();
            m_permissionPromptVC->raise();
        },
        Qt::QueuedConnection);
}

void QVShareScreenViewController::removePermissionPromptVC()
{
    if (QVPermissionPromptVC *prompt = m_permissionPromptVC.data()) {
        // The pointer is cleared first, so a show queued meanwhile makes a fresh prompt;
        // deleteLater is used because this can run from the prompt's own close block.
        m_permissionPromptVC.clear();
        prompt->hide();
        prompt->deleteLater();
    }
}
