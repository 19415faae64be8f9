/*
 * Checks the run-loop AsyncSocket and the queue-based GCDAsyncSocket against real peers on
 * loopback. RecordingServer reads everything it is sent, HangingListener is a peer that takes
 * nothing in, and RawPeer is built on plain descriptors so that an orderly end and a reset can be
 * told apart. Each test uses its own loopback address and drives connects, writes, reads and ends.
 * It waits with waitFor for the recorder's callbacks, then checks their order, tags, error domains
 * and codes. After the wait a short spin gives any second report the time to appear, and the test
 * checks that none did.
 */
#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "HangingListener.h"
#include "Socket/SocketErrors.h"
#include "SocketTestTools.h"
#include "TestSupport.h"
#include "TestThread.h"

using namespace SocketTest;
using TestSupport::waitFor;

// --- Run-loop socket ---

TEST(AsyncSocket, WritesBeforeTheConnectGoOutInOrderOnceConnected)
{
    const QHostAddress address = TestSupport::uniqueLoopbackAddress();
    RecordingServer server(address);
    RunLoopRecorder recorder;
    AsyncSocket socket(&recorder);

    ASSERT_TRUE(socket.connectToHost(address.toString(), server.port(), 3000));
    EXPECT_FALSE(socket.isConnected());
    socket.writeData("first\r\n", -1, 11);
    socket.writeData(QByteArray(), -1, 99); // queues nothing
    socket.writeData("second\r\n", -1, 12);
    // The empty write is not counted, so two writes wait. None has gone out yet, because the
    // connect has not completed.
    EXPECT_EQ(socket.queneCount(), 2);

    // The bytes arrive in the order written, which shows the queue is sent once the connect
    // completes.
    ASSERT_TRUE(waitFor([&] { return server.received() == "first\r\nsecond\r\n"; }));
    EXPECT_TRUE(recorder.connected);
    EXPECT_EQ(recorder.connectedHost, address.toString());
    EXPECT_EQ(recorder.connectedPort, server.port());
    ASSERT_TRUE(waitFor([&] { return recorder.writes.size() == 2; }));
    // Only the two real writes complete, in order; tag 99 never appears because nothing was queued
    // for it.
    EXPECT_EQ(recorder.writes, (QList<qint64>{11, 12}));
    // The connect callback comes before any write completion.
    EXPECT_EQ(recorder.events.first(), QStringLiteral("connect"));
    EXPECT_EQ(socket.queneCount(), 0);
}

TEST(AsyncSocket, ReadsCompleteInOrderWithTheirTagsAndEarlyBytesWait)
{
    const QHostAddress address = TestSupport::uniqueLoopbackAddress();
    RecordingServer server(address);
    RunLoopRecorder recorder;
    AsyncSocket socket(&recorder);
    ASSERT_TRUE(socket.connectToHost(address.toString(), server.port(), 3000));
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 1 && socket.isConnected(); }));

    // Bytes that arrive while no read waits are kept for the next read.
    server.connection()->write("early");
    TestSupport::spin(50); // the bytes arrive meanwhile; no read may report them
    EXPECT_TRUE(recorder.reads.isEmpty());
    // Two reads are queued: tag 7 takes the bytes kept since they arrived, and tag 8 waits for new
    // ones.
    socket.readDataWithTimeout(-1, 7);
    socket.readDataWithTimeout(-1, 8);
    ASSERT_TRUE(waitFor([&] { return recorder.reads.size() == 1; }));
    EXPECT_EQ(recorder.reads[0], qMakePair(qint64(7), QByteArray("early")));

    server.connection()->write("later");
    ASSERT_TRUE(waitFor([&] { return recorder.reads.size() == 2; }));
    EXPECT_EQ(recorder.reads[1], qMakePair(qint64(8), QByteArray("later")));
    // The read for tag 8 completed without the connection ending.
    EXPECT_EQ(recorder.didDisconnectCount, 0);
}

