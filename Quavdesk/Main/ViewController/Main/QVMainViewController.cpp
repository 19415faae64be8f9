/*
 * Builds and runs the receiver list page: a header with refresh and settings buttons, the list or
 * an empty-state panel, and a sound-card banner. Device lists from the share manager's KVO model
 * are diffed into the list model, and the view redraws from that. A click on a row's connect
 * button goes to the connect flow. The flow's state drives the loading view, its code request lays
 * the code dialog over the page, and its success stores the device and switches to the
 * share-screen page. The page also runs an installable version check, shows a permission prompt
 * when capture permission is missing, and forwards the banner's calls to the banner view.
 */
#include "Main/ViewController/Main/QVMainViewController.h"

#include "BaseViewController/View/QVBackgrounView.h"
#include "BaseViewController/View/QVBaseButton.h"
#include "BaseViewController/View/QVLoadingView.h"
#include "BaseViewController/View/QVNamedImage.h"
#include "BaseViewController/View/QVRotatingButton.h"
#include "Categories/QVViewAdd.h"
#include "Categories/RVColor.h"
#include "Main/Model/QVKVOModel.h"
#include "Main/ViewController/Main/QVInputViewController.h"
#include "Main/ViewController/Main/QVReceiverListModel.h"
#include "Main/ViewController/Main/QVReceiverListView.h"
#include "Main/ViewController/Main/QVSoundCardBannerView.h"
#include "Main/ViewController/PermissionPrompt/QVPermissionPromptVC.h"
#include "PublicManager/QVNotificationCenter.h"
#include "PublicManager/QVPageRegistry.h"
#include "PublicManager/QVPublicTools.h"
#include "PublicManager/QVShareManager.h"
#include "PublicManager/QVLocalizable.h"

#include <QBoxLayout>
#include <QLabel>
#include <QShowEvent>

QV_REGISTER_PAGE(QVMainViewController)

namespace {

constexpr int kSideMargin = 20;
constexpr int kHeaderButtonSide = 32;

// Returns a label owned by `parent`, with the given pixel size and weight and its WindowText
// colour taken from the hex string.
QLabel *makeLabel(QWidget *parent, int pixelSize, bool bold, const char *hexColor)
{
    auto *label = new QLabel(parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, rv_colorWithHexString(QString::fromLatin1(hexColor)));
    label->setPalette(palette);
    return label;
}

// A function-local static, so one check serves every page and can be installed before any page
// exists. It starts empty.
QVMainViewController::VersionCheck &versionCheckSlot()
{
    static QVMainViewController::VersionCheck check;
    return check;
}

QVShareManager *shareManager()
{
    return QVShareManager::sharedShareManager();
}

} // namespace

// Replaces whatever check was installed before.
void QVMainViewController::setVersionCheck(VersionCheck check)
{
    versionCheckSlot() = std::move(check);
}

QVMainViewController::QVMainViewController(QWidget *parent)
    : QVBaseViewController(parent)
{
    setObjectName(ClassName);
    // Parented to the page, so the flow lives and dies with it.
    m_connectFlow = new QVConnectFlow(this);
    connect(m_connectFlow, &QVConnectFlow::stateChanged, this, &QVMainViewController::connectStateChanged);
    // The dialog opens on a later turn of the event loop, after the flow's emission has returned.
    // The device is copied into the inner lambda because the signal's reference does not outlive
    // the emission.
    connect(m_connectFlow, &QVConnectFlow::codeRequested, this, [this](const DeviceInformation &model) {
        QMetaObject::invokeMethod(
            this, [this, model] { showAlertWithModel(model); }, Qt::QueuedConnection);
    });
    // The code dialog goes before the page switch, so it is not left over the page the user comes
    // back to.
    connect(m_connectFlow, &QVConnectFlow::connected, this, [this](const DeviceInformation &model) {
        removeAlertVC();
        setModelAndSwitchShareScreenVC(model);
    });

    QVKVOModel *model = shareManager()->kvoModel();
    connect(model, &QVKVOModel::deviceListChanged, this, &QVMainViewController::deviceListChanged);

    // Must come first: the banner call and setDevices below use the views and model this creates.
    setUpViews();
    showVirtualSoundCardWithStatus(false);
    // Registers the page in the shared page cache under its class name.
    QVPublicTools::sharedPublicTools()->vcCacheDictionary().insert(ClassName, this);
    // Seeds the list with what the model already holds, since deviceListChanged only reports later
    // changes.
    m_receivers->setDevices(model->deviceList());
    reloadData();

    // Registered against this page and removed in the destructor, so the callback never reaches a
    // destroyed page.
    QVNotificationCenter::defaultCenter()->addObserver(
        this, QVNotificationName::MainDownLoadFileList_Jump,
        [this](const QVariantMap &userInfo) { downLoadFileListJump(userInfo); });

    // The check may lay a dialog over the page: it runs once the page is in
    // its window.
    QMetaObject::invokeMethod(this, &QVMainViewController::runVersionCheck, Qt::QueuedConnection);
}

