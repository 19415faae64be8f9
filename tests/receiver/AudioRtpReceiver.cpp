/*
 * Receives RTP sound datagrams on a UDP port, validates each header, checks sequence and timestamp
 * continuity, and feeds each valid payload to an AudioAacDecoder. start() binds the socket and
 * connects readyRead to readPending(), which hands each datagram to handle(). handle() records
 * either a header problem, or a Packet plus any continuity or decode problem. The records and the
 * decoder sit behind m_mutex, so tests may read packets, problems and samples from other threads
 * while the receiver runs. setAudioSpecificConfig() swaps in a new decoder under the same lock.
 */
#include "AudioRtpReceiver.h"

#include <QCommandLineParser>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtEndian>
#include <sys/socket.h>

#include "ReceiverComponentRegistry.h"

AudioRtpReceiver::AudioRtpReceiver(ReceiverEmulator &emulator, quint16 port)
    : ReceiverComponent(emulator)
    , m_port(port)
    , m_decoder(std::make_unique<AudioAacDecoder>())
{
}

AudioRtpReceiver::~AudioRtpReceiver()
{
    stop();
}

bool AudioRtpReceiver::start(QString *error)
{
    // Starting again drops any earlier socket first, so a second start() rebinds.
    stop();
    m_socket = new QUdpSocket(this);
    if (!m_socket->bind(emulator().address(), m_port)) {
        if (error)
            *error = m_socket->errorString();
        delete m_socket;
        m_socket = nullptr;
        return false;
    }
    // A loaded machine can keep this thread from reading for a while; the
    // datagrams must wait for it, not be dropped, or the sequence check
    // would blame the sender for the kernel's loss. Forcing the size needs
    // the administrator's right; without it the system's maximum is taken.
    const int bufferBytes = 4 * 1024 * 1024;
    // SO_RCVBUFFORCE is tried first; when it fails, plain SO_RCVBUF is asked for the same size.
    const int fd = static_cast<int>(m_socket->socketDescriptor());
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bufferBytes, sizeof bufferBytes) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
    // Port 0 binds a free port; the real one is published here for readers of the port on other
    // threads.
    m_boundPort.store(m_socket->localPort());
    connect(m_socket, &QUdpSocket::readyRead, this, &AudioRtpReceiver::readPending);
    return true;
}

void AudioRtpReceiver::stop()
{
    delete m_socket;
    m_socket = nullptr;
    m_boundPort.store(0);
}

void AudioRtpReceiver::setAudioSpecificConfig(const QByteArray &config)
{
    QMutexLocker locker(&m_mutex);
    // The new decoder starts empty. Sample rate, channels, frame sizes and samples then come from
    // it only, and packets already handled are not decoded again.
    m_decoder = std::make_unique<AudioAacDecoder>(config);
}

QString AudioRtpReceiver::headerProblem(const QByteArray &datagram)
{
    // Exactly 12 bytes is a bare header with no payload, hence <=.
    if (datagram.size() <= 12)
        return QStringLiteral("datagram of %1 bytes has no payload").arg(datagram.size());
    if (datagram.size() > 2048)
        return QStringLiteral("datagram of %1 bytes is longer than 2048").arg(datagram.size());
    const auto *bytes = reinterpret_cast<const uchar *>(datagram.constData());
    // 0x80 is RTP version 2 with no padding, extension or contributing sources, so the header is
    // exactly 12 bytes; 0x60 is payload type 96 with the marker bit clear.
    if (bytes[0] != 0x80)
        return QStringLiteral("first byte %1, not 0x80").arg(bytes[0], 2, 16, QLatin1Char('0'));
    if (bytes[1] != 0x60)
        return QStringLiteral("second byte %1, not 0x60").arg(bytes[1], 2, 16, QLatin1Char('0'));
    // The synchronisation source in bytes 8 to 11 must be this one fixed value.
    if (qFromBigEndian<quint32>(bytes + 8) != 0x01000000u)
        return QStringLiteral("synchronisation source %1, not 01000000")
            .arg(qFromBigEndian<quint32>(bytes + 8), 8, 16, QLatin1Char('0'));
    return {};
}

