/*
 * Checks the search codec without sockets, on bytes and strings alone. It covers the 50-byte probe
 * that DevicesManager also builds, the recogniser that tells such probes apart, and the two
 * readers for a reply's numeric fields. It also covers parseSearchReply, which splits a reply on
 * ':' and fills a Device whose mHostIp is the given sender address. Each parse ends in one status
 * (Accepted, TooFewFields, NotIPv4Source or NotUtf8), and the tests pin which input gets which,
 * down to hostile and random datagrams.
 */
#include <QByteArray>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <limits>

#include "SearchDevicesFunc/DevicesManager.h"
#include "SearchDevicesFunc/SearchCodec.h"

using namespace SearchCodec;

namespace {

// A valid dotted IPv4 source, so the source check passes and only the reply text decides the
// status.
const QString kSource = QStringLiteral("192.168.7.21");

ParsedReply parse(const QByteArray &datagram, const QString &source = kSource)
{
    return parseSearchReply(datagram, source);
}

} // namespace

// The expected bytes are fixed; both builders must give exactly them.
TEST(SearchProbe, IsTheFiftyBytesReceiversExpect)
{
    const QByteArray probe = buildSearchDevicesMessage();
    EXPECT_EQ(probe.toHex(), QByteArray("0000000000000000000000000000000e0000000046696e644d6f7276656c616e743a"
                                        "00000000000000000000000000000000"));
    EXPECT_EQ(probe.size(), 50);
    EXPECT_EQ(DevicesManager::buildSearchDevicesMessage(), probe);
    EXPECT_TRUE(isSearchProbe(probe));
}

TEST(SearchProbe, IntToByteArrayWritesBigEndianAndAdvances)
{
    QByteArray buffer(8, '\x55');
    // Writes the four bytes high byte first from position 2 and returns the position after them: 2
    // + 4 = 6.
    EXPECT_EQ(intTobyteArray(0x0102a3f4u, buffer, 2), 6);
    EXPECT_EQ(buffer.toHex(), QByteArray("55550102a3f45555"));
    // A position at the end grows the buffer instead of writing past it.
    EXPECT_EQ(intTobyteArray(0xffffffffu, buffer, 8), 12);
    EXPECT_EQ(buffer.toHex(), QByteArray("55550102a3f45555ffffffff"));
}

TEST(SearchProbe, RecognisesProbesOnly)
{
    QByteArray almost = buildSearchDevicesMessage();
    // Changing one byte of a real probe is enough to be refused.
    almost[11] = 1;
    EXPECT_FALSE(isSearchProbe(almost));
    EXPECT_FALSE(isSearchProbe(buildSearchDevicesMessage().left(49)));
    EXPECT_FALSE(isSearchProbe(QByteArray(51, '\0')));
    // Fifty zero bytes pass while the real probe with byte 11 set to 1 does not, so recognition is
    // not a plain comparison with the whole probe; a 51st byte fails it too.
    EXPECT_TRUE(isSearchProbe(QByteArray(50, '\0')));
    EXPECT_FALSE(isSearchProbe("X:Room A:8121:0:0:10100040:1e"));
}

TEST(SearchReplyFields, HexReaderKeepsTheLastEightDigitsAndSignExtends)
{
    EXPECT_EQ(replyHexValue(u"10100040"), 0x10100040);
    // A newline or carriage return ends the digits without making the value 0.
    EXPECT_EQ(replyHexValue(u"10100040\n"), 0x10100040);
    EXPECT_EQ(replyHexValue(u"10100040\r\n"), 0x10100040);
    EXPECT_EQ(replyHexValue(u"1e"), 30);
    EXPECT_EQ(replyHexValue(u"FfAa"), 0xffaa);
    // Reading stops at the first non-hex character: "40zz" gives 0x40.
    EXPECT_EQ(replyHexValue(u"40zz"), 0x40);
    // The low 32 bits are taken as signed: ffffffff is -1 and 80000000 is the smallest qint32.
    EXPECT_EQ(replyHexValue(u"ffffffff"), -1);
    EXPECT_EQ(replyHexValue(u"80000000"), qint64(std::numeric_limits<qint32>::min()));
    // Of nine digits only the last eight count: 123456789 gives 0x23456789, and 1ffffffff gives
    // ffffffff, so -1.
    EXPECT_EQ(replyHexValue(u"123456789"), 0x23456789);
    EXPECT_EQ(replyHexValue(u"1ffffffff"), -1);
    // Thirty-two digits keep only fffffff0, which as a signed 32-bit value is -16.
    EXPECT_EQ(replyHexValue(u"fffffffffffffffffffffffffffffff0"), -16);
    // No "0x" and no white space are skipped.
    EXPECT_EQ(replyHexValue(u"0x40"), 0);
    EXPECT_EQ(replyHexValue(u" 40"), 0);
    EXPECT_EQ(replyHexValue(u""), 0);
    EXPECT_EQ(replyHexValue(u"-40"), 0);
    // Any non-ASCII character in the field makes it 0, even after the digits.
    EXPECT_EQ(replyHexValue(u"40\u00e9"), 0);
    EXPECT_EQ(replyHexValue(u"\uff14\uff10"), 0);
}

