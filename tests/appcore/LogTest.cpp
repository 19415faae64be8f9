/*
 * Tests of the logging stack: QVLogManager::creatLogFile installs a global logger from
 * QVLogOptions, the QVLog macros write through it, and QVCustomerLogFormat turns each message into
 * a "stamp | LEVEL | text" line. Time comes from a hand-moved clock, so file age and roll-over are
 * tested without waiting; QVLog::flush drains the asynchronous worker before a file is read, and
 * shutdown in TearDown leaves no logger for the next test. QVLogFile is also tested alone for
 * naming, keeping only the newest files, and a folder it cannot create.
 */
#include "PublicManager/QVLog.h"
#include "PublicManager/QVLogFile.h"
#include "PublicManager/QVLogManager.h"
#include "TestThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>

namespace {

// A wall clock the test moves by hand; read from the logging worker too.
struct ManualClock {
    // Atomic because the asynchronous logging worker reads it while the test thread advances it.
    std::atomic<qint64> ms{QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 12)).toMSecsSinceEpoch()};
    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(ms.load()); }
    void advance(qint64 by) { ms += by; }
};

// Seven days of 86400 seconds, in milliseconds.
constexpr qint64 Week = 604800LL * 1000;

QStringList readLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The final newline leaves an empty element after the split, dropped below; a file that cannot
    // be opened gives an empty list.
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString stampOf(const ManualClock &clock)
{
    return clock.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss zzz"));
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override { QVLog::shutdown(); }

    // maximumFileSize defaults to 1 MiB, far above what these tests write, so only a test that
    // passes a smaller size sees rolls by size.
    void setUp(bool asynchronous, qint64 maximumSize = 1024 * 1024)
    {
        QVLogOptions options;
        options.folder = dir.path() + QStringLiteral("/Logs");
        options.clock = [this] { return clock.now(); };
        options.console = false;
        options.asynchronous = asynchronous;
        options.maximumFileSize = maximumSize;
        QVLogManager().creatLogFile(options);
    }

    QStringList files() const { return QDir(dir.path() + QStringLiteral("/Logs")).entryList(QDir::Files, QDir::Name); }

    // Exactly one file must be in the folder; with any other count the check fails and no lines
    // are returned.
    QStringList onlyFileLines()
    {
        const QStringList names = files();
        EXPECT_EQ(names.size(), 1) << names.join(QLatin1Char(',')).toStdString();
        if (names.size() != 1)
            return {};
        return readLines(dir.path() + QStringLiteral("/Logs/") + names.first());
    }

    QTemporaryDir dir;
    ManualClock clock;
};

} // namespace

TEST(LogFormatTest, LevelWordsAndLine)
{
    EXPECT_EQ(QVCustomerLogFormat::levelWord(1), QStringLiteral("ERROR"));
    EXPECT_EQ(QVCustomerLogFormat::levelWord(2), QStringLiteral("WARN"));
    EXPECT_EQ(QVCustomerLogFormat::levelWord(4), QStringLiteral("INFO"));
    EXPECT_EQ(QVCustomerLogFormat::levelWord(8), QStringLiteral("DEBUG"));
    EXPECT_EQ(QVCustomerLogFormat::levelWord(16), QStringLiteral("VIEW"));
    // Flags other than the five single bits, 0 or 3 here, fall back to VIEW.
    EXPECT_EQ(QVCustomerLogFormat::levelWord(0), QStringLiteral("VIEW"));
    EXPECT_EQ(QVCustomerLogFormat::levelWord(3), QStringLiteral("VIEW"));

    QVLogMessage message;
    message.timestamp = QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58, 7));
    message.flag = QVLog::FlagInfo;
    // The separator inside the text is written as is; the milliseconds are zero-padded to three
    // digits, 7 becoming 007.
    message.message = QStringLiteral("a | b");
    EXPECT_EQ(QVCustomerLogFormat().formatLogMessage(message),
              QStringLiteral("2023-12-31 23:59:58 007 | INFO | a | b"));
}

