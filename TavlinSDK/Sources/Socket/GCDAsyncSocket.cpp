/*
 * Connects TcpSocketBase to a delegate with socketDid... callbacks and to the
 * kGCDAsyncSocketErrorDomain error domain. It forwards the base's notify hooks to the delegate
 * when one is set and supplies the error values. Unlike AsyncSocket, it reports a peer close as
 * GCDAsyncSocketClosedError and delivers every end through one disconnect callback carrying the
 * optional error.
 */
#include "Socket/GCDAsyncSocket.h"

#include "Socket/SocketErrors.h"

using namespace SocketErrors;

GCDAsyncSocket::GCDAsyncSocket(GCDAsyncSocketDelegate *delegate, QObject *parent)
    : TcpSocketBase(parent)
    , m_delegate(delegate)
{
}

GCDAsyncSocket::~GCDAsyncSocket() = default;

// Runs the block at once on the calling thread; an empty function is ignored.
void GCDAsyncSocket::performBlock(const std::function<void()> &block)
{
    if (block)
        block();
}

void GCDAsyncSocket::notifyConnected(const QString &host, quint16 port)
{
    if (m_delegate)
        m_delegate->socketDidConnectToHost(this, host, port);
}

void GCDAsyncSocket::notifyRead(const QByteArray &data, qint64 tag)
{
    if (m_delegate)
        m_delegate->socketDidReadData(this, data, tag);
}

void GCDAsyncSocket::notifyWritten(qint64 tag)
{
    if (m_delegate)
        m_delegate->socketDidWriteDataWithTag(this, tag);
}

void GCDAsyncSocket::notifyClosed(const OptionalTavlinError &error)
{
    // One callback covers both cases: nullopt for a requested close, and an error for a failure or
    // a close by the peer.
    if (m_delegate)
        m_delegate->socketDidDisconnect(this, error);
}

TavlinError GCDAsyncSocket::connectTimeoutError() const
{
    return TavlinError(kGCDAsyncSocketErrorDomain, GCDAsyncSocketConnectTimeoutError,
                       QStringLiteral("Attempt to connect to host timed out"));
}

TavlinError GCDAsyncSocket::readTimeoutError() const
{
    return TavlinError(kGCDAsyncSocketErrorDomain, GCDAsyncSocketReadTimeoutError,
                       QStringLiteral("Read operation timed out"));
}

TavlinError GCDAsyncSocket::writeTimeoutError() const
{
    return TavlinError(kGCDAsyncSocketErrorDomain, GCDAsyncSocketWriteTimeoutError,
                       QStringLiteral("Write operation timed out"));
}

// A real error is returned, so a peer close reaches the delegate as an error rather than as a
// plain disconnect.
OptionalTavlinError GCDAsyncSocket::closedByPeerError() const
{
    return TavlinError(kGCDAsyncSocketErrorDomain, GCDAsyncSocketClosedError,
                       QStringLiteral("Socket closed by remote peer"));
}

// Used for connectToHost refusals: while connecting or connected, or with an empty host or port 0.
TavlinError GCDAsyncSocket::startError(const QString &text) const
{
    return TavlinError(kGCDAsyncSocketErrorDomain, GCDAsyncSocketBadParamError, text);
}

// Used when a host-name lookup yields no address, carrying the lookup's error text.
TavlinError GCDAsyncSocket::otherError(const QString &text) const
{
    return TavlinError(kGCDAsyncSocketErrorDomain, GCDAsyncSocketOtherError, text);
}
