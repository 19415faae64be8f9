// The casting screen's file-share entry: which file functions the receiver
// offers, its file-share code, and the alerts that say what stands in the way.

#include "Main/ViewController/ShareScreen/QVShareScreenViewController.h"

#include "AFNetwork/QVFileShareApi.h"
#include "BaseViewController/View/QVAlertSlot.h"
#include "BaseViewController/View/QVBackgrounView.h"
#include "BaseViewController/View/QVDefaultAlertController.h"
#include "BaseViewController/View/QVHaveInputAlertController.h"
#include "BaseViewController/View/QVLoadingView.h"
#include "Main/Model/QVStorageModel.h"
#include "Main/ViewController/ShareScreen/QVFileTileView.h"
#include "Main/ViewController/ShareScreen/QVShareScreenLook.h"
#include "PublicManager/QVLog.h"
#include "PublicManager/QVNotificationCenter.h"
#include "PublicManager/QVPageRegistry.h"
#include "PublicManager/QVPublicTools.h"
#include "PublicManager/QVShareManager.h"

#include <QCoreApplication>
#include <QLabel>

namespace {

using QVShareScreenLook::localizable;

// The upload page's registry name. openFileTile looks for it before asking the host to show it.
const QString kTransferFilePage = QStringLiteral("QVTransferFileViewController");
// The download window's first page; without it the window would open empty.
const QString kDownLoadSelectFilePage = QStringLiteral("QVDownLoadSelectFileVC");
// The code alert's caller tags.
const QString kUploadTag = QStringLiteral("0");
const QString kDownLoadTag = QStringLiteral("1");
// The input alert accepts at most this many characters.
constexpr int kFileShareCodeLength = 4;

// What the receiver's code answer holds.
struct CodeAnswer {
    // NoCode means the receiver asks for no code, and Unusable means an answer of a shape no one
    // could type.
    enum Kind { NoCode, Code, Unusable };
    Kind kind = NoCode;
    QString code;
};

// A code is a text; a number stands for its digits. No value, "null" or
// blank text means the receiver asks for none. Anything else is no code
// anybody could type, and is not taken for the absence of one either.
CodeAnswer codeAnswer(const QJsonValue &content)
{
    // A missing member counts the same as an explicit null: no code is needed.
    if (content.isNull() || content.isUndefined())
        return {};
    if (content.isString()) {
        const QString text = content.toString();
        // So "  " and "null" both mean no code, while "AB12" is taken as the code.
        if (text.trimmed().isEmpty() || text == QLatin1String("null"))
            return {};
        return {CodeAnswer::Code, text};
    }
    // A numeric answer of 1234 becomes "1234". A bool, array or object falls through to Unusable.
    if (const std::optional<qint64> number = QVJsonValue::integerValue(content))
        return {CodeAnswer::Code, QString::number(*number)};
    return {CodeAnswer::Unusable, {}};
}

} // namespace

// Timings apply only when the services supply them; otherwise the request keeps its own defaults.
template <typename Request>
std::shared_ptr<Request> QVShareScreenViewController::makeRequest(const QString &baseUrl) const
{
    auto request = std::make_shared<Request>(baseUrl);
    if (m_services.httpTimings)
        request->setTimings(*m_services.httpTimings);
    return request;
}

QString QVShareScreenViewController::baseUrlForPort(qsizetype portIndex) const
{
    QVShareManager *manager = shareManager();
    const QString address = manager ? manager->connectDeviceModel().deviceIP() : QString();
    return QStringLiteral("http://%1:%2").arg(address, m_portArray.at(portIndex));
}

void QVShareScreenViewController::makeTiles()
{
    m_transferFileView = new QVTransferFileBgView(m_transferFileBgView);
    m_downLoadFileView = new QVDownLoadFileView(m_downLoadFileBgView);
    // Both tiles get the same card look and the screen's clock, so the click guard runs on the
    // injected time.
    for (QVFileTileView *tile :
         {static_cast<QVFileTileView *>(m_transferFileView), static_cast<QVFileTileView *>(m_downLoadFileView)}) {
        tile->setGeometry(0, 0, TileWidth, TileHeight);
        tile->setIsRadius(true);
        tile->setCornerRadius(6.0);
        tile->setBackgroundColor(Qt::white);
        tile->setIsOpacity(true);
        tile->setClock(m_services.tileClock);
    }
    // The download tile stays off until a probe answer turns it on.
    m_downLoadFileView->setSupportFunction(false);
    setHoverStatus(true);
    const QPointer<QVShareScreenViewController> self(this);
    // The blocks hold a QPointer, so a tile that outlives the screen calls nothing.
    m_transferFileView->setTransferFileBtnClick([self] {
        if (self)
            self->transferFileBtnClick();
    });
    m_downLoadFileView->setDownLoadFileBtnClick([self] {
        if (self)
            self->downLoadFileBtnClick();
    });
}

