/*
 * Drives a protected root's password page through the browser. enter resets the page and then
 * either sends the remembered password to the device, or reads the client's lock-out and asks the
 * device whether it shares files. Every device reply is dropped once the browser's generation has
 * moved on, so a reply meant for an earlier root or page never changes the panels. The lock-out
 * records live in the browser's store, reached through m_lockout. While a lock message shows, a
 * coarse timer repeats refreshErrorLabel. The three setters emit stateChanged only on a real
 * change.
 */
#include "Main/Browse/QVProtectedRoot.h"

#include "AFNetwork/QVFileShareApi.h"
#include "AFNetwork/QVHttpError.h"
#include "Main/Browse/QVRemoteBrowser.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

QString lockText(qint64 remainingSeconds)
{
    return QCoreApplication::translate("Localizable", "downLoadFile_encrypt_lock_time")
        .arg(QVEncryptLockout::getTimeString(remainingSeconds));
}

} // namespace

QVProtectedRoot::QVProtectedRoot(QVRemoteBrowser &browser)
    : QObject(&browser)
    , m_browser(browser)
    , m_lockout(browser.services().store)
{
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &QVProtectedRoot::refreshErrorLabel);
}

qint64 QVProtectedRoot::now() const
{
    const auto &clock = m_browser.services().wallSeconds;
    // Without a wall clock every time reads as 0.
    return clock ? clock() : 0;
}

void QVProtectedRoot::setEntryEnabled(bool enabled)
{
    if (m_entryEnabled == enabled)
        return;
    m_entryEnabled = enabled;
    emit stateChanged();
}

void QVProtectedRoot::setConfirmEnabled(bool enabled)
{
    if (m_confirmEnabled == enabled)
        return;
    m_confirmEnabled = enabled;
    emit stateChanged();
}

void QVProtectedRoot::setErrorText(const QString &text)
{
    if (m_errorText == text)
        return;
    m_errorText = text;
    emit stateChanged();
}

void QVProtectedRoot::enter()
{
    // The fields, confirm, the listing and the generation are reset first. Replies still out for
    // the previous root then fail their generation check.
    emit fieldsCleared();
    setConfirmEnabled(false);
    m_browser.clearListing();
    m_browser.newGeneration();
    const QString remembered = m_browser.currentRootMenuModel().encryptPwd;
    // A remembered password skips the lock-out check and lets the device decide. If the device
    // rejects it, it is forgotten rather than counted.
    if (!remembered.isEmpty()) {
        checkEncryptPwd(remembered);
        return;
    }
    // Passing false counts nothing. It only tells whether a lock holds, and when one does it shows
    // the message, starts the countdown and disables entry.
    const bool locked = checkPwdFaildTimesWithStatus(false);
    setEntryEnabled(!locked);
    // The status check runs even while locked, so the panels still follow the device.
    checkGlimraStatus();
}

QString QVProtectedRoot::passwordEdited(const QString &text)
{
    const QString digits = QVEncryptLockout::passwordDigits(text);
    // Confirm is enabled only with exactly six digits.
    setConfirmEnabled(digits.size() == QVEncryptLockout::PasswordDigits);
    return digits;
}

void QVProtectedRoot::checkGlimraStatus()
{
    using Panel = QVRemoteBrowser::Panel;
    // Offline, no request is sent and only the network error panel shows.
    if (!m_browser.networkReachable()) {
        m_browser.showOnlyPanel(Panel::NetworkError);
        return;
    }
    m_browser.setPanelShown(Panel::NetworkError, false);
    m_browser.setLoading(true);
    // The generation is read without being advanced, so it is the one enter just set.
    const quint64 generation = m_browser.generation();
    auto request = std::make_shared<QVGetCheckStatusApi>(m_browser.fileShareIp());
    m_browser.track(request);
    // The browser is held weakly because the reply may come after it is gone.
    QPointer<QVRemoteBrowser> browser(&m_browser);
    request->startGlimraHubRequestWithSuccess(
        [browser, generation](const QVHttpTask &, const QVHttpBaseResponse &response) {
            if (!browser || generation != browser->generation())
                return;
            browser->setLoading(false);
            browser->setPanelShown(Panel::Lock, false);
            browser->setPanelShown(Panel::NoData, false);
            // On success, enableShareFile decides between the password panel and the
            // allow-transfer panel. Any other code offers the password panel.
            if (response.code == QVFileShare::Success) {
                const bool enabled =
                    QVJsonValue::boolValue(QVJsonValue::member(response.content, QStringLiteral("enableShareFile")));
                browser->setPanelShown(Panel::Encrypt, enabled);
                browser->setPanelShown(Panel::AllowTransfer, !enabled);
            } else {
                browser->setPanelShown(Panel::Encrypt, true);
                browser->setPanelShown(Panel::AllowTransfer, false);
            }
        },
        [browser, generation](const QVHttpTask &, const TavlinError &error) {
            if (!browser || generation != browser->generation())
                return;
            browser->setLoading(false);
            // Only a timeout shows the network error. Other errors just end the loading state.
            if (QVHttpError::isTimeout(error))
                browser->showOnlyPanel(Panel::NetworkError);
        });
}

