// The fake servers themselves, as the transfer tests will lean on them: the
// chunked download, the resumable upload (also across a restart), fault
// counting, the HTTP framing, and the standalone program stopped hard.

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "FakeFileShareServer.h"
#include "HttpTestSupport.h"
#include "QVFileShareApi.h"
#include "QVHttpError.h"

using namespace FakeServers;
using namespace HttpTest;

namespace {

// Fills size bytes where byte i is (i*7 + i/251) & 0xff. For example, i=1 gives 7 and i=251 gives
// 1758 & 0xff = 222. The i/251 term shifts the values every 251 bytes, so the sequence does not
// simply repeat every 256 bytes, and a chunk placed at the wrong offset changes the assembled
// bytes.
QByteArray pattern(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

// Lowercase hex MD5 digest, the same form the tests compare with the file-md5 answer header and
// send as File-MD5.
QByteArray md5Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

struct RawReply {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int status = 0;
    QByteArray body;
    QNetworkReply *headers = nullptr;
    // Answer headers keyed by lowercased name, so lookups such as "total-chunk-number" match
    // whatever case the server writes.
    QHash<QByteArray, QByteArray> answerHeaders;
};

// A hand-built request, as the transfer pages send them.
RawReply exchange(QNetworkAccessManager &manager, const QByteArray &method, const QString &url,
                  const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body = {})
{
    // Sends any method with the given raw headers and waits up to 10000 ms for the reply; the
    // wait's result is not checked, so a reply still running is read as it stands. status stays 0
    // when no HTTP status arrived.
    QNetworkRequest request{QUrl(url)};
    for (const auto &header : headers)
        request.setRawHeader(header.first, header.second);
    QNetworkReply *reply = manager.sendCustomRequest(request, method, body);
    TestSupport::waitFor([&] { return reply->isFinished(); }, 10000);
    RawReply result;
    result.error = reply->error();
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    for (const auto &pair : reply->rawHeaderPairs())
        result.answerHeaders.insert(pair.first.toLower(), pair.second);
    // deleteLater rather than delete, because the reply still belongs to the manager's event
    // processing when the wait returns.
    reply->deleteLater();
    return result;
}

// Reads the JSON "code" field; a body that is not a JSON object, or that lacks "code", gives -1,
// which no expected code equals.
qint64 codeOf(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object().value("code").toInteger(-1);
}

// Each test gets its own server on a fresh loopback address. Members are built in declaration
// order, so settings exists before server and is destroyed after it.
class FakeFileShare : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen(TestSupport::uniqueLoopbackAddress())); }
    // Joins the server's base URL and an API path with a single slash.
    QString url(const QString &path) const { return server.baseUrl() + QLatin1Char('/') + path; }

    SettingsScope settings;
    FakeFileShareServer server;
    QNetworkAccessManager manager;
};

} // namespace