void AudioRtpReceiver::readPending()
{
    // Drains every queued datagram on each readyRead; m_socket is rechecked on each pass.
    while (m_socket && m_socket->hasPendingDatagrams())
        handle(m_socket->receiveDatagram().data());
}

void AudioRtpReceiver::handle(const QByteArray &datagram)
{
    {
        QMutexLocker locker(&m_mutex);
        // A datagram with a bad header is only recorded as a problem. It is neither stored nor
        // decoded, so it takes no part in the continuity checks.
        if (const QString problem = headerProblem(datagram); !problem.isEmpty()) {
            m_problems << problem;
        } else {
            const auto *bytes = reinterpret_cast<const uchar *>(datagram.constData());
            Packet packet;
            packet.sequenceNumber = qFromBigEndian<quint16>(bytes + 2);
            packet.timestamp = qFromBigEndian<quint32>(bytes + 4);
            packet.payload = datagram.mid(12);
            if (!m_packets.isEmpty()) {
                const Packet &last = m_packets.constLast();
                // Comparing in quint16 lets the number wrap, so 0 after 65535 is accepted.
                if (packet.sequenceNumber != quint16(last.sequenceNumber + 1))
                    m_problems
                        << QStringLiteral("sequence %1 after %2").arg(packet.sequenceNumber).arg(last.sequenceNumber);
                // Milliseconds of the sender's clock never run backwards.
                if (qint32(packet.timestamp - last.timestamp) < 0)
                    m_problems << QStringLiteral("time stamp %1 after %2").arg(packet.timestamp).arg(last.timestamp);
            }
            // A payload that yields no frame is reported but still stored as a packet.
            if (!m_decoder->decode(packet.payload))
                m_problems << QStringLiteral("payload of packet %1 did not decode").arg(packet.sequenceNumber);
            m_packets.append(packet);
        }
    }
    // Emitted after the lock is released, so slots may call the accessors, which take the same
    // non-recursive mutex.
    emit packetReceived();
}

QList<AudioRtpReceiver::Packet> AudioRtpReceiver::packets() const
{
    QMutexLocker locker(&m_mutex);
    return m_packets;
}

int AudioRtpReceiver::packetCount() const
{
    QMutexLocker locker(&m_mutex);
    return int(m_packets.size());
}

QStringList AudioRtpReceiver::problems() const
{
    QMutexLocker locker(&m_mutex);
    return m_problems;
}

int AudioRtpReceiver::sampleRate() const
{
    QMutexLocker locker(&m_mutex);
    // Reads from whichever decoder is current; after setAudioSpecificConfig() that is the new one.
    return m_decoder->sampleRate();
}

int AudioRtpReceiver::channels() const
{
    QMutexLocker locker(&m_mutex);
    return m_decoder->channels();
}

QList<int> AudioRtpReceiver::frameSizes() const
{
    QMutexLocker locker(&m_mutex);
    return m_decoder->frameSizes();
}

QVector<float> AudioRtpReceiver::channelSamples(int channel) const
{
    QMutexLocker locker(&m_mutex);
    return m_decoder->channelSamples(channel);
}

namespace {

// Registers the component as "audio"; the default port 0 makes it bind a free port.
const ReceiverComponentRegistration registration({
    QStringLiteral("audio"),
    QStringLiteral("receives the cast's RTP sound, checks the headers and decodes the AAC-ELD frames"),
    [](QCommandLineParser &parser) {
        parser.addOption({QStringLiteral("audio-port"),
                          QStringLiteral("UDP data port of the sound (default: a free one)."), QStringLiteral("port"),
                          QStringLiteral("0")});
    },
    [](ReceiverEmulator &emulator, const QCommandLineParser &parser) -> ReceiverComponent * {
        return emulator.addComponent<AudioRtpReceiver>(quint16(parser.value(QStringLiteral("audio-port")).toUInt()));
    },
});

} // namespace
