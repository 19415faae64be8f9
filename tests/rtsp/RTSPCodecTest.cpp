/*
 * Tests the RTSP codec helpers: the request head builder, the Content-Length reader, the reply
 * framer, the UTF-8 check, and the encoder-change parser with its JSON integer reader. The framer
 * tests feed bytes with append() and take finished replies with next(). A reply may therefore
 * arrive in any number of pieces, and several replies may arrive in one append. Each Reply is
 * checked through its raw bytes, its optional body and its headOverrun flag. Between calls,
 * hasPartial(), takePartial() and pendingSkip() show what the framer still holds.
 */
#include <gtest/gtest.h>

#include <QJsonValue>

#include "Rtsp/RTSPCodec.h"
#include "Utils/IntegerValue.h"

using namespace RTSPCodec;

namespace {

// Calls next() until it returns no reply and collects every complete reply; the bytes of an
// unfinished reply stay inside the framer for the next append().
QList<Reply> drain(ReplyFramer &framer)
{
    QList<Reply> replies;
    while (auto reply = framer.next())
        replies.append(*reply);
    return replies;
}

} // namespace

TEST(RTSPRequestHead, FirstRequestCarriesAspectRatioAndContentLengthInOrder)
{
    // The arguments are method, host, CSeq, optional aspect ratio and body length. When an aspect
    // ratio is given, its line sits between CSeq and Content-Length, and User-Agent closes the
    // fixed lines before the blank line.
    EXPECT_EQ(requestHead("SETUP", "192.168.1.20", 1, 0, 132), QByteArray("SETUP rtsp://192.168.1.20 RTSP/1.0\r\n"
                                                                          "CSeq: 1\r\n"
                                                                          "AspectRatio: 0\r\n"
                                                                          "Content-Length: 132\r\n"
                                                                          "User-Agent: Tavlin (Tavlin 1.0)\r\n"
                                                                          "\r\n"));
    EXPECT_EQ(requestHead("SETUP", "10.0.0.7", 1, 1, 57),
              QByteArray("SETUP rtsp://10.0.0.7 RTSP/1.0\r\nCSeq: 1\r\nAspectRatio: 1\r\n"
                         "Content-Length: 57\r\nUser-Agent: Tavlin (Tavlin 1.0)\r\n\r\n"));
}

TEST(RTSPRequestHead, LaterRequestsAndBodilessRequests)
{
    // Without an aspect ratio the AspectRatio line is left out entirely, while a nonzero body
    // length still gives a Content-Length line.
    EXPECT_EQ(requestHead("SETUP", "10.0.0.7", 2, std::nullopt, 90),
              QByteArray("SETUP rtsp://10.0.0.7 RTSP/1.0\r\nCSeq: 2\r\nContent-Length: 90\r\n"
                         "User-Agent: Tavlin (Tavlin 1.0)\r\n\r\n"));
    // No body: no "Content-Length" line at all.
    EXPECT_EQ(requestHead("OPTIONS", "10.0.0.7", 3, std::nullopt, 0),
              QByteArray("OPTIONS rtsp://10.0.0.7 RTSP/1.0\r\nCSeq: 3\r\n"
                         "User-Agent: Tavlin (Tavlin 1.0)\r\n\r\n"));
    // An aspect ratio with a zero body length keeps its AspectRatio line but drops Content-Length,
    // and the largest 16-bit CSeq prints as 65535.
    EXPECT_EQ(requestHead("SET_PARAMETER", "10.0.0.7", 65535, 1, 0),
              QByteArray("SET_PARAMETER rtsp://10.0.0.7 RTSP/1.0\r\nCSeq: 65535\r\nAspectRatio: 1\r\n"
                         "User-Agent: Tavlin (Tavlin 1.0)\r\n\r\n"));
    // The wrapped sequence number after 65535.
    EXPECT_EQ(requestHead("OPTIONS", "h", static_cast<quint16>(65535 + 1), std::nullopt, 0),
              QByteArray("OPTIONS rtsp://h RTSP/1.0\r\nCSeq: 0\r\nUser-Agent: Tavlin (Tavlin 1.0)\r\n\r\n"));
    // Extra headers follow User-Agent, in the order they are listed.
    EXPECT_EQ(requestHead("TEARDOWN", "h", 9, std::nullopt, 69, {{"Session", "x"}, {"A", "b"}}),
              QByteArray("TEARDOWN rtsp://h RTSP/1.0\r\nCSeq: 9\r\nContent-Length: 69\r\n"
                         "User-Agent: Tavlin (Tavlin 1.0)\r\nSession: x\r\nA: b\r\n\r\n"));
}