TEST(AsyncSocket, ConnectTimeOutIsCodeTwoAndEndsTheConnectionOnce)
{
    const QHostAddress address = TestSupport::uniqueLoopbackAddress();
    TestSupport::HangingListener listener(address);
    listener.fill();
    RunLoopRecorder recorder;
    AsyncSocket socket(&recorder);
    // A write queued before the connect; the time-out discards it with the connection, so
    // queneCount is 0 afterwards and no write completes.
    socket.writeData("never sent", -1, 1);

    // An 80 ms connect to the filled listener, which the test expects to time out.
    ASSERT_TRUE(socket.connectToHost(address.toString(), listener.port(), 80));
    ASSERT_TRUE(waitFor([&] { return recorder.didDisconnectCount == 1; }));
    ASSERT_TRUE(recorder.willDisconnectError.has_value());
    EXPECT_EQ(recorder.willDisconnectError->domain, SocketErrors::kAsyncSocketErrorDomain);
    EXPECT_EQ(recorder.willDisconnectError->code, 2);
    // The time-out is reported as will then did, with no connect callback before them.
    EXPECT_EQ(recorder.events, (QStringList{"will", "did"}));
    EXPECT_TRUE(socket.isDisconnected());
    EXPECT_EQ(socket.queneCount(), 0);
    TestSupport::spin(100); // for a second report that must not come
    EXPECT_EQ(recorder.didDisconnectCount, 1);
}

TEST(AsyncSocket, ReadTimeOutIsCodeFourAndRunsOnlyOnceTheReadIsFirstInLine)
{
    const QHostAddress address = TestSupport::uniqueLoopbackAddress();
    RecordingServer server(address);
    RunLoopRecorder recorder;
    AsyncSocket socket(&recorder);
    ASSERT_TRUE(socket.connectToHost(address.toString(), server.port(), 3000));
    // Tag 0 waits with no time limit and stands first in line, while tag 1 has 60 ms. The 60 ms
    // clock may only start once tag 1 is first.
    socket.readDataWithTimeout(-1, 0);
    socket.readDataWithTimeout(60, 1);
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 1; }));

    // The timed read waits behind an untimed one: no time-out yet.
    TestSupport::spin(200); // past the time-out, which must not come
    EXPECT_EQ(recorder.didDisconnectCount, 0);
    // One byte completes read 0. Read 1 then starts its 60 ms and times out with code 4, so
    // exactly one read is recorded.
    server.connection()->write("x");
    ASSERT_TRUE(waitFor([&] { return recorder.didDisconnectCount == 1; }));
    EXPECT_EQ(recorder.reads.size(), 1);
    ASSERT_TRUE(recorder.willDisconnectError.has_value());
    EXPECT_EQ(recorder.willDisconnectError->code, 4);
    EXPECT_EQ(recorder.willDisconnectError->domain, SocketErrors::kAsyncSocketErrorDomain);
}

TEST(AsyncSocket, RefusedConnectStartsAndIsReportedOnceByMeaning)
{
    const QHostAddress address = TestSupport::uniqueLoopbackAddress();
    // The probe frees its port when it is destroyed at the closing brace, so nothing listens on
    // closedPort when the connect starts.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(address, 0));
        closedPort = probe.serverPort();
    }
    RunLoopRecorder recorder;
    AsyncSocket socket(&recorder);
    ASSERT_TRUE(socket.connectToHost(address.toString(), closedPort, 3000));
    ASSERT_TRUE(waitFor([&] { return recorder.didDisconnectCount == 1; }));
    ASSERT_TRUE(recorder.willDisconnectError.has_value());
    // A refusal keeps its POSIX meaning: ECONNREFUSED in the POSIX domain, not the generic error
    // domain.
    EXPECT_EQ(recorder.willDisconnectError->domain, SocketErrors::kPosixErrorDomain);
    EXPECT_EQ(recorder.willDisconnectError->code, ECONNREFUSED);
    EXPECT_NE(recorder.willDisconnectError->domain, QStringLiteral("com.TavlinError.Domain"));
    TestSupport::spin(50); // for a second report that must not come
    EXPECT_EQ(recorder.didDisconnectCount, 1);
}