TEST_F(FakeFileShare, ServesAFileChunkByChunkWithItsHeaders)
{
    // 100000 bytes at 30000 per chunk gives 4 chunks (30000, 30000, 30000, 10000). That is why
    // total-chunk-number must read "4" and chunk 4 lies beyond the end.
    const QByteArray file = pattern(100000);
    server.addFile("Root-Download/big.bin", file);
    server.setChunkSize(30000);
    const QByteArray path = QByteArray("Root-Download/big.bin").toBase64();
    QByteArray assembled;
    for (int chunk = 0; chunk < 4; ++chunk) {
        // The existence check comes before each piece, as a client asks about a chunk before
        // fetching it.
        const auto check = exchange(manager, "GET", url(QVFileShare::kCheckFilePath),
                                    {{"File-Path", path}, {"Chunk-Number", QByteArray::number(chunk)}});
        ASSERT_EQ(codeOf(check.body), 200);
        const auto piece = exchange(manager, "GET", url(QVFileShare::kDownloadPath),
                                    {{"File-Path", path},
                                     {"Chunk-Number", QByteArray::number(chunk)},
                                     {"Content-Type", "multipart/form-data"},
                                     {"client-api-version", "1"}});
        ASSERT_EQ(piece.error, QNetworkReply::NoError);
        EXPECT_EQ(piece.answerHeaders.value("total-chunk-number"), QByteArray("4"));
        EXPECT_EQ(piece.answerHeaders.value("current-chunk-size"), QByteArray::number(piece.body.size()));
        EXPECT_EQ(piece.answerHeaders.value("file-md5"), md5Hex(piece.body));
        assembled += piece.body;
    }
    // Concatenating the pieces in chunk order must rebuild the file exactly, which proves the
    // chunks neither overlap nor leave gaps.
    EXPECT_EQ(assembled, file);
    const auto beyond =
        exchange(manager, "GET", url(QVFileShare::kCheckFilePath), {{"File-Path", path}, {"Chunk-Number", "4"}});
    EXPECT_NE(codeOf(beyond.body), 200);

    // A spoilt checksum once, then the right one; a missing size header.
    server.setWrongChunkMd5Times(1);
    server.setOmitCurrentChunkSize(true);
    auto piece =
        exchange(manager, "GET", url(QVFileShare::kDownloadPath), {{"File-Path", path}, {"Chunk-Number", "1"}});
    EXPECT_NE(piece.answerHeaders.value("file-md5"), md5Hex(piece.body));
    EXPECT_FALSE(piece.answerHeaders.contains("current-chunk-size"));
    piece = exchange(manager, "GET", url(QVFileShare::kDownloadPath), {{"File-Path", path}, {"Chunk-Number", "1"}});
    EXPECT_EQ(piece.answerHeaders.value("file-md5"), md5Hex(piece.body));

    // A password in the download URL, escaped.
    server.addRoot({"Root-Encrypt", "Safe", true, "12 &3", 1});
    server.addFile("Root-Encrypt/s.txt", "secret");
    const QByteArray safePath = QByteArray("Root-Encrypt/s.txt").toBase64();
    piece = exchange(manager, "GET", url(QVFileShare::kDownloadPath) + "?pwd=12%20%263",
                     {{"File-Path", safePath}, {"Chunk-Number", "0"}});
    EXPECT_EQ(piece.body, QByteArray("secret"));
    // A password that is only a prefix of the real one is refused with code 406.
    piece = exchange(manager, "GET", url(QVFileShare::kDownloadPath) + "?pwd=12",
                     {{"File-Path", safePath}, {"Chunk-Number", "0"}});
    EXPECT_EQ(codeOf(piece.body), 406);
}

