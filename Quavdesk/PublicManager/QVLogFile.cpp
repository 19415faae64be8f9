/*
 * Keeps the log on disk as a series of files named by their UTC creation time. The first write
 * reopens the newest file if it is not yet due and otherwise starts a new one; later writes roll
 * to a new file whenever isDue finds the current one too old or too large. Each new file prunes
 * the folder down to the current file plus the newest others within the limit. m_file, m_path,
 * m_created and m_size describe the open file and are set together in openForAppending.
 */
#include "QVLogFile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

constexpr const char *FilePrefix = "Quavdesk ";
constexpr const char *FileSuffix = ".log";
constexpr const char *CreationFormat = "yyyy-MM-dd--HH-mm-ss-zzz";

} // namespace

// At least one file is always kept: a limit of 0 or below becomes 1.
QVLogFile::QVLogFile(QString folder, std::chrono::seconds rollingFrequency, qint64 maximumFileSize,
                     int maximumNumberOfLogFiles)
    : m_folder(std::move(folder))
    , m_rollingFrequency(rollingFrequency)
    , m_maximumFileSize(maximumFileSize)
    , m_maximumNumberOfLogFiles(std::max(1, maximumNumberOfLogFiles))
{
}

QVLogFile::~QVLogFile()
{
    close();
}

QString QVLogFile::fileNameForCreation(const QDateTime &created)
{
    // The time is converted to UTC before formatting, and creationFromFileName reads it back as
    // UTC, so the round trip does not depend on the local time zone.
    return QString::fromLatin1(FilePrefix) + created.toUTC().toString(QString::fromLatin1(CreationFormat)) +
           QString::fromLatin1(FileSuffix);
}

QDateTime QVLogFile::creationFromFileName(const QString &fileName)
{
    const QString prefix = QString::fromLatin1(FilePrefix);
    const QString suffix = QString::fromLatin1(FileSuffix);
    // Names without the prefix and suffix, or whose middle does not parse in the creation format,
    // give an invalid time, and logFiles skips them.
    if (!fileName.startsWith(prefix) || !fileName.endsWith(suffix))
        return QDateTime();
    const QString stamp = fileName.mid(prefix.size(), fileName.size() - prefix.size() - suffix.size());
    QDateTime created = QDateTime::fromString(stamp, QString::fromLatin1(CreationFormat));
    if (!created.isValid())
        return QDateTime();
    // The parsed stamp is marked UTC to match how fileNameForCreation wrote it.
    created.setTimeSpec(Qt::UTC);
    return created;
}

QStringList QVLogFile::logFiles() const
{
    struct Entry {
        QString path;
        QDateTime created;
    };
    QList<Entry> entries;
    const QDir dir(m_folder);
    // Lists plain files, hidden ones included, that match prefix*suffix; the creation check below
    // then drops names whose stamp does not parse.
    const QStringList names =
        dir.entryList({QString::fromLatin1(FilePrefix) + QLatin1Char('*') + FileSuffix}, QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        const QDateTime created = creationFromFileName(name);
        if (created.isValid())
            entries.append({dir.filePath(name), created});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        // Newest first; equal times fall back to descending path order, so the result is the same
        // on every call.
        return a.created != b.created ? a.created > b.created : a.path > b.path;
    });
    QStringList paths;
    for (const Entry &entry : entries)
        paths.append(entry.path);
    return paths;
}

bool QVLogFile::isDue(const QDateTime &now) const
{
    // A file is due when nothing is open, when its age reaches the rolling frequency, or when a
    // positive size limit is reached; a limit of 0 or less never rolls by size.
    if (!m_file)
        return true;
    const qint64 ageMs = m_created.msecsTo(now);
    // For example, a frequency of 86400 seconds is compared as 86,400,000 ms against the file's
    // age.
    if (ageMs >= std::chrono::duration_cast<std::chrono::milliseconds>(m_rollingFrequency).count())
        return true;
    return m_maximumFileSize > 0 && m_size >= m_maximumFileSize;
}

void QVLogFile::close()
{
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

// Used only on the first write: it reopens the newest file for appending but closes it again and
// reports failure if it is already due, so write() starts a new one instead.
bool QVLogFile::reopenNewestFile(const QDateTime &now)
{
    const QStringList files = logFiles();
    if (files.isEmpty())
        return false;
    const QString path = files.first();
    if (!openForAppending(path, creationFromFileName(QFileInfo(path).fileName())))
        return false;
    if (isDue(now)) {
        close();
        return false;
    }
    return true;
}

bool QVLogFile::openNewFile(const QDateTime &now)
{
    close();
    if (!QDir().mkpath(m_folder))
        return false;
    QDateTime created = now;
    QString path = QDir(m_folder).filePath(fileNameForCreation(created));
    // Two rolls within one millisecond would share a name; step on.
    while (QFileInfo::exists(path)) {
        created = created.addMSecs(1);
        path = QDir(m_folder).filePath(fileNameForCreation(created));
    }
    if (!openForAppending(path, created))
        return false;
    // Pruning runs only after the new file is open, so the new file counts as the current one and
    // is never removed.
    deleteOldFiles();
    return true;
}

bool QVLogFile::openForAppending(const QString &path, const QDateTime &created)
{
    std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "ab");
    if (!file)
        return false;
    m_file = file;
    m_path = path;
    m_created = created;
    // The size starts from the file's existing length, so a reopened file keeps counting toward
    // the size limit.
    m_size = QFileInfo(path).size();
    return true;
}

void QVLogFile::deleteOldFiles()
{
    int othersKept = 0;
    for (const QString &path : logFiles()) {
        if (path == m_path)
            continue;
        // For example, with a limit of 3 this keeps the current file and the two newest others,
        // and removes every older file.
        if (othersKept < m_maximumNumberOfLogFiles - 1) {
            ++othersKept;
            continue;
        }
        QFile::remove(path);
    }
}

void QVLogFile::write(const QString &line, const QDateTime &now)
{
    // Reopening skips openNewFile, which is where pruning happens, so it is done here; a failed
    // reopen starts a new file, which prunes by itself.
    if (!m_startedUp) {
        m_startedUp = true;
        if (!reopenNewestFile(now))
            openNewFile(now);
        else
            deleteOldFiles();
    } else if (isDue(now)) {
        openNewFile(now);
    }
    // When no file could be opened the line is dropped; the next write tries again, because isDue
    // is true while nothing is open.
    if (!m_file)
        return;
    QByteArray bytes = line.toUtf8();
    bytes.append('\n');
    const size_t written = std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), m_file);
    // Only the bytes actually written are added to the size count.
    m_size += static_cast<qint64>(written);
}

void QVLogFile::flush()
{
    if (m_file)
        std::fflush(m_file);
}