TEST(AsyncSocket, OrderlyCloseHasNoErrorResetIsReportedAsReset)
{
    const QHostAddress address = TestSupport::uniqueLoopbackAddress();
    RecordingServer server(address);

    RunLoopRecorder closed;
    AsyncSocket first(&closed);
    ASSERT_TRUE(first.connectToHost(address.toString(), server.port(), 3000));
    first.readDataWithTimeout(-1, 0);
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 1 && first.isConnected(); }));
    server.connection(0)->write("bye");
    // An orderly close after data: the read completes with "bye", then did comes with no will, so
    // the end carries no error.
    server.connection(0)->disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return closed.didDisconnectCount == 1; }));
    EXPECT_EQ(closed.willDisconnectCount, 0);
    EXPECT_EQ(closed.events, (QStringList{"connect", "read", "did"}));
    EXPECT_EQ(closed.reads.value(0).second, QByteArray("bye"));

    RunLoopRecorder reset;
    AsyncSocket second(&reset);
    ASSERT_TRUE(second.connectToHost(address.toString(), server.port(), 3000));
    second.readDataWithTimeout(-1, 0);
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 2 && second.isConnected(); }));
    // A reset on the second connection is reported through will, with an error that
    // isConnectionReset accepts, and only once.
    server.reset(1);
    ASSERT_TRUE(waitFor([&] { return reset.didDisconnectCount == 1; }));
    ASSERT_TRUE(reset.willDisconnectError.has_value());
    EXPECT_TRUE(SocketErrors::isConnectionReset(*reset.willDisconnectError));
    EXPECT_EQ(reset.willDisconnectCount, 1);
}

TEST(AsyncSocket, LocalDisconnectCallsBackOnceAndOnlyForAStartedConnect)
{
    RunLoopRecorder idle;
    AsyncSocket never(&idle);
    // A socket that never started a connect makes no callback when it is disconnected.
    never.disconnect();
    TestSupport::spin(30); // for a report that must not come
    EXPECT_TRUE(idle.events.isEmpty());

    const QHostAddress address = TestSupport::uniqueLoopbackAddress();
    RecordingServer server(address);
    RunLoopRecorder recorder;
    AsyncSocket socket(&recorder);
    ASSERT_TRUE(socket.connectToHost(address.toString(), server.port(), 3000));
    ASSERT_TRUE(waitFor([&] { return socket.isConnected(); }));
    // Two disconnects give one report, and that report arrives later from the event loop. Right
    // after the calls only the connect event is recorded.
    socket.disconnect();
    socket.disconnect();
    EXPECT_TRUE(recorder.events == QStringList{"connect"}); // not from inside the call
    ASSERT_TRUE(waitFor([&] { return recorder.didDisconnectCount == 1; }));
    TestSupport::spin(30); // for a second report that must not come
    EXPECT_EQ(recorder.didDisconnectCount, 1);
    EXPECT_EQ(recorder.willDisconnectCount, 0);
    // The server sees the end of the stream, so the local disconnect closes the connection in an
    // orderly way.
    ASSERT_TRUE(waitFor([&] { return server.sawEndOfStream(); }));
}

TEST(AsyncSocket, ConnectThatCannotStartReturnsFalseAndKeepsTheLastHost)
{
    RunLoopRecorder recorder;
    AsyncSocket socket(&recorder);
    EXPECT_EQ(socket.getHostName(), QString());
    EXPECT_EQ(socket.getHostPort(), 0);
    TavlinError error;
    // An empty host cannot start: the call returns false, sets a non-zero error code and records
    // no host.
    EXPECT_FALSE(socket.connectToHost(QString(), 8121, 1000, &error));
    EXPECT_NE(error.code, 0);
    EXPECT_EQ(socket.getHostPort(), 0);

    const QHostAddress address = TestSupport::uniqueLoopbackAddress();
    RecordingServer server(address);
    // A connect that has started records its host and port at once, before it completes.
    ASSERT_TRUE(socket.connectToHost(address.toString(), server.port(), 3000));
    EXPECT_EQ(socket.getHostName(), address.toString());
    EXPECT_EQ(socket.getHostPort(), server.port());
    // Already connecting: the second start fails and records nothing.
    EXPECT_FALSE(socket.connectToHost(QStringLiteral("127.0.0.9"), 4444, 1000, &error));
    EXPECT_EQ(socket.getHostName(), address.toString());
    EXPECT_EQ(socket.getHostPort(), server.port());
    TestSupport::spin(50); // for a report that must not come
    // The refused second start reports nothing through the delegate.
    EXPECT_TRUE(recorder.willDisconnectCount == 0);
}

