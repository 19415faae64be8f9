/*
 * A small HTTP/1.1 test server built on QTcpServer. Each accepted socket gets a Connection that
 * holds its unparsed bytes. onReadyRead asks parseOne for whole requests one at a time, and
 * parseOne passes each to respond. respond records the request, emits requestReceived, asks the
 * subclass's handle for an answer, and may spoil or delay it through takeFault before write sends
 * it. A connection's busy flag stops further parsing while an answer is delayed, held, trickling
 * or closing, and writeLater resumes parsing afterwards.
 */
#include "FakeHttpServer.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace FakeServers {

namespace {

// Limit on a request head that has no blank line yet; a larger buffer without "\r\n\r\n" gets a
// 431 answer and the connection is closed.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;

QString decodeQueryPart(const QByteArray &part)
{
    return QUrl::fromPercentEncoding(part);
}

} // namespace

// Any status not listed here still gets a phrase, the generic word "Status", so the status line
// always has three parts.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Names match case-insensitively and the first match wins; a missing header gives an empty array,
// so use hasHeader to tell "absent" from "empty value".
QByteArray HttpRequest::header(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

bool HttpRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Pairs are scanned in order and the first whose decoded name equals key wins; a pair with no "="
// gives a null QString, the same as a missing key.
QString HttpRequest::queryValue(const QString &key) const
{
    for (const QByteArray &pair : rawQuery.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        const QByteArray name = eq < 0 ? pair : pair.left(eq);
        if (decodeQueryPart(name) == key)
            return eq < 0 ? QString() : decodeQueryPart(pair.mid(eq + 1));
    }
    return {};
}

bool HttpRequest::hasQueryItem(const QString &key) const
{
    return queryKeys().contains(key);
}

// An empty query gives no keys; without this check, splitting "" would yield one empty key. Keys
// with no "=" are listed too, so hasQueryItem is true for them.
QStringList HttpRequest::queryKeys() const
{
    QStringList keys;
    if (rawQuery.isEmpty())
        return keys;
    for (const QByteArray &pair : rawQuery.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        keys << decodeQueryPart(eq < 0 ? pair : pair.left(eq));
    }
    return keys;
}

// The body is compact JSON, and the Content-Type goes in through setHeader, so a later setHeader
// of that name replaces it rather than adding a second one.
HttpAnswer HttpAnswer::json(const QJsonObject &object, int status)
{
    HttpAnswer answer;
    answer.status = status;
    answer.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    answer.setHeader("Content-Type", "application/json;charset=UTF-8");
    return answer;
}

// Any header of the same name in any letter case is removed first, so the answer holds at most one
// header of that name.
void HttpAnswer::setHeader(const QByteArray &name, const QByteArray &value)
{
    removeHeader(name);
    headers.append({name, value});
}

void HttpAnswer::removeHeader(const QByteArray &name)
{
    headers.removeIf([&](const auto &header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
}

QByteArray HttpAnswer::header(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

// Deleted later, never inside a handler of its own socket.
struct FakeHttpServer::Connection : QObject {
    // A QPointer, so every use checks for null once the socket has been deleted.
    QPointer<QTcpSocket> socket;
    // Bytes read but not yet consumed by parseOne; a pipelined second request stays here until the
    // first one is answered.
    QByteArray buffer;
    // The listening port that accepted this socket, copied into each request so tests can tell
    // which port was hit.
    quint16 localPort = 0;
    // Waiting for a delayed answer, or never answering again.
    bool busy = false;
};

FakeHttpServer::FakeHttpServer(QObject *parent)
    : QObject(parent)
{
}

FakeHttpServer::~FakeHttpServer()
{
    close();
}

bool FakeHttpServer::listen(const QHostAddress &address, quint16 port)
{
    // Only loopback addresses are accepted, and every port of one server must share the first
    // address, so baseUrl can build all URLs from m_address.
    if (!address.isLoopback())
        return false;
    if (!m_servers.isEmpty() && address != m_address)
        return false;
    auto *server = new QTcpServer(this);
    if (!server->listen(address, port)) {
        delete server;
        return false;
    }
    m_address = address;
    m_servers.append(server);
    connect(server, &QTcpServer::newConnection, this, [this, server] { onNewConnection(server); });
    return true;
}

void FakeHttpServer::close()
{
    // The list is swapped out first, so drop (reached through removeOne) finds nothing to remove;
    // deleteLater is used because close may run inside a signal handler of these objects.
    for (QTcpServer *server : std::exchange(m_servers, {})) {
        server->close();
        server->deleteLater();
    }
    for (Connection *connection : std::exchange(m_connections, {})) {
        if (connection->socket) {
            // Signals are disconnected before abort so that the disconnected signal does not call
            // drop on a connection already being deleted.
            connection->socket->disconnect(this);
            connection->socket->abort();
            connection->socket->deleteLater();
        }
        connection->deleteLater();
    }
}

QList<quint16> FakeHttpServer::ports() const
{
    QList<quint16> result;
    for (const QTcpServer *server : m_servers)
        result << server->serverPort();
    return result;
}

quint16 FakeHttpServer::port() const
{
    // Zero when nothing listens, else the first port listened on.
    return m_servers.isEmpty() ? 0 : m_servers.first()->serverPort();
}

QString FakeHttpServer::baseUrl(int index) const
{
    const QList<quint16> list = ports();
    if (index < 0 || index >= list.size())
        return {};
    return QStringLiteral("http://%1:%2").arg(m_address.toString()).arg(list.at(index));
}

void FakeHttpServer::setFault(const QString &path, const FaultRule &rule)
{
    m_faults.insert(path, rule);
}

void FakeHttpServer::clearFaults()
{
    m_faults.clear();
}

QList<HttpRequest> FakeHttpServer::requestsTo(const QString &path) const
{
    QList<HttpRequest> result;
    for (const HttpRequest &request : m_requests) {
        if (request.path == path)
            result << request;
    }
    return result;
}

int FakeHttpServer::requestCount(const QString &path) const
{
    // An empty path counts every recorded request, not the requests to the empty path.
    return path.isEmpty() ? int(m_requests.size()) : int(requestsTo(path).size());
}

int FakeHttpServer::openConnections() const
{
    int n = 0;
    for (const Connection *connection : m_connections)
        n += connection->socket && connection->socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return n;
}

void FakeHttpServer::onNewConnection(QTcpServer *server)
{
    // Every pending socket is taken in one pass, since one newConnection signal can stand for
    // several connections.
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        auto *connection = new Connection;
        connection->setParent(this);
        connection->socket = socket;
        connection->localPort = server->serverPort();
        m_connections.append(connection);
        connect(socket, &QTcpSocket::readyRead, this, [this, connection] { onReadyRead(connection); });
        connect(socket, &QTcpSocket::disconnected, this, [this, connection] { drop(connection); });
    }
}

void FakeHttpServer::drop(Connection *connection)
{
    // A false return means the connection was already dropped or closed, which keeps the same
    // object from being scheduled for deletion twice.
    if (!m_connections.removeOne(connection))
        return;
    if (connection->socket) {
        connection->socket->disconnect(this);
        connection->socket->deleteLater();
    }
    connection->deleteLater();
}

void FakeHttpServer::onReadyRead(Connection *connection)
{
    if (!connection->socket)
        return;
    connection->buffer += connection->socket->readAll();
    // The loop stops when an answer leaves the connection busy, when handling drops the connection
    // (a handler may call close, or a closing write may disconnect at once), or when no whole
    // request remains.
    while (!connection->busy && m_connections.contains(connection) && parseOne(connection)) {}
}

// Takes one whole request off the buffer and answers it; false when the
// buffer does not hold a whole request yet (or the connection went).
bool FakeHttpServer::parseOne(Connection *connection)
{
    // A reference: everything the request used is removed from the buffer only after the whole
    // request, body included, is present.
    QByteArray &buffer = connection->buffer;
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (buffer.size() > kMaxHeaderBytes) {
            write(connection, HttpAnswer{431, {}, {}}, WriteMode::CloseAfter);
        }
        return false;
    }
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    HttpRequest request;
    request.localPort = connection->localPort;
    // Trimming drops the "\r" left by splitting on "\n"; a request line needs exactly method,
    // target and version separated by single spaces.
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3) {
        write(connection, HttpAnswer{400, {}, {}}, WriteMode::CloseAfter);
        return false;
    }
    request.method = requestLine.at(0);
    request.target = requestLine.at(1);
    request.httpVersion = requestLine.at(2);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).endsWith('\r') ? lines.at(i).chopped(1) : lines.at(i);
        const qsizetype colon = line.indexOf(':');
        // Lines with no colon, or with the colon first (no name), are skipped rather than
        // rejected.
        if (colon <= 0)
            continue;
        request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }

    qsizetype consumed = headEnd + 4;
    // Chunked framing takes precedence over Content-Length when both are present; a request with
    // neither gets an empty body.
    if (request.header("Transfer-Encoding").toLower().contains("chunked")) {
        qsizetype at = consumed;
        QByteArray body;
        for (;;) {
            const qsizetype lineEnd = buffer.indexOf("\r\n", at);
            if (lineEnd < 0)
                return false;
            bool ok = false;
            // Chunk extensions after ";" are ignored. Example: "1a;x=y" gives size 26.
            const qint64 size = buffer.mid(at, lineEnd - at).split(';').first().trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0) {
                write(connection, HttpAnswer{400, {}, {}}, WriteMode::CloseAfter);
                return false;
            }
            // The limit is checked against the running total before the chunk arrives, so an
            // oversized upload is refused without buffering it.
            if (body.size() + size > m_maxBodyBytes) {
                write(connection, HttpAnswer{413, {}, {}}, WriteMode::CloseAfter);
                return false;
            }
            // The whole chunk and its trailing CRLF must be buffered. For "5\r\nhello\r\n" with
            // lineEnd at 1, at least 1+2+5+2 = 10 bytes are needed, and the next size line starts
            // at offset 10.
            if (buffer.size() < lineEnd + 2 + size + 2)
                return false;
            if (size == 0) {
                // Trailers are not used by our clients: the chunked body ends
                // with an empty line.
                const qsizetype end = buffer.indexOf("\r\n", lineEnd + 2);
                if (end < 0)
                    return false;
                // Example: after "0\r\n\r\n", end is the empty line's CRLF, so consumed ends just
                // past the final "\r\n".
                consumed = end + 2;
                break;
            }
            body += buffer.mid(lineEnd + 2, size);
            at = lineEnd + 2 + size + 2;
        }
        request.body = body;
    } else if (request.hasHeader("Content-Length")) {
        bool ok = false;
        const qint64 length = request.header("Content-Length").toLongLong(&ok);
        if (!ok || length < 0) {
            write(connection, HttpAnswer{400, {}, {}}, WriteMode::CloseAfter);
            return false;
        }
        if (length > m_maxBodyBytes) {
            write(connection, HttpAnswer{413, {}, {}}, WriteMode::CloseAfter);
            return false;
        }
        // Waits for more data; the limit checks above already ran, so a too-long length is refused
        // before any body bytes arrive.
        if (buffer.size() < consumed + length)
            return false;
        request.body = buffer.mid(consumed, length);
        consumed += length;
    }
    buffer.remove(0, consumed);

    const qsizetype mark = request.target.indexOf('?');
    const QByteArray rawPath = mark < 0 ? request.target : request.target.left(mark);
    request.rawQuery = mark < 0 ? QByteArray() : request.target.mid(mark + 1);
    // The query is kept raw and the path decoded; every leading slash is stripped, so "//a/b" and
    // "/a/b" both become "a/b", matching fault and handler keys.
    QString path = QUrl::fromPercentEncoding(rawPath);
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    request.path = path;

    respond(connection, request);
    return true;
}