TEST_F(FakeFileShare, TakesAnUploadInResumablePieces)
{
    const QByteArray file = pattern(50000);
    const QByteArray md5 = md5Hex(file);
    // Base64 of the UTF-8 bytes keeps the non-ASCII name intact inside a header.
    const QByteArray name = QStringLiteral("clip ä.bin").toUtf8().toBase64();
    const QList<QPair<QByteArray, QByteArray>> identity = {
        {"File-MD5", md5}, {"File-Size", "50000"}, {"File-Name", name}, {"Device-ID", "DEV-1"}};
    // With at most 20000 bytes taken per request, 50000 bytes need three rounds: 0 to 20000 (206),
    // 20000 to 40000 (206) and 40000 to 50000 (200).
    server.setUploadAcceptLimit(20000);

    qint64 offset = 0;
    int rounds = 0;
    for (;;) {
        // Each round asks the server where to resume and posts everything from that offset on, so
        // the server's byteStart alone drives progress.
        const auto start =
            exchange(manager, "GET", url(QVFileShare::kGetStartBytesPath),
                     identity + QList<QPair<QByteArray, QByteArray>>{{"Content-Type", "multipart/form-data"}});
        ASSERT_EQ(codeOf(start.body), 200);
        offset = QJsonDocument::fromJson(start.body).object().value("byteStart").toInteger(-1);
        ASSERT_GE(offset, 0);
        auto headers = identity;
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded")));
        headers.append(qMakePair(QByteArray("Bytes-Start"), QByteArray(QByteArray::number(offset))));
        const auto piece = exchange(manager, "POST", url(QVFileShare::kUploadFilePath), headers, file.mid(offset));
        ++rounds;
        const qint64 code = codeOf(piece.body);
        if (code == 200)
            break;
        ASSERT_EQ(code, 206);
        // Caps the loop so a server that keeps answering 206 fails the test instead of hanging it.
        ASSERT_LT(rounds, 10);
    }
    EXPECT_EQ(rounds, 3);
    EXPECT_EQ(server.uploadedFile(QStringLiteral("clip ä.bin")), file);
    // A finished upload leaves no partial copy under this device, checksum and name.
    EXPECT_EQ(server.partialLength("DEV-1", md5, name), 0);

    // A piece from the wrong offset writes nothing and asks for a new start.
    auto headers = identity;
    // No partial copy exists at this point, so an offset of 100 mismatches. The server answers 206
    // and the partial length stays 0.
    headers.append(qMakePair(QByteArray("Bytes-Start"), QByteArray("100")));
    EXPECT_EQ(codeOf(exchange(manager, "POST", url(QVFileShare::kUploadFilePath), headers, file.mid(100)).body), 206);
    EXPECT_EQ(server.partialLength("DEV-1", md5, name), 0);

    // Bytes that do not match the checksum are thrown away.
    headers = identity;
    headers.append(qMakePair(QByteArray("Bytes-Start"), QByteArray("0")));
    // With the limit lifted the whole body is taken at once. The body keeps the declared 50000
    // bytes but ends in 'x', so its MD5 differs from File-MD5 and the answer is 400.
    server.setUploadAcceptLimit(std::numeric_limits<qint64>::max());
    EXPECT_EQ(codeOf(exchange(manager, "POST", url(QVFileShare::kUploadFilePath), headers, pattern(49999) + "x").body),
              400);

    // deleteTempFile drops a partial copy.
    server.setUploadAcceptLimit(1000);
    // Only the side effect matters here: 1000 bytes kept as a partial copy, which deleteTempFile
    // then removes.
    exchange(manager, "POST", url(QVFileShare::kUploadFilePath), headers, file);
    EXPECT_EQ(server.partialLength("DEV-1", md5, name), 1000);
    const auto drop = exchange(manager, "GET", url(QVFileShare::kDeleteTempFilePath),
                               {{"File-MD5", md5}, {"File-Name", name}, {"Device-ID", "DEV-1"}});
    EXPECT_EQ(codeOf(drop.body), 200);
    EXPECT_EQ(server.partialLength("DEV-1", md5, name), 0);

    // A name that tries to leave the upload folder is refused.
    const QByteArray evil = QByteArray("../evil").toBase64();
    // The "../" part does not carry the file out of the upload folder. The request succeeds with
    // 200, and the bytes are stored under the bare name "evil".
    EXPECT_EQ(codeOf(exchange(manager, "POST", url(QVFileShare::kUploadFilePath),
                              {{"File-MD5", md5Hex("ab")},
                               {"File-Size", "2"},
                               {"File-Name", evil},
                               {"Device-ID", "D"},
                               {"Bytes-Start", "0"}},
                              "ab")
                         .body),
              200);
    EXPECT_TRUE(server.uploadedFile(QStringLiteral("evil")) == QByteArray("ab"));
}

