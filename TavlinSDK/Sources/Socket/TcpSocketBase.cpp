/*
 * Implements a non-blocking TCP client over a raw descriptor, driven by the Qt event loop and
 * shared by AsyncSocket and GCDAsyncSocket, which supply the notify hooks and error values.
 * connectToHost opens the descriptor, after a QHostInfo lookup for names. startConnect and
 * onConnectWritable finish the connect, and onConnected installs read and write notifiers. Reads
 * and writes are queued with tags and time-outs. pump, run from a queued call or a notifier, hands
 * buffered bytes to the head read and sends the head write. Every failure and every requested
 * close goes through closeWithError, which returns all state to Idle and reports the end on a
 * later event-loop turn.
 */
#include "Socket/TcpSocketBase.h"

#include <QHostInfo>
#include <QSocketNotifier>
#include <cerrno>

#include "Platform/StreamSockets.h"
#include "Platform/TcpOptions.h"
#include "Socket/SocketErrors.h"

namespace Sys = Platform::StreamSockets;

namespace {

// Reading stops for a socket nobody reads from once this much waits, so a
// peer cannot make us buffer without bound; the next queued read resumes it.
constexpr qsizetype kMaxUnreadBytes = 4 * 1024 * 1024;

// After a connection's last message, how long what the peer still sends is
// read and dropped before the descriptor closes (see closeAfterDraining).
constexpr int kCloseDrainMs = 500;

} // namespace

TcpSocketBase::TcpSocketBase(QObject *parent)
    : QObject(parent)
{
    // Each timer covers one pending operation at a time. When it expires, it ends the whole
    // connection with that operation's time-out error.
    m_connectTimer.setSingleShot(true);
    m_readTimer.setSingleShot(true);
    m_writeTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] { closeWithError(connectTimeoutError()); });
    connect(&m_readTimer, &QTimer::timeout, this, [this] { closeWithError(readTimeoutError()); });
    connect(&m_writeTimer, &QTimer::timeout, this, [this] { closeWithError(writeTimeoutError()); });
}

TcpSocketBase::~TcpSocketBase()
{
    // A lookup still running would otherwise call onLookup on a destroyed object.
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    closeDescriptor();
}

bool TcpSocketBase::connectToHost(const QString &host, quint16 port, int timeoutMs, TavlinError *error)
{
    auto refuse = [&](const TavlinError &why) {
        if (error)
            *error = why;
        return false;
    };
    // Only an Idle socket may connect. A closed socket returns to Idle, so it can connect again.
    if (m_state != State::Idle)
        return refuse(
            startError(QStringLiteral("Attempting to connect while connected or connecting. Disconnect first.")));
    if (host.isEmpty() || port == 0)
        return refuse(startError(QStringLiteral("Invalid host or port")));

    QHostAddress literal;
    const bool isLiteral = literal.setAddress(host);
    // For an address literal, the descriptor is opened now, so a failure to open it goes straight
    // back to the caller.
    if (isLiteral) {
        if (const int failure = Sys::openStream(literal, &m_fd))
            return refuse(SocketErrors::posixError(failure));
    }

    // Clears the flags and leftover bytes of any previous connection.
    m_ended = false;
    m_lastConnectHost = host;
    m_lastConnectPort = port;
    m_peerPort = port;
    m_closeAfterWriting = false;
    m_closeAfterReading = false;
    m_readBuffer.clear();
    // The connect timer also runs during name resolution. A negative time-out means no timer.
    if (timeoutMs >= 0)
        m_connectTimer.start(timeoutMs);

    if (isLiteral) {
        m_state = State::Connecting;
        startConnect(literal);
    } else {
        m_state = State::Resolving;
        // onLookup receives the result, and the stored id lets it recognise a stale one.
        m_lookupId = QHostInfo::lookupHost(host, this, &TcpSocketBase::onLookup);
    }
    return true;
}

