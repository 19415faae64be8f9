/*
 * Provides an event-loop UDP socket over QUdpSocket with a delegate. Sends are one-shot and report
 * their result through queued delegate calls. Receives form a queue of tagged requests served in
 * order. The QUdpSocket is created lazily on the first bind, or on a send before any bind.
 * pumpReceives runs on readyRead or from scheduleReceive and hands each datagram to the head
 * request, while one timer times out only that head. close is final: afterwards binds, sends and
 * receives are refused.
 */
#include "Socket/AsyncUdpSocket.h"

#include <QNetworkDatagram>
#include <QPointer>
#include <QUdpSocket>

#include "Platform/StreamSockets.h"
#include "Socket/SocketErrors.h"

using namespace SocketErrors;

namespace {

TavlinError udpError(qint64 code, const QString &text)
{
    return TavlinError(kAsyncUdpSocketErrorDomain, code, text);
}

// Qt may hand an IPv4 sender over as an IPv4-mapped IPv6 address.
QString hostText(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

} // namespace

AsyncUdpSocket::AsyncUdpSocket(AsyncUdpSocketDelegate *delegate, QObject *parent)
    : QObject(parent)
    , m_delegate(delegate)
{
    m_receiveTimer.setSingleShot(true);
    connect(&m_receiveTimer, &QTimer::timeout, this, &AsyncUdpSocket::onReceiveTimeout);
}

AsyncUdpSocket::~AsyncUdpSocket() = default;

void AsyncUdpSocket::ensureSocket()
{
    if (m_socket)
        return;
    m_socket = new QUdpSocket(this);
    connect(m_socket, &QUdpSocket::readyRead, this, &AsyncUdpSocket::pumpReceives);
}

bool AsyncUdpSocket::bindToPort(quint16 port, TavlinError *error)
{
    return bindToAddress(QString(), port, error);
}

bool AsyncUdpSocket::bindToAddress(const QString &host, quint16 port, TavlinError *error)
{
    // An empty host means every IPv4 interface. Any other text must parse as an address literal,
    // so host names are refused.
    QHostAddress address(QHostAddress::AnyIPv4);
    if (!host.isEmpty() && !address.setAddress(host)) {
        if (error)
            *error = udpError(AsyncUdpSocketBadParameter, QStringLiteral("Invalid host"));
        return false;
    }
    // A socket binds once, and after close it never binds again.
    if (m_closed || (m_socket && m_socket->state() == QAbstractSocket::BoundState)) {
        if (error)
            *error = udpError(AsyncUdpSocketBadParameter, QStringLiteral("Socket is already bound or closed"));
        return false;
    }
    ensureSocket();
    // With DontShareAddress, a port already held by another socket makes the bind fail instead of
    // sharing it.
    if (!m_socket->bind(address, port, QAbstractSocket::DontShareAddress)) {
        if (error)
            *error = udpError(AsyncUdpSocketCFSocketError, m_socket->errorString());
        return false;
    }
    // The broadcast option needs a descriptor, which exists only after the bind, so a flag set
    // earlier is applied here.
    applyBroadcast();
    // Receive requests queued before the bind are served from now on.
    scheduleReceive();
    return true;
}

bool AsyncUdpSocket::enableBroadcast(bool enable, TavlinError *error)
{
    if (m_closed) {
        if (error)
            *error = udpError(AsyncUdpSocketBadParameter, QStringLiteral("Socket is closed"));
        return false;
    }
    // The flag is kept so a later bind applies it. It is also applied at once if the socket is
    // already bound.
    m_broadcast = enable;
    applyBroadcast();
    return true;
}

void AsyncUdpSocket::applyBroadcast()
{
    if (!m_socket || m_socket->socketDescriptor() < 0)
        return;
    Platform::StreamSockets::setBroadcast(m_socket->socketDescriptor(), m_broadcast);
}

bool AsyncUdpSocket::sendData(const QByteArray &data, const QString &host, quint16 port, int /*timeoutMs*/, qint64 tag)
{
    QHostAddress address;
    // These refusals return false and make no delegate call.
    if (m_closed || data.isEmpty() || port == 0 || !address.setAddress(host))
        return false;
    if (!m_socket || m_socket->state() != QAbstractSocket::BoundState) {
        // An unbound socket is first bound to a free port, so replies have somewhere to return to.
        if (!bindToPort(0))
            return false;
    }
    const qint64 written = m_socket->writeDatagram(data, address, port);
    // A short write counts as a failure. The result always arrives through a queued call after
    // sendData returns, so true means only that the send was attempted; a failed writeDatagram
    // still returns true and calls onUdpSocketDidNotSendDataWithTag.
    if (written == data.size()) {
        QMetaObject::invokeMethod(
            this,
            [this, tag] {
                if (m_delegate)
                    m_delegate->onUdpSocketDidSendDataWithTag(this, tag);
            },
            Qt::QueuedConnection);
    } else {
        const TavlinError failure = udpError(AsyncUdpSocketCFSocketError, m_socket->errorString());
        QMetaObject::invokeMethod(
            this,
            [this, tag, failure] {
                if (m_delegate)
                    m_delegate->onUdpSocketDidNotSendDataWithTag(this, tag, failure);
            },
            Qt::QueuedConnection);
    }
    return true;
}

void AsyncUdpSocket::receiveWithTimeout(int timeoutMs, qint64 tag)
{
    if (m_closed)
        return;
    // Requests are served in the order of the calls.
    m_receives.append({tag, timeoutMs});
    scheduleReceive();
}

void AsyncUdpSocket::scheduleReceive()
{
    // Repeated calls before the event loop runs give a single pump.
    if (m_receiveScheduled)
        return;
    m_receiveScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_receiveScheduled = false;
            pumpReceives();
        },
        Qt::QueuedConnection);
}

