// The reader of the server's answer to an upload piece, without a socket:
// answers in every framing read the same however they are cut; each bound
// holds while the bytes arrive, with only a bounded part of a hostile answer
// taken; sizes that would overflow and malformed answers are refused.

#include <QList>
#include <gtest/gtest.h>

#include "QVPieceAnswer.h"
#include "TransferTestSupport.h"

using TransferTest::gzipped;

using State = QVPieceAnswerParser::State;

namespace {

// Snapshot of the parser's accessors once all input is in, so each case can compare every field at
// once. The error message is printed whenever a read does not reach Done.
struct Read {
    State state;
    int status;
    QByteArray body;
    bool keepAlive;
    qint64 consumed;
    QString error;
};

// Feeds `bytes` in pieces of `step` bytes (all at once for 0), then the
// close when asked.
Read readAnswer(const QByteArray &bytes, qsizetype step = 0, bool close = false,
                const QVPieceAnswerParser::Limits &limits = {})
{
    QVPieceAnswerParser parser(limits);
    if (step == 0) {
        parser.feed(bytes);
    } else {
        // Each slice is cut with qMin so it never runs past the end. For example, 10 bytes with
        // step 7 give two slices: [0,7) and [7,10), the last one only 3 bytes long.
        for (qsizetype at = 0; at < bytes.size(); at += step)
            parser.feed(QByteArrayView(bytes).sliced(at, qMin(step, bytes.size() - at)));
    }
    // A close ends answers framed by the close. Its effect on an unfinished answer is checked at
    // the end of the third test.
    if (close)
        parser.close();
    return {parser.state(), parser.status(), parser.body(), parser.keepAlive(), parser.consumed(), parser.error()};
}

} // namespace

// Each answer is read whole and then in 1-, 2- and 7-byte pieces. One-byte pieces split every CRLF
// and chunk-size line, while 7-byte pieces cut boundaries in the middle of tokens. All four
// readings must agree.
TEST(PieceAnswer, EveryFramingReadsTheSameHoweverTheBytesAreCut)
{
    // The JSON is exactly 12 bytes, matching the Content-Length: 12 used in the cases below.
    const QByteArray json = R"({"code":206})";
    struct Case {
        const char *name;
        QByteArray answer;
        bool close;
        int status;
        QByteArray body;
        bool keepAlive;
    };
    // Several cases carry their own rules. The 102 answer, which has a header, is skipped like the
    // 100. "07 ; x=y" is a 7-byte chunk with an extension. A 204 ignores Content-Length 99, so its
    // body is empty. An unknown "br" coding leaves the body as sent. When both a length and chunks
    // are present, the chunks are read and keep-alive is dropped.
    const QList<Case> cases{
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n" + json, false, 200, json, true},
        {"interim first",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX: y\r\n\r\nHTTP/1.1 200 OK\r\n"
         "content-length: 12\r\n\r\n" +
             json,
         false, 200, json, true},
        {"chunked with extension and trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{\"cod\r\n07 ; x=y\r\ne\":206}\r\n0\r\nX-T: "
         "1\r\n\r\n",
         false, 200, json, true},
        {"bare line ends", "HTTP/1.1 200 OK\nContent-Length: 12\n\n" + json, false, 200, json, true},
        {"to the close", "HTTP/1.0 200 OK\r\n\r\n" + json, true, 200, json, false},
        {"1.0 kept alive", "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 12\r\n\r\n" + json, false, 200,
         json, true},
        {"1.1 closing", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 12\r\n\r\n" + json, false, 200, json,
         false},
        {"gzip",
         "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " + QByteArray::number(gzipped(json).size()) +
             "\r\n\r\n" + gzipped(json),
         false, 200, json, true},
        {"no body", "HTTP/1.1 204 No Content\r\nContent-Length: 99\r\n\r\n", false, 204, {}, true},
        {"unknown coding kept", "HTTP/1.1 200 OK\r\nContent-Encoding: br\r\nContent-Length: 3\r\n\r\nabc", false, 200,
         "abc", true},
        {"length and chunks",
         "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", false, 200,
         "{}", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const qsizetype step : {qsizetype(0), qsizetype(1), qsizetype(2), qsizetype(7)}) {
            const Read read = readAnswer(c.answer, step, c.close);
            ASSERT_EQ(read.state, State::Done) << qPrintable(read.error);
            EXPECT_EQ(read.status, c.status);
            EXPECT_EQ(read.body, c.body);
            EXPECT_EQ(read.keepAlive, c.keepAlive);
            // Consumed must equal the whole answer. Nothing is left behind, including a trailer or
            // a body that runs to the close, and nothing beyond the answer is taken.
            EXPECT_EQ(read.consumed, c.answer.size());
        }
    }

    // Bytes after the answer were never asked for: the connection goes.
    QVPieceAnswerParser parser;
    // Feed returns the new state, which is Done here even though 13 more bytes follow the two-byte
    // body.
    EXPECT_EQ(parser.feed("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}HTTP/1.1 200"), State::Done);
    // Those stray bytes are flagged, and keep-alive is turned off so the connection is not reused.
    EXPECT_TRUE(parser.extraBytes());
    EXPECT_FALSE(parser.keepAlive());
}

