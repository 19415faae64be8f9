/*
 * A raw TCP HTTP/1.1 server for tests that misbehaves on purpose, path by path. Per path it can
 * answer before the body is read, abort after a set number of body bytes, close after answering,
 * or stream an answer that never ends. Each accepted socket gets a Connection holding its unread
 * input and parse state. onReadyRead parses heads, drains bodies by Content-Length, records paths
 * and writes the Answer given to setAnswer, while refill keeps endless answers topped up on each
 * bytesWritten. m_open lists live Connections so the destructor can abort and free the ones still
 * open.
 */
#include "HostileServer.h"

#include <QPointer>
#include <QTcpSocket>

#include <optional>

#include "TestSupport.h"

namespace HttpTest {

namespace {

// The most an endless answer leaves queued on its socket.
constexpr qint64 kQueued = 256 * 1024;
// The size of each piece an endless answer writes. Starting from an empty queue, refill writes
// four pieces before reaching kQueued.
constexpr qint64 kPiece = 64 * 1024;

} // namespace

// socket is a QPointer, so it reads null once the socket object is gone.
struct HostileServer::Connection {
    QPointer<QTcpSocket> socket;
    QByteArray received;
    // The request being read: its path and the body bytes still to come.
    QString path;
    // -1 means the next bytes belong to a request head. Any other value is the number of body
    // bytes still expected.
    qint64 bodyLeft = -1;
    qint64 bodyRead = 0;
    // Makes sure each request gets one answer, even when answerAtOnce answers before the body is
    // in.
    bool answered = false;
    // The endless answer being written, once one is.
    std::optional<Answer> endless;
};

HostileServer::HostileServer()
{
    QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // Loops because one newConnection signal can stand for several pending sockets.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++m_connections;
            auto *connection = new Connection;
            connection->socket = socket;
            m_open.append(connection);
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, connection] { onReadyRead(connection); });
            // Every written byte is counted in m_sent and gives refill a chance to top up an
            // endless answer.
            QObject::connect(socket, &QTcpSocket::bytesWritten, this, [this, connection](qint64 bytes) {
                m_sent += bytes;
                refill(connection);
            });
            QObject::connect(socket, &QTcpSocket::disconnected, this, [this, connection] {
                // The Connection leaves m_open before it is deleted, so the destructor cannot free
                // it a second time.
                m_open.removeOne(connection);
                if (connection->socket)
                    connection->socket->deleteLater();
                delete connection;
            });
        }
    });
    EXPECT_TRUE(m_server.listen(TestSupport::uniqueLoopbackAddress()));
}

HostileServer::~HostileServer()
{
    m_server.close();
    // Each socket's handlers are detached from this server before abort. The disconnected handler
    // therefore cannot delete a Connection this loop also deletes.
    for (Connection *connection : std::exchange(m_open, {})) {
        if (connection->socket) {
            connection->socket->disconnect(this);
            connection->socket->abort();
            delete connection->socket;
        }
        delete connection;
    }
}

void HostileServer::setAnswer(const QString &path, const Answer &answer)
{
    // Replaces any earlier answer for the same path.
    m_answers.insert(path, answer);
}

QString HostileServer::baseUrl() const
{
    return QStringLiteral("http://%1:%2").arg(m_server.serverAddress().toString()).arg(m_server.serverPort());
}

int HostileServer::requestCount(const QString &path) const
{
    // An empty path counts every request. Otherwise only the exact path counts, as parsed: no
    // leading slash and no query.
    return path.isEmpty() ? int(m_requests.size()) : int(m_requests.count(path));
}

int HostileServer::openConnections() const
{
    return int(m_open.size());
}

// Builds a whole answer with a fixed "OK" reason for any status. For example, json("{}", 500)
// gives a "500 OK" status line with Content-Length 2.
HostileServer::Answer HostileServer::json(const QByteArray &body, int status)
{
    Answer answer;
    answer.head = "HTTP/1.1 " + QByteArray::number(status) +
                  " OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                  "\r\n\r\n";
    answer.body = body;
    return answer;
}

