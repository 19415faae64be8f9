/*
 * Answers search probes over UDP for the receiver emulator. start() binds a listening socket. When
 * the listening address is not the emulator's own, it also binds a second socket on the own
 * address to send the replies. readDatagrams() keeps only probes and records the last one under
 * m_mutex. It counts probes, replies and ignored datagrams in atomics and answers from the
 * emulator's current profile unless silent. A static registration supplies the component and its
 * command-line options.
 */
#include "SearchResponder.h"

#include <QMutexLocker>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include "ReceiverComponentRegistry.h"

SearchResponder::SearchResponder(ReceiverEmulator &emulator, quint16 port, const QHostAddress &listenAddress)
    : ReceiverComponent(emulator)
    , m_port(port)
    , m_listenAddress(listenAddress)
{
}

SearchResponder::~SearchResponder()
{
    stop();
}

// Calls stop() first, so a restart releases earlier sockets before binding; each failure path also
// calls stop(), leaving no half-made socket.
bool SearchResponder::start(QString *error)
{
    stop();
    const QHostAddress own = emulator().address();
    const QHostAddress listen = m_listenAddress.isNull() ? own : m_listenAddress;
    m_listen = new QUdpSocket(this);
    // Shared, reusable binding lets other sockets hold the same port, as when listening on a
    // broadcast address.
    if (!m_listen->bind(listen, m_port, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        if (error)
            *error = QStringLiteral("cannot listen on %1:%2: %3")
                         .arg(listen.toString())
                         .arg(m_port)
                         .arg(m_listen->errorString());
        stop();
        return false;
    }
    // Stored so port() reports the real port when 0 asked for a free one.
    m_boundPort.store(m_listen->localPort());
    // Replies sent from the listening socket would carry its address as source, so a second socket
    // on the own address with an ephemeral port sends them instead.
    if (listen != own) {
        m_reply = new QUdpSocket(this);
        if (!m_reply->bind(own, 0)) {
            if (error)
                *error = QStringLiteral("cannot bind %1: %2").arg(own.toString(), m_reply->errorString());
            stop();
            return false;
        }
    }
    connect(m_listen, &QUdpSocket::readyRead, this, &SearchResponder::readDatagrams);
    return true;
}

void SearchResponder::stop()
{
    delete m_listen;
    m_listen = nullptr;
    delete m_reply;
    m_reply = nullptr;
}

QByteArray SearchResponder::lastProbe() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastProbe;
}

QHostAddress SearchResponder::lastProbeSource() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastProbeSource;
}

quint16 SearchResponder::lastProbeSourcePort() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastProbeSourcePort;
}

// A probe is exactly 50 bytes whose first 12 are zero; e.g. 49 bytes, or a non-zero byte at index
// 5, is not one. The remaining 38 bytes are not checked.
bool SearchResponder::isProbe(const QByteArray &datagram)
{
    if (datagram.size() != 50)
        return false;
    for (int i = 0; i < 12; ++i) {
        if (datagram.at(i) != '\0')
            return false;
    }
    return true;
}

// Features and fps are written in lowercase hex without padding; e.g. name TV, port 51040,
// registered, features 0x1a and fps 30 give "X:TV:51040:0:0:1a:1e".
QByteArray SearchResponder::replyText(const ReceiverProfile &profile)
{
    const QString text =
        QStringLiteral("X:%1:%2:0:%3:%4:%5")
            .arg(profile.name)
            .arg(profile.port)
            .arg(profile.unregistered ? 1 : 0)
            .arg(QString::number(quint32(profile.features), 16), QString::number(quint32(profile.fps), 16));
    return text.toUtf8();
}

// Drains every pending datagram on each readyRead, rechecking m_listen each pass because stop()
// nulls it.
void SearchResponder::readDatagrams()
{
    while (m_listen && m_listen->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_listen->receiveDatagram();
        if (!isProbe(datagram.data())) {
            ++m_ignored;
            continue;
        }
        {
            QMutexLocker lock(&m_mutex);
            m_lastProbe = datagram.data();
            m_lastProbeSource = datagram.senderAddress();
            m_lastProbeSourcePort = quint16(datagram.senderPort());
        }
        ++m_probes;
        // Emitted before the silent check, so listeners hear probes that a silent receiver leaves
        // unanswered.
        emit probeReceived(datagram.senderAddress(), quint16(datagram.senderPort()));
        if (m_silent.load())
            continue;
        // The reply count rises only when writeDatagram reports success.
        QUdpSocket *out = m_reply ? m_reply : m_listen;
        if (out->writeDatagram(replyText(emulator().profile()), datagram.senderAddress(),
                               quint16(datagram.senderPort())) >= 0)
            ++m_replies;
    }
}

namespace {

// An empty search-listen value gives a null address, which start() replaces with the emulator's
// own.
const ReceiverComponentRegistration registration({
    QStringLiteral("search"),
    QStringLiteral("answers search probes with the receiver's profile"),
    [](QCommandLineParser &parser) {
        parser.addOption({QStringLiteral("search-port"), QStringLiteral("UDP port of search (default 48689)."),
                          QStringLiteral("port"), QStringLiteral("48689")});
        parser.addOption({QStringLiteral("search-listen"),
                          QStringLiteral("Address to hear probes on (default: the receiver's address)."),
                          QStringLiteral("address")});
        parser.addOption({QStringLiteral("search-silent"), QStringLiteral("Hear probes but answer none.")});
    },
    [](ReceiverEmulator &emulator, const QCommandLineParser &parser) -> ReceiverComponent * {
        const QString listen = parser.value(QStringLiteral("search-listen"));
        auto *responder =
            emulator.addComponent<SearchResponder>(quint16(parser.value(QStringLiteral("search-port")).toUInt()),
                                                   listen.isEmpty() ? QHostAddress() : QHostAddress(listen));
        responder->setSilent(parser.isSet(QStringLiteral("search-silent")));
        return responder;
    },
});

} // namespace