TEST(PieceAnswer, EveryBoundHoldsWhileTheBytesArriveAndOnlyABoundedPartIsTaken)
{
    QVPieceAnswerParser::Limits limits;
    limits.maxLineBytes = 100;
    limits.maxHeadBytes = 1000;
    limits.maxHeaders = 10;
    limits.maxInterimAnswers = 3;
    limits.maxBodyBytes = 5000;
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    QByteArray manyInterims;
    for (int i = 0; i < 50; ++i)
        manyInterims += "HTTP/1.1 100 Continue\r\n\r\n";
    // Eleven extra headers, one more than maxHeaders.
    QByteArray manyHeaders = ok;
    for (int i = 0; i < 11; ++i)
        manyHeaders += "X: y\r\n";
    // Each header line is 3 + 95 + 2 = 100 bytes, exactly maxLineBytes. Twelve of them plus the
    // status line overflow maxHeadBytes even though no single line is too long.
    QByteArray longHead = ok;
    for (int i = 0; i < 12; ++i)
        longHead += "X: " + QByteArray(95, 'h') + "\r\n";
    QByteArray tinyChunks = ok + "Transfer-Encoding: chunked\r\n\r\n";
    // Each chunk is 2 + 60 + 2 + 1 + 2 = 67 bytes, of which only 1 is body. The 2000 bytes of body
    // stay under maxBodyBytes, but about 132000 bytes of framing must be refused on their own.
    for (int i = 0; i < 2000; ++i)
        tinyChunks += "1;" + QByteArray(60, 'e') + "\r\nx\r\n";
    const QByteArray chunkedHead = ok + "Transfer-Encoding: chunked\r\n\r\n";
    struct Case {
        const char *name;
        QByteArray answer;
    };
    // In "chunks past the body", two 0x1000 chunks make 8192 bytes, over the 5000 limit. The wrap
    // case adds 0x7fffffffffffffff to one byte already read. The gzip case is small on the wire
    // but inflates to 100000 bytes.
    const QList<Case> cases{
        {"endless status line", "HTTP/1.1 200 " + QByteArray(1000000, 'r')},
        {"endless header line", ok + "X: " + QByteArray(1000000, 'a')},
        {"endless chunk size", chunkedHead + QByteArray(1000000, '1')},
        {"endless chunk extension", chunkedHead + "1;" + QByteArray(1000000, 'e')},
        {"endless blank lines", QByteArray(1000000, '\n')},
        {"too many headers", manyHeaders},
        {"too long a head", longHead},
        {"too many interim answers", manyInterims + ok + "Content-Length: 0\r\n\r\n"},
        {"declared length", ok + "Content-Length: 5001\r\n\r\n"},
        {"huge declared length", ok + "Content-Length: 999999999999999999\r\n\r\n"},
        {"chunks past the body", chunkedHead + "1000\r\n" + QByteArray(4096, 'b') + "\r\n1000\r\n"},
        {"size that would wrap", chunkedHead + "1\r\nx\r\n7fffffffffffffff\r\n"},
        {"size beyond 64 bits", chunkedHead + "1\r\nx\r\n1" + QByteArray(30, '0') + "\r\n"},
        {"body to the close", "HTTP/1.0 200 OK\r\n\r\n" + QByteArray(6000, 'c')},
        {"framing outweighs the body", tinyChunks},
        {"inflates past the body", ok + "Content-Encoding: gzip\r\nContent-Length: " +
                                       QByteArray::number(gzipped(QByteArray(100000, '0')).size()) + "\r\n\r\n" +
                                       gzipped(QByteArray(100000, '0'))},
    };
    // No answer may take more than its heads, the chunks' framing and the
    // body allow.
    const qint64 bound = (limits.maxInterimAnswers + 1) * limits.maxHeadBytes + 2 * limits.maxBodyBytes;
    // The bound here is (3 + 1) * 1000 + 2 * 5000 = 14000 bytes. Each case is fed whole and in
    // 3-byte pieces, so every limit must also hold across cuts.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const qsizetype step : {qsizetype(0), qsizetype(3)}) {
            const Read read = readAnswer(c.answer, step, false, limits);
            // A refusal gives Bad with a message, takes no more than the bound, and exposes
            // neither a partial body nor a status.
            EXPECT_EQ(read.state, State::Bad);
            EXPECT_FALSE(read.error.isEmpty());
            EXPECT_LE(read.consumed, bound);
            EXPECT_TRUE(read.body.isEmpty());
            EXPECT_EQ(read.status, 0);
        }
    }
    // Each bound itself is allowed.
    QByteArray atLimits = ok;
    // Nine X headers plus Content-Length make exactly ten, the maxHeaders limit.
    for (int i = 0; i < 9; ++i)
        atLimits += "X: y\r\n";
    atLimits += "Content-Length: 5000\r\n\r\n" + QByteArray(5000, 'b');
    // Each "HTTP/1.1 100 Continue\r\n\r\n" is 25 bytes, so 75 bytes hold three interim answers,
    // exactly maxInterimAnswers. The body is exactly maxBodyBytes.
    const Read fits = readAnswer(QByteArray(manyInterims).left(3 * 25) + atLimits, 0, false, limits);
    EXPECT_EQ(fits.state, State::Done) << qPrintable(fits.error);
    EXPECT_EQ(fits.body.size(), 5000);
}