TEST(FakeFileShareDisk, PartialUploadsSurviveARestartedServer)
{
    SettingsScope settings;
    QTemporaryDir dir;
    const QHostAddress address = TestSupport::uniqueLoopbackAddress();
    const QByteArray file = pattern(3000);
    const QList<QPair<QByteArray, QByteArray>> identity = {
        {"File-MD5", md5Hex(file)}, {"File-Size", "3000"}, {"File-Name", "YS5iaW4="}, {"Device-ID", "DEV-2"}};
    QNetworkAccessManager manager;
    {
        // The first server lives only in this block, so it is gone, with 1200 of the 3000 bytes
        // stored in dir, before the second one starts.
        FakeFileShareServer first;
        first.setUploadDirectory(dir.path());
        first.setUploadAcceptLimit(1200);
        ASSERT_TRUE(first.listen(address));
        auto headers = identity;
        headers.append(qMakePair(QByteArray("Bytes-Start"), QByteArray("0")));
        EXPECT_EQ(
            codeOf(exchange(manager, "POST", first.baseUrl() + "/" + QVFileShare::kUploadFilePath, headers, file).body),
            206);
    }
    // The second server reuses the same directory and address, so it can only know about the
    // partial copy from the files on disk.
    FakeFileShareServer second;
    second.setUploadDirectory(dir.path());
    ASSERT_TRUE(second.listen(address));
    // The new server finds the copy under this installation's identifier.
    QSettings().setValue("device_udid", "DEV-2");
    auto outcome =
        start(std::make_shared<QVGetFileShareStartBytesApi>(second.baseUrl(), QUrl::fromLocalFile("/x/a.bin"), "3000",
                                                            QString::fromLatin1(md5Hex(file))),
              Road::FileShare);
    ASSERT_TRUE(waitForEnd(outcome));
    EXPECT_EQ(outcome->response.byteStart, std::optional<qint64>(1200));
    // Under another identifier the same file, size and checksum resume from 0, because partial
    // copies are kept per device.
    QSettings().setValue("device_udid", "DEV-3");
    outcome = start(std::make_shared<QVGetFileShareStartBytesApi>(second.baseUrl(), QUrl::fromLocalFile("/x/a.bin"),
                                                                  "3000", QString::fromLatin1(md5Hex(file))),
                    Road::FileShare);
    ASSERT_TRUE(waitForEnd(outcome));
    EXPECT_EQ(outcome->response.byteStart, std::optional<qint64>(0));
    auto headers = identity;
    headers.append(qMakePair(QByteArray("Bytes-Start"), QByteArray("1200")));
    // Posting the remaining 1800 bytes from offset 1200 completes the file on the restarted
    // server.
    EXPECT_EQ(
        codeOf(exchange(manager, "POST", second.baseUrl() + "/" + QVFileShare::kUploadFilePath, headers, file.mid(1200))
                   .body),
        200);
    EXPECT_EQ(second.uploadedFile("a.bin"), file);
}

TEST_F(FakeFileShare, ThumbnailsAndFaultCounts)
{
    server.addFile("Root-Picture/a b/c.png", "PNGDATA");
    // The thumbnail path goes in the query, percent-encoded, so the space in "a b" survives.
    auto thumb = exchange(manager, "GET",
                          url(QVFileShare::kGetThumbPath) +
                              "?path=" + QString::fromLatin1(QUrl::toPercentEncoding("Root-Picture/a b/c.png")),
                          {});
    EXPECT_EQ(thumb.body, QByteArray("PNGDATA"));
    EXPECT_EQ(thumb.answerHeaders.value("content-type"), QByteArray("image/png"));

    // A fault with a count spoils that many answers, then the path recovers.
    server.setFault(QVFileShare::kFunctionsPath, {Fault::WrongCode, 0, 220, {}, 2});
    QList<qint64> codes;
    for (int i = 0; i < 3; ++i)
        codes << codeOf(exchange(manager, "GET", url(QVFileShare::kFunctionsPath), {}).body);
    EXPECT_EQ(codes, (QList<qint64>{220, 220, 200}));
    // requestCount includes the faulted requests as well as the recovered one.
    EXPECT_EQ(server.requestCount(QVFileShare::kFunctionsPath), 3);
    const auto unknown = exchange(manager, "GET", url("api/glimra/fileShare/nothing"), {});
    // An unknown path fails at the HTTP level with status 404, not with a JSON code.
    EXPECT_EQ(unknown.status, 404);
}