TEST_F(LogTest, EveryLevelReachesTheFileInTheLineFormat)
{
    setUp(true);
    QVLogError(QVLog::ContextHttp, QStringLiteral("internal error"));
    QVLogWarn(0, QStringLiteral("warned"));
    QVLogInfo(0, QStringLiteral("QVShareManager 网络由不可用转为可用"));
    QVLogDebug(QVLog::ContextHttp, QStringLiteral("requestUrl = x"));
    QVLogVerbose(0, QStringLiteral("verbose"));
    // Flag 32 is not one of the named levels, so it too is written as VIEW.
    QVLog::write(32, 0, QStringLiteral("odd flag"), __FILE__, __func__, __LINE__);
    // With the asynchronous worker, lines are only sure to be in the file after flush.
    QVLog::flush();

    const QString stamp = stampOf(clock);
    const QStringList expected = {
        stamp + QStringLiteral(" | ERROR | internal error"),
        stamp + QStringLiteral(" | WARN | warned"),
        stamp + QStringLiteral(" | INFO | QVShareManager 网络由不可用转为可用"),
        stamp + QStringLiteral(" | DEBUG | requestUrl = x"),
        stamp + QStringLiteral(" | VIEW | verbose"),
        stamp + QStringLiteral(" | VIEW | odd flag"),
    };
    EXPECT_EQ(onlyFileLines(), expected);
}

TEST_F(LogTest, LinesFromManyThreadsAllArrive)
{
    setUp(true);
    std::deque<TestSupport::TestThread> threads;
    for (int t = 0; t < 4; ++t) {
        // A deque keeps each TestThread where it was built as more are added.
        threads.emplace_back("log-writer", [t] {
            for (int i = 0; i < 250; ++i)
                QVLogInfo(0, QStringLiteral("thread %1 line %2").arg(t).arg(i));
        });
    }
    for (auto &thread : threads)
        thread.join();
    QVLog::flush();
    const QStringList lines = onlyFileLines();
    // Four threads of 250 lines each: all 1000 must arrive, none lost or merged.
    EXPECT_EQ(lines.size(), 1000);
    for (const QString &line : lines)
        EXPECT_TRUE(line.contains(QStringLiteral(" | INFO | thread "))) << line.toStdString();
}

TEST_F(LogTest, RollsAfterSevenDaysKeepingOneFile)
{
    setUp(false);
    QVLogInfo(0, QStringLiteral("first"));
    const QStringList before = files();
    ASSERT_EQ(before.size(), 1);

    // One millisecond short of a week: the file is not yet old enough to roll.
    clock.advance(Week - 1);
    QVLogInfo(0, QStringLiteral("still the first file"));
    EXPECT_EQ(files(), before);

    // At exactly a week of age the next line starts a new file, and the old one is gone.
    clock.advance(1);
    QVLogInfo(0, QStringLiteral("second file"));
    const QStringList after = files();
    ASSERT_EQ(after.size(), 1);
    EXPECT_NE(after, before);
    const QStringList lines = onlyFileLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.first(), stampOf(clock) + QStringLiteral(" | INFO | second file"));
}

TEST_F(LogTest, ALargeFileRollsEarly)
{
    setUp(false, 200);
    for (int i = 0; i < 10; ++i) {
        // A line is 23 stamp characters, 10 of separator and level, 40 of text and a newline: 74
        // bytes.
        QVLogInfo(0, QString(40, QLatin1Char('x')));
        clock.advance(1);
    }
    const QStringList lines = onlyFileLines();
    // Each line takes 74 bytes: a file rolls once it holds 200 or more, so
    // lines 1-3, 4-6 and 7-9 filled the earlier files and only line 10 is left.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().endsWith(QString(40, QLatin1Char('x'))));
}