QVMainViewController::~QVMainViewController()
{
    QVNotificationCenter::defaultCenter()->removeObserver(this);
}

// Only the watchdog interval is passed on; the flow owns the timer.
void QVMainViewController::setTimings(const QVMainViewControllerTimings &timings)
{
    m_connectFlow->setWatchdogMs(timings.connectWatchdogMs);
}

// ---------------------------------------------------------------------------
// Views

void QVMainViewController::setUpViews()
{
    // Fills the whole page. It is not placed by a layout, so resizeEvent sizes it.
    m_bgView = new QVBackgrounView(this);
    m_bgView->setObjectName(QStringLiteral("bgView"));
    m_bgView->setBackgroundColor(Qt::white);

    m_appNameLabel = makeLabel(m_bgView, 22, true, "0x333333");
    m_appNameLabel->setObjectName(QStringLiteral("appNameLabel"));
    m_appNameLabel->setText(localizable(QT_TRANSLATE_NOOP("Localizable", "app_name")));
    m_titleLabel = makeLabel(m_bgView, 13, false, "0x999999");
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setText(localizable(QT_TRANSLATE_NOOP("Localizable", "main_title")));

    m_refreshBtn = new QVRotatingButton(QVNamedImage(QStringLiteral("main_refresh")), m_bgView);
    m_refreshBtn->setObjectName(QStringLiteral("refreshBtn"));
    m_refreshBtn->setFixedSize(kHeaderButtonSide, kHeaderButtonSide);
    m_refreshBtn->setFocusPolicy(Qt::NoFocus);
    m_refreshBtn->setIsInteraction(true);
    // Refreshing only redraws and re-checks emptiness from the list already held; it asks the
    // library for nothing.
    connect(m_refreshBtn, &QAbstractButton::clicked, this, &QVMainViewController::refreshBtnClick);

    m_settingBtn = new QVBaseButton(m_bgView);
    m_settingBtn->setObjectName(QStringLiteral("settingBtn"));
    m_settingBtn->setImage(QVNamedImage(QStringLiteral("main_setting")));
    m_settingBtn->setFixedSize(kHeaderButtonSide, kHeaderButtonSide);
    m_settingBtn->setFocusPolicy(Qt::NoFocus);
    m_settingBtn->setIsInteraction(true);
    connect(m_settingBtn, &QAbstractButton::clicked, this, &QVMainViewController::settintBtnClick);

    m_tableView = new QVReceiverListView(m_bgView);
    m_tableView->setObjectName(QStringLiteral("tableView"));
    m_receivers = new QVReceiverListModel;
    m_tableView->setReceivers(m_receivers);
    // deviceAt gives a default device for a row outside the list, so a stale row index cannot read
    // past the end.
    connect(m_tableView, &QVReceiverListView::connectClicked, this,
            [this](int row) { checkConnectDeviceStatusWithModel(m_receivers->deviceAt(row)); });

    m_noDataView = new QWidget(m_bgView);
    m_noDataView->setObjectName(QStringLiteral("noDataView"));
    auto *noDataImage = new QLabel(m_noDataView);
    noDataImage->setObjectName(QStringLiteral("noDataImage"));
    noDataImage->setPixmap(QVNamedImage(QStringLiteral("main_noData")));
    noDataImage->setAlignment(Qt::AlignCenter);
    auto *noDataTitle = makeLabel(m_noDataView, 16, true, "0x333333");
    noDataTitle->setObjectName(QStringLiteral("noDataTitleLabel"));
    noDataTitle->setAlignment(Qt::AlignCenter);
    noDataTitle->setText(localizable(QT_TRANSLATE_NOOP("Localizable", "noData_title")));
    auto *noDataDetail = makeLabel(m_noDataView, 13, false, "0x666666");
    noDataDetail->setObjectName(QStringLiteral("noDataDetailLabel"));
    noDataDetail->setAlignment(Qt::AlignCenter);
    noDataDetail->setWordWrap(true);
    noDataDetail->setText(localizable(QT_TRANSLATE_NOOP("Localizable", "noData_describe")));
    auto *noData = new QVBoxLayout(m_noDataView);
    noData->setContentsMargins(40, 0, 40, 0);
    noData->setSpacing(10);
    // Stretches of 2 above and 3 below set the image and texts a little above the panel's middle.
    noData->addStretch(2);
    noData->addWidget(noDataImage);
    noData->addSpacing(8);
    noData->addWidget(noDataTitle);
    noData->addWidget(noDataDetail);
    noData->addStretch(3);
    // The image and both texts stand back at half opacity.
    QVAdd::setLayerOpacity(m_noDataView, 0.5);

    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(m_appNameLabel);
    titles->addWidget(m_titleLabel);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    header->setSpacing(12);
    header->addLayout(titles, 1);
    header->addWidget(m_refreshBtn, 0, Qt::AlignVCenter);
    header->addWidget(m_settingBtn, 0, Qt::AlignVCenter);

    m_soundCardView = new QVSoundCardBannerView(m_bgView);
    auto *banner = new QHBoxLayout;
    banner->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    banner->addWidget(m_soundCardView);

    auto *page = new QVBoxLayout(m_bgView);
    page->setContentsMargins(0, 28, 0, 12);
    page->setSpacing(18);
    page->addLayout(header);
    // Both take the same stretch, but reloadData keeps exactly one of the two visible, so that one
    // takes all the space between header and banner.
    page->addWidget(m_tableView, 1);
    page->addWidget(m_noDataView, 1);
    page->addLayout(banner);
}

