/*
 * Implements the socket tests' helpers. RecordingServer accepts every pending connection and
 * keeps, for each one in arrival order, the bytes it sent and whether its stream ended. The two
 * recorders append each delegate callback's name to events and keep what the callback carried:
 * data with its tag, write tags, errors and counts. Tests read these public fields after waiting
 * for a count.
 */
#include "SocketTestTools.h"

#include <sys/socket.h>
#include <unistd.h>

#include "TestSupport.h"

namespace SocketTest {

// Each accepted socket takes the next index into the three parallel lists, and its handlers
// capture that index, so received(i) and sawEndOfStream(i) always refer to the i-th accepted
// connection. If listen fails, the EXPECT marks the test failed and port() then returns 0.
RecordingServer::RecordingServer(const QHostAddress &address)
{
    EXPECT_TRUE(m_server.listen(address, 0));
    QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            const qsizetype index = m_connections.size();
            m_connections.append(socket);
            m_received.append(QByteArray());
            m_ended.append(false);
            QObject::connect(socket, &QTcpSocket::readyRead, this,
                             [this, socket, index] { m_received[index].append(socket->readAll()); });
            QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket, index] {
                // Bytes still unread when the peer closes are taken before the end is marked, so
                // received() is complete once sawEndOfStream() is true.
                m_received[index].append(socket->readAll());
                m_ended[index] = true;
            });
        }
    });
}

// The sockets are children of m_server, but they are deleted here before m_server is destroyed.
// Their connections to this object are cut first, so that no readyRead or disconnected handler
// touches the lists while a socket goes away.
RecordingServer::~RecordingServer()
{
    for (QTcpSocket *socket : m_connections) {
        socket->disconnect(this);
        delete socket;
    }
}

// An index with no connection does nothing. SO_LINGER switched on with a zero time makes the
// kernel drop the connection with a reset instead of a FIN when abort closes the descriptor. That
// is how tests produce a peer reset.
void RecordingServer::reset(int index)
{
    QTcpSocket *socket = m_connections.value(index);
    if (!socket)
        return;
    linger option{1, 0};
    ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &option, sizeof(option));
    socket->abort();
}

// Keeps the host and port the callback reports, so a test can compare them with what it passed to
// connectToHost.
void RunLoopRecorder::onSocketDidConnectToHost(AsyncSocket *, const QString &host, quint16 port)
{
    events << QStringLiteral("connect");
    connected = true;
    connectedHost = host;
    connectedPort = port;
}

void RunLoopRecorder::onSocketDidReadData(AsyncSocket *, const QByteArray &data, qint64 tag)
{
    events << QStringLiteral("read");
    reads.append({tag, data});
}

void RunLoopRecorder::onSocketDidWriteDataWithTag(AsyncSocket *, qint64 tag)
{
    events << QStringLiteral("write");
    writes.append(tag);
}

// Only the latest error is kept; the count shows whether more than one came.
void RunLoopRecorder::onSocketWillDisconnectWithError(AsyncSocket *, const TavlinError &error)
{
    events << QStringLiteral("will");
    willDisconnectError = error;
    ++willDisconnectCount;
}

// Counted separately from the will-disconnect callback, so tests can tell an end with an error
// (will, then did) from an orderly one (did alone).
void RunLoopRecorder::onSocketDidDisconnect(AsyncSocket *)
{
    events << QStringLiteral("did");
    ++didDisconnectCount;
}

void QueueRecorder::socketDidConnectToHost(GCDAsyncSocket *, const QString &, quint16)
{
    events << QStringLiteral("connect");
    connected = true;
}

void QueueRecorder::socketDidReadData(GCDAsyncSocket *, const QByteArray &data, qint64 tag)
{
    events << QStringLiteral("read");
    reads.append({tag, data});
}

void QueueRecorder::socketDidWriteDataWithTag(GCDAsyncSocket *, qint64 tag)
{
    events << QStringLiteral("write");
    writes.append(tag);
}

// Every end is kept in order; an empty optional stands for an end that carried no error.
void QueueRecorder::socketDidDisconnect(GCDAsyncSocket *, const OptionalTavlinError &error)
{
    events << QStringLiteral("disconnect");
    disconnects.append(error);
}

} // namespace SocketTest