TEST(SearchReplyFields, DecimalReaderTakesTheLeadingNumber)
{
    EXPECT_EQ(replyDecimalValue(u"8121"), 8121);
    // A leading space is skipped and trailing text ignored, unlike in the hex reader.
    EXPECT_EQ(replyDecimalValue(u" 8121x"), 8121);
    EXPECT_EQ(replyDecimalValue(u"-5"), -5);
    EXPECT_EQ(replyDecimalValue(u"+7"), 7);
    EXPECT_EQ(replyDecimalValue(u"abc"), 0);
    EXPECT_EQ(replyDecimalValue(u""), 0);
    // A sign must be followed at once by a digit, or the result is 0.
    EXPECT_EQ(replyDecimalValue(u"- 5"), 0);
    // Numbers too large for qint64 saturate at its limits instead of wrapping.
    EXPECT_EQ(replyDecimalValue(u"99999999999999999999999"), std::numeric_limits<qint64>::max());
    EXPECT_EQ(replyDecimalValue(u"-99999999999999999999999"), std::numeric_limits<qint64>::min());
}

TEST(SearchReply, FullReplyFillsEveryField)
{
    // Fields in order: marker, name, port, an unused 0, unregistered flag, features in hex, fps in
    // hex ("1e" is 30).
    const ParsedReply reply = parse("X:Room A:8121:0:0:10100040:1e");
    ASSERT_EQ(reply.status, ReplyStatus::Accepted);
    EXPECT_EQ(reply.device.mDevicename, QStringLiteral("Room A"));
    EXPECT_EQ(reply.device.mHostIp, kSource);
    EXPECT_EQ(reply.device.mPort, 8121);
    EXPECT_EQ(reply.device.mServer_features, 0x10100040);
    EXPECT_EQ(reply.device.mFps, 30);
    EXPECT_FALSE(reply.device.mUnReg);
}

TEST(SearchReply, ShortRepliesFillWhatTheyHave)
{
    // At least three fields are needed; "X:Room" has two.
    EXPECT_EQ(parse("X:Room").status, ReplyStatus::TooFewFields);
    EXPECT_EQ(parse("Room").status, ReplyStatus::TooFewFields);
    EXPECT_EQ(parse("").status, ReplyStatus::TooFewFields);

    // Fields a reply leaves out read as 0.
    ParsedReply three = parse("X:Room:8121");
    ASSERT_EQ(three.status, ReplyStatus::Accepted);
    EXPECT_EQ(three.device.mServer_features, 0);
    EXPECT_EQ(three.device.mFps, 0);

    ParsedReply six = parse("X:Room:8121:0:0:40\n");
    ASSERT_EQ(six.status, ReplyStatus::Accepted);
    EXPECT_EQ(six.device.mServer_features, 0x40);
    EXPECT_EQ(six.device.mFps, 0);

    // Six separators make seven empty fields: accepted, with an empty name and port 0.
    ParsedReply emptyName = parse("::::::");
    ASSERT_EQ(emptyName.status, ReplyStatus::Accepted);
    EXPECT_EQ(emptyName.device.mDevicename, QString());
    EXPECT_EQ(emptyName.device.mPort, 0);

    // Fields that are not numbers read as 0 and do not make the reply rejected.
    ParsedReply notANumber = parse("X:Room:port:0:0:zz:yy");
    ASSERT_EQ(notANumber.status, ReplyStatus::Accepted);
    EXPECT_EQ(notANumber.device.mPort, 0);
    EXPECT_EQ(notANumber.device.mServer_features, 0);
    EXPECT_EQ(notANumber.device.mFps, 0);

    // Fields beyond the seventh are not used.
    ParsedReply longer = parse("X:Room:1:0:0:40:1e:extra:more");
    ASSERT_EQ(longer.status, ReplyStatus::Accepted);
    EXPECT_EQ(longer.device.mFps, 30);
}

TEST(SearchReply, TheProbeItselfIsNotAReply)
{
    // The probe never parses as a reply, so it cannot become a Device.
    EXPECT_EQ(parse(buildSearchDevicesMessage()).status, ReplyStatus::TooFewFields);
}