void QVMainViewController::resizeEvent(QResizeEvent *event)
{
    QVBaseViewController::resizeEvent(event);
    // The background view has no layout to place it, so it follows the page's rectangle here.
    m_bgView->setGeometry(rect());
    if (!m_soundCardView->isHidden())
        m_soundCardView->layOutSoundCardView();
    // Any overlay still open is kept covering the whole page. A QPointer reads null once its
    // dialog is deleted, so removed overlays are skipped.
    for (QWidget *overlay :
         {static_cast<QWidget *>(m_alertVC.data()), static_cast<QWidget *>(m_permissionPromptVC.data())}) {
        if (overlay)
            overlay->setGeometry(rect());
    }
}

void QVMainViewController::layOver(QWidget *overlay)
{
    overlay->setGeometry(rect());
    // Raised so it stands above the list and above any overlay laid down earlier.
    overlay->raise();
    overlay->show();
}

// ---------------------------------------------------------------------------
// The list

void QVMainViewController::deviceListChanged(const QList<DeviceInformation> &devices)
{
    // setDevices applies the change row by row; reloadData then switches between the list and the
    // empty panel.
    m_receivers->setDevices(devices);
    reloadData();
}

QList<DeviceInformation> QVMainViewController::shownDevices() const
{
    return m_receivers->devices();
}