std::optional<FaultRule> FakeHttpServer::takeFault(const HttpRequest &request)
{
    const QString &path = request.path;
    // A path's own rule wins; the rule stored under the empty path catches every other path.
    auto it = m_faults.find(path);
    if (it == m_faults.end())
        it = m_faults.find(QString());
    // times 0 means the rule is used up. Only positive counts are decremented, so -1 (or any
    // negative value) spoils every matching request.
    if (it == m_faults.end() || it->fault == Fault::None || it->times == 0)
        return std::nullopt;
    // The copy is taken before decrementing, so the last spoiled request still sees a positive
    // times.
    FaultRule rule = *it;
    if (it->times > 0)
        --it->times;
    return rule;
}

void FakeHttpServer::respond(Connection *connection, const HttpRequest &request)
{
    // Only the recorded copy is cut; the handler and the requestReceived signal still get the full
    // body.
    if (request.body.size() > m_recordedBodyLimit) {
        HttpRequest recorded = request;
        recorded.body.truncate(m_recordedBodyLimit);
        m_requests.append(recorded);
    } else {
        m_requests.append(request);
    }
    emit requestReceived(request);
    // A requestReceived slot may have closed the server, so the connection may be gone.
    if (!m_connections.contains(connection))
        return;

    const std::optional<FaultRule> rule = takeFault(request);
    // handle runs even for faults that send nothing (Silent, Close), so its side effects on the
    // subclass still happen.
    HttpAnswer answer = handle(request);
    WriteMode mode = request.header("Connection").toLower() == "close" ? WriteMode::CloseAfter : WriteMode::KeepAlive;

    if (rule) {
        switch (rule->fault) {
        // busy is never cleared here, so later requests on this connection are buffered but never
        // parsed.
        case Fault::Silent: connection->busy = true; return;
        case Fault::Held:
            connection->busy = true;
            m_held.append({connection, answer, mode});
            return;
        case Fault::Close: mode = WriteMode::CloseWithoutAnswer; break;
        case Fault::TruncatedBody: mode = WriteMode::Truncated; break;
        case Fault::StalledBody: mode = WriteMode::Stalled; break;
        // Only the status and its reason phrase change; the handler's headers and body stay.
        case Fault::HttpStatus: answer.status = int(rule->value); break;
        case Fault::WrongCode: {
            // A body that is not a JSON object gives an empty object here, so the answer then
            // becomes just {"code": value}.
            QJsonObject object = QJsonDocument::fromJson(answer.body).object();
            object.insert(QStringLiteral("code"), rule->value);
            answer.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
            break;
        }
        case Fault::WrongJsonType:
            answer.body = rule->body.isEmpty() ? QByteArray("[200]") : rule->body;
            answer.setHeader("Content-Type", "application/json");
            break;
        case Fault::NotJson:
            answer.body = "<html><body>not json</body></html>";
            answer.setHeader("Content-Type", "text/html");
            break;
        case Fault::WrongContentType: answer.setHeader("Content-Type", "image/png"); break;
        case Fault::EmptyBody: answer.body.clear(); break;
        case Fault::Redirect:
            answer.status = 302;
            answer.body.clear();
            // Every handler header is dropped, so the 302 carries only Location, plus the
            // Content-Length and Connection that headOf adds.
            answer.headers.clear();
            answer.setHeader("Location", rule->body);
            break;
        case Fault::Trickle: trickle(connection, answer, qMax(rule->delayMs, 1)); return;
        case Fault::Slow:
        case Fault::None: break;
        }
    }

    // Slow waits at least 1 ms even with delayMs 0; any other fault with a positive delayMs is
    // also delayed, and without a rule the answer goes at once.
    const int delay = rule ? (rule->fault == Fault::Slow ? qMax(rule->delayMs, 1) : rule->delayMs) : 0;
    if (delay <= 0) {
        write(connection, answer, mode);
        return;
    }
    connection->busy = true;
    // The timer's context is the connection, so the callback is dropped if the connection is
    // deleted first; writeLater still checks that it is tracked.
    QTimer::singleShot(delay, connection, [this, connection, answer, mode] { writeLater(connection, answer, mode); });
}