TEST(AsyncSocket, QueuedWriteCountAndTheWaitingWriteDrop)
{
    const QHostAddress address = TestSupport::uniqueLoopbackAddress();
    TestSupport::HangingListener listener(address); // accepts nothing, reads nothing
    RunLoopRecorder recorder;
    AsyncSocket socket(&recorder);
    ASSERT_TRUE(socket.connectToHost(address.toString(), listener.port(), 3000));
    ASSERT_TRUE(waitFor([&] { return socket.isConnected(); }));

    // One write larger than every kernel buffer stays in progress.
    socket.writeData(QByteArray(64 * 1024 * 1024, 'v'), -1, 1);
    // The 64 MiB write leaves the queue as the write in progress. Because the peer reads nothing,
    // it never completes and no write callback comes.
    ASSERT_TRUE(waitFor([&] { return socket.queneCount() == 0; }));
    TestSupport::spin(50); // for a completion that must not come
    EXPECT_TRUE(recorder.writes.isEmpty());
    // An empty write queues nothing here either.
    socket.writeData(QByteArray(), -1, 2);
    EXPECT_EQ(socket.queneCount(), 0);

    for (int i = 0; i < 30; ++i)
        socket.writeData("w", -1, 100 + i);
    EXPECT_EQ(socket.queneCount(), 30);
    // Thirty queued writes behind the stuck one stay queued through waitSocketWriteDone. With a
    // 31st the call empties the queue, so the test expects the drop only once more than 30 writes
    // wait. The connection stays up.
    socket.waitSocketWriteDone();
    EXPECT_EQ(socket.queneCount(), 30);
    socket.writeData("w", -1, 200);
    EXPECT_EQ(socket.queneCount(), 31);
    socket.waitSocketWriteDone();
    EXPECT_EQ(socket.queneCount(), 0);
    EXPECT_TRUE(socket.isConnected());
}

TEST(AsyncSocket, UserValueStartsAtZeroAndCrossesThreads)
{
    AsyncSocket socket;
    EXPECT_EQ(socket.userData(), 0);
    // The value set on another thread is read here after join.
    TestSupport::TestThread writer("user-data", [&] { socket.setUserData(1); });
    writer.join();
    EXPECT_EQ(socket.userData(), 1);
}

// --- Queue-based socket ---

TEST(GCDAsyncSocket, ConnectTimeOutIsCodeThree)
{
    // The queue-based socket reports a connect time-out as code 3 in its own domain, where the
    // run-loop socket uses code 2.
    const QHostAddress address = TestSupport::uniqueLoopbackAddress();
    TestSupport::HangingListener listener(address);
    listener.fill();
    QueueRecorder recorder;
    GCDAsyncSocket socket(&recorder);
    ASSERT_TRUE(socket.connectToHost(address.toString(), listener.port(), 80));
    ASSERT_TRUE(waitFor([&] { return recorder.disconnects.size() == 1; }));
    ASSERT_TRUE(recorder.disconnects[0].has_value());
    EXPECT_EQ(recorder.disconnects[0]->domain, SocketErrors::kGCDAsyncSocketErrorDomain);
    EXPECT_EQ(recorder.disconnects[0]->code, 3);
    TestSupport::spin(50); // for a second report that must not come
    EXPECT_EQ(recorder.disconnects.size(), 1);
}

TEST(GCDAsyncSocket, EveryEndIsReportedExactlyOnceWithItsMeaning)
{
    const QHostAddress address = TestSupport::uniqueLoopbackAddress();
    RecordingServer server(address);

    // Local disconnect: no error.
    QueueRecorder local;
    GCDAsyncSocket a(&local);
    ASSERT_TRUE(a.connectToHost(address.toString(), server.port(), 4000));
    ASSERT_TRUE(waitFor([&] { return a.isConnected(); }));
    a.disconnect();
    ASSERT_TRUE(waitFor([&] { return local.disconnects.size() == 1; }));
    // A local disconnect ends with no error.
    EXPECT_FALSE(local.disconnects[0].has_value());

    // The peer closes: "closed by remote peer", code 7.
    QueueRecorder closed;
    GCDAsyncSocket b(&closed);
    ASSERT_TRUE(b.connectToHost(address.toString(), server.port(), 4000));
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 2 && b.isConnected(); }));
    server.connection(1)->disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return closed.disconnects.size() == 1; }));
    ASSERT_TRUE(closed.disconnects[0].has_value());
    EXPECT_EQ(closed.disconnects[0]->code, 7);

    // The peer resets.
    QueueRecorder reset;
    GCDAsyncSocket c(&reset);
    ASSERT_TRUE(c.connectToHost(address.toString(), server.port(), 4000));
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 3 && c.isConnected(); }));
    server.reset(2);
    ASSERT_TRUE(waitFor([&] { return reset.disconnects.size() == 1; }));
    ASSERT_TRUE(reset.disconnects[0].has_value());
    EXPECT_TRUE(SocketErrors::isConnectionReset(*reset.disconnects[0]));

    TestSupport::spin(50); // for a second report that must not come
    // Three connections give three reports in all, with no extra one arriving after the spin.
    EXPECT_EQ(local.disconnects.size() + closed.disconnects.size() + reset.disconnects.size(), 3);
}

