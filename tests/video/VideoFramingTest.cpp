// The video stream's packet format: header bytes, time stamps, Annex B
// conversion and the parameter-set payload.

#include <QElapsedTimer>
#include <QStringList>
#include <QtEndian>
#include <gtest/gtest.h>

#include "Mirror/H264Packet.h"
#include "Mirror/TickCount.h"
#include "SpawnedProgram.h"
#include "TestSupport.h"
#include "VideoTestTools.h"

namespace {

// Builds byte blocks from hex text, so tests can join binary length fields with plain ASCII unit
// bodies.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Wraps a block as a sample's data, with no parameter sets, which is the input an H264Packet
// converts to Annex B.
VTPSampleBuffer sample(const QByteArray &data)
{
    VTPSampleBuffer s;
    s.dataBuffer = data;
    return s;
}

} // namespace

TEST(VideoPacketHeader, FrameHeaderFieldByField)
{
    const quint64 ts = H264Packet::timestampForTickCount(123456);
    // The header is always 128 bytes whatever the payload length; only its first 16 bytes carry
    // fields.
    const QByteArray header = H264Packet::headerForPayload(1000, H264PacketTypeCodedFrame, ts);
    ASSERT_EQ(header.size(), 128);
    // Length 1000, type 257, zero pad, then the time stamp: 123 s and
    // 0.456 s as a 32-bit fraction.
    EXPECT_EQ(header.left(16), hex("e8030000010100007e6abc747b000000"));
    EXPECT_EQ(header.mid(16), QByteArray(112, '\0'));
}

TEST(VideoPacketHeader, ParameterSetHeaderAndPacketLayout)
{
    const QByteArray payload = hex("000000016742c01e0000000168ce3c80");
    // packetWithPayload puts the 128-byte header in front of the payload, so the length field here
    // is the payload's 16 bytes and the type is the parameter-set type.
    const QByteArray packet = H264Packet::packetWithPayload(payload, H264PacketTypeParameterSets);
    ASSERT_EQ(packet.size(), 128 + payload.size());
    EXPECT_EQ(packet.left(8), hex("1000000000010000"));
    EXPECT_EQ(packet.mid(16, 112), QByteArray(112, '\0'));
    EXPECT_EQ(packet.mid(128), payload);
}

TEST(VideoPacketHeader, PythonStructReadsTheHeaderAsSpecified)
{
    const QString python = TestSupport::python3();
    if (!TestSupport::requireFacility("python3", !python.isEmpty()))
        return;
    // 0x01020304 is 16909060 as an unsigned 32-bit number, and 86399999 ms is 86399 s plus 999 ms.
    const QByteArray header =
        H264Packet::headerForPayload(0x01020304, H264PacketTypeCodedFrame, H264Packet::timestampForTickCount(86399999));
    // The script unpacks the first 16 bytes as little-endian: a 32-bit length, a 16-bit type, a
    // 16-bit zero field and a 64-bit stamp. It checks that the rest is 112 zero bytes, then prints
    // the length, the type, the stamp's upper 32 bits (seconds) and its lower 32 bits (fraction).
    const SpawnedProgram::Result p =
        SpawnedProgram::run(python,
                            {QStringLiteral("-c"), QStringLiteral("import struct,sys\n"
                                                                  "d=sys.stdin.buffer.read()\n"
                                                                  "n,t,z,ts=struct.unpack('<IHHQ',d[:16])\n"
                                                                  "assert len(d)==128 and z==0 and d[16:]==bytes(112)\n"
                                                                  "print(n,t,ts>>32,ts&0xffffffff)\n")},
                            header);
    ASSERT_TRUE(p.finished);
    EXPECT_EQ(p.exitCode, 0) << p.err.toStdString();
    // 86399.999 s: the fraction 999 ms is 0.999 * 2^32 truncated.
    EXPECT_EQ(QString::fromLatin1(p.out).trimmed(), QStringLiteral("16909060 257 86399 4290672328"));
}

// A tick count in ms becomes seconds in the upper 32 bits and the remaining milliseconds as a
// fraction of 2^32 below them; 500 ms is half of 2^32.
TEST(VideoPacketTimestamp, SecondsAndFractionFromOneReading)
{
    EXPECT_EQ(H264Packet::timestampForTickCount(0), 0u);
    EXPECT_EQ(H264Packet::timestampForTickCount(1000), quint64(1) << 32);
    EXPECT_EQ(H264Packet::timestampForTickCount(500), quint64(0x80000000));
    // Across a second boundary the stamp only rises.
    const quint64 before = H264Packet::timestampForTickCount(1999);
    const quint64 after = H264Packet::timestampForTickCount(2000);
    EXPECT_LT(before, after);
    EXPECT_EQ(before >> 32, 1u);
    EXPECT_EQ(after, quint64(2) << 32);
}