void QVProtectedRoot::checkEncryptPwd(const QString &pwd)
{
    using Panel = QVRemoteBrowser::Panel;
    if (!m_browser.networkReachable()) {
        m_browser.showOnlyPanel(Panel::NetworkError);
        return;
    }
    m_browser.setLoading(true);
    // Advancing the generation drops any older status or listing reply still out.
    const quint64 generation = m_browser.newGeneration();
    const QString rootKey = m_browser.currentRootMenuModel().rootKey;
    auto request = std::make_shared<QVGetCheckEncryptPwdApi>(m_browser.fileShareIp(), pwd, rootKey);
    m_browser.track(request);
    QPointer<QVProtectedRoot> self(this);
    request->startGlimraHubRequestWithSuccess(
        [self, generation, pwd, rootKey](const QVHttpTask &, const QVHttpBaseResponse &response) {
            // A reply is also dropped when the current root's key changed, even at the same
            // generation.
            if (!self || generation != self->m_browser.generation() ||
                rootKey != self->m_browser.currentRootMenuModel().rootKey)
                return;
            QVRemoteBrowser &browser = self->m_browser;
            emit self->fieldsCleared();
            self->setConfirmEnabled(false);
            browser.setLoading(false);
            const QString address = browser.fileShareIp();
            switch (response.code) {
            case QVFileShare::Success:
                browser.setPanelShown(Panel::Lock, false);
                browser.setPanelShown(Panel::AllowTransfer, false);
                // checkRes true means the password opens the root: it is remembered for this
                // address and root, and listing starts.
                if (QVJsonValue::boolValue(QVJsonValue::member(response.content, QStringLiteral("checkRes")))) {
                    browser.setPanelShown(Panel::Encrypt, false);
                    browser.setCurrentRootPassword(pwd);
                    self->m_lockout.savePassWord(address, rootKey, pwd);
                    browser.listRoot();
                    return;
                }
                browser.setPanelShown(Panel::Encrypt, true);
                if (!browser.currentRootMenuModel().encryptPwd.isEmpty()) {
                    // A remembered password the device no longer takes is
                    // forgotten; it was never typed, so it counts nothing.
                    self->setEntryEnabled(true);
                    self->m_lockout.savePassWord(address, rootKey, QStringLiteral(""));
                    browser.setCurrentRootPassword(QStringLiteral(""));
                } else {
                    // A typed password the device rejects counts as a failure and may lock the
                    // entry.
                    self->checkPwdFaildTimesWithStatus(true);
                }
                return;
            // The device reports its own lock: its panel shows and the client's count stays as it
            // is.
            case QVFileShare::Locked:
                browser.setPanelShown(Panel::Encrypt, false);
                browser.setPanelShown(Panel::Lock, true);
                browser.setPanelShown(Panel::AllowTransfer, false);
                return;
            case QVFileShare::Refused:
                browser.setPanelShown(Panel::Encrypt, false);
                browser.setPanelShown(Panel::Lock, false);
                browser.setPanelShown(Panel::AllowTransfer, true);
                return;
            default:
                // Any other code counts as a wrong password too.
                self->checkPwdFaildTimesWithStatus(true);
                browser.setPanelShown(Panel::Encrypt, true);
                browser.setPanelShown(Panel::Lock, false);
                browser.setPanelShown(Panel::AllowTransfer, false);
                return;
            }
        },
        [self, generation](const QVHttpTask &, const TavlinError &error) {
            if (!self || generation != self->m_browser.generation())
                return;
            self->m_browser.setLoading(false);
            if (QVHttpError::isTimeout(error))
                self->m_browser.showOnlyPanel(Panel::NetworkError);
        });
}

bool QVProtectedRoot::checkPwdFaildTimesWithStatus(bool failed)
{
    const QVEncryptLockout::Verdict verdict =
        m_lockout.checkPwdFaildTimes(m_browser.fileShareIp(), m_browser.currentRootMenuModel().rootKey, failed, now());
    // triesLeft is set only for a failure that did not lock.
    if (verdict.triesLeft) {
        emit wrongPassword(QCoreApplication::translate("Localizable", "downLoadFile_encrypt_password_faild_times")
                               .arg(*verdict.triesLeft));
    }
    // When not locked, the message is cleared but entry is left as it was. enter and the countdown
    // enable it.
    if (!verdict.locked) {
        setErrorText(QString());
        return false;
    }
    setErrorText(lockText(verdict.remainingSeconds));
    // The timer is started only if it is not already running, so repeated locks keep one
    // countdown.
    startLockTimer();
    setEntryEnabled(false);
    return true;
}

void QVProtectedRoot::startLockTimer()
{
    // The tick period comes from the browser's services.
    if (!m_timer.isActive())
        m_timer.start(m_browser.services().countdownMs);
}

void QVProtectedRoot::refreshErrorLabel()
{
    const QString address = m_browser.fileShareIp();
    const QVEncryptLockout::LockState state = m_lockout.lockState(address, now());
    // While the record still locks, only the message is refreshed and the timer runs on.
    if (state.locked) {
        setErrorText(lockText(state.remainingSeconds));
        return;
    }
    // Only the lock that ran out is cleared: a record another window has
    // changed since (no lock any more, a password remembered) stays.
    if (state.expired)
        m_lockout.endLock(address, m_browser.currentRootMenuModel().rootKey);
    setErrorText(QString());
    setEntryEnabled(true);
    // Once the lock is over, entry comes back and the countdown stops.
    m_timer.stop();
}

void QVProtectedRoot::resumeCountdown()
{
    // Resuming needs a lock message and no running timer. The immediate refresh updates the
    // message without waiting for a tick.
    if (m_errorText.isEmpty() || m_timer.isActive())
        return;
    m_timer.start(m_browser.services().countdownMs);
    refreshErrorLabel();
}
