/*
 * Serves one TCP client at a time on the emulator's address and replays the shared script to it.
 * Each chunk goes out after its own delay, and each next step is queued with a zero-length timer.
 * A newer client replaces an older one, which is aborted and marked "closedHere" so that its
 * disconnect is not counted as a client close. The script and flags may be set from any thread
 * through the mutex and atomics. Socket work stays on the emulator's thread.
 */
#include "RemoteInputSender.h"

#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include "ReceiverComponentRegistry.h"

RemoteInputSender::RemoteInputSender(ReceiverEmulator &emulator, quint16 port)
    : ReceiverComponent(emulator)
    , m_port(port)
{
}

RemoteInputSender::~RemoteInputSender()
{
    stop();
}

bool RemoteInputSender::start(QString *error)
{
    // A second start first discards any earlier server and client.
    stop();
    m_server = new QTcpServer(this);
    if (!m_server->listen(emulator().address(), m_port)) {
        if (error)
            *error = QStringLiteral("cannot listen on %1:%2: %3")
                         .arg(emulator().address().toString())
                         .arg(m_port)
                         .arg(m_server->errorString());
        // Deletes the server that failed and resets the pointer.
        stop();
        return false;
    }
    // With port 0, serverPort() is the port the system chose, which port() then reports.
    m_boundPort.store(m_server->serverPort());
    connect(m_server, &QTcpServer::newConnection, this, &RemoteInputSender::accept);
    return true;
}

void RemoteInputSender::stop()
{
    if (m_client) {
        // Set before the abort, so that the disconnected handler ignores this close.
        m_client->setProperty("closedHere", true);
        m_client->abort();
    }
    // m_client is a QPointer, so it reads null after this delete.
    delete m_client;
    delete m_server;
    m_server = nullptr;
}

QByteArray RemoteInputSender::record(quint32 type, qint32 value, quint32 seconds, quint32 nanoseconds)
{
    // Bytes 0–3 hold type, 4–7 value, 8–11 seconds and 12–15 nanoseconds. For example, type 5
    // starts with 00 00 00 05, and value -1 becomes FF FF FF FF.
    QByteArray bytes(16, Qt::Uninitialized);
    qToBigEndian<quint32>(type, bytes.data());
    qToBigEndian<qint32>(value, bytes.data() + 4);
    qToBigEndian<quint32>(seconds, bytes.data() + 8);
    qToBigEndian<quint32>(nanoseconds, bytes.data() + 12);
    return bytes;
}

void RemoteInputSender::setScript(const QList<Chunk> &script)
{
    // Guarded because sendStep reads the script on the emulator's thread.
    QMutexLocker lock(&m_mutex);
    m_script = script;
}

void RemoteInputSender::accept()
{
    while (QTcpSocket *client = m_server->nextPendingConnection()) {
        // Counted even if this client is later replaced.
        ++m_connections;
        // One client at a time, as a receiver serves one sender.
        if (m_client) {
            m_client->setProperty("closedHere", true);
            m_client->abort();
            m_client->deleteLater();
        }
        m_client = client;
        client->setParent(this);
        client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Reset for each client, so scriptDone() follows the newest client's run.
        m_scriptDone.store(false);
        // The client's data is read and discarded; only its size is counted.
        connect(client, &QTcpSocket::readyRead, this, [this, client] { m_bytesReceived += client->readAll().size(); });
        connect(client, &QTcpSocket::disconnected, this, [this, client] {
            // Closes made here are skipped, so only closes from the client's side are counted.
            if (client->property("closedHere").toBool())
                return;
            ++m_clientCloses;
        });
        // A first chunk with no delay is written inside accept() itself.
        sendStep(client, 0);
    }
}

void RemoteInputSender::sendStep(QTcpSocket *client, qsizetype index)
{
    // A chain started for a replaced client stops here.
    if (client != m_client)
        return;
    Chunk chunk;
    {
        QMutexLocker lock(&m_mutex);
        // Past the end: a two-chunk script arrives here at index 2, and an empty script arrives at
        // once.
        if (index >= m_script.size()) {
            lock.unlock();
            m_scriptDone.store(true);
            if (m_closeAfterScript.load())
                closeConnection();
            return;
        }
        // Copied under the lock. Each step reads the script again by index, so a setScript()
        // during sending changes the steps still to come.
        chunk = m_script.at(index);
    }
    const auto send = [this, client, chunk, index] {
        // Checked again because the client may have been replaced, or deleted, during the delay.
        if (client != m_client)
            return;
        // Each chunk leaves in a segment of its own.
        m_bytesSent += client->write(chunk.bytes);
        client->flush();
        // Queued rather than called directly, so the event loop runs between chunks.
        QTimer::singleShot(0, this, [this, client, index] { sendStep(client, index + 1); });
    };
    if (chunk.delayMs > 0)
        QTimer::singleShot(chunk.delayMs, this, send);
    else
        send();
}

void RemoteInputSender::sendNow(const QByteArray &bytes)
{
    if (!m_client)
        return;
    m_bytesSent += m_client->write(bytes);
    m_client->flush();
}

void RemoteInputSender::closeConnection()
{
    if (!m_client)
        return;
    m_client->setProperty("closedHere", true);
    // disconnectFromHost() lets pending writes finish before closing, and the flag keeps this
    // close out of clientCloseCount().
    m_client->disconnectFromHost();
}

namespace {

// "5:0x201,4:0x201" → the records of that script, sent at once.
QByteArray recordsFromText(const QString &text, bool *ok)
{
    QByteArray bytes;
    *ok = true;
    // "8:5500,0x5:-1" gives the records (8, 5500) and (5, -1). Base 0 accepts hex. Empty items are
    // skipped.
    for (const QString &item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList parts = item.split(QLatin1Char(':'));
        bool typeOk = false, valueOk = false;
        const quint32 type = parts.value(0).trimmed().toUInt(&typeOk, 0);
        const qint32 value = parts.value(1).trimmed().toInt(&valueOk, 0);
        // A missing part reads as an empty string, so "5" alone fails. Any bad item empties the
        // whole result.
        if (parts.size() != 2 || !typeOk || !valueOk) {
            *ok = false;
            return {};
        }
        bytes.append(RemoteInputSender::record(type, value));
    }
    return bytes;
}

const ReceiverComponentRegistration registration({
    QStringLiteral("remote-input"),
    QStringLiteral("sends scripted remote-input records to each client"),
    [](QCommandLineParser &parser) {
        parser.addOption({QStringLiteral("remote-input-port"),
                          QStringLiteral("TCP port of remote input (default 52020)."), QStringLiteral("port"),
                          QStringLiteral("52020")});
        parser.addOption({QStringLiteral("remote-input-records"),
                          QStringLiteral("Records to send, as type:value pairs, e.g. 8:5500,9:5500,5:0,4:0."),
                          QStringLiteral("records")});
    },
    [](ReceiverEmulator &emulator, const QCommandLineParser &parser) -> ReceiverComponent * {
        auto *sender = emulator.addComponent<RemoteInputSender>(
            quint16(parser.value(QStringLiteral("remote-input-port")).toUInt()));
        bool ok = true;
        const QByteArray records = recordsFromText(parser.value(QStringLiteral("remote-input-records")), &ok);
        // Invalid or empty text leaves the script unset. Valid records go out as one chunk with no
        // delay.
        if (ok && !records.isEmpty())
            sender->setScript({{records, 0}});
        return sender;
    },
});

} // namespace