void TcpSocketBase::onLookup(const QHostInfo &info)
{
    // Results of an aborted or superseded lookup are ignored.
    if (m_state != State::Resolving || info.lookupId() != m_lookupId)
        return;
    m_lookupId = -1;
    QHostAddress chosen;
    for (const QHostAddress &address : info.addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            chosen = address;
            break;
        }
        if (chosen.isNull())
            chosen = address;
    }
    // With no address at all, the lookup's error text becomes the close error.
    if (chosen.isNull()) {
        closeWithError(otherError(info.errorString()));
        return;
    }
    if (const int failure = Sys::openStream(chosen, &m_fd)) {
        closeWithError(SocketErrors::posixError(failure));
        return;
    }
    m_state = State::Connecting;
    startConnect(chosen);
}

void TcpSocketBase::startConnect(const QHostAddress &address)
{
    m_peerAddress = address;
    const int result = Sys::startConnect(m_fd, address, m_peerPort);
    // A result of 0 means the connect completed at once.
    if (result == 0) {
        // Connected at once: still report it from the event loop.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The state check drops the report if the socket was closed before the queued call
                // ran.
                if (m_state == State::Connecting)
                    onConnected();
            },
            Qt::QueuedConnection);
        return;
    }
    if (result != EINPROGRESS) {
        // The connect started and failed at once (a refusal on loop-back is
        // one); it ends like any other failed connect.
        const TavlinError failure = SocketErrors::posixError(result);
        QMetaObject::invokeMethod(
            this,
            [this, failure] {
                if (m_state == State::Connecting)
                    closeWithError(failure);
            },
            Qt::QueuedConnection);
        return;
    }
    // With EINPROGRESS, the descriptor becomes writable when the connect finishes, whether it
    // succeeded or failed; onConnectWritable tells which.
    m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &TcpSocketBase::onConnectWritable);
}

void TcpSocketBase::onConnectWritable()
{
    if (m_state != State::Connecting)
        return;
    // Writability alone is not success. The pending socket error holds the connect's outcome.
    const int pending = Sys::pendingError(m_fd);
    if (pending != 0) {
        closeWithError(SocketErrors::posixError(pending));
        return;
    }
    onConnected();
}

void TcpSocketBase::onConnected()
{
    m_connectTimer.stop();
    m_state = State::Connected;
    // The connect-time notifier is retired with deleteLater, because onConnected can run inside
    // its own activated signal.
    if (m_writeNotifier) {
        m_writeNotifier->setEnabled(false);
        m_writeNotifier->disconnect();
        m_writeNotifier->deleteLater();
    }
    // The new write notifier stays disabled until a send returns EAGAIN.
    m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &TcpSocketBase::onWritable);
    m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &TcpSocketBase::onReadable);

    // The delegate may disconnect or destroy the socket in its callback, so the pump runs only if
    // the socket survives and is still connected.
    QPointer<TcpSocketBase> guard(this);
    notifyConnected(m_peerAddress.toString(), m_peerPort);
    if (guard && m_state == State::Connected)
        pump();
}

void TcpSocketBase::onReadable()
{
    if (m_state != State::Connected)
        return;
    std::optional<TavlinError> failure;
    bool peerClosed = false;
    qsizetype total = 0;
    char chunk[65536];
    // Reading stops when the kernel has nothing more or m_maxReadPerEvent bytes have been taken,
    // so one busy connection does not hold the event loop.
    while (total < m_maxReadPerEvent) {
        int error = 0;
        const qint64 n = Sys::receive(m_fd, chunk, sizeof(chunk), &error);
        if (n > 0) {
            m_readBuffer.append(chunk, n);
            total += n;
            continue;
        }
        // A zero-byte receive is the peer's orderly close.
        if (n == 0) {
            peerClosed = true;
            break;
        }
        // EAGAIN or EWOULDBLOCK only means nothing more to read now. Any other error ends the
        // connection.
        if (error != EAGAIN && error != EWOULDBLOCK)
            failure = SocketErrors::posixError(error);
        break;
    }

    QPointer<TcpSocketBase> guard(this);
    // Bytes read before a failure or a peer close still reach a waiting read before the connection
    // ends.
    pumpReads();
    if (!guard || m_state != State::Connected)
        return;
    if (failure) {
        closeWithError(*failure);
    } else if (peerClosed) {
        closeWithError(closedByPeerError());
    } else {
        // With no read waiting and 4 MiB or more buffered, the descriptor is no longer watched.
        // pumpReads turns the watch back on once a read is queued.
        if (m_reads.isEmpty() && m_readBuffer.size() >= kMaxUnreadBytes)
            m_readNotifier->setEnabled(false);
        checkDisconnectAfter();
    }
}