// ---------------------------------------------------------------------------
// The probe

void QVShareScreenViewController::requestFileFunctions(qsizetype portIndex)
{
    // Index 0, or anything lower, starts a probe. Later steps of the same chain leave the flag as
    // it is.
    if (portIndex <= 0) {
        // The tiles wait for the answer: a click meanwhile would fetch the
        // code from a port that may not be the one that answers.
        m_probing = true;
        applyHoverStatus();
    }
    // The chain has gone past the last port. Ending here clears the flag and the loading view, as
    // an answer would.
    if (portIndex >= m_portArray.size()) {
        // No port answered: the tiles keep the functions they had.
        m_probing = false;
        loadingView()->hiddenLoadingView();
        refreshHoverStatus();
        return;
    }
    const QString baseUrl = baseUrlForPort(portIndex);
    // Records the address now being tried, one port at a time.
    m_connectIp = baseUrl;
    const QPointer<QVShareScreenViewController> self(this);
    makeRequest<QVGetFileFunctionsApi>(baseUrl)->startGlimraHubRequestWithSuccess(
        [self](const QVHttpTask &, const QVHttpBaseResponse &response) {
            if (!self)
                return;
            self->m_probing = false;
            self->loadingView()->hiddenLoadingView();
            // Success sets both tiles from the answer's upload and download members. Refused turns
            // off only download and keeps upload. Any other code changes neither, but still ends
            // the probe.
            if (response.code == QVFileShare::Success) {
                self->m_functionsAnswered = true;
                self->m_transferFileView->setSupportFunction(
                    QVJsonValue::boolValue(QVJsonValue::member(response.content, QStringLiteral("upload"))));
                self->m_downLoadFileView->setSupportFunction(
                    QVJsonValue::boolValue(QVJsonValue::member(response.content, QStringLiteral("download"))));
            } else if (response.code == QVFileShare::Refused) {
                self->m_downLoadFileView->setSupportFunction(false);
            }
            self->refreshHoverStatus();
        },
        [self, portIndex](const QVHttpTask &, const TavlinError &) {
            if (self)
                self->requestFileFunctions(portIndex + 1);
        });
}

// ---------------------------------------------------------------------------
// Tile clicks and the code

void QVShareScreenViewController::transferFileBtnClick()
{
    fileTileClicked(FileTile::Upload);
}

void QVShareScreenViewController::downLoadFileBtnClick()
{
    fileTileClicked(FileTile::DownLoad);
}

void QVShareScreenViewController::fileTileClicked(FileTile tile)
{
    QVFileTileView *view = tile == FileTile::Upload ? static_cast<QVFileTileView *>(m_transferFileView)
                                                    : static_cast<QVFileTileView *>(m_downLoadFileView);
    // An unsupported function shows the low-version alert and sends no request.
    if (!view->supportFunction()) {
        setSystemVersionIsLowerAlertVC();
        return;
    }
    // The running flag takes part in the hover status the screen applies. The loading view is
    // raised so it lies above the tiles.
    m_requestRunning = true;
    applyHoverStatus();
    loadingView()->raise();
    loadingView()->showLoadingView();
    // The code is always fetched starting from port 0, not from the port the probe used.
    getVerifyCode(tile, 0);
}

void QVShareScreenViewController::getFileShareVerifyCode(qsizetype portIndex)
{
    getVerifyCode(FileTile::Upload, portIndex);
}

void QVShareScreenViewController::getDownLoadFileVerifyCode(qsizetype portIndex)
{
    getVerifyCode(FileTile::DownLoad, portIndex);
}

void QVShareScreenViewController::requestEnded()
{
    m_requestRunning = false;
    loadingView()->hiddenLoadingView();
    applyHoverStatus();
}