// Only the exact spelling with one space counts. Lower case or a missing space gives 0, and a sign
// gives 0. Digits stop at the first non-digit, so "12abc" gives 12. A number beyond qint64
// saturates at its maximum instead of wrapping.
TEST(RTSPContentLength, ReadsLeadingDigitsOfTheExactHeaderOnly)
{
    EXPECT_EQ(contentLength("RTSP/1.0 200 OK\r\nContent-Length: 42\r\n\r\n"), 42);
    EXPECT_EQ(contentLength("RTSP/1.0 200 OK\r\nContent-Length: 12abc\r\n\r\n"), 12);
    EXPECT_EQ(contentLength("RTSP/1.0 200 OK\r\ncontent-length: 42\r\n\r\n"), 0);
    EXPECT_EQ(contentLength("RTSP/1.0 200 OK\r\nContent-Length:42\r\n\r\n"), 0);
    EXPECT_EQ(contentLength("RTSP/1.0 200 OK\r\nContent-Length: -5\r\n\r\n"), 0);
    EXPECT_EQ(contentLength("RTSP/1.0 200 OK\r\n\r\n"), 0);
    EXPECT_EQ(contentLength("Content-Length: 99999999999999999999999999\r\n\r\n"), std::numeric_limits<qint64>::max());
}

TEST(RTSPReplyFramer, FramesByHeadEndAndContentLength)
{
    ReplyFramer framer;
    // Three replies arrive in one append. The first and third end at their blank line. The second
    // takes exactly the 5 bytes its Content-Length names, so "hello" is body and not the start of
    // the third head.
    framer.append("RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n"
                  "RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length: 5\r\n\r\nhello"
                  "RTSP/1.0 200 OK\r\nCSeq: 3\r\n\r\n");
    const QList<Reply> replies = drain(framer);
    ASSERT_EQ(replies.size(), 3);
    EXPECT_EQ(replies[0].raw, QByteArray("RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n"));
    // A reply without Content-Length carries no body at all, not an empty one.
    EXPECT_FALSE(replies[0].body);
    EXPECT_EQ(replies[1].body, QByteArray("hello"));
    EXPECT_EQ(replies[1].raw, QByteArray("RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length: 5\r\n\r\nhello"));
    EXPECT_FALSE(replies[2].body);
    EXPECT_FALSE(framer.hasPartial());
}

TEST(RTSPReplyFramer, ReassemblesAReplySplitIntoSingleBytes)
{
    const QByteArray wire("RTSP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n0123456789RTSP/1.0 200 OK\r\n\r\n");
    ReplyFramer framer;
    QList<Reply> replies;
    // Each byte is appended and drained on its own. The framer must keep the head and the partial
    // body across calls and emit each reply only when its last byte arrives.
    for (char c : wire) {
        framer.append(QByteArray(1, c));
        replies += drain(framer);
    }
    ASSERT_EQ(replies.size(), 2);
    EXPECT_EQ(replies[0].body, QByteArray("0123456789"));
    EXPECT_FALSE(replies[1].body);
}