TEST(GCDAsyncSocket, DisconnectAfterWritingFlushesFirst)
{
    const QHostAddress address = TestSupport::uniqueLoopbackAddress();
    RecordingServer server(address);
    QueueRecorder recorder;
    GCDAsyncSocket socket(&recorder);
    ASSERT_TRUE(socket.connectToHost(address.toString(), server.port(), 4000));
    const QByteArray big(3 * 1024 * 1024, 'b');
    // The disconnect request follows two writes. The third write, made after it, is refused: only
    // tags 1 and 2 complete. The server gets exactly the line and the 3 MiB block before its end
    // of stream, and the end carries no error.
    socket.writeData("{\"disconnect\":\"N\"}\n", -1, 1);
    socket.writeData(big, -1, 2);
    socket.disconnectAfterWriting();
    socket.writeData("ignored", -1, 3);
    ASSERT_TRUE(waitFor([&] { return recorder.disconnects.size() == 1; }, 10000));
    EXPECT_FALSE(recorder.disconnects[0].has_value());
    EXPECT_EQ(recorder.writes, (QList<qint64>{1, 2}));
    ASSERT_TRUE(waitFor([&] { return server.sawEndOfStream(); }, 10000));
    EXPECT_EQ(server.received(), QByteArray("{\"disconnect\":\"N\"}\n") + big);
}

TEST(GCDAsyncSocket, CountIsReadableFromAnotherThreadWhileWritesQueue)
{
    const QHostAddress address = TestSupport::uniqueLoopbackAddress();
    TestSupport::HangingListener listener(address);
    GCDAsyncSocket socket;
    ASSERT_TRUE(socket.connectToHost(address.toString(), listener.port(), 4000));
    ASSERT_TRUE(waitFor([&] { return socket.isConnected(); }));
    socket.writeData(QByteArray(64 * 1024 * 1024, 'f'), -1, 0);
    // Taken up as the write in progress, which never ends.
    ASSERT_TRUE(waitFor([&] { return socket.queneCount() == 0; }));

    std::atomic<bool> stop{false};
    std::atomic<qint64> maxSeen{0};
    // The reader polls queneCount every 100 µs and keeps the highest value it sees. The second
    // callable sets stop as well, so the thread can be stopped from outside the loop.
    TestSupport::TestThread reader(
        "queue-reader",
        [&] {
            while (!stop.load()) {
                const qint64 seen = socket.queneCount();
                if (seen > maxSeen.load())
                    maxSeen.store(seen);
                QThread::usleep(100);
            }
        },
        [&] { stop.store(true); });
    for (int i = 0; i < 5; ++i) {
        // Each frame queues behind the stuck 64 MiB write, so the count climbs from 1 to 5 and is
        // never drained.
        socket.writeData("frame", -1, i);
        TestSupport::spin(10); // lets the reader look between writes; nothing awaited
    }
    EXPECT_TRUE(waitFor([&] { return maxSeen.load() == 5; }));
    stop.store(true);
    reader.join();
    EXPECT_EQ(socket.queneCount(), 5);
    EXPECT_GE(maxSeen.load(), 1);
    EXPECT_LE(maxSeen.load(), 5);
}