void QVShareScreenViewController::getVerifyCode(FileTile tile, qsizetype portIndex)
{
    // Every port failed: the running state is cleared before the server-error alert is shown.
    if (portIndex >= m_portArray.size()) {
        requestEnded();
        setConnectServerErrorAlertVC();
        return;
    }
    const QString baseUrl = baseUrlForPort(portIndex);
    m_connectIp = baseUrl;
    const QPointer<QVShareScreenViewController> self(this);
    makeRequest<QVGetFileShareVerifyCodeApi>(baseUrl)->startGlimraHubRequestWithSuccess(
        // The address travels with the request: it is the one that answered,
        // whatever ran in between.
        [self, tile, baseUrl](const QVHttpTask &, const QVHttpBaseResponse &response) {
            if (!self)
                return;
            // The request is ended first, so the loading view is hidden and the tiles are updated
            // whatever the answer turns out to be.
            self->requestEnded();
            switch (response.code) {
            case QVFileShare::VerifyCode: {
                const CodeAnswer answer = codeAnswer(response.content);
                // An unusable code only goes to the log: no alert, and nothing opens.
                if (answer.kind == CodeAnswer::Unusable) {
                    QVLogInfo(0, QStringLiteral("The receiver's file-share code answer holds no code"));
                    return;
                }
                // NoCode is passed as nullopt, which makes checkVerifyCode open the tile without
                // asking.
                self->checkVerifyCode(
                    tile, answer.kind == CodeAnswer::Code ? std::optional<QString>(answer.code) : std::nullopt,
                    baseUrl);
                break;
            }
            case QVFileShare::Refused: self->setServerRejectUploadAlertVC(); break;
            case QVFileShare::Busy: self->setServerCUPLoadAlertVC(); break;
            // Any other code ends the request with no alert.
            default: break;
            }
        },
        [self, tile, portIndex](const QVHttpTask &, const TavlinError &) {
            if (self)
                self->getVerifyCode(tile, portIndex + 1);
        });
}

void QVShareScreenViewController::checkFileShareVerifyCode(const std::optional<QString> &code, const QString &baseUrl)
{
    checkVerifyCode(FileTile::Upload, code, baseUrl);
}

void QVShareScreenViewController::checkDownLoadFileVerifyCode(const std::optional<QString> &code,
                                                              const QString &baseUrl)
{
    checkVerifyCode(FileTile::DownLoad, code, baseUrl);
}

void QVShareScreenViewController::checkVerifyCode(FileTile tile, const std::optional<QString> &code,
                                                  const QString &baseUrl)
{
    // The receiver asks for no code, so the tile opens at once.
    if (!code) {
        openFileTile(tile, baseUrl);
        return;
    }
    // Kept so the input alert's confirm block can compare against it later.
    m_verifyCode = *code;
    QVShareManager *manager = shareManager();
    const QString address = manager ? manager->connectDeviceModel().deviceIP() : QString();
    // A remembered code is looked up by the device's IP under the transfer-file key. Comparing
    // upper-cased, "ab12" matches "AB12".
    const std::optional<QVStorageModel> remembered =
        m_context.publicTools->checkStorageModelWithDeviceIP(address, QVPublicTools::ConnectTransferFileCodeKey);
    // Codes are typed upper-cased; a receiver may hand them out either way.
    if (remembered && remembered->transferFileCode().toUpper() == code->toUpper()) {
        openFileTile(tile, baseUrl);
        return;
    }
    showInputAlert(tile, baseUrl);
}

void QVShareScreenViewController::showInputAlert(FileTile tile, const QString &baseUrl)
{
    // If the slot gives no alert, nothing is shown and no blocks are set.
    auto *alert = m_alertSlot->present<QVHaveInputAlertController>();
    if (!alert)
        return;
    alert->setObjectName(QStringLiteral("inputAlertVC"));
    // The tag records which tile asked; the confirm block reads it back to pick the tile to open.
    alert->setExtendStr(tile == FileTile::Upload ? kUploadTag : kDownLoadTag);
    alert->titleLabel()->setText(localizable(QT_TRANSLATE_NOOP("Localizable", "alert_transferFile_title")));
    alert->describeLabel()->setText(localizable(QT_TRANSLATE_NOOP("Localizable", "alert_transferFile_describe")));
    alert->errorLabel()->setText(localizable(QT_TRANSLATE_NOOP("Localizable", "alert_transferFile_validationFailed")));
    alert->setMaxInputLength(kFileShareCodeLength);
    // The tiles are updated now that an alert is up.
    applyHoverStatus();

    const QPointer<QVShareScreenViewController> self(this);
    const QPointer<QVHaveInputAlertController> shown(alert);
    alert->setSureBtnClickBlock([self, shown, baseUrl](const QString &input) {
        if (!self || !shown)
            return;
        // A wrong code shows the error line and leaves the alert open for another try.
        if (input.toUpper() != self->m_verifyCode.toUpper()) {
            shown->errorLabel()->show();
            return;
        }
        // A right code is saved with the current device's name and IP. Next time, checkVerifyCode
        // finds it and skips the prompt.
        QVShareManager *manager = self->shareManager();
        if (manager) {
            QVStorageModel record;
            record.setDeviceName(manager->connectDeviceModel().deviceName());
            record.setDeviceIP(manager->connectDeviceModel().deviceIP());
            record.setTransferFileCode(self->m_verifyCode);
            self->m_context.publicTools->saveConnectStorageModel(record, QVPublicTools::ConnectTransferFileCodeKey);
        }
        // Any tag other than the upload tag opens the download tile.
        const FileTile opened = shown->extendStr() == kUploadTag ? FileTile::Upload : FileTile::DownLoad;
        self->openFileTile(opened, baseUrl);
        // The alert is dismissed only after the tile's page has been asked for.
        self->removeAlertVC();
    });
    alert->setCannelBtnClickBlock([self] {
        if (self)
            self->removeAlertVC();
    });
}