TEST(RTSPReplyFramer, EveryReplyIsReadWholeWhereverItIsCutAndWhateverFollowsIt)
{
    // The replies of one cast: video "SETUP", audio "SETUP" with its
    // property list, "OPTIONS" with an encoder request, "TEARDOWN".
    // A binary body that holds a head's end and a whole reply of its own.
    const QByteArray plist = QByteArray("bplist00\0\xd1", 10) + "\r\n\r\nRTSP/1.0 200 OK\r\nContent-Length: 3\r\n\r\n";
    const QByteArray json = R"({"casting_win_width":1280,"casting_win_height":720,"Framerate":30,"feature":1})";
    // Each pair of replies is joined and cut at every inner position. The property-list body holds
    // a blank line and a whole reply of its own, so the test passes only if body bytes are counted
    // by Content-Length and never searched for a head end.
    const QList<QPair<QByteArray, QByteArray>> replies = {
        {"RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n", {}},
        {"RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length: " + QByteArray::number(plist.size()) + "\r\n\r\n" + plist,
         plist},
        {"RTSP/1.0 200 OK\r\nCSeq: 3\r\nContent-Length: " + QByteArray::number(json.size()) + "\r\n\r\n" + json, json},
        {"RTSP/1.0 200 OK\r\nCSeq: 4\r\nContent-Length: 0\r\n\r\n", {}},
    };
    for (const auto &first : replies) {
        for (const auto &second : replies) {
            const QByteArray stream = first.first + second.first;
            for (qsizetype cut = 1; cut < stream.size(); ++cut) {
                ReplyFramer framer;
                framer.append(stream.left(cut));
                QList<Reply> got = drain(framer);
                framer.append(stream.mid(cut));
                got += drain(framer);
                ASSERT_EQ(got.size(), 2) << "cut at " << cut << " of " << stream.toStdString();
                EXPECT_EQ(got[0].raw, first.first);
                EXPECT_EQ(got[1].raw, second.first);
                // value_or makes a missing body and an empty one compare alike, since the reply
                // with Content-Length: 0 may give either.
                EXPECT_EQ(got[0].body.value_or(QByteArray()), first.second);
                EXPECT_EQ(got[1].body.value_or(QByteArray()), second.second);
                EXPECT_FALSE(framer.hasPartial());
            }
        }
    }
}

TEST(RTSPReplyFramer, BodyLimitIsInclusiveAndLargerBodiesAreSkippedWithoutUse)
{
    ReplyFramer framer;
    // The hand-written length 4096 in the head below must equal kReplyBodyLimit for this to test
    // the edge of the limit.
    const QByteArray atLimit(kReplyBodyLimit, 'a');
    framer.append("R\r\nContent-Length: 4096\r\n\r\n" + atLimit);
    auto first = framer.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->body, atLimit);

    // One byte over: the reply counts without a body; its bytes are dropped,
    // also when they arrive later, and the next reply is framed correctly.
    framer.append("R\r\nContent-Length: 4097\r\n\r\n" + QByteArray(100, 'b'));
    // The oversized reply is returned at once with its head but no body, before its body bytes
    // have all arrived.
    auto second = framer.next();
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->body);
    EXPECT_FALSE(framer.next());
    // 4097 bytes were announced and 100 arrived, so 3997 are still to be dropped from later input.
    EXPECT_EQ(framer.pendingSkip(), 4097 - 100);
    // The framer discards exactly those 3997 bytes, so "NEXT" begins the following head.
    framer.append(QByteArray(4097 - 100, 'b') + "NEXT\r\nContent-Length: 2\r\n\r\nok");
    auto third = framer.next();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->body, QByteArray("ok"));
    EXPECT_EQ(third->raw, QByteArray("NEXT\r\nContent-Length: 2\r\n\r\nok"));
}

TEST(RTSPReplyFramer, HugeContentLengthHoldsNoMemory)
{
    ReplyFramer framer;
    // The length overflows qint64 and saturates, so the reply is bodiless and every later byte is
    // skipped.
    framer.append("RTSP/1.0 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n");
    auto reply = framer.next();
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->body);
    // 64 chunks of 65536 bytes, 4 MiB in all, are fed in; hasPartial staying false shows that none
    // of them is buffered.
    for (int i = 0; i < 64; ++i) {
        framer.append(QByteArray(65536, 'x'));
        EXPECT_FALSE(framer.next());
        EXPECT_FALSE(framer.hasPartial());
    }
}

