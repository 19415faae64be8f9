/*
 * Runs the video port for tests. The VideoReceiver facade owns a QThread and, between start() and
 * stop(), a VideoReceiverWorker on it that holds the server, the current socket and a decoder. The
 * worker frames each 128-byte header and its payload, checks the header, and decodes the payload
 * when decoding is on. As a friend, it writes packets and counters straight into the facade's
 * fields under its mutex. Facade calls that touch the socket or decoder run on the worker thread
 * through blocking queued invocations; the other accessors only lock and copy.
 */
#include "VideoReceiver.h"

#include <QMetaObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include "ReceiverTcp.h"
#include "VideoStreamDecoder.h"

class VideoReceiverWorker : public QObject {
public:
    explicit VideoReceiverWorker(VideoReceiver &owner)
        : m_owner(owner)
    {
    }

    // Publishes the bound port under the owner's lock so port() reports the port picked for 0.
    bool listen(const QHostAddress &address, quint16 port, QString *error)
    {
        m_server = ReceiverTcp::listen(this, address, port, error);
        if (!m_server)
            return false;
        connect(m_server, &QTcpServer::newConnection, this, &VideoReceiverWorker::accept);
        std::lock_guard lock(m_owner.m_mutex);
        m_owner.m_port = m_server->serverPort();
        return true;
    }

    // A read buffer of 1 stops Qt taking more than a byte, so data backs up in the kernel and then
    // at the sender; 0 lifts the limit. Resuming calls read() directly, because bytes that came
    // while paused may raise no new readyRead.
    void setReading(bool reading)
    {
        m_reading = reading;
        if (m_socket)
            m_socket->setReadBufferSize(reading ? 0 : 1);
        if (reading)
            read();
    }

    void closeConnection()
    {
        if (m_socket)
            m_socket->abort();
    }

private:
    void accept()
    {
        while (QTcpSocket *next = m_server->nextPendingConnection()) {
            // One stream at a time: a new connection is a new cast.
            if (m_socket)
                m_socket->abort();
            m_socket = next;
            // Parented to the worker so it is freed when stop() deletes the worker.
            m_socket->setParent(this);
            m_buffer.clear();
            // Each connection gets a fresh decoder, so stream state never carries over between
            // casts.
            m_decoder = std::make_unique<VideoStreamDecoder>();
            if (!m_reading)
                m_socket->setReadBufferSize(1);
            // Only a positive setting is applied; 0 keeps the system's default buffer.
            if (const int bytes = m_owner.m_receiveBufferBytes.load(); bytes > 0)
                m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, bytes);
            connect(m_socket, &QTcpSocket::readyRead, this, &VideoReceiverWorker::read);
            // The guarded pointer lets a late disconnect from a replaced socket leave m_connected
            // alone.
            connect(m_socket, &QTcpSocket::disconnected, this, [this, s = QPointer<QTcpSocket>(m_socket)] {
                if (s == m_socket) {
                    std::lock_guard lock(m_owner.m_mutex);
                    m_owner.m_connected = false;
                }
            });
            std::lock_guard lock(m_owner.m_mutex);
            ++m_owner.m_connections;
            m_owner.m_connected = true;
        }
    }

    // Headers are 128 bytes, little-endian: length u32 at 0, type u16 at 4, zero bytes 6-7,
    // timestamp u64 at 8, zero bytes 16-127. A packet is taken only once its header and whole
    // payload are buffered; e.g. length 1000 needs 1128 bytes.
    void read()
    {
        if (!m_socket || !m_reading)
            return;
        m_buffer.append(m_socket->readAll());
        for (;;) {
            if (m_buffer.size() < 128)
                return;
            const auto *h = reinterpret_cast<const uchar *>(m_buffer.constData());
            VideoReceivedPacket packet;
            packet.length = qFromLittleEndian<quint32>(h);
            packet.type = qFromLittleEndian<quint16>(h + 4);
            packet.timestamp = qFromLittleEndian<quint64>(h + 8);
            QStringList problems;
            if (h[6] || h[7])
                problems << QStringLiteral("bytes 6-7 not zero");
            // Only the first non-zero reserved byte of a header is reported.
            for (int i = 16; i < 128; ++i) {
                if (h[i]) {
                    problems << QStringLiteral("byte %1 not zero").arg(i);
                    break;
                }
            }
            // A bad type or reserved byte is recorded, but the packet is still kept; only an
            // over-long length ends the connection.
            if (packet.type != 256 && packet.type != 257)
                problems << QStringLiteral("unknown type %1").arg(packet.type);
            // A length above kMaxPayload means no later boundary can be trusted, so the problems
            // are recorded and the connection is dropped without keeping the packet.
            if (packet.length > VideoReceiver::kMaxPayload) {
                problems << QStringLiteral("length %1").arg(packet.length);
                {
                    std::lock_guard lock(m_owner.m_mutex);
                    m_owner.m_headerErrors << problems;
                }
                // Aborting reports the close at once, and its slot takes the lock.
                m_socket->abort();
                return;
            }
            if (m_buffer.size() < 128 + qsizetype(packet.length))
                return;
            packet.payload = m_buffer.mid(128, packet.length);
            m_buffer.remove(0, 128 + packet.length);
            packet.nalTypes = VideoStreamDecoder::nalTypes(packet.payload);
            // Decoding runs outside the lock; only the results below are published under it.
            if (m_owner.m_decoding)
                m_decoder->decode(packet.payload);

            std::lock_guard lock(m_owner.m_mutex);
            m_owner.m_headerErrors << problems;
            m_owner.m_payloadBytes += packet.length;
            m_owner.m_packets.append(std::move(packet));
            // The decoder's counts are cumulative, so only their growth since the previous packet
            // is added to the owner's totals.
            m_owner.m_decodedFrames += m_decoder->frameCount() - m_countedFrames;
            m_owner.m_decodeErrors += m_decoder->errorCount() - m_countedErrors;
            m_countedFrames = m_decoder->frameCount();
            m_countedErrors = m_decoder->errorCount();
            m_owner.m_decodedSize = m_decoder->lastSize();
            for (const QSize &s : m_decoder->sizes()) {
                if (m_owner.m_decodedSizes.isEmpty() || m_owner.m_decodedSizes.last() != s)
                    m_owner.m_decodedSizes.append(s);
            }
            // Keeps the deepest reordering seen across all connections.
            m_owner.m_reorderDepth = std::max(m_owner.m_reorderDepth, m_decoder->reorderDepth());
            // lumaAt() samples the decoder that handled the latest packet.
            m_lumaSample = m_decoder.get();
        }
    }

