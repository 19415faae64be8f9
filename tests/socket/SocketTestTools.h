/*
 * Declares the helpers shared by the socket tests. RecordingServer listens on a given address at a
 * free port, and its getters take a connection index. For an index past the last connection they
 * give null, empty bytes or false, so a test can poll them before the connection arrives.
 * RunLoopRecorder and QueueRecorder implement the two socket delegate interfaces and fill public
 * fields in callback order. A test waits on one of their counts and then compares events, tags and
 * errors directly.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <optional>

#include "Socket/AsyncSocket.h"
#include "Socket/GCDAsyncSocket.h"

namespace SocketTest {

// A loop-back server that accepts and records what each connection sends.
class RecordingServer : public QObject {
public:
    explicit RecordingServer(const QHostAddress &address);
    ~RecordingServer() override;
    // Zero when the constructor's listen failed, since the server is then not listening.
    quint16 port() const { return m_server.serverPort(); }
    QTcpSocket *connection(int index = 0) const
    {
        return index < m_connections.size() ? m_connections[index] : nullptr;
    }
    int connectionCount() const { return static_cast<int>(m_connections.size()); }
    QByteArray received(int index = 0) const { return index < m_received.size() ? m_received[index] : QByteArray(); }
    bool sawEndOfStream(int index = 0) const { return index < m_ended.size() && m_ended[index]; }
    // Closes a connection with a reset instead of an orderly close.
    void reset(int index = 0);

private:
    QTcpServer m_server;
    // Parallel lists: entry i of each belongs to the i-th accepted connection.
    QList<QTcpSocket *> m_connections;
    QList<QByteArray> m_received;
    QList<bool> m_ended;
};

// Records the run-loop socket's callbacks in order.
struct RunLoopRecorder : AsyncSocketDelegate {
    // Names in arrival order: connect, read, write, will, did.
    QStringList events;
    // Each completed read as its tag and the bytes it delivered.
    QList<QPair<qint64, QByteArray>> reads;
    QList<qint64> writes;
    // Error from the latest will-disconnect callback; empty if none came.
    std::optional<TavlinError> willDisconnectError;
    int willDisconnectCount = 0;
    int didDisconnectCount = 0;
    bool connected = false;
    QString connectedHost;
    // Zero until a connect callback arrives.
    quint16 connectedPort = 0;

    void onSocketDidConnectToHost(AsyncSocket *, const QString &host, quint16 port) override;
    void onSocketDidReadData(AsyncSocket *, const QByteArray &data, qint64 tag) override;
    void onSocketDidWriteDataWithTag(AsyncSocket *, qint64 tag) override;
    void onSocketWillDisconnectWithError(AsyncSocket *, const TavlinError &error) override;
    void onSocketDidDisconnect(AsyncSocket *) override;
};

// Records the queue-based socket's callbacks in order.
struct QueueRecorder : GCDAsyncSocketDelegate {
    // Names in arrival order: connect, read, write, disconnect.
    QStringList events;
    QList<QPair<qint64, QByteArray>> reads;
    QList<qint64> writes;
    // One entry per disconnect callback; an empty optional means the end came without an error.
    QList<OptionalTavlinError> disconnects;
    bool connected = false;

    void socketDidConnectToHost(GCDAsyncSocket *, const QString &host, quint16 port) override;
    void socketDidReadData(GCDAsyncSocket *, const QByteArray &data, qint64 tag) override;
    void socketDidWriteDataWithTag(GCDAsyncSocket *, qint64 tag) override;
    void socketDidDisconnect(GCDAsyncSocket *, const OptionalTavlinError &error) override;
};

} // namespace SocketTest