TEST(RTSPReplyFramer, TruncatedBodyWaitsAndCanBeGivenUpAsBodiless)
{
    ReplyFramer framer;
    framer.append("RTSP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nonly this");
    EXPECT_FALSE(framer.next());
    EXPECT_TRUE(framer.hasPartial());
    // takePartial hands back the buffered head and the body bytes received so far as one bodiless
    // reply and empties the framer, so a second call returns nothing.
    auto partial = framer.takePartial();
    ASSERT_TRUE(partial);
    EXPECT_FALSE(partial->body);
    EXPECT_EQ(partial->raw, QByteArray("RTSP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nonly this"));
    EXPECT_FALSE(framer.hasPartial());
    EXPECT_FALSE(framer.takePartial());
}

TEST(RTSPReplyFramer, HeadsAreBoundedInLinesAsInBytes)
{
    ReplyFramer framer;
    QByteArray head("RTSP/1.0 200 OK\r\n");
    // The status line, kReplyHeadLines - 2 header lines and the closing blank line make exactly
    // kReplyHeadLines lines, the largest head that is not an overrun.
    for (qsizetype i = 2; i < kReplyHeadLines; ++i)
        head += "X: 1\r\n";
    framer.append(head + "\r\n");
    auto reply = framer.next();
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->headOverrun);
    // One more header line makes kReplyHeadLines + 1 lines; the reply is still returned, but it is
    // flagged headOverrun.
    framer.append(head + "X: 1\r\n\r\n");
    reply = framer.next();
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->headOverrun);
}

TEST(RTSPReplyFramer, GarbageWithoutHeadEndIsBoundedAndGivenUpInOnePiece)
{
    ReplyFramer framer;
    // kReplyHeadLimit bytes without a head end are still waited on. The next byte passes the
    // limit, and all kReplyHeadLimit + 1 bytes come out as one bodiless overrun reply.
    framer.append(QByteArray(kReplyHeadLimit, 'g'));
    EXPECT_FALSE(framer.next());
    framer.append("g");
    auto reply = framer.next();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->raw.size(), kReplyHeadLimit + 1);
    EXPECT_FALSE(reply->body);
    EXPECT_TRUE(reply->headOverrun);
    EXPECT_FALSE(framer.hasPartial());

    // A lower-case length header frames no body: the bytes after it lead the
    // next reply's head, which still ends where its own head ends.
    framer.append("R\r\ncontent-length: 3\r\n\r\nabcR2\r\n\r\n");
    auto a = framer.next();
    auto b = framer.next();
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(a->body);
    EXPECT_EQ(b->raw, QByteArray("abcR2\r\n\r\n"));
}

TEST(RTSPUtf8, ValidAndInvalidSequences)
{
    EXPECT_TRUE(isValidUtf8("plain"));
    // A two-byte sequence for é is valid; the same lead byte with its continuation cut off is not.
    EXPECT_TRUE(isValidUtf8("caf\xc3\xa9"));
    EXPECT_TRUE(isValidUtf8(""));
    EXPECT_FALSE(isValidUtf8("\xff\xfe"));
    EXPECT_FALSE(isValidUtf8("caf\xc3"));
    EXPECT_FALSE(isValidUtf8("\xed\xa0\x80")); // a lone surrogate
}