public:
    // -1 until a packet has been processed.
    int lumaAt(int x, int y) const { return m_lumaSample ? m_lumaSample->lumaAt(x, y) : -1; }

private:
    VideoReceiver &m_owner;
    QTcpServer *m_server = nullptr;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_buffer;
    std::unique_ptr<VideoStreamDecoder> m_decoder;
    VideoStreamDecoder *m_lumaSample = nullptr;
    int m_countedFrames = 0;
    int m_countedErrors = 0;
    bool m_reading = true;
};

// The thread starts at once; nothing listens until start().
VideoReceiver::VideoReceiver(const QHostAddress &address, quint16 port)
    : m_address(address)
    , m_requestedPort(port)
{
    m_thread.setObjectName(QStringLiteral("video receiver"));
    m_thread.start();
}

VideoReceiver::~VideoReceiver()
{
    stop();
    m_thread.quit();
    m_thread.wait();
}

// stop() first, so a restart replaces the worker; the blocking call keeps ok, error and the
// address valid while listen() runs on the worker thread.
bool VideoReceiver::start(QString *error)
{
    stop();
    m_worker = new VideoReceiverWorker(*this);
    m_worker->moveToThread(&m_thread);
    bool ok = false;
    QMetaObject::invokeMethod(
        m_worker, [&] { ok = m_worker->listen(m_address, m_requestedPort, error); }, Qt::BlockingQueuedConnection);
    return ok;
}

// The worker is deleted on its own thread, freeing the socket parented to it, and this returns
// only after that.
void VideoReceiver::stop()
{
    if (!m_worker)
        return;
    QMetaObject::invokeMethod(
        m_worker, [this] { delete m_worker; }, Qt::BlockingQueuedConnection);
    m_worker = nullptr;
}

quint16 VideoReceiver::port() const
{
    std::lock_guard lock(m_mutex);
    return m_port;
}

// Does nothing before start() or after stop().
void VideoReceiver::setReading(bool reading)
{
    if (m_worker)
        QMetaObject::invokeMethod(
            m_worker, [this, reading] { m_worker->setReading(reading); }, Qt::BlockingQueuedConnection);
}

// Read by the worker for each packet, so it takes effect from the next packet processed.
void VideoReceiver::setDecoding(bool decoding)
{
    m_decoding = decoding;
}

void VideoReceiver::closeConnection()
{
    if (m_worker)
        QMetaObject::invokeMethod(
            m_worker, [this] { m_worker->closeConnection(); }, Qt::BlockingQueuedConnection);
}

int VideoReceiver::connectionCount() const
{
    std::lock_guard lock(m_mutex);
    return m_connections;
}

bool VideoReceiver::isConnected() const
{
    std::lock_guard lock(m_mutex);
    return m_connected;
}

QList<VideoReceivedPacket> VideoReceiver::packets() const
{
    std::lock_guard lock(m_mutex);
    return m_packets;
}

int VideoReceiver::packetCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_packets.size());
}

qint64 VideoReceiver::payloadBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_payloadBytes;
}

QStringList VideoReceiver::headerErrors() const
{
    std::lock_guard lock(m_mutex);
    return m_headerErrors;
}

int VideoReceiver::decodedFrames() const
{
    std::lock_guard lock(m_mutex);
    return m_decodedFrames;
}

int VideoReceiver::decodeErrors() const
{
    std::lock_guard lock(m_mutex);
    return m_decodeErrors;
}

QSize VideoReceiver::decodedSize() const
{
    std::lock_guard lock(m_mutex);
    return m_decodedSize;
}

QList<QSize> VideoReceiver::decodedSizes() const
{
    std::lock_guard lock(m_mutex);
    return m_decodedSizes;
}

int VideoReceiver::reorderDepth() const
{
    std::lock_guard lock(m_mutex);
    return m_reorderDepth;
}

// Runs on the worker thread, which owns the decoder; stays -1 when not started or nothing has been
// decoded.
int VideoReceiver::lumaAt(int x, int y) const
{
    int value = -1;
    if (m_worker)
        QMetaObject::invokeMethod(
            m_worker, [&] { value = m_worker->lumaAt(x, y); }, Qt::BlockingQueuedConnection);
    return value;
}