void TcpSocketBase::onWritable()
{
    if (m_state != State::Connected)
        return;
    // The notifier is disabled first, and pumpWrites turns it back on only when a send hits EAGAIN
    // again.
    m_writeNotifier->setEnabled(false);
    QPointer<TcpSocketBase> guard(this);
    pumpWrites();
    if (guard && m_state == State::Connected)
        checkDisconnectAfter();
}

void TcpSocketBase::readDataWithTimeout(int timeoutMs, qint64 tag)
{
    // Reads requested after a close has been asked for, or after the connection ended, are dropped
    // without a callback.
    if (m_closeAfterWriting || m_closeAfterReading || m_ended)
        return;
    // In single-read mode, a second request while one waits is dropped.
    if (m_singleRead && !m_reads.isEmpty())
        return;
    m_reads.append({tag, timeoutMs});
    schedulePump();
}

void TcpSocketBase::writeData(const QByteArray &data, int timeoutMs, qint64 tag)
{
    // Bytes for a connection that has ended would only pile up.
    if (data.isEmpty() || m_closeAfterWriting || m_closeAfterReading || m_ended)
        return;
    // The limit is checked before this write is counted, so the queue can pass it by one write.
    // For example, with a limit of 1000 and 900 waiting, a 500-byte write is queued (1400), and
    // the next write closes with ENOBUFS. Zero or negative means no limit.
    if (m_maxWaitingBytes > 0 && waitingBytes() > m_maxWaitingBytes) {
        qInfo("peer %s:%u takes no more of our bytes (%lld waiting): connection ended",
              qUtf8Printable(m_lastConnectHost), unsigned(m_lastConnectPort), static_cast<long long>(waitingBytes()));
        closeWithError(SocketErrors::posixError(ENOBUFS));
        return;
    }
    m_writes.append({data, tag, timeoutMs});
    updateQueneCount();
    // waitingBytes counts queued bytes only; pumpWrites subtracts a write's bytes when it starts
    // sending it.
    addWaitingBytes(data.size());
    schedulePump();
}

void TcpSocketBase::setMaxWaitingBytes(qint64 bytes)
{
    m_maxWaitingBytes = bytes;
}

void TcpSocketBase::setSingleRead(bool single)
{
    m_singleRead = single;
}

void TcpSocketBase::schedulePump()
{
    // Many calls before the event loop runs give a single pump.
    if (m_pumpScheduled)
        return;
    m_pumpScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_pumpScheduled = false;
            pump();
        },
        Qt::QueuedConnection);
}

void TcpSocketBase::pump()
{
    if (m_state != State::Connected)
        return;
    QPointer<TcpSocketBase> guard(this);
    // Reads come first, so buffered data reaches the delegate before more is sent. Either step may
    // close or destroy the socket, hence the checks between them.
    pumpReads();
    if (!guard || m_state != State::Connected)
        return;
    pumpWrites();
    if (!guard || m_state != State::Connected)
        return;
    checkDisconnectAfter();
}

void TcpSocketBase::pumpReads()
{
    QPointer<TcpSocketBase> guard(this);
    // Each read takes the whole buffer, whatever its size. For example, with three reads queued
    // and 10 bytes buffered, the first gets all 10 and the others wait for more data.
    while (m_state == State::Connected && !m_reads.isEmpty() && !m_readBuffer.isEmpty()) {
        const ReadRequest request = m_reads.takeFirst();
        m_readTimer.stop();
        m_readTimerForHead = false;
        const QByteArray data = std::exchange(m_readBuffer, QByteArray());
        notifyRead(data, request.tag);
        if (!guard)
            return;
    }
    if (m_state != State::Connected)
        return;
    // Lifts the 4 MiB back-pressure stop once a read is waiting.
    if (!m_reads.isEmpty() && m_readNotifier && !m_readNotifier->isEnabled())
        m_readNotifier->setEnabled(true);
    armReadTimer();
}

void TcpSocketBase::armReadTimer()
{
    // Only the head read is timed. The flag keeps each pump from restarting the timer, so the
    // time-out counts from when the read became head.
    if (m_reads.isEmpty() || m_readTimerForHead)
        return;
    m_readTimerForHead = true;
    if (m_reads.first().timeoutMs >= 0)
        m_readTimer.start(m_reads.first().timeoutMs);
}

