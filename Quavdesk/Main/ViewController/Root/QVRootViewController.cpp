/*
 * Runs the main window's host. Construction adds the privacy policy item to the application menu,
 * registers the host for page requests, queues the first page and starts watching the session
 * model. Page switches and tip banners are both queued onto the host's thread. Each model change
 * arrives directly, on the writer's thread, as a key name; tipFor turns the key and the model's
 * current value into a message key and a banner type. Only a match reaches the banner.
 */
#include "Main/ViewController/Root/QVRootViewController.h"

#include "Main/Model/QVKVOModel.h"
#include "Main/ViewController/Root/QVApplicationMenu.h"
#include "PublicManager/QVLog.h"
#include "PublicManager/QVPublicTools.h"
#include "PublicManager/QVShareManager.h"
#include "QVServiceAddresses.h"
#include "PublicManager/QVLocalizable.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>

#include <cstring>
#include <optional>

namespace {

// The session model's keys the banner reports.
constexpr const char *DisconnectDeviceType = "disconnectDeviceType";
// Each constant names one model property and is captured by the observer lambdas, so it must
// outlive their connections, as static strings do.
constexpr const char *FullScreenStatus = "fullScreenStatus";
constexpr const char *ReplyCastStatus = "replyCastStatus";
constexpr const char *CastStopErrorCode = "castStopErrorCode";
constexpr const char *ConnectDeviceStatus = "connectDeviceStatus";
constexpr const char *FileDoesNotExist = "fileDoesNotExist";
constexpr const char *UploadSuccessDeleteFail = "uploadSuccess_deleteFail";
constexpr const char *DownLoadFileDoesNotExist = "downLoadFileDoesNotExist";
constexpr const char *LocalFileDoesNotExist = "localFileDoesNotExist";

// A message key, not yet translated, and the banner type it is shown with.
struct Tip {
    const char *text;
    qint64 type;
};

// The message for the model's value now; none for values that say nothing.
std::optional<Tip> tipFor(const char *keyPath, const QVKVOModel &model, const QVPublicTools &tools)
{
    // strcmp compares the text, so any pointer to an equal key matches, not only these constants.
    const auto is = [keyPath](const char *key) { return std::strcmp(keyPath, key) == 0; };
    if (is(DisconnectDeviceType)) {
        // Values 0 to 3 give the disconnect message; any other value gives none.
        const qint64 reason = model.disconnectDeviceType();
        // While the upload page is shown it reports the disconnect itself.
        if (reason >= 0 && reason <= 3 && !tools.isInToUploadFilePage())
            return Tip{QT_TRANSLATE_NOOP("Localizable", "shareScreen_disconnected"), QVTipsBanner::TypeGood};
    } else if (is(FullScreenStatus)) {
        // Only 1 and 0 give the two full-screen messages.
        if (model.fullScreenStatus() == 1)
            return Tip{QT_TRANSLATE_NOOP("Localizable", "shareScreen_request_fullScreen"), QVTipsBanner::TypeGood};
        if (model.fullScreenStatus() == 0)
            return Tip{QT_TRANSLATE_NOOP("Localizable", "shareScreen_request_unFullScreen"), QVTipsBanner::TypeGood};
    } else if (is(ReplyCastStatus)) {
        // Only 2, 0 and 3 map to the cast request messages; 1, for one, says nothing.
        if (model.replyCastStatus() == 2)
            return Tip{QT_TRANSLATE_NOOP("Localizable", "main_requestScreenCasting_timeOut"), QVTipsBanner::TypeBad};
        if (model.replyCastStatus() == 0)
            return Tip{QT_TRANSLATE_NOOP("Localizable", "main_requestScreenCasting_refuse"), QVTipsBanner::TypeBad};
        if (model.replyCastStatus() == 3)
            return Tip{QT_TRANSLATE_NOOP("Localizable", "main_requestScreenCasting_unavailable"),
                       QVTipsBanner::TypeBad};
    } else if (is(CastStopErrorCode)) {
        // Any non-zero stop code gives the same failure message.
        if (model.castStopErrorCode() != 0)
            return Tip{QT_TRANSLATE_NOOP("Localizable", "main_screenCasting_failed"), QVTipsBanner::TypeBad};
    } else if (is(ConnectDeviceStatus)) {
        // Only 4 and 3 map to messages; 0, for one, gives none.
        if (model.connectDeviceStatus() == 4)
            return Tip{QT_TRANSLATE_NOOP("Localizable", "main_connection_failed"), QVTipsBanner::TypeBad};
        if (model.connectDeviceStatus() == 3)
            return Tip{QT_TRANSLATE_NOOP("Localizable", "main_enter_correct_code"), QVTipsBanner::TypeBad};
    } else if (is(FileDoesNotExist)) {
        // This key and the three after it give their message on any change, whatever the value.
        return Tip{QT_TRANSLATE_NOOP("Localizable", "main_localFile_fileDoesNotExist"), QVTipsBanner::TypeBad};
    } else if (is(UploadSuccessDeleteFail)) {
        return Tip{QT_TRANSLATE_NOOP("Localizable", "transferFile_deleteFail"), QVTipsBanner::TypeBad};
    } else if (is(DownLoadFileDoesNotExist)) {
        return Tip{QT_TRANSLATE_NOOP("Localizable", "main_downLoadFile_serverFileDoesNotExist"), QVTipsBanner::TypeBad};
    } else if (is(LocalFileDoesNotExist)) {
        return Tip{QT_TRANSLATE_NOOP("Localizable", "main_downLoadFile_localFileDoesNotExist"), QVTipsBanner::TypeBad};
    }
    // An unknown key gives none as well.
    return std::nullopt;
}

} // namespace