TEST(GCDAsyncSocket, UnderABoundWaitingBytesDrainToNothingAndOneWriteLargerThanTheBoundGoesOut)
{
    // A media connection's bound: a reading peer takes every byte, a single
    // write larger than the bound (a key frame) included, and the count of
    // waiting bytes comes back to nothing rather than creeping towards the
    // bound cast after cast.
    const QHostAddress address = TestSupport::uniqueLoopbackAddress();
    RecordingServer server(address);
    QueueRecorder recorder;
    GCDAsyncSocket socket(&recorder);
    constexpr qint64 kBound = 2 * 1024 * 1024;
    socket.setMaxWaitingBytes(kBound);
    ASSERT_TRUE(socket.connectToHost(address.toString(), server.port(), 4000));
    socket.writeData(QByteArray(1000, 'a'), -1, 1);
    socket.writeData(QByteArray(3 * 1024 * 1024, 'b'), -1, 2);
    // Before the connect both writes wait: 1000 + 3145728 = 3146728 bytes, more than the
    // 2097152-byte bound. The test expects no end, because a single write larger than the bound is
    // accepted.
    EXPECT_EQ(socket.waitingBytes(), 1000 + 3 * 1024 * 1024);
    ASSERT_TRUE(waitFor([&] { return socket.isConnected(); }));
    qint64 total = 1000 + 3 * 1024 * 1024;
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(waitFor([&] { return server.received().size() == total; }, 10000)) << round;
        EXPECT_EQ(socket.waitingBytes(), 0) << round;
        // Each round adds two 1 MiB writes, 2 MiB in all, equal to the bound. After three rounds
        // the server should hold 3146728 + 6291456 = 9438184 bytes, with waitingBytes back at 0
        // each time.
        socket.writeData(QByteArray(kBound / 2, 'c'), -1, 3);
        socket.writeData(QByteArray(kBound / 2, 'd'), -1, 4);
        total += kBound;
    }
    ASSERT_TRUE(waitFor([&] { return server.received().size() == total; }, 10000));
    EXPECT_EQ(socket.waitingBytes(), 0);
    EXPECT_TRUE(socket.isConnected());
    EXPECT_TRUE(recorder.disconnects.isEmpty());
}

TEST(GCDAsyncSocket, DescriptorIsAvailableInsideABlockOnlyWhileConnected)
{
    GCDAsyncSocket socket;
    int seen = 0;
    // Before any connection the block sees -1. The value is checked right after the call, so the
    // test expects performBlock to have run the block by then.
    socket.performBlock([&] { seen = socket.socketFD(); });
    EXPECT_EQ(seen, -1);

    const QHostAddress address = TestSupport::uniqueLoopbackAddress();
    RecordingServer server(address);
    ASSERT_TRUE(socket.connectToHost(address.toString(), server.port(), 4000));
    ASSERT_TRUE(waitFor([&] { return socket.isConnected(); }));
    socket.performBlock([&] { seen = socket.socketFD(); });
    EXPECT_GE(seen, 0);
}

TEST(GCDAsyncSocket, ADelegateMayDeleteTheSocketLaterFromInsideACallback)
{
    const QHostAddress address = TestSupport::uniqueLoopbackAddress();
    RecordingServer server(address);
    struct Dropper : GCDAsyncSocketDelegate {
        int reads = 0;
        // Disconnects and schedules deletion from inside the first read. The second queued read
        // must then never be delivered, so reads stays 1.
        void socketDidReadData(GCDAsyncSocket *sock, const QByteArray &, qint64) override
        {
            ++reads;
            sock->disconnect();
            sock->deleteLater();
        }
    } dropper;
    QPointer<GCDAsyncSocket> socket = new GCDAsyncSocket(&dropper);
    ASSERT_TRUE(socket->connectToHost(address.toString(), server.port(), 4000));
    socket->readDataWithTimeout(-1, 0);
    socket->readDataWithTimeout(-1, 1);
    ASSERT_TRUE(waitFor([&] { return server.connectionCount() == 1; }));
    server.connection()->write("abc");
    // The QPointer becoming null shows that the deferred deletion ran.
    ASSERT_TRUE(waitFor([&] { return socket.isNull(); }));
    EXPECT_EQ(dropper.reads, 1);
}

TEST(AsyncSocket, WriteThatCannotFinishInTimeIsCodeFive)
{
    const QHostAddress address = TestSupport::uniqueLoopbackAddress();
    TestSupport::HangingListener listener(address);
    RunLoopRecorder recorder;
    AsyncSocket socket(&recorder);
    ASSERT_TRUE(socket.connectToHost(address.toString(), listener.port(), 3000));
    // A 100 ms write time-out on 64 MiB to a peer that takes nothing ends the connection with code
    // 5, and no write completes.
    socket.writeData(QByteArray(64 * 1024 * 1024, 'w'), 100, 4);
    ASSERT_TRUE(waitFor([&] { return recorder.didDisconnectCount == 1; }));
    ASSERT_TRUE(recorder.willDisconnectError.has_value());
    EXPECT_EQ(recorder.willDisconnectError->code, 5);
    EXPECT_TRUE(recorder.writes.isEmpty());
}

