/*
 * Sends captured sound to a device as RTP over UDP. start() finds the capture device with a fixed
 * unique id, opens an FdkAACEncoder and starts a sound source whose capture callback feeds PCM
 * straight to the encoder. Each packet the encoder produces is packed with a rolling sequence
 * number and a tick timestamp, and the send is posted to the UDP socket on the media thread.
 * stop() ends capture, then the encoder, then the socket, and marks the session as stopped for
 * good. If capture ends on its own, the session carries on without sound.
 */
#include "Mirror/AudioSession.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include "Mirror/AudioRtpPacket.h"
#include "Mirror/TickCount.h"
#include "Utils/ThreadHandover.h"

// Encoder parameters are left at their defaults.
AudioSessionServices AudioSessionServices::fromPlatform(const Platform::PlatformServices &platform)
{
    AudioSessionServices services;
    services.devices = platform.soundDevices;
    services.makeSoundSource = platform.makeSoundSource;
    services.tickCount = &AudioSession::tickCount;
    return services;
}

AudioSession::AudioSession(DevicePtr device, qint64 dataPort, AudioSessionServices services, MediaThread &media,
                           QObject *parent)
    : QObject(parent)
    , m_device(std::move(device))
    , m_dataPort(dataPort)
    , m_media(media)
    , m_services(std::move(services))
{
    // The socket lives on the media thread and is null when that thread is not running.
    m_audioSocket = m_media.make<AsyncUdpSocket>();
}

AudioSession::~AudioSession()
{
    stop();
}

quint32 AudioSession::tickCount()
{
    return GetTickCount();
}

std::optional<Platform::SoundDevice> AudioSession::getRecordingAudioDevice()
{
    if (!m_services.devices)
        return std::nullopt;
    QList<Platform::SoundDevice> captures;
    // Only the first device whose unique id matches is used.
    m_services.devices->listCaptureDevices(&captures);
    for (const Platform::SoundDevice &device : std::as_const(captures)) {
        if (device.uniqueId == QLatin1String(kRecordingDeviceUniqueId))
            return device;
    }
    return std::nullopt;
}

void AudioSession::start()
{
    // Once stopped, the session never starts again, and a running source is never started twice.
    if (m_stopped || m_source)
        return;
    // The port must fit a UDP port, 1 to 65535.
    if (m_dataPort < 1 || m_dataPort > 65535 || !m_device) {
        qInfo().noquote() << "audio sender not started: no valid data port" << m_dataPort;
        return;
    }
    const std::optional<Platform::SoundDevice> recording = getRecordingAudioDevice();
    if (!recording) {
        qInfo().noquote() << "ERROR:can not find TavlinAdudio device!";
        return;
    }

    auto encoder = std::make_unique<FdkAACEncoder>(m_services.encoderParameters);
    if (!encoder->isReady()) {
        // Capturing for an encoder that cannot encode would only pile up sound.
        qInfo().noquote() << "audio sender not started: the encoder could not be set up";
        return;
    }
    // Set before capture starts, so the first packets already reach RTPPackAndSend.
    encoder->setDelegate(this);
    m_fdkEncoder = std::move(encoder);

    std::unique_ptr<Platform::SoundSource> source = m_services.makeSoundSource ? m_services.makeSoundSource() : nullptr;
    // Capture uses the encoder's own rate and channel count, so the PCM matches the chunk size the
    // encoder expects.
    const Platform::SoundFormat format{m_fdkEncoder->parameters().samplerate, m_fdkEncoder->parameters().channel};
    // The capture callback runs off this thread and gets the encoder directly; stop() and
    // soundEnded() stop the source before they reset the encoder.
    FdkAACEncoder *encoderOnWorker = m_fdkEncoder.get();
    const bool started = source && source->start(
                                       recording->name, format,
                                       [this, encoderOnWorker](const QByteArray &pcm) {
                                           // While paused, sound is dropped before it reaches the
                                           // encoder, not buffered.
                                           if (!m_pauseCast.load())
                                               encoderOnWorker->encode(pcm);
                                       },
                                       [this](const QString &reason) {
                                           // The end is reported on this object's thread, where
                                           // soundEnded() touches the source and encoder.
                                           ThreadHandover::post(this, [this, reason] { soundEnded(reason); });
                                       });
    if (!started) {
        qInfo().noquote() << "audio sender not started: cannot record from" << recording->name;
        // Without capture, the encoder is not kept.
        m_fdkEncoder.reset();
        return;
    }
    m_source = std::move(source);
}

void AudioSession::stop()
{
    // Stopping the source first ends the capture callback before the encoder it calls goes away.
    if (m_source) {
        m_source->stop();
        m_source.reset();
    }
    if (m_fdkEncoder) {
        m_fdkEncoder->finish();
        m_fdkEncoder.reset();
    }
    // Sends already posted to the media thread check this flag and then skip the socket.
    m_sending = false;
    if (m_audioSocket) {
        // Sends still waiting on the media thread go with the socket.
        m_media.destroy(m_audioSocket);
        m_audioSocket = nullptr;
    }
    m_stopped = true;
}

void AudioSession::soundEnded(const QString &reason)
{
    // Does nothing after stop() or an earlier end, since both clear the source.
    if (!m_source)
        return;
    // The picture does not depend on the sound: say it once and go on
    // without, as when the sound could not be set up at the start.
    qInfo().noquote() << "sound capture ended:" << reason << "- casting without sound";
    m_source->stop();
    m_source.reset();
    if (m_fdkEncoder) {
        m_fdkEncoder->finish();
        m_fdkEncoder.reset();
    }
}

void AudioSession::gotAACEncodedData(const QByteArray &data)
{
    RTPPackAndSend(data);
}

void AudioSession::RTPPackAndSend(const QByteArray &frame)
{
    if (frame.size() > AudioRtpPacket::kMaxPayloadSize) {
        qInfo().noquote() << "audio frame of" << frame.size() << "bytes does not fit a datagram; dropped";
        return;
    }
    // The 16-bit sequence number wraps from 65535 back to 0.
    const quint16 sequence = m_seqno.fetch_add(1);
    const quint32 timestamp = m_services.tickCount ? m_services.tickCount() : tickCount();
    std::optional<QByteArray> datagram = AudioRtpPacket::pack(sequence, timestamp, frame);
    // A frame that cannot be packed is dropped without a send.
    if (!datagram)
        return;
    sendDatagram(*datagram);
}

void AudioSession::sendDatagram(const QByteArray &datagram)
{
    // The socket lives until stop(), which first ends every thread that
    // packs sound (and this call with it); the sends it has not made yet die
    // with it.
    AsyncUdpSocket *socket = m_audioSocket;
    if (!socket || !m_device || !m_sending.load())
        return;
    // Host and port are copied when the send is posted; the flag is checked again on the media
    // thread.
    ThreadHandover::post(socket, [this, socket, datagram, host = m_device->mHostIp, port = quint16(m_dataPort)] {
        if (m_sending.load())
            socket->sendData(datagram, host, port, -1, 0);
    });
}

QString AudioSession::dumpPCMPath()
{
    return QDir::temp().filePath(QStringLiteral("tavlin_audio_dump.pcm"));
}

void AudioSession::dumpPCM(const QByteArray &pcm)
{
    QFile file(dumpPCMPath());
    // Appends, so repeated calls collect one raw PCM file until removePCM() deletes it.
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(pcm);
}

void AudioSession::removePCM()
{
    QFile::remove(dumpPCMPath());
}