void TcpSocketBase::pumpWrites()
{
    QPointer<TcpSocketBase> guard(this);
    while (m_state == State::Connected) {
        if (!m_currentWrite) {
            if (m_writes.isEmpty())
                return;
            // Writes leave the queue one at a time. Each write's time-out covers all of its
            // partial sends.
            m_currentWrite = m_writes.takeFirst();
            m_currentOffset = 0;
            updateQueneCount();
            addWaitingBytes(-m_currentWrite->data.size());
            if (m_currentWrite->timeoutMs >= 0)
                m_writeTimer.start(m_currentWrite->timeoutMs);
        }
        const QByteArray &data = m_currentWrite->data;
        int error = 0;
        const qint64 n = Sys::send(m_fd, data.constData() + m_currentOffset, data.size() - m_currentOffset, &error);
        if (n >= 0) {
            m_currentOffset += n;
            // After a partial send, the rest is tried at once.
            if (m_currentOffset < data.size())
                continue;
            const qint64 tag = m_currentWrite->tag;
            m_currentWrite.reset();
            m_writeTimer.stop();
            notifyWritten(tag);
            // notifyWritten may destroy the socket.
            if (!guard)
                return;
            continue;
        }
        if (error == EAGAIN || error == EWOULDBLOCK) {
            // The kernel buffer is full, so sending resumes when the descriptor becomes writable.
            m_writeNotifier->setEnabled(true);
            return;
        }
        closeWithError(SocketErrors::posixError(error));
        return;
    }
}

void TcpSocketBase::checkDisconnectAfter()
{
    if (m_state != State::Connected)
        return;
    const bool writesDone = !m_currentWrite && m_writes.isEmpty();
    // Closing after writing waits only for the writes. Closing after reading and writing also
    // needs every queued read served. Both drain the descriptor before closing.
    if (m_closeAfterWriting && writesDone)
        closeWithError(std::nullopt, true);
    else if (m_closeAfterReading && writesDone && m_reads.isEmpty())
        closeWithError(std::nullopt, true);
}

void TcpSocketBase::disconnect()
{
    closeWithError(std::nullopt);
}

void TcpSocketBase::disconnectAfterWriting()
{
    // With no connection, queued writes are dropped instead of waiting.
    if (m_state == State::Idle) {
        dropWaitingWrites();
        return;
    }
    // While resolving or connecting, only the flag is set. The close happens after onConnected
    // once the writes are out.
    m_closeAfterWriting = true;
    pushLastWrites();
    schedulePump();
}

void TcpSocketBase::disconnectAfterReadingAndWriting()
{
    if (m_state == State::Idle) {
        dropWaitingWrites();
        m_reads.clear();
        return;
    }
    m_closeAfterReading = true;
    pushLastWrites();
    schedulePump();
}

void TcpSocketBase::pushLastWrites()
{
    // The last small message must not wait for an acknowledgement of the one
    // before it.
    if (m_state == State::Connected)
        Platform::TcpOptions::setNoDelay(m_fd);
}

void TcpSocketBase::disconnectAfterWritingNow()
{
    pushLastWrites();
    // Sends synchronously whatever the kernel accepts now. Completed writes get no callbacks.
    while (m_state == State::Connected) {
        if (!m_currentWrite) {
            if (m_writes.isEmpty())
                break;
            m_currentWrite = m_writes.takeFirst();
            m_currentOffset = 0;
        }
        const QByteArray &data = m_currentWrite->data;
        int error = 0;
        const qint64 n = Sys::send(m_fd, data.constData() + m_currentOffset, data.size() - m_currentOffset, &error);
        if (n <= 0)
            break; // full, or the peer is gone: the rest is lost
        m_currentOffset += n;
        if (m_currentOffset == data.size())
            m_currentWrite.reset();
    }
    // The socket closes even if data remains. The descriptor is drained only if the socket is
    // still connected.
    closeWithError(std::nullopt, true);
}

