/*
 * Runs the version check that a page asks for. checkForPage finds the page's one check, a direct
 * child, or makes it, then starts getVersionSupportSeries. That asks the service for series ids
 * and sends one new-version request per id. Each usable answer goes through handleVersionInfo,
 * which stores the offer in the shared KVO model, emits the settings image name and, for a needed
 * forced update, lays the dialog over the page. The event filter on the page keeps that dialog
 * sized to the page and on top. Every callback holds a QPointer to the check, so answers that come
 * after the check is gone are dropped.
 */
#include "Main/ViewController/Setting/QVVersionCheck.h"

#include "BaseViewController/View/QVBaseButton.h"
#include "BaseViewController/View/QVNamedImage.h"
#include "Main/Model/QVKVOModel.h"
#include "Main/ViewController/Main/QVInputViewController.h"
#include "Main/ViewController/Main/QVMainViewController.h"
#include "Main/ViewController/PermissionPrompt/QVPermissionPromptVC.h"
#include "Main/ViewController/Setting/QVForceUpgradeVC.h"
#include "PublicManager/QVLog.h"
#include "PublicManager/QVShareManager.h"
#include "QVWebServiceApi.h"

#include <QEvent>
#include <QWidget>

QVVersionCheck::QVVersionCheck(QWidget *page, QObject *parent)
    : QObject(parent)
    , m_page(page)
{
    // The filter lets the dialog follow the page's size and stacking. A null page gets no filter,
    // and showForceUpgradeVC then does nothing.
    if (page)
        page->installEventFilter(this);
}

namespace {

// The receiver list checks through this from its first page on.
[[maybe_unused]] const bool listCheckInstalled = [] {
    // This static initializer registers the hook when this file's code is loaded. The main view
    // controller calls it with itself and the lambda passes on that page's own settings button.
    QVMainViewController::setVersionCheck(
        [](QVMainViewController &page) { QVVersionCheck::checkForPage(&page, page.settingBtn()); });
    return true;
}();

} // namespace

QVVersionCheck *QVVersionCheck::checkForPage(QWidget *page, QVBaseButton *settingBtn)
{
    if (!page)
        return nullptr;
    // Only direct children are searched, so a check owned by a nested widget is not reused.
    // Because the check is parented to the page, a later call finds the one made earlier.
    auto *check = page->findChild<QVVersionCheck *>(QString(), Qt::FindDirectChildrenOnly);
    if (!check) {
        check = new QVVersionCheck(page, page);
        if (settingBtn) {
            // The connection is made only when the check is created, so a later call with another
            // button does not rewire it. The button is also the connection's context, so Qt drops
            // the connection when the button is destroyed.
            QPointer<QVBaseButton> button(settingBtn);
            connect(check, &QVVersionCheck::settingImageNameChanged, settingBtn, [button](const QString &imageName) {
                if (button)
                    button->setImage(QVNamedImage(imageName));
            });
        }
    }
    // Each call starts a fresh round of requests, even on a check that is reused.
    check->getVersionSupportSeries();
    return check;
}

QVVersionCheck::~QVVersionCheck()
{
    // The filter is removed only from a page that is still alive.
    if (QWidget *page = m_page.data())
        page->removeEventFilter(this);
}

void QVVersionCheck::getVersionSupportSeries()
{
    // A late answer after the check was deleted sees a null pointer and is ignored.
    QPointer<QVVersionCheck> self(this);
    auto series = std::make_shared<QVGetSeriesWithNameApi>();
    series->startQUAVRequestWithSuccess(
        [self](const QVHttpTask &, const QVHttpBaseResponse &response) {
            if (!self)
                return;
            // A nullopt means the answer is not of the expected shape. An empty list sends no
            // further request.
            const std::optional<QList<qint64>> ids = QVGetSeriesWithNameApi::macSeriesIds(response);
            if (!ids) {
                QVLogInfo(0, QStringLiteral("QVVersionCheck series answer not usable, code = %1").arg(response.code));
                return;
            }
            // Each series answers on its own. With two series, the last one to answer decides the
            // stored offer and the button image.
            for (const qint64 seriesId : *ids)
                self->checkNewVersionWithSeriesId(seriesId);
        },
        [](const QVHttpTask &, const TavlinError &error) {
            // A failure is only logged: the model and the button image stay as they were.
            QVLogInfo(0, QStringLiteral("QVVersionCheck series failed: %1").arg(error.description));
        });
}