QVRootViewController::QVRootViewController(const QVAppContext &context, QWidget *parent)
    : QVPageHost(context, parent)
    , m_tipsBanner(new QVTipsBanner(this))
{
    setObjectName(QStringLiteral("QVRootViewController"));
    addPrivacyPolicymenuItem();
    context.publicTools->setShowNextViewDelegate(this);
    // Only queued here, so the host has no page until the event loop runs.
    showNextPageViewWithClassStr(FirstPage);
    // Changes to the model before this call are not reported.
    addKVOObserver();
}

QVRootViewController::~QVRootViewController() = default;

void QVRootViewController::showNextPageViewWithClassStr(const QString &classStr)
{
    // Queued, so a page may ask for the next page from its own handler, and that handler finishes
    // before the page is taken out. The host as context drops the call once the host is gone.
    QMetaObject::invokeMethod(
        this, [this, classStr] { switchToPage(classStr); }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// Privacy item

QUrl QVRootViewController::privacyPolicyUrl() const
{
    // Without a site address there is no privacy URL: the menu item is disabled and clicks do
    // nothing.
    const QString site = QVServiceAddresses::webSiteUrl();
    if (site.isEmpty())
        return QUrl();
    // The site, PrivacyPath and the language code for web pages, joined as plain text with nothing
    // between them.
    return QUrl(site + PrivacyPath + context().publicTools->getAppSupportLanguageForH5());
}

void QVRootViewController::addPrivacyPolicymenuItem()
{
    m_privacyAction = new QAction(localizable(QT_TRANSLATE_NOOP("Localizable", "app_menu_privacy")), this);
    m_privacyAction->setObjectName(QStringLiteral("privacyPolicyAction"));
    // Without a known web site there is no page to open.
    m_privacyAction->setEnabled(!privacyPolicyUrl().isEmpty());
    connect(m_privacyAction, &QAction::triggered, this, &QVRootViewController::clickAction);
    // Without an application menu the action exists but is shown nowhere.
    if (QMenu *menu = QVApplicationMenu::menu()) {
        const QList<QAction *> actions = menu->actions();
        // Goes before the menu's second action; with fewer than two actions, value(1, nullptr)
        // gives null and insertAction appends it.
        menu->insertAction(actions.value(1, nullptr), m_privacyAction);
    }
}

void QVRootViewController::clickAction()
{
    // Built again at click time rather than kept from construction.
    const QUrl url = privacyPolicyUrl();
    if (url.isEmpty())
        return;
    QVLogInfo(0, QStringLiteral("QVRootViewController open privacy policy %1").arg(url.toString()));
    QDesktopServices::openUrl(url);
}

// ---------------------------------------------------------------------------
// Tip banner

void QVRootViewController::mainThreadRefrshTipsWithTitle(const QString &text, qint64 type)
{
    // The host as context puts the call on the host's thread, whatever thread the caller is on,
    // and drops it once the host is gone.
    QMetaObject::invokeMethod(
        this, [this, text, type] { m_tipsBanner->showTipsWithTitle(text, type); }, Qt::QueuedConnection);
}

void QVRootViewController::addKVOObserver()
{
    QVKVOModel *model = context().shareManager->kvoModel();
    // Kept so observeValueForKeyPath can tell when the model is gone.
    m_observedModel = model;
    // Writes may come from any thread: the host reads the model as it is told
    // and hops to its own thread before it touches a view.
    const auto observe = [this](const char *keyPath) { return [this, keyPath] { observeValueForKeyPath(keyPath); }; };
    // Nine properties, each under its own key; a property not connected here never shows a tip.
    connect(model, &QVKVOModel::disconnectDeviceTypeChanged, this, observe(DisconnectDeviceType), Qt::DirectConnection);
    connect(model, &QVKVOModel::fullScreenStatusChanged, this, observe(FullScreenStatus), Qt::DirectConnection);
    connect(model, &QVKVOModel::replyCastStatusChanged, this, observe(ReplyCastStatus), Qt::DirectConnection);
    connect(model, &QVKVOModel::castStopErrorCodeChanged, this, observe(CastStopErrorCode), Qt::DirectConnection);
    connect(model, &QVKVOModel::connectDeviceStatusChanged, this, observe(ConnectDeviceStatus), Qt::DirectConnection);
    connect(model, &QVKVOModel::fileDoesNotExistChanged, this, observe(FileDoesNotExist), Qt::DirectConnection);
    connect(model, &QVKVOModel::uploadSuccess_deleteFailChanged, this, observe(UploadSuccessDeleteFail),
            Qt::DirectConnection);
    connect(model, &QVKVOModel::downLoadFileDoesNotExistChanged, this, observe(DownLoadFileDoesNotExist),
            Qt::DirectConnection);
    connect(model, &QVKVOModel::localFileDoesNotExistChanged, this, observe(LocalFileDoesNotExist),
            Qt::DirectConnection);
}

void QVRootViewController::observeValueForKeyPath(const char *keyPath)
{
    // A model already destroyed gives no tip.
    const QVKVOModel *model = m_observedModel.data();
    if (!model)
        return;
    // Translated on the calling thread, then queued for display.
    if (const std::optional<Tip> tip = tipFor(keyPath, *model, *context().publicTools))
        mainThreadRefrshTipsWithTitle(localizable(tip->text), tip->type);
}