TEST_F(LogTest, ARestartAppendsToAYoungFileAndReplacesAnOldOne)
{
    setUp(false);
    QVLogInfo(0, QStringLiteral("before restart"));
    // Shutdown between runs stands for the program exiting; the next setUp starts a new logger
    // over the same folder.
    QVLog::shutdown();

    clock.advance(3600 * 1000);
    setUp(false);
    QVLogInfo(0, QStringLiteral("after restart"));
    // An hour-old file is young enough to reuse, so both lines are in it.
    EXPECT_EQ(onlyFileLines().size(), 2);
    QVLog::shutdown();

    clock.advance(Week);
    // Now over a week old, the file is replaced at startup and only the new line remains.
    setUp(false);
    QVLogInfo(0, QStringLiteral("a week later"));
    const QStringList lines = onlyFileLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral("a week later")));
}

TEST(LogFileTest, KeepsTheNewestFilesAndIgnoresOthers)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDateTime start(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    // A stranger's file in the folder stays untouched.
    QFile stranger(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(stranger.open(QIODevice::WriteOnly));
    stranger.close();

    // With a ten-second age limit, each write ten seconds apart starts a new file, and the keep
    // count of two drops the oldest.
    QVLogFile file(dir.path(), std::chrono::seconds(10), 0, 2);
    file.write(QStringLiteral("one"), start);
    file.write(QStringLiteral("two"), start.addSecs(10));
    file.write(QStringLiteral("three"), start.addSecs(20));
    file.flush();
    const QStringList logs = file.logFiles();
    ASSERT_EQ(logs.size(), 2);
    // Newest first: the current file, then the one started ten seconds after start.
    EXPECT_EQ(logs.first(), file.currentFilePath());
    EXPECT_EQ(QFileInfo(logs.first()).fileName(), QVLogFile::fileNameForCreation(start.addSecs(20)));
    EXPECT_EQ(QFileInfo(logs.last()).fileName(), QVLogFile::fileNameForCreation(start.addSecs(10)));
    // Only files named in the log pattern are counted or removed.
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("notes.txt"))));

    // A name made from a time reads back to that same time; names outside the pattern give an
    // invalid time.
    EXPECT_EQ(QVLogFile::creationFromFileName(QVLogFile::fileNameForCreation(start)), start);
    EXPECT_FALSE(QVLogFile::creationFromFileName(QStringLiteral("Quavdesk garbage.log")).isValid());
    EXPECT_FALSE(QVLogFile::creationFromFileName(QStringLiteral("other.log")).isValid());
}

TEST(LogFileTest, AnUnwritableFolderDropsLinesWithoutHarm)
{
    // The folder under /proc cannot be created, so the write is dropped and no current file is
    // set.
    QVLogFile file(QStringLiteral("/proc/no-such-folder/Logs"), std::chrono::seconds(10), 0, 1);
    file.write(QStringLiteral("lost"), QDateTime::currentDateTime());
    file.flush();
    EXPECT_TRUE(file.currentFilePath().isEmpty());
}

TEST_F(LogTest, WithoutAFolderTheFileGoesToLogsInTheUsersDataFolder)
{
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    // Pointing XDG_DATA_HOME at the temporary folder makes AppLocalDataLocation resolve inside it
    // on Linux, so the default folder can be checked and is cleaned up.
    qputenv("XDG_DATA_HOME", dir.path().toUtf8());
    QVLogOptions options;
    options.clock = [this] { return clock.now(); };
    options.console = false;
    options.asynchronous = false;
    QVLogManager().creatLogFile(options);
    QVLogInfo(0, QStringLiteral("where"));
    QVLog::flush();
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/Logs");
    // The variable is restored before any ASSERT, which could return early and leave it changed
    // for later tests.
    if (dataHome.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", dataHome);

    // Confirms the data location did follow the variable before the folder is read.
    ASSERT_TRUE(folder.startsWith(dir.path() + QLatin1Char('/'))) << folder.toStdString();
    const QStringList names = QDir(folder).entryList(QDir::Files);
    ASSERT_EQ(names.size(), 1) << folder.toStdString();
    EXPECT_EQ(readLines(folder + QLatin1Char('/') + names.first()),
              QStringList{stampOf(clock) + QStringLiteral(" | INFO | where")});
}