void QVMainViewController::reloadData()
{
    // The rows follow the model on their own; a reload draws them again.
    m_tableView->viewport()->update();
    // An empty list shows the empty-state panel instead of the table.
    const bool empty = m_receivers->rowCount() == 0;
    m_noDataView->setVisible(empty);
    m_tableView->setVisible(!empty);
}

void QVMainViewController::refreshBtnClick()
{
    reloadData();
}

void QVMainViewController::settintBtnClick()
{
    QVNotificationCenter::defaultCenter()->postNotificationName(
        QVNotificationName::MainSettingBtnClick, {{QVNotificationName::OpenStatusKey, QStringLiteral("1")}});
    // Every settings click runs the version check again, as well as posting the notification.
    runVersionCheck();
}

void QVMainViewController::runVersionCheck()
{
    // An empty std::function converts to false, so with no check installed nothing happens.
    if (const VersionCheck &check = versionCheckSlot())
        check(*this);
}

void QVMainViewController::downLoadFileListJump(const QVariantMap &userInfo)
{
    // The casting screen answers "share".
    if (userInfo.value(QVNotificationName::JumpFromKey).toString() != QVNotificationName::JumpFromMain)
        return;
    // With no host installed, the jump is dropped.
    if (QVRootViewControllerDelegate *host = QVPublicTools::sharedPublicTools()->showNextViewDelegate())
        host->showNextPageViewWithClassStr(DownLoadFileClassName);
}

// ---------------------------------------------------------------------------
// Connect

bool QVMainViewController::isLoading() const
{
    // False before the loading view is first made.
    return m_loadingView && m_loadingView->isVisible();
}

void QVMainViewController::showLoadingView()
{
    // Made once on the first connect and reused afterwards.
    if (!m_loadingView) {
        m_loadingView = new QVLoadingView(m_bgView->rect(), this);
        m_loadingView->setObjectName(QStringLiteral("loadingView"));
        m_loadingView->setBackgroundColor(QColor(128, 128, 128));
        m_loadingView->setIsOpacity(true);
        m_loadingView->setOpacity(0.5);
    }
    // Geometry is set again on every show because the page may have been resized since;
    // resizeEvent does not touch this view.
    m_loadingView->setGeometry(m_bgView->geometry());
    // Above everything, the code dialog included: while a connect runs
    // nothing on the page takes a click.
    m_loadingView->raise();
    m_loadingView->showLoadingView();
}

void QVMainViewController::hiddenLoadingView()
{
    if (m_loadingView)
        m_loadingView->hiddenLoadingView();
}

void QVMainViewController::connectStateChanged(QVConnectFlow::State state)
{
    // Every state other than Connecting hides the loading view, whatever its outcome.
    if (state == QVConnectFlow::State::Connecting)
        showLoadingView();
    else
        hiddenLoadingView();
}

void QVMainViewController::checkConnectDeviceStatusWithModel(const DeviceInformation &model)
{
    m_connectFlow->connectToDevice(model);
}

void QVMainViewController::setModelAndSwitchShareScreenVC(const DeviceInformation &model)
{
    shareManager()->setConnectDeviceModel(model);
    if (QVRootViewControllerDelegate *host = QVPublicTools::sharedPublicTools()->showNextViewDelegate())
        host->showNextPageViewWithClassStr(ShareScreenClassName);
}

// ---------------------------------------------------------------------------
// Code dialog

void QVMainViewController::showAlertWithModel(const DeviceInformation &model)
{
    // The dialog and its callbacks are made once and reused while it exists; removeAlertVC drops
    // it, so the next request builds a fresh one.
    if (!m_alertVC) {
        m_alertVC = new QVInputViewController(this);
        m_alertVC->setSureBtnClickBlock([this](const DeviceInformation &receiver, const QString &code) {
            sendConnectPwdWithModel(receiver, code);
        });
        m_alertVC->setCannelBtnClickBlock([this] { removeAlertVC(); });
    }
    m_alertVC->setModel(model);
    // The flow learns the dialog is up before it is shown.
    m_connectFlow->setCodeDialogShown(true);
    layOver(m_alertVC);
}