TEST_F(FakeFileShare, HttpFramingChunkedBodiesKeepAliveAndLoopbackOnly)
{
    QTcpSocket socket;
    socket.connectToHost(server.address(), server.port());
    ASSERT_TRUE(socket.waitForConnected(3000));
    // Two requests go out in one write on one connection. The first has a chunked body of 5 plus 6
    // bytes ("hello world", 11 bytes, matching File-Size), ended by a zero-size chunk. Two "200
    // OK" answers prove the server parsed the chunk framing and kept the connection open for the
    // second request.
    socket.write("POST /api/glimra/fileShare/uploadFile HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
                 "File-MD5: " +
                 md5Hex("hello world") +
                 "\r\nFile-Size: 11\r\nFile-Name: aC50eHQ=\r\n"
                 "Device-ID: D\r\nBytes-Start: 0\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"
                 "GET /api/glimra/fileShare/functions HTTP/1.1\r\nHost: x\r\n\r\n");
    QByteArray answers;
    ASSERT_TRUE(TestSupport::waitFor([&] {
        answers += socket.readAll();
        return answers.count("HTTP/1.1 200 OK") == 2;
    }));
    EXPECT_EQ(server.uploadedFile("h.txt"), QByteArray("hello world"));
    ASSERT_EQ(server.requestCount(), 2);
    // The recorded body is the de-chunked payload, not the raw framing.
    EXPECT_EQ(server.requests().at(0).body, QByteArray("hello world"));

    FakeFileShareServer outside;
    // Both a documentation-range address and the any-address are refused, so listen accepts
    // loopback only.
    EXPECT_FALSE(outside.listen(QHostAddress(QStringLiteral("192.0.2.1"))));
    EXPECT_FALSE(outside.listen(QHostAddress::AnyIPv4));
}

TEST(FakeServerProgram, AnswersThenFailsRequestsWhenStoppedHard)
{
    SettingsScope settings;
    QProcess program;
    const QString address = TestSupport::uniqueLoopbackAddress().toString();
    // Passing --file-share-port twice starts two file-share servers, each on a system-chosen port.
    // The "silent" fault leaves root-list requests unanswered.
    program.start(QStringLiteral(FAKE_SERVERS_PROGRAM),
                  {"--address", address, "--file-share-port", "0", "--file-share-port", "0", "--verify-code", "K9Z2",
                   "--fault", QVFileShare::kGetRootListPath + "=silent"});
    ASSERT_TRUE(program.waitForStarted());
    QStringList bases;
    ASSERT_TRUE(TestSupport::waitFor(
        [&] {
            // The program prints one "file-share <base URL>" line per server and then "ready".
            // mid(11) drops the 11-character "file-share " prefix.
            while (program.canReadLine()) {
                const QString line = QString::fromUtf8(program.readLine()).trimmed();
                if (line.startsWith("file-share "))
                    bases << line.mid(11);
                if (line == "ready")
                    return true;
            }
            return false;
        },
        10000));
    ASSERT_EQ(bases.size(), 2);

    auto code = start(std::make_shared<QVGetFileShareVerifyCodeApi>(bases.at(1)), Road::FileShare);
    ASSERT_TRUE(waitForEnd(code));
    // The verify-code call answers with code 202 and carries the code given on the command line.
    EXPECT_EQ(code->response.code, 202);
    EXPECT_EQ(code->response.content.toString(), QStringLiteral("K9Z2"));

    // A request the program never answers ends as soon as the program dies,
    // long before its 8-second time-out.
    auto pending = start(std::make_shared<QVGetRootMenuListApi>(bases.at(0)), Road::FileShare);
    // The 200 ms spin with no end confirms the request is really pending before the kill.
    TestSupport::spin(200); // the program never answers: no end may come meanwhile
    EXPECT_EQ(pending->ends(), 0);
    program.kill();
    program.waitForFinished(5000);
    ASSERT_TRUE(waitForEnd(pending));
    EXPECT_EQ(pending->failures, 1);
    // The client may try a lost GET once more on a new connection, which the
    // dead program then refuses.
    EXPECT_TRUE(pending->error.code == QVHttpError::NetworkConnectionLost ||
                pending->error.code == QVHttpError::CannotConnectToHost)
        << pending->error.code;

    // Nothing listens on the port any more, so a fresh request fails once with
    // CannotConnectToHost.
    auto refused = start(std::make_shared<QVGetFileFunctionsApi>(bases.at(0)), Road::FileShare);
    ASSERT_TRUE(waitForEnd(refused));
    EXPECT_EQ(refused->failures, 1);
    EXPECT_EQ(refused->error.code, QVHttpError::CannotConnectToHost);
}