void QVVersionCheck::checkNewVersionWithSeriesId(qint64 seriesId)
{
    QPointer<QVVersionCheck> self(this);
    auto check = std::make_shared<QVCheckNewVersionApi>(seriesId);
    check->startQUAVRequestWithSuccess(
        [self](const QVHttpTask &, const QVHttpBaseResponse &response) {
            if (!self)
                return;
            // Only a success carrying an offer replaces the last one.
            const std::optional<QJsonObject> data = QVCheckNewVersionApi::versionData(response);
            if (!data) {
                QVLogInfo(0, QStringLiteral("QVVersionCheck check answer not usable, code = %1").arg(response.code));
                return;
            }
            self->handleVersionInfo(QVNewVersionInfoModel::fromJson(*data));
        },
        [seriesId](const QVHttpTask &, const TavlinError &error) {
            QVLogInfo(
                0, QStringLiteral("QVVersionCheck check of series %1 failed: %2").arg(seriesId).arg(error.description));
        });
}

void QVVersionCheck::handleVersionInfo(const QVNewVersionInfoModel &model)
{
    // The offer is stored before the signals below, so observers of the session model already hold
    // it when the button changes.
    QVShareManager::sharedShareManager()->kvoModel()->setVersionInfoModel(model.toVariant());
    const bool needUpdate = model.checkNeedUpdate();
    QVLogInfo(0, QStringLiteral("QVVersionCheck newest = %1, force = %2, need update = %3")
                     .arg(model.buildNumber)
                     .arg(model.isForce)
                     .arg(needUpdate));
    // A needed update gives "main_setting_update", otherwise "main_setting". The signal fires even
    // when the name is unchanged.
    setSettingImageName(needUpdate ? SettingUpdateImage : SettingImage);
    // Both conditions are needed: a forced offer that is not newer than this build shows no
    // dialog.
    if (model.isForce && needUpdate)
        showForceUpgradeVC();
    emit versionChecked(model);
}

void QVVersionCheck::setSettingImageName(const QString &imageName)
{
    m_settingImageName = imageName;
    emit settingImageNameChanged(imageName);
}

void QVVersionCheck::showForceUpgradeVC()
{
    QWidget *page = m_page.data();
    if (!page)
        return;
    // The QPointer clears if the dialog was deleted, and a new one is made then. Otherwise the
    // same dialog is shown again.
    if (!m_forceUpgradeVC)
        m_forceUpgradeVC = new QVForceUpgradeVC(page);
    m_forceUpgradeVC->setGeometry(page->rect());
    m_forceUpgradeVC->raise();
    m_forceUpgradeVC->show();
}

bool QVVersionCheck::eventFilter(QObject *watched, QEvent *event)
{
    // The dialog keeps covering the whole page; and stays above whatever the
    // page lays over itself later.
    if (watched == m_page && m_forceUpgradeVC && m_forceUpgradeVC->isVisibleTo(m_page)) {
        // A Resize refits the dialog to the page. For ChildAdded the raise is queued, so it runs
        // after the code that added the child has finished and can lift the dialog above that
        // child.
        if (event->type() == QEvent::Resize)
            m_forceUpgradeVC->setGeometry(m_page->rect());
        else if (event->type() == QEvent::ChildAdded)
            QMetaObject::invokeMethod(m_forceUpgradeVC.data(), &QWidget::raise, Qt::QueuedConnection);
    }
    // No event is swallowed; the page still gets every event.
    return QObject::eventFilter(watched, event);
}