void FakeHttpServer::writeLater(Connection *connection, const HttpAnswer &answer, WriteMode mode)
{
    // The connection may have been dropped or closed while the answer waited.
    if (!m_connections.contains(connection) || !connection->socket)
        return;
    // busy is cleared before write because a closing mode sets it again, which the check below
    // relies on.
    connection->busy = false;
    write(connection, answer, mode);
    // Requests that came in meanwhile on this connection.
    if (!connection->busy && m_connections.contains(connection))
        onReadyRead(connection);
}

void FakeHttpServer::releaseHeld()
{
    // The list is swapped out first; answers go in the order their requests came, and a writeLater
    // that leads to a new Held fault adds to a fresh list.
    for (const HeldAnswer &held : std::exchange(m_held, {}))
        writeLater(held.connection, held.answer, held.mode);
}

QByteArray FakeHttpServer::headOf(const HttpAnswer &answer, bool closing)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonPhrase(answer.status) + "\r\n";
    for (const auto &header : answer.headers)
        head += header.first + ": " + header.second + "\r\n";
    // Content-Length always states the full body, which is what makes Truncated and Stalled
    // answers look short to the client.
    head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    head += closing ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    head += "\r\n";
    return head;
}

void FakeHttpServer::trickle(Connection *connection, const HttpAnswer &answer, int intervalMs)
{
    // The connection serves nothing else while its answer trickles.
    connection->busy = true;
    // A copy for the timer lambda, which outlives this call.
    const QByteArray bytes = answer.body;
    if (connection->socket)
        connection->socket->write(headOf(answer, false));
    // The timer is a child of the connection, so it is deleted along with it; it stops once every
    // byte is sent or the socket is gone, and busy stays set.
    auto *timer = new QTimer(connection);
    QObject::connect(timer, &QTimer::timeout, connection, [connection, timer, bytes, sent = qsizetype(0)]() mutable {
        if (!connection->socket || sent >= bytes.size()) {
            timer->stop();
            return;
        }
        connection->socket->write(bytes.constData() + sent++, 1);
    });
    timer->start(intervalMs);
}

