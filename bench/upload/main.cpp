// Uploads a 1 GiB file over loopback to the fake file-share server (its own
// process) in pieces of 100 MiB, each after its getStartBytes, with the MD5
// of the whole file taken first; and, in the same run, md5sum of the file
// followed by the curl program sending the same requests (same URLs, headers
// and bodies, one curl process reusing its connection). Prints both
// throughputs, their ratio (each round's too), the uploader's peak resident
// memory, and the load average the figures were taken under.
//
// Usage: bench_upload [--size-mib N] [--piece-mib N] [--rounds N]
// Each side runs `rounds` times, alternating; the best round of each counts.
// The server keeps its copies in memory (/dev/shm) when it can, so that the
// figure is the uploader's and not the disk's.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

#include "BenchProcess.h"
#include "Platform/LinuxPlatform.h"
#include "PublicManager/QVLogManager.h"
#include "PublicManager/QVPlatform.h"
#include "PublicManager/QVPublicTools.h"
#include "QVUploadEngine.h"

namespace {

using namespace BenchProcess;

constexpr qint64 kMiB = 1024 * 1024;

// Message handler installed in main: debug and info messages are dropped so the uploader's logging
// stays off the terminal, while warnings and anything worse go to stderr, one per line.
void quietInfo(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

// Seeded bytes; answers their MD5. Also writes the pieces curl sends.
QString writeSource(const QString &path, qint64 size, qint64 piece, const QString &pieceDir)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !QDir().mkpath(pieceDir))
        return {};
    QByteArray block(kMiB, Qt::Uninitialized);
    // A fixed starting state, so every run writes the same bytes and the same MD5; the state
    // carries on from block to block, so no block repeats the one before.
    quint64 state = 0x9E3779B97F4A7C15ull;
    auto *words = reinterpret_cast<quint64 *>(block.data());
    QCryptographicHash hash(QCryptographicHash::Md5);
    QFile pieceFile;
    for (qint64 written = 0; written < size; written += block.size()) {
        // Xorshift over 64-bit words: each word is the state after one round of shift-and-xor with
        // shifts 13, 7 and 17.
        for (qsizetype i = 0; i < block.size() / 8; ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            words[i] = state;
        }
        // The last block is cut to what remains, e.g. a size of 1536 KiB gives a second block of
        // 512 KiB; only those n bytes are written and hashed.
        const qint64 n = qMin<qint64>(block.size(), size - written);
        file.write(block.constData(), n);
        hash.addData(QByteArrayView(block.constData(), n));
        // A new piece file starts whenever the offset is a multiple of piece: with 1024 MiB in 100
        // MiB pieces, piece-0 takes blocks 0 to 99, piece-1 blocks 100 to 199, and piece-10 the
        // last 24 MiB.
        if (written % piece == 0) {
            pieceFile.close();
            pieceFile.setFileName(pieceDir + QStringLiteral("/piece-%1").arg(written / piece));
            pieceFile.open(QIODevice::WriteOnly);
        }
        pieceFile.write(block.constData(), n);
    }
    return QString::fromLatin1(hash.result().toHex());
}

// Result of one timed upload by either side; whole is set only when that side's own check of
// success passed.
struct Round {
    double seconds = 0;
    double cpuSeconds = 0;
    bool whole = false;
};

// Uploads path through a fresh engine and returns its wall and processor time. baseKiB gets the
// resident size just before the upload and peakKiB the high-water mark after it; resetPeakRss
// makes that mark belong to this call alone.
Round runOurs(const QString &base, const QString &path, qint64 piece, qint64 *baseKiB, qint64 *peakKiB)
{
    QVUploadEngineServices services;
    services.fileShareIp = [base] { return base; };
    // Every network probe is answered with false at once, without waiting.
    services.probe = [](qint64, QVTransferNetworkCheck::Verdict verdict) { verdict(false); };
    services.limits.pieceBytes = piece;
    *baseKiB = statusKiB("VmRSS");
    resetPeakRss();
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer clock;
    clock.start();
    Round round;
    QVUploadEngine::File file;
    {
        QVUploadEngine engine(services);
        QEventLoop loop;
        // The loop ends on the first change that leaves the file in any status other than
        // Uploading, whether it finished or failed.
        QObject::connect(&engine, &QVUploadEngine::fileChanged, &loop, [&](const QVUploadEngine::File &changed) {
            if (changed->uploadStatus() != QVUploadFileModel::Uploading)
                loop.quit();
        });
        // Adds the one file and starts at its getStartBytes step; from there the event loop
        // carries the whole upload.
        file = engine.addInitialDataWithArray({QUrl::fromLocalFile(path)}).first();
        engine.getFileStartBytesWithIndex(0);
        loop.exec();
        // Times are read inside the block, before the engine is destroyed, so its teardown is not
        // counted.
        round.seconds = clock.nsecsElapsed() / 1e9;
        round.cpuSeconds = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    }
    *peakKiB = statusKiB("VmHWM");
    // Only Done counts as a whole upload; any other final status is reported together with the
    // request code.
    round.whole = file->uploadStatus() == QVUploadFileModel::Done;
    if (!round.whole)
        std::fprintf(stderr, "upload ended with status %lld code %lld\n", file->uploadStatus(), file->requestCode());
    return round;
}