TEST(SearchReply, SourceMustBeADottedIPv4Address)
{
    const QByteArray good("X:Room:8121:0:0:40:1e");
    // An empty source is refused like any non-IPv4 one.
    EXPECT_EQ(parse(good, QString()).status, ReplyStatus::NotIPv4Source);
    EXPECT_EQ(parse(good, QStringLiteral("::1")).status, ReplyStatus::NotIPv4Source);
    // An IPv4-mapped IPv6 form is refused; the caller must pass the plain dotted form.
    EXPECT_EQ(parse(good, QStringLiteral("::ffff:10.0.0.1")).status, ReplyStatus::NotIPv4Source);
    EXPECT_EQ(parse(good, QStringLiteral("10.0.1")).status, ReplyStatus::NotIPv4Source);
    // Each of the four parts must be 0 to 255; 256 is out of range.
    EXPECT_EQ(parse(good, QStringLiteral("10.0.0.256")).status, ReplyStatus::NotIPv4Source);
    EXPECT_EQ(parse(good, QStringLiteral("10.0.0.1")).status, ReplyStatus::Accepted);
}

TEST(SearchReply, TextMustBeValidUtf8)
{
    EXPECT_EQ(parse("X:\xff\xfe:8121:0:0:40:1e").status, ReplyStatus::NotUtf8);
    EXPECT_EQ(parse("X:Caf\xc3").status, ReplyStatus::NotUtf8);                  // cut inside a character
    EXPECT_EQ(parse("X:\xc0\xaf:1:0:0:40:1e").status, ReplyStatus::NotUtf8);     // overlong form
    EXPECT_EQ(parse("X:\xed\xa0\x80:1:0:0:40:1e").status, ReplyStatus::NotUtf8); // a surrogate
    EXPECT_EQ(parse("X:\xf4\x90\x80\x80:1").status, ReplyStatus::NotUtf8);       // beyond U+10FFFF

    // Two- and three-byte UTF-8 sequences decode into the name.
    const ParsedReply multilingual = parse("X:Caf\xc3\xa9 \xe4\xbc\x9a\xe8\xae\xae\xe5\xae\xa4:8121:0:0:40:1e");
    ASSERT_EQ(multilingual.status, ReplyStatus::Accepted);
    EXPECT_EQ(multilingual.device.mDevicename, QStringLiteral("Caf\u00e9 \u4f1a\u8bae\u5ba4"));

    // Non-ASCII in the feature field reads as 0, not as a partial number.
    const ParsedReply wideDigits = parse("X:Room:8121:0:0:40\xc3\xa9:1e");
    ASSERT_EQ(wideDigits.status, ReplyStatus::Accepted);
    EXPECT_EQ(wideDigits.device.mServer_features, 0);
}

TEST(SearchReply, HostileRepliesStayInsideTheirBytes)
{
    // A name with zero bytes inside is kept as sent.
    const ParsedReply zeros = parse(QByteArray("X:Ro\0om:1:0:0:40:1e", 19));
    ASSERT_EQ(zeros.status, ReplyStatus::Accepted);
    EXPECT_EQ(zeros.device.mDevicename, QString::fromUtf8("Ro\0om", 5));

    // The largest datagram UDP carries: only separators, or one long name.
    const ParsedReply separators = parse(QByteArray(65507, ':'));
    ASSERT_EQ(separators.status, ReplyStatus::Accepted);
    EXPECT_TRUE(separators.device.mDevicename.isEmpty());

    // Of the 400 hex digits the last eight, ffffffff, are kept, so features are -1.
    QByteArray longName = "X:" + QByteArray(65000, 'N') + ":1:0:0:" + QByteArray(400, 'f') + ":1e";
    const ParsedReply big = parse(longName);
    ASSERT_EQ(big.status, ReplyStatus::Accepted);
    EXPECT_EQ(big.device.mDevicename.size(), 65000);
    EXPECT_EQ(big.device.mServer_features, -1);

    // A maximal datagram with no separator has one field only.
    EXPECT_EQ(parse(QByteArray(65507, 'A')).status, ReplyStatus::TooFewFields);

    // Random datagrams: whatever they are, an accepted one carries the sender.
    QRandomGenerator random(20240611);
    for (int round = 0; round < 3000; ++round) {
        // Lengths of 0 to 299 bytes; one byte in eight is ':' and one is a digit, so splits into
        // fields and numeric fields are frequent.
        QByteArray bytes(int(random.bounded(0, 300)), '\0');
        for (char &byte : bytes) {
            const quint32 pick = random.bounded(0, 8);
            byte = pick == 0 ? ':' : pick == 1 ? char(random.bounded(0x30, 0x3a)) : char(random.bounded(0, 256));
        }
        const ParsedReply reply = parse(bytes);
        // Whatever text was accepted, the host must be the given source and never something taken
        // from the datagram.
        if (reply.status == ReplyStatus::Accepted) {
            EXPECT_EQ(reply.device.mHostIp, kSource);
        }
    }
}