void FakeHttpServer::write(Connection *connection, const HttpAnswer &answer, WriteMode mode)
{
    QTcpSocket *socket = connection->socket;
    if (!socket)
        return;
    // busy is set so the parse loop stops reading requests from a connection that is closing.
    if (mode == WriteMode::CloseWithoutAnswer) {
        connection->busy = true;
        socket->disconnectFromHost();
        return;
    }
    // Truncated announces the close in its head because it really disconnects; Stalled keeps the
    // keep-alive head and stays open.
    const bool closing = mode == WriteMode::CloseAfter || mode == WriteMode::Truncated;
    const QByteArray head = headOf(answer, closing);

    switch (mode) {
    case WriteMode::Truncated:
    case WriteMode::Stalled:
        // Example: a 10-byte body sends 5 bytes while the head announces 10; an odd length rounds
        // down.
        socket->write(head + answer.body.left(answer.body.size() / 2));
        connection->busy = true;
        if (mode == WriteMode::Truncated)
            socket->disconnectFromHost();
        return;
    default:
        // Head and body apart: a large body is not copied once more.
        socket->write(head);
        socket->write(answer.body);
        if (closing) {
            connection->busy = true;
            // Pending writes are flushed before the socket closes, and drop then runs through the
            // disconnected signal.
            socket->disconnectFromHost();
        }
        return;
    }
}

} // namespace FakeServers