void HostileServer::onReadyRead(Connection *connection)
{
    QTcpSocket *socket = connection->socket;
    if (!socket)
        return;
    connection->received += socket->readAll();
    // Loops so several requests that arrive in one read are each parsed and answered in turn.
    for (;;) {
        if (connection->endless) {
            // Whatever else comes is not read for an answer.
            connection->received.clear();
            return;
        }
        if (connection->bodyLeft < 0) {
            // Waits until the blank line that ends the head has arrived. For "GET /a/b?x=1
            // HTTP/1.1", the path becomes "a/b". A head without Content-Length means no body.
            const qsizetype headEnd = connection->received.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            const QByteArray head = connection->received.left(headEnd);
            connection->received.remove(0, headEnd + 4);
            const QList<QByteArray> lines = head.split('\n');
            const QByteArray target = lines.first().split(' ').value(1);
            connection->path = QString::fromUtf8(target.split('?').first().mid(1));
            connection->bodyLeft = 0;
            connection->bodyRead = 0;
            connection->answered = false;
            for (const QByteArray &line : lines.mid(1)) {
                const qsizetype colon = line.indexOf(':');
                if (colon > 0 && line.left(colon).trimmed().compare("Content-Length", Qt::CaseInsensitive) == 0)
                    connection->bodyLeft = line.mid(colon + 1).trimmed().toLongLong();
            }
            m_requests.append(connection->path);
        }
        const auto it = m_answers.constFind(connection->path);
        const Answer *answer = it == m_answers.constEnd() ? nullptr : &it.value();
        // Consumes only the body bytes that are both still due and already buffered.
        const qint64 taken = qMin<qint64>(connection->bodyLeft, connection->received.size());
        connection->received.remove(0, taken);
        connection->bodyLeft -= taken;
        connection->bodyRead += taken;
        // Aborts once the body bytes read reach closeAfterBodyBytes. A value of 0 aborts right
        // after the head.
        if (answer && answer->closeAfterBodyBytes >= 0 && connection->bodyRead >= answer->closeAfterBodyBytes) {
            socket->abort();
            return;
        }
        if (!connection->answered && (connection->bodyLeft == 0 || (answer && answer->answerAtOnce))) {
            connection->answered = true;
            // Unknown paths get an empty 404.
            if (!answer) {
                socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
            } else {
                socket->write(answer->head + answer->body);
                // The answer went out while the body is still arriving. From here only written
                // bytes are counted, and a one-byte read buffer holds back the rest of the
                // client's upload.
                if (answer->answerAtOnce && connection->bodyLeft > 0) {
                    socket->disconnect(this);
                    QObject::connect(socket, &QTcpSocket::bytesWritten, this,
                                     [this](qint64 bytes) { m_sent += bytes; });
                    socket->setReadBufferSize(1);
                    return;
                }
                // Copies the answer into the connection and starts the stream. Later input is
                // discarded, as handled at the top of the loop.
                if (answer->endless != Endless::None) {
                    connection->endless = *answer;
                    refill(connection);
                    return;
                }
                if (answer->close) {
                    // disconnectFromHost closes only after the queued answer has been written.
                    socket->disconnectFromHost();
                    return;
                }
            }
        }
        // More body bytes are still due, so the loop waits for the next readyRead.
        if (connection->bodyLeft > 0)
            return;
        // The next request on the connection.
        connection->bodyLeft = -1;
    }
}

void HostileServer::refill(Connection *connection)
{
    QTcpSocket *socket = connection->socket;
    // Stops when the socket is gone, when no endless answer is set, or when the socket is no
    // longer connected.
    if (!socket || !connection->endless || socket->state() != QAbstractSocket::ConnectedState)
        return;
    const Answer *answer = &*connection->endless;
    while (socket->bytesToWrite() < kQueued) {
        switch (answer->endless) {
        case Endless::Chunks:
            // Each chunk's size line is 65536 in hex, "10000", followed by that many 'x' bytes. No
            // zero-size chunk is ever sent, so the body never ends.
            socket->write(QByteArray::number(kPiece, 16) + "\r\n" + QByteArray(kPiece, 'x') + "\r\n");
            break;
        case Endless::Bytes: socket->write(QByteArray(kPiece, answer->fill)); break;
        // Sends only interim heads, 256 at a time at 25 bytes each, which is 6400 bytes per write;
        // a final answer never follows.
        case Endless::InterimAnswers: {
            QByteArray interim;
            for (int i = 0; i < 256; ++i)
                interim += "HTTP/1.1 100 Continue\r\n\r\n";
            socket->write(interim);
            break;
        }
        case Endless::None: return;
        }
    }
}

} // namespace HttpTest