void AsyncUdpSocket::pumpReceives()
{
    // Before a bind no datagram can arrive, and waiting requests stay queued until the bind
    // schedules a pump.
    if (m_closed || !m_socket || m_socket->state() != QAbstractSocket::BoundState)
        return;
    QPointer<AsyncUdpSocket> guard(this);
    // Datagrams are taken only while a request waits. Otherwise they stay in the socket's buffer
    // until the next receiveWithTimeout.
    while (!m_receives.isEmpty() && m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        if (!datagram.isValid())
            break;
        const ReceiveRequest head = m_receives.first();
        bool taken = true;
        if (m_delegate)
            taken = m_delegate->onUdpSocketDidReceiveData(this, datagram.data(), head.tag,
                                                          hostText(datagram.senderAddress()),
                                                          static_cast<quint16>(datagram.senderPort()));
        // The delegate may close or destroy the socket inside its callback.
        if (!guard || m_closed)
            return;
        // A datagram the delegate refuses is still consumed. The head request keeps waiting, and
        // its timer keeps running.
        if (taken && !m_receives.isEmpty()) {
            m_receives.removeFirst();
            m_receiveTimer.stop();
            m_timerForHead = false;
        }
    }
    // Starts the timer for the new head once a request completes, or for the first request.
    armReceiveTimer();
}

void AsyncUdpSocket::armReceiveTimer()
{
    if (m_receives.isEmpty() || m_timerForHead)
        return;
    m_timerForHead = true;
    // A negative time-out starts no timer, so the head waits indefinitely. The flag is still set,
    // so it is not re-checked.
    if (m_receives.first().timeoutMs >= 0)
        m_receiveTimer.start(m_receives.first().timeoutMs);
}

void AsyncUdpSocket::onReceiveTimeout()
{
    if (m_receives.isEmpty())
        return;
    // The head is removed before the callback, so a receive queued inside the callback goes behind
    // the remaining requests.
    const ReceiveRequest head = m_receives.takeFirst();
    m_timerForHead = false;
    QPointer<AsyncUdpSocket> guard(this);
    if (m_delegate)
        m_delegate->onUdpSocketDidNotReceiveDataWithTag(
            this, head.tag, udpError(AsyncUdpSocketReceiveTimeoutError, QStringLiteral("Receive operation timed out")));
    // A queued pump gives the next head its timer and delivers any datagrams already waiting.
    if (guard)
        scheduleReceive();
}

void AsyncUdpSocket::close()
{
    if (m_closed)
        return;
    m_closed = true;
    // Pending receives are dropped without a callback for each one.
    m_receives.clear();
    m_receiveTimer.stop();
    if (m_socket) {
        // The socket is disconnected from this object first, and deleted later because close may
        // run inside pumpReceives' delegate callback.
        m_socket->disconnect(this);
        m_socket->close();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    // onUdpSocketDidClose arrives later, from the event loop.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_delegate)
                m_delegate->onUdpSocketDidClose(this);
        },
        Qt::QueuedConnection);
}

bool AsyncUdpSocket::isClosed() const
{
    return m_closed;
}

quint16 AsyncUdpSocket::localPort() const
{
    // The port is 0 before the first bind and after close.
    return m_socket ? m_socket->localPort() : 0;
}

QString AsyncUdpSocket::localHost() const
{
    return m_socket ? hostText(m_socket->localAddress()) : QString();
}