TEST(VideoPacketTimestamp, LongUptimesKeepCounting)
{
    // Past 2^31 ms (24.8 days) and past 2^32 ms (49.7 days) the seconds go on.
    const quint64 pastSignBit = (quint64(1) << 31) + 250;
    EXPECT_EQ(H264Packet::timestampForTickCount(pastSignBit) >> 32, pastSignBit / 1000);
    const quint64 pastWrap = (quint64(1) << 32) + 1500;
    EXPECT_EQ(H264Packet::timestampForTickCount(pastWrap) >> 32, pastWrap / 1000);
    // The fraction depends only on the milliseconds within the second: (2^32 + 1500) % 1000 is
    // 796, the same as a reading of 796 ms.
    EXPECT_EQ(H264Packet::timestampForTickCount(pastWrap) & 0xffffffffu,
              H264Packet::timestampForTickCount(pastWrap % 1000) & 0xffffffffu);
}

TEST(VideoPacketTimestamp, TickCountIsTheMonotonicClock)
{
    // QElapsedTimer's reference is the same monotonic clock.
    QElapsedTimer timer;
    timer.start();
    const qint64 reference = timer.msecsSinceReference();
    const quint64 tick = GetTickCount64();
    // Both readings come from the same monotonic clock a moment apart, so 50 ms bounds only the
    // time between the two calls.
    EXPECT_LE(std::llabs(qint64(tick) - reference), 50);
    const quint32 narrow = GetTickCount();
    const quint64 wide = GetTickCount64();
    // The 32-bit reading is compared with the low 32 bits of the 64-bit one; subtracting in 32
    // bits keeps the check right across a wrap.
    EXPECT_LE(quint32(quint32(wide) - narrow), 5u);
    quint64 last = GetTickCount64();
    // A thousand back-to-back readings must never go backwards.
    for (int i = 0; i < 1000; ++i) {
        const quint64 now = GetTickCount64();
        ASSERT_GE(now, last);
        last = now;
    }
}

TEST(VideoPacketAnnexB, UnitsGetStartCodes)
{
    LogCapture log;
    // Each 4-byte big-endian length is replaced by the start code 00 00 00 01: 4+5+4+3 gives the
    // 16 bytes checked below.
    H264Packet packet(sample(hex("00000005") + "ABCDE" + hex("00000003") + "xyz"));
    EXPECT_EQ(packet.data(), hex("00000001") + "ABCDE" + hex("00000001") + "xyz");
    EXPECT_EQ(packet.data().size(), 16);
    // The last unit ends exactly at the block's end: nothing to report.
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
}

TEST(VideoPacketAnnexB, MalformedBlocks)
{
    struct Case {
        const char *name;
        QByteArray block;
        QByteArray expected;
        const char *logLine; // null: nothing logged
    };
    // The log line gives the offset where conversion stopped and the block's size. For "length
    // past the end" the unit "ab" is kept, so parsing stops at 4+2 = 6 of 12 bytes. For "trailing
    // bytes" it stops at 5 of 7, where two bytes are too few for a length field.
    const QList<Case> cases = {
        {"empty block", QByteArray(), QByteArray(), nullptr},
        {"one byte", hex("00"), QByteArray(), "bufferoffset ==== 0  totalLen 1"},
        {"three bytes", hex("000000"), QByteArray(), "bufferoffset ==== 0  totalLen 3"},
        {"length field only", hex("00000000"), QByteArray(), "bufferoffset ==== 0  totalLen 4"},
        {"zero-length unit then a unit", hex("00000000") + hex("00000002") + "ok",
         hex("00000001") + hex("00000001") + "ok", nullptr},
        {"length past the end", hex("00000002") + "ab" + hex("000000ff") + "cd", hex("00000001") + "ab",
         "bufferoffset ==== 6  totalLen 12"},
        {"huge length", hex("ffffffff") + "abcdef", QByteArray(), "bufferoffset ==== 0  totalLen 10"},
        {"trailing bytes", hex("00000001") + "a" + hex("0000"), hex("00000001") + "a",
         "bufferoffset ==== 5  totalLen 7"},
    };
    for (const Case &c : cases) {
        // A fresh capture per case, so each case's log lines are checked alone.
        LogCapture log;
        H264Packet packet(sample(c.block));
        EXPECT_EQ(packet.data(), c.expected) << c.name;
        if (c.logLine)
            EXPECT_EQ(log.lines(), QStringList{QString::fromLatin1(c.logLine)}) << c.name;
        else
            EXPECT_TRUE(log.lines().isEmpty()) << c.name;
    }
}

TEST(VideoPacketParameterSets, SpsThenPpsOrNothing)
{
    VTPSampleBuffer s;
    s.parameterSets = {hex("6742c01e"), hex("68ce3c80")};
    H264Packet packet;
    // The payload is the SPS and then the PPS, each preceded by a start code.
    packet.packetizeSPS_PPS(s);
    EXPECT_EQ(packet.data(), hex("000000016742c01e0000000168ce3c80"));

    // Each of these lists lacks a usable SPS or PPS: none at all, only one set, or an empty first
    // set.
    for (const QList<QByteArray> &sets :
         {QList<QByteArray>{}, QList<QByteArray>{hex("6742")}, QList<QByteArray>{QByteArray(), hex("68")}}) {
        VTPSampleBuffer missing;
        missing.parameterSets = sets;
        H264Packet empty;
        empty.packetizeSPS_PPS(missing);
        EXPECT_TRUE(empty.data().isEmpty());
        // Still a packet: a header with length 0.
        EXPECT_EQ(H264Packet::packetWithPayload(empty.data(), H264PacketTypeParameterSets).size(), 128);
    }
}
