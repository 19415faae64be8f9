/*
 * Connects the shared TCP engine in TcpSocketBase to a delegate with onSocket... callbacks and to
 * the kAsyncSocketErrorDomain error domain. The base calls the notify hooks and the error
 * factories. This class forwards the hooks to the delegate when one is set and supplies the codes.
 * A close by the peer is reported here as a disconnect without an error.
 */
#include "Socket/AsyncSocket.h"

#include <QPointer>

#include "Socket/SocketErrors.h"

using namespace SocketErrors;

namespace {
// The limit on queued writes, used by waitSocketWriteDone.
constexpr qint64 kMaxWaitingWrites = 30;
}

AsyncSocket::AsyncSocket(AsyncSocketDelegate *delegate, QObject *parent)
    : TcpSocketBase(parent)
    , m_delegate(delegate)
{
}

AsyncSocket::~AsyncSocket() = default;

void AsyncSocket::waitSocketWriteDone()
{
    // Nothing blocks here. More than 30 queued writes drops every write that has not started; the
    // write already being sent continues.
    if (queneCount() > kMaxWaitingWrites)
        dropWaitingWrites();
}

void AsyncSocket::notifyConnected(const QString &host, quint16 port)
{
    if (m_delegate)
        m_delegate->onSocketDidConnectToHost(this, host, port);
}

void AsyncSocket::notifyRead(const QByteArray &data, qint64 tag)
{
    if (m_delegate)
        m_delegate->onSocketDidReadData(this, data, tag);
}

void AsyncSocket::notifyWritten(qint64 tag)
{
    if (m_delegate)
        m_delegate->onSocketDidWriteDataWithTag(this, tag);
}

void AsyncSocket::notifyClosed(const OptionalTavlinError &error)
{
    // The first callback may destroy this socket. The guard keeps the second callback from running
    // on a dead object.
    QPointer<AsyncSocket> guard(this);
    if (error && m_delegate)
        m_delegate->onSocketWillDisconnectWithError(this, *error);
    if (guard && m_delegate)
        m_delegate->onSocketDidDisconnect(this);
}

TavlinError AsyncSocket::connectTimeoutError() const
{
    return TavlinError(kAsyncSocketErrorDomain, AsyncSocketConnectTimeoutError,
                       QStringLiteral("Attempt to connect to host timed out"));
}

TavlinError AsyncSocket::readTimeoutError() const
{
    return TavlinError(kAsyncSocketErrorDomain, AsyncSocketReadTimeoutError,
                       QStringLiteral("Read operation timed out"));
}

TavlinError AsyncSocket::writeTimeoutError() const
{
    return TavlinError(kAsyncSocketErrorDomain, AsyncSocketWriteTimeoutError,
                       QStringLiteral("Write operation timed out"));
}

OptionalTavlinError AsyncSocket::closedByPeerError() const
{
    // No error is returned. A peer close therefore ends in onSocketDidDisconnect alone, without
    // onSocketWillDisconnectWithError.
    return std::nullopt;
}

// Used for connectToHost refusals: while connecting or connected, or with an empty host or port 0.
TavlinError AsyncSocket::startError(const QString &text) const
{
    return TavlinError(kAsyncSocketErrorDomain, AsyncSocketCFSocketError, text);
}

// Used when a host-name lookup yields no address, carrying the lookup's error text.
TavlinError AsyncSocket::otherError(const QString &text) const
{
    return TavlinError(kAsyncSocketErrorDomain, AsyncSocketCFSocketError, text);
}
