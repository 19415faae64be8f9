/*
 * Holds the session state that pages across windows watch. Each member has a setter that stores
 * the value and always emits, and a single-shot timer, armed when a disconnect reason is set,
 * later restores the cast-related members without emitting. The constructor wires the timer to
 * setDefaultValue. scheduleReset and applyPendingReset repost themselves to the model's thread
 * when called from another, because the timer may only be started or stopped there.
 */
#include "QVKVOModel.h"

#include <QThread>

QVKVOModel::QVKVOModel(QObject *parent)
    : QVKVOModel(DefaultResetDelayMs, parent)
{
}

QVKVOModel::QVKVOModel(int resetDelayMs, QObject *parent)
    : QObject(parent)
    , m_resetTimer(this)
{
    // One timer, restarted by each disconnect: a second disconnect within the
    // delay moves the reset instead of adding another that could land in the
    // middle of a newer session.
    m_resetTimer.setSingleShot(true);
    m_resetTimer.setInterval(resetDelayMs);
    connect(&m_resetTimer, &QTimer::timeout, this, &QVKVOModel::setDefaultValue);
    // Calling the reset here makes the construction values identical to what every later reset
    // writes.
    setDefaultValue();
}

// Seven members are restored. fullScreenStatusStyle, connectDeviceStatus, the four flags, the
// device list and the version offer keep their values through every reset.
void QVKVOModel::setDefaultValue()
{
    m_replyCastStatus = 1;
    m_allowFullScreenStatus = 1;
    m_fullScreenStatus = 0;
    m_castScreenStatus = 1;
    m_castStopErrorCode = 0;
    m_disconnectDeviceType = 4;
    m_networkStatus = 2;
}

void QVKVOModel::applyPendingReset()
{
    // From another thread the call is posted and returns at once, so the reset has not run when
    // the caller continues, and isResetPending may still be true at that point.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, &QVKVOModel::applyPendingReset, Qt::QueuedConnection);
        return;
    }
    // With no running timer there is nothing to apply, so values already written by a new session
    // are left alone.
    if (!m_resetTimer.isActive())
        return;
    m_resetTimer.stop();
    setDefaultValue();
}

bool QVKVOModel::isResetPending() const
{
    return m_resetTimer.isActive();
}

void QVKVOModel::scheduleReset()
{
    // The timer belongs to the model's thread.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this] { m_resetTimer.start(); }, Qt::QueuedConnection);
        return;
    }
    // Restarting an active timer moves its deadline: with the 1000 ms default, a second disconnect
    // 600 ms after the first resets at 1600 ms instead of 1000 ms.
    m_resetTimer.start();
}

void QVKVOModel::setFileDoesNotExist(bool value)
{
    m_fileDoesNotExist = value;
    emit fileDoesNotExistChanged(value);
}

void QVKVOModel::setUploadSuccess_deleteFail(bool value)
{
    m_uploadSuccess_deleteFail = value;
    emit uploadSuccess_deleteFailChanged(value);
}

void QVKVOModel::setDownLoadFileDoesNotExist(bool value)
{
    m_downLoadFileDoesNotExist = value;
    emit downLoadFileDoesNotExistChanged(value);
}

void QVKVOModel::setLocalFileDoesNotExist(bool value)
{
    m_localFileDoesNotExist = value;
    emit localFileDoesNotExistChanged(value);
}

void QVKVOModel::setDeviceList(const QList<DeviceInformation> &value)
{
    m_deviceList = value;
    emit deviceListChanged(value);
}

void QVKVOModel::setReplyCastStatus(qint64 value)
{
    m_replyCastStatus = value;
    emit replyCastStatusChanged(value);
}

void QVKVOModel::setAllowFullScreenStatus(qint64 value)
{
    m_allowFullScreenStatus = value;
    emit allowFullScreenStatusChanged(value);
}

void QVKVOModel::setFullScreenStatus(qint64 value)
{
    m_fullScreenStatus = value;
    emit fullScreenStatusChanged(value);
}

void QVKVOModel::setFullScreenStatusStyle(qint64 value)
{
    m_fullScreenStatusStyle = value;
    emit fullScreenStatusStyleChanged(value);
}

void QVKVOModel::setCastScreenStatus(qint64 value)
{
    m_castScreenStatus = value;
    emit castScreenStatusChanged(value);
}

void QVKVOModel::setCastStopErrorCode(qint64 value)
{
    m_castStopErrorCode = value;
    emit castStopErrorCodeChanged(value);
}

void QVKVOModel::setDisconnectDeviceType(qint64 value)
{
    m_disconnectDeviceType = value;
    emit disconnectDeviceTypeChanged(value);
    // The signal goes out first, carrying the new reason. The later reset puts the value back to 4
    // with no signal, so after the delay the getter returns 4 while no watcher is told.
    scheduleReset();
}

void QVKVOModel::setNetworkStatus(qint64 value)
{
    m_networkStatus = value;
    emit networkStatusChanged(value);
}

void QVKVOModel::setConnectDeviceStatus(qint64 value)
{
    m_connectDeviceStatus = value;
    emit connectDeviceStatusChanged(value);
}

void QVKVOModel::setVersionInfoModel(const QVariant &value)
{
    m_versionInfoModel = value;
    emit versionInfoModelChanged(value);
}