// Runs md5sum and then curl under one shell, passed as $2, $1 and $0 of the script; && keeps curl
// from running when md5sum fails. RUSAGE_CHILDREN takes in the shell once it is reaped, and with
// it the programs it waited for.
Round runCurl(const QString &curl, const QString &configPath, const QString &source)
{
    QProcess shell;
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    QElapsedTimer clock;
    clock.start();
    shell.start(
        QStringLiteral("/bin/sh"),
        {"-c", QStringLiteral("md5sum \"$2\" > /dev/null && \"$0\" -s -S --config \"$1\""), curl, configPath, source});
    shell.waitForFinished(-1);
    Round round;
    round.seconds = clock.nsecsElapsed() / 1e9;
    round.cpuSeconds = cpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
    // Success needs exit status 0 and at least one "code":200 in curl's output; the getStartBytes
    // answers go to /dev/null, so only uploadFile answers are looked at.
    round.whole = shell.exitCode() == 0 && shell.readAllStandardOutput().count("\"code\":200") > 0;
    return round;
}

// True only when the file opens, is read to the end and hashes to md5; a missing file gives false.
bool sameBytes(const QString &path, const QString &md5)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) && QString::fromLatin1(hash.result().toHex()) == md5;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Read before any work, so the last line can show the load the run started under.
    const QByteArray loadBefore = BenchProcess::loadAverage();
    QCoreApplication::setOrganizationName(QStringLiteral("Quavdesk"));
    QCoreApplication::setApplicationName(QStringLiteral("Quavdesk"));
    qInstallMessageHandler(quietInfo);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption sizeOption("size-mib", "File size in MiB.", "n", "1024");
    const QCommandLineOption pieceOption("piece-mib", "Piece size in MiB.", "n", "100");
    const QCommandLineOption roundsOption("rounds", "Rounds per side.", "n", "3");
    parser.addOptions({sizeOption, pieceOption, roundsOption});
    parser.process(app);
    const qint64 size = parser.value(sizeOption).toLongLong() * kMiB;
    const qint64 piece = parser.value(pieceOption).toLongLong() * kMiB;
    const int rounds = qMax(1, parser.value(roundsOption).toInt());

    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("md5sum")).isEmpty()) {
        std::fprintf(stderr, "curl and md5sum are needed\n");
        return 1;
    }

    // Everything the run makes lives under this folder, which is removed with its contents when
    // main returns.
    QTemporaryDir work(QDir::currentPath() + QStringLiteral("/bench_upload_XXXXXX"));
    // The installation's identifier goes to settings of the run's own.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, work.filePath(QStringLiteral("config")));
    Platform::PlatformServices platform;
    platform.store = Platform::Linux::makeKeyValueStore();
    QVPlatform::setServices(platform);
    // Sent as Device-ID in every curl request, so both sides identify themselves alike to the
    // server.
    const QString deviceId = QVPublicTools::sharedPublicTools()->deviceUDID();

    const bool inMemory = QFileInfo(QStringLiteral("/dev/shm")).isWritable();
    QTemporaryDir memoryFolder(QStringLiteral("/dev/shm/bench_upload_XXXXXX"));
    // The server's copies go to /dev/shm when it is writable, otherwise to disk inside the work
    // folder.
    const QString deviceDir = inMemory ? memoryFolder.path() : work.filePath(QStringLiteral("device"));
    const QString pieceDir = work.filePath(QStringLiteral("pieces"));
    QDir().mkpath(pieceDir);
    const QString source = work.filePath(QStringLiteral("big.bin"));
    const QString sourceMd5 = writeSource(source, size, piece, pieceDir);
    const QString warmUp = work.filePath(QStringLiteral("warm-up.bin"));
    // A 1 MiB file in 1 MiB pieces, used only for the warm-up upload.
    writeSource(warmUp, kMiB, kMiB, work.filePath(QStringLiteral("pieces-warm")));
    QVLogOptions logOptions;
    logOptions.folder = work.filePath(QStringLiteral("logs"));
    logOptions.console = false;
    QVLogManager().creatLogFile(logOptions);

    QProcess server;
    // An empty base means the server did not come up, so nothing can be measured.
    const QString base = startFakeFileShare(server, QStringLiteral(FAKE_SERVERS_PROGRAM), {"--upload-dir", deviceDir});
    if (base.isEmpty())
        return 1;

    // curl: the same requests, one process, one connection.
    const qint64 pieces = (size + piece - 1) / piece;
    const QString configPath = work.filePath(QStringLiteral("curl.conf"));
    {
        QFile config(configPath);
        config.open(QIODevice::WriteOnly);
        QTextStream out(&config);
        const QByteArray name = QByteArrayLiteral("big.bin").toBase64();
        const auto fileHeaders = [&](QTextStream &stream) {
            stream << "header = \"File-MD5: " << sourceMd5 << "\"\n"
                   << "header = \"File-Size: " << size << "\"\n"
                   << "header = \"File-Name: " << name << "\"\n"
                   << "header = \"Device-ID: " << deviceId << "\"\n";
        };
        // In a curl config "next" starts a new request, so each piece becomes a getStartBytes
        // request followed by an uploadFile POST of piece-i, all from one curl process.
        for (qint64 i = 0; i < pieces; ++i) {
            if (i > 0)
                out << "next\n";
            out << "url = \"" << base << "/api/glimra/fileShare/getStartBytes\"\n"
                << "header = \"Content-Type: multipart/form-data\"\n";
            fileHeaders(out);
            out << "output = \"/dev/null\"\n"
                << "next\n"
                << "url = \"" << base << "/api/glimra/fileShare/uploadFile\"\n"
                << "request = \"POST\"\n"
                << "upload-file = \"" << pieceDir << "/piece-" << i << "\"\n"
                << "header = \"Content-Type: application/x-www-form-urlencoded\"\n";
            fileHeaders(out);
            // Offset of piece i in the file, e.g. piece 3 of 100 MiB starts at 314572800.
            out << "header = \"Bytes-Start: " << i * piece
                << "\"\n"
                // The uploader does not wait for "100 Continue" either.
                << "header = \"Expect:\"\n";
        }
    }

    Round bestOurs;
    Round bestCurl;
    qint64 peakKiB = 0;
    qint64 baseKiB = 0;
    bool correct = true;
    // A small file first, so that the network code is loaded before memory
    // is measured.
    runOurs(base, warmUp, piece, &baseKiB, &peakKiB);
    // The warm-up's peak is discarded so it cannot be taken for a real round's; its base is
    // overwritten by the first real round.
    peakKiB = 0;
    for (int r = 0; r < rounds; ++r) {
        qint64 roundPeak = 0;
        qint64 roundBase = 0;
        const Round ours = runOurs(base, source, piece, &roundBase, &roundPeak);
        // Each side's copy is checked against the source MD5 and removed before the other side
        // runs, so a leftover copy cannot pass for the next upload.
        correct &= ours.whole && sameBytes(deviceDir + QStringLiteral("/big.bin"), sourceMd5);
        QFile::remove(deviceDir + QStringLiteral("/big.bin"));
        const Round theirs = runCurl(curl, configPath, source);
        correct &= theirs.whole && sameBytes(deviceDir + QStringLiteral("/big.bin"), sourceMd5);
        QFile::remove(deviceDir + QStringLiteral("/big.bin"));
        // The printed ratio is curl's time over ours, so above 1 means the uploader was faster.
        std::printf("round %d: ours %.3f s (%.2f s processor), md5sum + curl %.3f s (%.2f s processor), "
                    "ratio %.2f, load %s\n",
                    r + 1, ours.seconds, ours.cpuSeconds, theirs.seconds, theirs.cpuSeconds,
                    theirs.seconds / ours.seconds, BenchProcess::loadAverage().constData());
        std::fflush(stdout);
        // A time of 0 marks that no round is kept yet; after that only a shorter round replaces
        // the kept one.
        if (bestOurs.seconds == 0 || ours.seconds < bestOurs.seconds)
            bestOurs = ours;
        if (bestCurl.seconds == 0 || theirs.seconds < bestCurl.seconds)
            bestCurl = theirs;
        // Base and peak are taken from the same round, the one with the highest peak, so their
        // difference belongs to a single upload.
        if (roundPeak > peakKiB) {
            peakKiB = roundPeak;
            baseKiB = roundBase;
        }
    }
    server.kill();
    server.waitForFinished(5000);

    const double mib = double(size) / kMiB;
    const double oursRate = mib / bestOurs.seconds;
    const double curlRate = mib / bestCurl.seconds;
    std::printf("file %.0f MiB in %lld pieces of %.0f MiB, loopback, best of %d rounds, server copies in %s\n", mib,
                pieces, double(piece) / kMiB, rounds, qPrintable(deviceDir));
    std::printf("uploader (MD5 + getStartBytes + piece per piece): %.1f MiB/s (%.3f s, %.2f s processor)\n", oursRate,
                bestOurs.seconds, bestOurs.cpuSeconds);
    std::printf("md5sum + curl (same requests):                    %.1f MiB/s (%.3f s, %.2f s processor)\n", curlRate,
                bestCurl.seconds, bestCurl.cpuSeconds);
    // The ratio of rates equals curl's best time over ours, so above 1 again favours the uploader.
    std::printf("ratio: %.2f (load average %s; before the run %s)\n", oursRate / curlRate,
                BenchProcess::loadAverage().constData(), loadBefore.constData());
    std::printf("uploader peak RSS: %.1f MiB, %.1f MiB above the %.1f MiB before it started (piece %.0f MiB)\n",
                peakKiB / 1024.0, (peakKiB - baseKiB) / 1024.0, baseKiB / 1024.0, double(piece) / kMiB);
    std::printf("content: %s\n", correct ? "every upload arrived with the source's MD5" : "MISMATCH");
    // Exits with 1 when any upload by either side was incomplete or arrived with different bytes.
    return correct ? 0 : 1;
}