void TcpSocketBase::closeWithError(const OptionalTavlinError &error, bool afterLastMessage)
{
    // A second close, such as a timer firing after an error, does nothing.
    if (m_state == State::Idle)
        return;
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    // Draining applies only to an established connection. A failed connect closes the descriptor
    // at once.
    closeDescriptor(afterLastMessage && m_state == State::Connected);
    m_state = State::Idle;
    // m_ended makes later read and write requests no-ops until connectToHost clears it.
    m_ended = true;
    m_connectTimer.stop();
    m_readTimer.stop();
    m_writeTimer.stop();
    m_readTimerForHead = false;
    m_reads.clear();
    m_writes.clear();
    m_currentWrite.reset();
    m_currentOffset = 0;
    m_readBuffer.clear();
    m_closeAfterWriting = false;
    m_closeAfterReading = false;
    updateQueneCount();
    // The waiting-byte count returns to zero, but the high-water mark is kept.
    m_waitingBytes.store(0, std::memory_order_relaxed);
    // The end is reported from the event loop, so callers inside pump or a delegate callback are
    // not re-entered. The error is captured by value.
    QMetaObject::invokeMethod(
        this,
        [this, error] {
            QPointer<TcpSocketBase> guard(this);
            notifyClosed(error);
            // notifyClosed may destroy the object, so closed() is emitted only if it survived.
            if (guard)
                emit closed();
        },
        Qt::QueuedConnection);
}

void TcpSocketBase::closeDescriptor(bool drainFirst)
{
    // The notifiers may be the very senders whose signal is running now.
    for (QSocketNotifier *notifier : {m_readNotifier, m_writeNotifier}) {
        if (!notifier)
            continue;
        notifier->setEnabled(false);
        notifier->disconnect();
        notifier->deleteLater();
    }
    m_readNotifier = nullptr;
    m_writeNotifier = nullptr;
    if (m_fd >= 0) {
        // closeAfterDraining reads and drops what the peer still sends, for up to 500 ms, before
        // closing.
        if (drainFirst)
            Sys::closeAfterDraining(m_fd, kCloseDrainMs);
        else
            Sys::close(m_fd);
        m_fd = -1;
    }
}

void TcpSocketBase::dropWaitingWrites()
{
    qint64 dropped = 0;
    // Only queued writes are counted; the write in progress is not in m_writes and continues.
    for (const WriteRequest &write : std::as_const(m_writes))
        dropped += write.data.size();
    m_writes.clear();
    updateQueneCount();
    addWaitingBytes(-dropped);
}

void TcpSocketBase::updateQueneCount()
{
    m_queneCount.store(m_writes.size(), std::memory_order_relaxed);
}

void TcpSocketBase::addWaitingBytes(qint64 delta)
{
    // The high-water mark is the largest total reached, and nothing in this file resets it.
    const qint64 bytes = m_waitingBytes.load(std::memory_order_relaxed) + delta;
    m_waitingBytes.store(bytes, std::memory_order_relaxed);
    if (bytes > m_waitingBytesHighWater.load(std::memory_order_relaxed))
        m_waitingBytesHighWater.store(bytes, std::memory_order_relaxed);
}

qint64 TcpSocketBase::waitingBytes() const
{
    return m_waitingBytes.load(std::memory_order_relaxed);
}

qint64 TcpSocketBase::waitingBytesHighWater() const
{
    return m_waitingBytesHighWater.load(std::memory_order_relaxed);
}

bool TcpSocketBase::isConnected() const
{
    return m_state == State::Connected;
}

bool TcpSocketBase::isDisconnected() const
{
    return m_state == State::Idle;
}

QString TcpSocketBase::connectedHost() const
{
    return m_state == State::Connected ? m_peerAddress.toString() : QString();
}

quint16 TcpSocketBase::connectedPort() const
{
    return m_state == State::Connected ? m_peerPort : 0;
}

qint64 TcpSocketBase::userData() const
{
    return m_userData.load(std::memory_order_relaxed);
}

void TcpSocketBase::setUserData(qint64 value)
{
    m_userData.store(value, std::memory_order_relaxed);
}

qint64 TcpSocketBase::queneCount() const
{
    return m_queneCount.load(std::memory_order_relaxed);
}

int TcpSocketBase::socketFD() const
{
    // The descriptor is exposed only while connected, and -1 otherwise, including during the
    // connect.
    return m_state == State::Connected ? m_fd : -1;
}
