/*
 * Probes the file-share server by opening a TCP connection on every timer tick and answering all
 * waiting callers once. pingNetworkWithType queues the caller and starts the timer. attempt runs
 * on each tick and counts retries. onConnected and onSocketError decide the outcome. finish hands
 * the result to every waiter and resets the state. The timer's activity is the "probe running"
 * state that every handler checks first.
 */
#include "QVPingHelper.h"

#include <QTcpSocket>
#include <QUrl>

#include "QVLog.h"
#include "QVShareManager.h"

namespace {

QVPingHelper *&installedPingHelper()
{
    static QVPingHelper *installed = nullptr;
    return installed;
}

} // namespace

void QVPingHelper::setSharedPingHelper(QVPingHelper *helper)
{
    installedPingHelper() = helper;
}

QVPingHelper *QVPingHelper::sharedPingHelper()
{
    // An installed helper wins. Otherwise one helper is made on the first call and kept for the
    // rest of the process.
    if (QVPingHelper *installed = installedPingHelper())
        return installed;
    static QVPingHelper *instance =
        new QVPingHelper([] { return QVShareManager::sharedShareManager()->fileShareIp(); });
    return instance;
}

QVPingHelper::QVPingHelper(std::function<QString()> fileShareIp, QVPingHelperTimings timings, QObject *parent)
    : QObject(parent)
    , m_fileShareIp(std::move(fileShareIp))
    , m_timings(timings)
    , m_socket(new QTcpSocket(this))
{
    // A precise timer keeps the ticks close to one interval apart, which the roughly 3 s and 4 s
    // answer times depend on.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(m_timings.interval);
    connect(&m_timer, &QTimer::timeout, this, &QVPingHelper::attempt);
    connect(m_socket, &QTcpSocket::connected, this, &QVPingHelper::onConnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &QVPingHelper::onSocketError);
}

QVPingHelper::~QVPingHelper()
{
    // Disconnecting before abort keeps the abort's error signal from reaching this object while it
    // is being destroyed.
    m_socket->disconnect(this);
    m_socket->abort();
}

void QVPingHelper::pingNetworkWithType(qint64 type, Completion completion)
{
    // Each start, including a restart, gets a fresh budget of kAttempts.
    m_retryCount = 0;
    QList<Completion> superseded;
    if (isRunning()) {
        // The delete's probe must not wait behind another: the callers of the
        // running probe are told NO. Every other caller joins the new probe.
        if (type == UploadDelete)
            superseded = std::exchange(m_waiters, {});
        m_timer.stop();
        m_socket->abort();
    }
    m_waiters.append(std::move(completion));
    // Restarting the timer pushes the first attempt of the new probe a full interval out.
    m_timer.start();
    for (Completion &waiter : superseded) {
        // The superseded callers are answered through the event loop, never from inside this call,
        // as the header promises.
        QMetaObject::invokeMethod(
            this, [waiter = std::move(waiter)] { waiter(false); }, Qt::QueuedConnection);
    }
}

void QVPingHelper::attempt()
{
    // The address is read again on every tick, so a change of file-share server is picked up
    // mid-probe.
    const QUrl url(m_fileShareIp ? m_fileShareIp() : QString());
    const QString host = url.host();
    const int port = url.port();
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->abort();

    // A connect that cannot even start (no address, or the last one still
    // hangs) fails at once; it counts like a refused one.
    QString immediateError;
    // A missing host or a port outside 1..65535 fails before any connect. The same happens when
    // the socket is still looking up or connecting from the previous tick, which is how a hanging
    // server is counted.
    if (host.isEmpty() || port <= 0 || port > 65535)
        immediateError = QStringLiteral("no file-share address in \"%1\"").arg(url.toString());
    else if (m_socket->state() != QAbstractSocket::UnconnectedState)
        immediateError = QStringLiteral("Attempting to connect while connected or connecting");

    if (immediateError.isEmpty()) {
        m_socket->connectToHost(host, quint16(port));
    } else {
        QVLogInfo(QVLog::ContextDefault, QStringLiteral("QVPingHelper Error: %1").arg(immediateError));
        // Immediate failures only end the probe once three attempts have been counted. Ticks 1–3
        // raise the count to 3, and tick 4 finds 3 ≥ 3 and answers NO, about 4 s after the start.
        if (m_retryCount >= kAttempts) {
            finish(false);
            return;
        }
    }
    // The count rises after the connect is started, so an error reported for the third attempt
    // sees 3 and ends the probe.
    ++m_retryCount;
}

void QVPingHelper::onConnected()
{
    // A late connect after finish or stopPing is ignored because the timer is no longer active.
    if (isRunning())
        finish(true);
}

void QVPingHelper::onSocketError(QAbstractSocket::SocketError)
{
    QVLogInfo(QVLog::ContextDefault,
              QStringLiteral("QVPingHelper Disconnected with error: %1").arg(m_socket->errorString()));
    // Errors before the third attempt are only logged; the next tick tries again.
    if (isRunning() && m_retryCount >= kAttempts)
        finish(false);
}

void QVPingHelper::stopPing()
{
    m_timer.stop();
    m_socket->abort();
    m_retryCount = 0;
}

void QVPingHelper::finish(bool reachable)
{
    // The waiters are taken out before the state is reset and before any is called. A completion
    // that starts a new probe therefore adds to a fresh list, and it sees isRunning() as false.
    const QList<Completion> waiters = std::exchange(m_waiters, {});
    stopPing();
    for (const Completion &waiter : waiters) {
        if (waiter)
            waiter(reachable);
    }
}