// --- Control-connection bounds ---

TEST(GCDAsyncSocket, AControlConnectionWhosePeerNeverReadsEndsAtItsQueueLimit)
{
    const QHostAddress address = TestSupport::uniqueLoopbackAddress();
    TestSupport::HangingListener listener(address); // accepts nothing, reads nothing
    QueueRecorder recorder;
    GCDAsyncSocket socket(&recorder);
    socket.setControlConnectionLimits();
    constexpr qint64 kLimit = TcpSocketBase::kControlMaxWaitingBytes;

    // One read waits, however often one is asked for.
    socket.readDataWithTimeout(-1, 1);
    socket.readDataWithTimeout(-1, 2);
    socket.readDataWithTimeout(-1, 3);
    EXPECT_EQ(socket.pendingReads(), 1);

    ASSERT_TRUE(socket.connectToHost(address.toString(), listener.port(), 3000));
    ASSERT_TRUE(waitFor([&] { return socket.isConnected(); }));

    // Answers the peer never takes: once the kernel's buffers are full they
    // wait with us, up to the limit and no further.
    const QByteArray answer(16 * 1024, 'a');
    qint64 offered = 0;
    for (int i = 0; i < 8192 && !socket.isDisconnected(); ++i) {
        socket.writeData(answer, -1, i);
        offered += answer.size();
        ASSERT_LE(socket.waitingBytes(), kLimit + answer.size());
        if (i % 16 == 0)
            QCoreApplication::processEvents();
    }
    ASSERT_TRUE(socket.isDisconnected()) << offered << " bytes offered without reaching the limit";
    ASSERT_TRUE(waitFor([&] { return recorder.disconnects.size() == 1; }));
    ASSERT_TRUE(recorder.disconnects.first().has_value());
    // The limit ends the connection with ENOBUFS in the POSIX domain. The high-water mark lies
    // above the limit by no more than one write, and the waiting bytes are cleared with the end.
    EXPECT_EQ(recorder.disconnects.first()->domain, SocketErrors::kPosixErrorDomain);
    EXPECT_EQ(recorder.disconnects.first()->code, ENOBUFS);
    EXPECT_GT(socket.waitingBytesHighWater(), kLimit);
    EXPECT_LE(socket.waitingBytesHighWater(), kLimit + answer.size());
    EXPECT_EQ(socket.waitingBytes(), 0);

    // Nothing more is queued on the ended connection.
    socket.writeData(answer, -1, 0);
    socket.readDataWithTimeout(-1, 0);
    EXPECT_EQ(socket.waitingBytes(), 0);
    EXPECT_EQ(socket.queneCount(), 0);
    EXPECT_EQ(socket.pendingReads(), 0);
    TestSupport::spin(20); // for a second report that must not come
    EXPECT_EQ(recorder.disconnects.size(), 1);
}

TEST(AsyncSocket, TheQueueLimitEndsTheConnectionThroughItsErrorCallback)
{
    const QHostAddress address = TestSupport::uniqueLoopbackAddress();
    TestSupport::HangingListener listener(address);
    RunLoopRecorder recorder;
    AsyncSocket socket(&recorder);
    socket.setMaxWaitingBytes(1000);
    socket.writeData(QByteArray(600, 'a'), -1, 1);
    // With a 1000-byte bound, 600 bytes already wait before the connect.
    EXPECT_EQ(socket.waitingBytes(), 600);
    ASSERT_TRUE(socket.connectToHost(address.toString(), listener.port(), 3000));
    // Before the connect completes the queue is bounded as well: one write
    // may take it past the limit, the next one ends the connection.
    socket.writeData(QByteArray(401, 'b'), -1, 2);
    EXPECT_EQ(socket.waitingBytes(), 1001);
    socket.writeData(QByteArray(1, 'c'), -1, 3);
    ASSERT_TRUE(waitFor([&] { return recorder.didDisconnectCount == 1; }));
    // The end comes before the connect completes, so no connect callback appears.
    EXPECT_EQ(recorder.events, (QStringList{"will", "did"}));
    ASSERT_TRUE(recorder.willDisconnectError.has_value());
    EXPECT_EQ(recorder.willDisconnectError->code, ENOBUFS);
    EXPECT_EQ(socket.waitingBytesHighWater(), 1001);
}