void QVMainViewController::removeAlertVC()
{
    // The flow is told even when no dialog exists, so its record is cleared in every case.
    m_connectFlow->setCodeDialogShown(false);
    if (QVInputViewController *dialog = m_alertVC.data()) {
        // The pointer is cleared before hiding, so a request arriving before deletion builds a new
        // dialog instead of reusing the dying one.
        m_alertVC = nullptr;
        // Its own button may be what asked.
        dialog->hide();
        // Deleted later, not at once, so a callback that is still running when this is called
        // finishes first.
        dialog->deleteLater();
    }
}

void QVMainViewController::sendConnectPwdWithModel(const DeviceInformation &model, const QString &codeStr)
{
    m_connectFlow->sendCode(model, codeStr);
}

// ---------------------------------------------------------------------------
// Permission prompt

void QVMainViewController::showEvent(QShowEvent *event)
{
    QVBaseViewController::showEvent(event);
    // Each time the page comes into view; a window coming back from the
    // task bar is no new appearance.
    if (!event->spontaneous())
        checkPermissions();
}

void QVMainViewController::checkPermissions()
{
    // With no store the first-start check is skipped and permissions are checked straight away.
    const std::shared_ptr<Platform::KeyValueStore> store = QVPublicTools::sharedPublicTools()->userDefaults();
    if (store && !store->contains(AppFirstUsedKey)) {
        // Never on the very first start.
        store->setValue(AppFirstUsedKey, QStringLiteral("1"));
        return;
    }
    // The prompt appears only when the share manager reports the permission missing.
    if (!shareManager()->checkPermissions())
        showPermissionPromptVC();
}

void QVMainViewController::showPermissionPromptVC()
{
    // Queued, so the prompt is laid down after the current show event has finished.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Built once and reused until closed; its to-settings callback does nothing.
            if (!m_permissionPromptVC) {
                m_permissionPromptVC = new QVPermissionPromptVC(this);
                m_permissionPromptVC->setClosedBtnClickBlock([this] { removePermissionPromptVC(); });
                m_permissionPromptVC->setToSettingBtnClickBlock([] {});
            }
            // The refusal state is refreshed on each appearance, not only when the prompt is made.
            if (QVShareManager *manager = shareManager())
                m_permissionPromptVC->setRefusal(manager->screenCaptureRefusal());
            layOver(m_permissionPromptVC);
        },
        Qt::QueuedConnection);
}

void QVMainViewController::removePermissionPromptVC()
{
    if (QVPermissionPromptVC *prompt = m_permissionPromptVC.data()) {
        // Same order as removeAlertVC: the pointer is cleared, then the prompt is hidden and
        // deleted later.
        m_permissionPromptVC = nullptr;
        prompt->hide();
        prompt->deleteLater();
    }
}

// ---------------------------------------------------------------------------
// Sound-card banner

QLabel *QVMainViewController::soundCardTitltLabel() const
{
    // These banner members all forward to the banner view, which holds the state and behaviour.
    return m_soundCardView->soundCardTitltLabel();
}

QVBaseButton *QVMainViewController::installBtn() const
{
    return m_soundCardView->installBtn();
}

QVBaseButton *QVMainViewController::notInstallBtn() const
{
    return m_soundCardView->notInstallBtn();
}

int QVMainViewController::soundCardViewHeight() const
{
    return m_soundCardView->soundCardViewHeight();
}

void QVMainViewController::showVirtualSoundCardWithStatus(bool status)
{
    m_soundCardView->showVirtualSoundCardWithStatus(status);
}

void QVMainViewController::installBtnClick()
{
    m_soundCardView->installBtnClick();
}

void QVMainViewController::notInstallBtnClick()
{
    m_soundCardView->notInstallBtnClick();
}

void QVMainViewController::getAppStoreOssVirtualSoundCardStatus()
{
    m_soundCardView->getAppStoreOssVirtualSoundCardStatus();
}