TEST(PieceAnswer, MalformedAnswersAreRefused)
{
    // Refused here are a 101 upgrade, a folded header, a space before the colon, two differing
    // Content-Length values, and a Transfer-Encoding that does not end in chunked. Also refused
    // are a chunk whose data is not followed by CRLF, an empty chunk-size line, and gzip labelling
    // plain text.
    const QList<QByteArray> answers{
        "SSH-2.0-OpenSSH\r\n\r\n",
        "HTTP/2 200 OK\r\n\r\n",
        "HTTP/1.1 2x0 OK\r\nContent-Length: 0\r\n\r\n",
        "HTTP/1.1 20 OK\r\n\r\n",
        "HTTP/1.1 2000 OK\r\n\r\n",
        "HTTP/1.1 099 Low\r\n\r\n",
        "HTTP/1.1 600 High\r\n\r\n",
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n",
        "HTTP/1.1 200 OK\r\nno colon here\r\n\r\n",
        "HTTP/1.1 200 OK\r\nX: y\r\n folded\r\n\r\n",
        "HTTP/1.1 200 OK\r\nX : y\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 1e3\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}}\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n\r\n",
        "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 12\r\n\r\n{\"code\":200}",
    };
    for (const QByteArray &answer : answers) {
        SCOPED_TRACE(answer.constData());
        EXPECT_EQ(readAnswer(answer).state, State::Bad);
    }
    // A close inside an answer (or before one) is no answer.
    for (const QByteArray &cut : {QByteArray(), QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{}"),
                                  QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n"),
                                  QByteArray("HTTP/1.1 200 OK\r\n")}) {
        // Each of these is closed without a full answer. The inputs are: nothing at all, 2 of 50
        // declared bytes, chunks with no last chunk, and a head that never ends.
        const Read read = readAnswer(cut, 0, true);
        EXPECT_EQ(read.state, State::Bad);
        EXPECT_FALSE(read.error.isEmpty());
    }
}