// --- The end after a last message ---

namespace {

// The receiver's side as the kernel shows it: a plain descriptor, so that
// an orderly end (the stream's end) and a reset are told apart, which a
// QTcpSocket does not do.
class RawPeer {
public:
    // IPv4 only. Binding to port 0 lets the kernel choose a free port, which getsockname reads
    // back. If socket, bind, listen or getsockname fails, port() stays 0, and the test checks for
    // that.
    explicit RawPeer(const QHostAddress &address)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_addr.s_addr = htonl(address.toIPv4Address());
        socklen_t length = sizeof where;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&where), length) == 0 && ::listen(m_listener, 4) == 0 &&
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&where), &length) == 0)
            m_port = ntohs(where.sin_port);
    }
    ~RawPeer()
    {
        // The connection descriptor is closed only if accept produced one.
        if (m_connection >= 0)
            ::close(m_connection);
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }
    // Waits up to 10 s for a connection to arrive; false on time-out or a failed accept.
    bool accept()
    {
        pollfd waiting{m_listener, POLLIN, 0};
        if (::poll(&waiting, 1, 10000) != 1)
            return false;
        m_connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        return m_connection >= 0;
    }
    void send(const QByteArray &bytes)
    {
        // An ASSERT inside a void helper stops only this helper on failure, not the calling test.
        ASSERT_EQ(::send(m_connection, bytes.constData(), size_t(bytes.size()), 0), bytes.size());
    }
    // Reads what is there; true once the connection has ended, with
    // `orderly` false for a reset.
    bool readWhatCame(QByteArray &received, bool &orderly)
    {
        // Non-blocking reads drain what has arrived. EAGAIN means the connection is still open, so
        // the result is false. A return of 0 is the stream's end, and orderly is true. Any other
        // failure, such as a reset, also counts as the end, with orderly false.
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(m_connection, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                received.append(buffer, n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return false;
            orderly = n == 0;
            return true;
        }
    }

private:
    int m_listener = -1;
    int m_connection = -1;
    quint16 m_port = 0;
};

} // namespace

// A last message sent while the receiver's own reply is still unread on this
// side: closing at once would reset the connection, and the receiver could
// lose the message. It ends with the stream's end instead, every time, for
// the close that waits for the event loop and for the one the program's end
// makes at once.
TEST(GCDAsyncSocket, ALastMessageEndsTheConnectionWithoutAResetWhileRepliesAreUnread)
{
    const QHostAddress address = TestSupport::uniqueLoopbackAddress();
    const QByteArray line("{\"disconnect\":\"N\"}\n");
    // Both ways of ending, 20 rounds each, with a new peer and socket every round.
    for (bool now : {true, false}) {
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(now ? "at once" : "after writing");
            SCOPED_TRACE(round);
            RawPeer peer(address);
            ASSERT_NE(peer.port(), 0);
            QueueRecorder recorder;
            auto socket = std::make_unique<GCDAsyncSocket>(&recorder);
            ASSERT_TRUE(socket->connectToHost(address.toString(), peer.port(), 4000));
            ASSERT_TRUE(peer.accept());
            ASSERT_TRUE(waitFor([&] { return recorder.connected; }));
            // Replies this side has not read when it writes its last line.
            peer.send(QByteArray(8 * 1024, 'r'));
            QThread::msleep(2);
            socket->writeData(line, -1, 1);
            if (now) {
                // Closing at once: the delegate is cleared, so this path makes no callbacks, and
                // the socket is destroyed right after the request.
                socket->setDelegate(nullptr);
                socket->disconnectAfterWritingNow();
                socket.reset();
            } else {
                socket->disconnectAfterWriting();
            }
            QByteArray received;
            bool orderly = false;
            ASSERT_TRUE(waitFor([&] { return peer.readWhatCame(received, orderly); }, 10000));
            // The peer must read exactly the last line and then an orderly end, with no reset.
            EXPECT_TRUE(orderly);
            EXPECT_EQ(received, line);
            // Only the close that waits for the event loop reports its end to the delegate.
            if (!now) {
                ASSERT_TRUE(waitFor([&] { return recorder.disconnects.size() == 1; }));
            }
        }
    }
}