void QVShareScreenViewController::openFileTile(FileTile tile, const QString &baseUrl)
{
    // The address that answered is stored before any page opens, so the pages talk to that port.
    if (QVShareManager *manager = shareManager())
        manager->setFileShareIp(baseUrl);
    if (tile == FileTile::Upload) {
        // A page missing from the registry is only logged, and nothing opens.
        if (!m_context.pages->contains(kTransferFilePage)) {
            QVLogInfo(0, QStringLiteral("No page is named %1; the window shows none").arg(kTransferFilePage));
            return;
        }
        if (QVRootViewControllerDelegate *host = m_context.publicTools->showNextViewDelegate())
            host->showNextPageViewWithClassStr(kTransferFilePage);
        return;
    }
    if (!m_context.pages->contains(kDownLoadSelectFilePage)) {
        QVLogInfo(
            0, QStringLiteral("No page is named %1; the download window is not opened").arg(kDownLoadSelectFilePage));
        return;
    }
    // The notification is queued: it is posted from the event loop once this call has returned,
    // after the download window has been asked to open.
    openDownLoadPageWithStatus(false);
    QMetaObject::invokeMethod(
        this,
        [] {
            QVNotificationCenter::defaultCenter()->postNotificationName(
                QVNotificationName::MainDownLoadFileBtnClick,
                {{QVNotificationName::OpenStatusKey, QStringLiteral("1")}});
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// Alerts

QVHaveInputAlertController *QVShareScreenViewController::inputAlertVC() const
{
    // Null when no alert is showing or the alert is of the other type.
    return qobject_cast<QVHaveInputAlertController *>(m_alertSlot->alert());
}

QVDefaultAlertController *QVShareScreenViewController::defaultAlertVC() const
{
    return qobject_cast<QVDefaultAlertController *>(m_alertSlot->alert());
}

bool QVShareScreenViewController::checkShowingAlert() const
{
    // A null slot counts as nothing showing.
    return m_alertSlot && m_alertSlot->isShowing();
}

void QVShareScreenViewController::removeAlertVC()
{
    m_alertSlot->dismiss();
    // The consent flag is cleared too: any dismissal ends that prompt.
    m_askingConsent = false;
    applyHoverStatus();
}

void QVShareScreenViewController::showDefaultAlert(const char *contentKey)
{
    // An alert already on screen wins. This one is dropped, not queued.
    if (checkShowingAlert())
        return;
    auto *alert = m_alertSlot->present<QVDefaultAlertController>();
    if (!alert)
        return;
    alert->setObjectName(QStringLiteral("defaultAlertVC"));
    alert->setAlertType(0);
    alert->contentLabel()->setText(localizable(contentKey));
    applyHoverStatus();
    const QPointer<QVShareScreenViewController> self(this);
    alert->setSingleBtnClickBlock([self] {
        if (self)
            self->removeAlertVC();
    });
}

void QVShareScreenViewController::setSystemVersionIsLowerAlertVC()
{
    // Shown when a tile's function is not offered by the receiver.
    showDefaultAlert(QT_TRANSLATE_NOOP("Localizable", "alert_shareScreen_glimraHub_lowVersion"));
}

void QVShareScreenViewController::setConnectServerErrorAlertVC()
{
    showDefaultAlert(QT_TRANSLATE_NOOP("Localizable", "alert_shareScreen_serverError"));
}

void QVShareScreenViewController::setServerRejectUploadAlertVC()
{
    // Shown when the receiver refuses the code request.
    showDefaultAlert(QT_TRANSLATE_NOOP("Localizable", "downLoad_allowTransfer_title"));
}

void QVShareScreenViewController::setServerCUPLoadAlertVC()
{
    // Shown when the receiver answers that it is busy.
    showDefaultAlert(QT_TRANSLATE_NOOP("Localizable", "alert_shareScreen_CPULoad"));
}

void QVShareScreenViewController::setUpgradeAlertVC()
{
    showDefaultAlert(QT_TRANSLATE_NOOP("Localizable", "alert_transferFile_upgradation"));
}