TEST(RTSPEncoderChange, AppliesTheReceiversRules)
{
    struct Case {
        const char *body;
        std::optional<EncoderSizeRequest> expected;
    };
    // Each case names the whole expected request or none, so a width, height or frame rate that
    // differs fails as surely as a request that is missing.
    const Case cases[] = {
        {R"({"casting_win_width":1280,"casting_win_height":720,"Framerate":30,"feature":1})",
         EncoderSizeRequest{1280, 720, 30}},
        // Any zero value, a missing key included, asks for nothing.
        {R"({"casting_win_width":1280,"casting_win_height":720,"Framerate":0,"feature":1})", std::nullopt},
        {R"({"casting_win_width":1280,"casting_win_height":720,"feature":1})", std::nullopt},
        {R"({"casting_win_width":1280,"casting_win_height":0,"Framerate":30,"feature":1})", std::nullopt},
        // A negative frame rate means the default one.
        {R"({"casting_win_width":1280,"casting_win_height":720,"Framerate":-5,"feature":1})",
         EncoderSizeRequest{1280, 720, 20}},
        // Bit 0 of "feature" must be set.
        {R"({"casting_win_width":1280,"casting_win_height":720,"Framerate":30,"feature":2})", std::nullopt},
        {R"({"casting_win_width":1280,"casting_win_height":720,"Framerate":30,"feature":3})",
         EncoderSizeRequest{1280, 720, 30}},
        // Sizes no encoder can take are refused; frame rates are held to 1..60.
        {R"({"casting_win_width":-1280,"casting_win_height":-720,"Framerate":30,"feature":1})", std::nullopt},
        {R"({"casting_win_width":1,"casting_win_height":1,"Framerate":30,"feature":1})", std::nullopt},
        {R"({"casting_win_width":100000,"casting_win_height":720,"Framerate":30,"feature":1})", std::nullopt},
        {R"({"casting_win_width":8192,"casting_win_height":16,"Framerate":30,"feature":1})",
         EncoderSizeRequest{8192, 16, 30}},
        {R"({"casting_win_width":1920,"casting_win_height":1080,"Framerate":100000,"feature":1})",
         EncoderSizeRequest{1920, 1080, 60}},
        // Numbers in text and with fractions count by their integer part.
        {R"({"casting_win_width":"1280","casting_win_height":720.9,"Framerate":" 25fps","feature":true})",
         EncoderSizeRequest{1280, 720, 25}},
        // Not an object, not JSON, empty.
        {R"([1280,720,30,1])", std::nullopt},
        {"casting_win_width=1280", std::nullopt},
        {"", std::nullopt},
        {R"({"casting_win_width":1e300,"casting_win_height":720,"Framerate":30,"feature":1})", std::nullopt},
    };
    // The failing body is printed next to the mismatch, so a broken case can be found among the
    // many.
    for (const Case &c : cases)
        EXPECT_EQ(parseEncoderChange(c.body), c.expected) << c.body;
}

TEST(RTSPEncoderChange, IntegerValueOfJsonValues)
{
    // Fractions are cut toward zero, so 12.9 gives 12 and -12.9 gives -12, not -13.
    EXPECT_EQ(integerValueOfJson(QJsonValue(12.9)), 12);
    EXPECT_EQ(integerValueOfJson(QJsonValue(-12.9)), -12);
    // Strings are read like an integer prefix. Leading spaces and a sign are taken, reading stops
    // at the first non-digit, and a string with no digits gives 0.
    EXPECT_EQ(integerValueOfJson(QJsonValue(QStringLiteral("  -42abc"))), -42);
    EXPECT_EQ(integerValueOfJson(QJsonValue(QStringLiteral("+7"))), 7);
    EXPECT_EQ(integerValueOfJson(QJsonValue(QStringLiteral("abc"))), 0);
    // true counts as 1; null and undefined give 0, the same value a missing key yields.
    EXPECT_EQ(integerValueOfJson(QJsonValue(true)), 1);
    EXPECT_EQ(integerValueOfJson(QJsonValue(QJsonValue::Null)), 0);
    EXPECT_EQ(integerValueOfJson(QJsonValue(QJsonValue::Undefined)), 0);
    // A decimal string past qint64 saturates at its maximum rather than wrapping to a negative.
    EXPECT_EQ(integerValueOfJson(QJsonValue(QStringLiteral("99999999999999999999"))),
              std::numeric_limits<qint64>::max());
}
