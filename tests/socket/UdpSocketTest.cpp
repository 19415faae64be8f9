/*
 * Exercises AsyncUdpSocket against a plain QUdpSocket peer on a per-test loopback address, with a
 * delegate that records every callback it gets. The tests check that a datagram is reported only
 * after receiveWithTimeout asks for one, and that each request reports exactly one accepted
 * datagram with its tag, sender host and port. They also check that a declined datagram leaves the
 * request open, that sendData reports its tag once the data is out, and that a timed receive
 * reports its tag to the timeout callback.
 */
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include "Socket/AsyncUdpSocket.h"
#include "Socket/SocketErrors.h"
#include "TestSupport.h"

using TestSupport::waitFor;

namespace {

// Each callback appends to its own lists, so index i of datagrams, tags, hosts and ports always
// describes the same delivery.
struct UdpRecorder : AsyncUdpSocketDelegate {
    QList<QByteArray> datagrams;
    QList<qint64> tags;
    QStringList hosts;
    QList<quint16> ports;
    QList<qint64> sent;
    QList<qint64> timedOut;
    // Number of upcoming datagrams the delegate declines by returning false; it counts down to
    // zero, after which everything is accepted.
    int refuseFirst = 0;

    bool onUdpSocketDidReceiveData(AsyncUdpSocket *, const QByteArray &data, qint64 tag, const QString &host,
                                   quint16 port) override
    {
        datagrams.append(data);
        tags.append(tag);
        hosts.append(host);
        ports.append(port);
        // Recording happens before the accept decision, so declined datagrams still appear in the
        // lists and are counted by the tests.
        if (refuseFirst > 0) {
            --refuseFirst;
            return false;
        }
        return true;
    }
    void onUdpSocketDidSendDataWithTag(AsyncUdpSocket *, qint64 tag) override { sent.append(tag); }
    void onUdpSocketDidNotReceiveDataWithTag(AsyncUdpSocket *, qint64 tag, const TavlinError &error) override
    {
        // Any receive failure other than a timeout fails the test here.
        EXPECT_EQ(error.code, SocketErrors::AsyncUdpSocketReceiveTimeoutError);
        timedOut.append(tag);
    }
};

} // namespace

TEST(AsyncUdpSocket, SendsAndReceivesOneDatagramPerRequestWithTheSender)
{
    const QHostAddress address = TestSupport::uniqueLoopbackAddress();
    UdpRecorder recorder;
    AsyncUdpSocket socket(&recorder);
    ASSERT_TRUE(socket.bindToAddress(address.toString(), 0));
    ASSERT_TRUE(socket.enableBroadcast(true));

    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(address, 0));
    peer.writeDatagram("one", address, socket.localPort());
    peer.writeDatagram("two", address, socket.localPort());
    // Both datagrams are queued before any request, so the socket must hold them rather than
    // deliver them unasked.
    TestSupport::spin(50);                     // they arrive meanwhile; nothing may be reported
    EXPECT_TRUE(recorder.datagrams.isEmpty()); // nothing asked yet

    // -1 is passed wherever the test waits without expecting a timeout callback.
    socket.receiveWithTimeout(-1, 5);
    ASSERT_TRUE(waitFor([&] { return recorder.datagrams.size() == 1; }));
    TestSupport::spin(30); // for a second datagram that must not be reported
    EXPECT_EQ(recorder.datagrams, (QList<QByteArray>{"one"}));
    EXPECT_EQ(recorder.tags.value(0), 5);
    EXPECT_EQ(recorder.hosts.value(0), address.toString());
    EXPECT_EQ(recorder.ports.value(0), peer.localPort());

    // A delegate that declines a datagram keeps the receive waiting.
    recorder.refuseFirst = 1;
    // "two" is still queued, so it is delivered first and declined, and the same request with tag
    // 6 then takes "three"; that is why three datagrams are expected and entries 1 and 2 both
    // carry tag 6.
    socket.receiveWithTimeout(-1, 6);
    peer.writeDatagram("three", address, socket.localPort());
    ASSERT_TRUE(waitFor([&] { return recorder.datagrams.size() == 3; }));
    EXPECT_EQ(recorder.tags.value(1), 6);
    EXPECT_EQ(recorder.tags.value(2), 6);

    ASSERT_TRUE(socket.sendData("reply", address.toString(), peer.localPort(), -1, 9));
    // Waits for both sides: the peer has the datagram, and the socket has reported tag 9 as sent.
    ASSERT_TRUE(waitFor([&] { return peer.hasPendingDatagrams() && recorder.sent == QList<qint64>{9}; }));
    EXPECT_EQ(peer.receiveDatagram().data(), QByteArray("reply"));
    // An empty payload and a host that does not parse are both refused at the call with false.
    EXPECT_FALSE(socket.sendData(QByteArray(), address.toString(), peer.localPort(), -1, 10));
    EXPECT_FALSE(socket.sendData("x", QStringLiteral("not an address"), peer.localPort(), -1, 10));
}

TEST(AsyncUdpSocket, ReceiveTimeOutReportsTheTag)
{
    const QHostAddress address = TestSupport::uniqueLoopbackAddress();
    UdpRecorder recorder;
    AsyncUdpSocket socket(&recorder);
    ASSERT_TRUE(socket.bindToAddress(address.toString(), 0));
    // A 40 ms timeout with nothing sent must end in the timeout callback with tag 3 and no
    // datagram.
    socket.receiveWithTimeout(40, 3);
    ASSERT_TRUE(waitFor([&] { return recorder.timedOut.size() == 1; }));
    EXPECT_EQ(recorder.timedOut[0], 3);
    EXPECT_TRUE(recorder.datagrams.isEmpty());
}
