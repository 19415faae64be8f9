#include "Main/ViewController/Main/QVConnectFlow.h"

#include <QPointer>

#include "Main/Model/QVKVOModel.h"
#include "Main/Model/QVStorageModel.h"
#include "PublicManager/QVLog.h"
#include "PublicManager/QVPublicTools.h"
#include "PublicManager/QVShareManager.h"
#include "TavlinLogText.h"

namespace {

QVShareManager *shareManager()
{
    return QVShareManager::sharedShareManager();
}

QVStorageModel storageModel(const DeviceInformation &model, const QString &code)
{
    QVStorageModel storage;
    storage.setDeviceName(model.deviceName());
    storage.setDeviceIP(model.deviceIP());
    storage.setScreenCastingCode(code);
    return storage;
}

} // namespace

QVConnectFlow::QVConnectFlow(QObject *parent)
    : QObject(parent)
{
    m_watchdog.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this, &QVConnectFlow::timedOut);
}

void QVConnectFlow::setState(State state)
{
    if (state == State::Connecting)
        m_watchdog.start(m_watchdogMs);
    else
        m_watchdog.stop();
    m_state = state;
    emit stateChanged(state);
}

void QVConnectFlow::setConnectDeviceStatus(qint64 status)
{
    shareManager()->kvoModel()->setConnectDeviceStatus(status);
}

void QVConnectFlow::setCodeDialogShown(bool shown)
{
    m_codeDialogShown = shown;
    if (!shown)
        m_codeAwaitingRequest.clear();
}

void QVConnectFlow::connectToDevice(const DeviceInformation &model)
{
    QVLogInfo(0, QStringLiteral("QVMainViewController connect deviceName = %1, ip = %2")
                     .arg(escapedForLog(model.deviceName()), model.deviceIP()));
    m_reconnectBeforeCode = false;
    m_codeAwaitingRequest.clear();
    startConnect(model);
}

void QVConnectFlow::startConnect(const DeviceInformation &model)
{
    QVShareManager *manager = shareManager();
    // The outcome block is in place before the connect starts, so that no
    // outcome can miss it.
    QPointer<QVConnectFlow> flow(this);
    const quint64 generation = ++m_generation;
    manager->setConnectDeviceStatusBlock([flow, model, generation](qint64 status) {
        if (flow)
            flow->outcome(model, status, generation);
    });
    setState(State::Connecting);
    if (!manager->connectDeviceWithIp(model.deviceIP())) {
        // Refused at once (no address of our own, or no socket): no outcome
        // will come to end the wait.
        connectFailed();
    }
}

void QVConnectFlow::connectFailed()
{
    m_codeAwaitingRequest.clear();
    m_reconnectBeforeCode = true;
    setState(State::Idle);
    setConnectDeviceStatus(4);
}

void QVConnectFlow::timedOut()
{
    QVLogInfo(0, QStringLiteral("QVMainViewController connect got no answer in time"));
    // The user has been told it failed: whatever that connect says later
    // must change nothing.
    ++m_generation;
    connectFailed();
}

void QVConnectFlow::outcome(const DeviceInformation &model, qint64 status, quint64 generation)
{
    if (generation != m_generation) {
        QVLogInfo(0, QStringLiteral("QVMainViewController late connect outcome %1 dropped").arg(status));
        // A session that came up after all is ended again, quietly (the
        // user was told the connect failed), once the library has finished
        // reporting it.
        if (status == 0) {
            QMetaObject::invokeMethod(
                this,
                [] {
                    if (QVTavlinInterface *library = shareManager()->tavlinSDK())
                        library->disconnectWithDevice();
                },
                Qt::QueuedConnection);
        }
        return;
    }
    switch (status) {
    case 0:
        m_codeAwaitingRequest.clear();
        setState(State::Connected);
        emit connected(model);
        break;
    case 1:
        setState(State::CodeNeeded);
        if (!m_codeAwaitingRequest.isEmpty() && m_codeDialogShown) {
            // The receiver asks again on the new connection: the code the
            // user already typed goes out now.
            const QString code = m_codeAwaitingRequest;
            m_codeAwaitingRequest.clear();
            sendCode(model, code);
            break;
        }
        m_codeAwaitingRequest.clear();
        emit codeRequested(model);
        break;
    case 2: {
        m_codeAwaitingRequest.clear();
        const TavlinError error = shareManager()->connectError();
        const bool wrongCode = error.domain == TavlinErrorDomain && error.code == 1;
        // Only the receiver's verdict proves a remembered code wrong; a
        // connection that failed says nothing about it.
        if (wrongCode)
            QVPublicTools::sharedPublicTools()->removeConnectStorageModel(storageModel(model, QString()),
                                                                          QVPublicTools::ConnectStorageModelKey);
        m_reconnectBeforeCode = !wrongCode;
        setState(State::Idle);
        setConnectDeviceStatus(wrongCode ? 3 : 4);
        break;
    }
    default:
        // Not an outcome the flow knows: the wait ends, nothing else.
        setState(m_state == State::Connecting ? State::Idle : m_state);
        break;
    }
}

void QVConnectFlow::sendCode(const DeviceInformation &model, const QString &code)
{
    if (m_reconnectBeforeCode) {
        m_reconnectBeforeCode = false;
        m_codeAwaitingRequest = code;
        startConnect(model);
        return;
    }
    QVShareManager *manager = shareManager();
    const bool accepted = manager->connectDeviceByIpCheckPwd(code);
    const QVStorageModel storage = storageModel(model, code);
    if (accepted) {
        // Sent: remembered until the receiver calls it wrong. The dialog
        // stays until the receiver answers.
        manager->setConnectDeviceModel(model);
        QVPublicTools::sharedPublicTools()->saveConnectStorageModel(storage, QVPublicTools::ConnectStorageModelKey);
        return;
    }
    // Not a code at all (length or characters): it is never sent.
    QVPublicTools::sharedPublicTools()->removeConnectStorageModel(storage, QVPublicTools::ConnectStorageModelKey);
    setState(State::CodeNeeded);
    setConnectDeviceStatus(3);
}
