/*
 * Keeps a JSON list of the downloader's temporary files in one settings value and removes, in a
 * download folder, the files that earlier runs left behind. add(), remove() and forget() each load
 * the whole list, change it and save it back. In background mode save() hands the newest text to a
 * single posted job, which keeps writing until no newer text waits, and load() reads that last
 * handed-over text instead of the store. sweep() chains earlierFiles(), sweepFiles() and forget().
 * A candidate is opened without following links, checked against its record, tested for a lock and
 * for other openers, and unlinked only while its name still points at the recorded inode.
 */
#include "QVDownloadTempRecords.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PublicManager/QVPublicTools.h"
#include "QVBackgroundWork.h"

const QString QVDownloadTempRecords::kSettingsKey = QStringLiteral("DownLoadFile_TemporaryFiles");

// The handover between save() on the owner's thread and the background job: `text` is the newest
// text not yet taken by a job, and the mutex guards both fields.
struct QVDownloadTempRecords::PendingWrite {
    std::mutex mutex;
    std::optional<QByteArray> text;
    // A job is on its way and takes whatever text is newest when it runs.
    bool posted = false;
};

struct QVDownloadTempRecords::Record {
    QString folder;
    QString name;
    QString run;
    quint64 device = 0;
    quint64 inode = 0;
    // Nanoseconds since 1970 of the file's birth, where the file system
    // tells it; 0 otherwise. An inode number alone may come back for a new
    // file once the old one is gone.
    qint64 birthNs = 0;
};

namespace {

// The file's birth, or 0 when the file system does not keep it.
qint64 birthOf(int folderFd, const char *name, int flags)
{
    // AT_SYMLINK_NOFOLLOW is always added, so a link at `name` is described itself and not its
    // target.
    struct statx info {};
    // A failed call, or a file system that leaves STATX_BTIME out of the mask, answers 0, which
    // the sweep reads as no birth to compare.
    if (::statx(folderFd, name, flags | AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_INO, &info) != 0 ||
        !(info.stx_mask & STATX_BTIME))
        return 0;
    // For example tv_sec 2 and tv_nsec 5 give 2000000005.
    return qint64(info.stx_btime.tv_sec) * 1000000000 + info.stx_btime.tv_nsec;
}

QString normalFolder(const QString &folder)
{
    // Records are matched by folder text, so every folder is made absolute and cleaned first: from
    // one working directory "a/./b/" and "a/b" give the same key.
    return QDir::cleanPath(QDir(folder).absolutePath());
}

// Whether a process of this user other than this one has the file open.
// Processes of other users cannot be looked into, and are not asked about:
// the file is the user's own.
bool openElsewhere(dev_t device, ino_t inode)
{
    // This process is skipped because sweepOne() itself holds the file open while it asks.
    const QString self = QString::number(::getpid());
    QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (processes.hasNext()) {
        processes.next();
        const QString pid = processes.fileName();
        // Only entries whose names are numbers are processes; every other name is passed over.
        bool number = false;
        pid.toLongLong(&number);
        if (!number || pid == self)
            continue;
        // Each entry of a process's fd folder is a link to an open file, and stat() follows it to
        // that file. A folder that cannot be read yields no entries, so its process counts as not
        // having the file open.
        QDirIterator descriptors(processes.filePath() + QStringLiteral("/fd"), QDir::System | QDir::NoDotAndDotDot);
        while (descriptors.hasNext()) {
            descriptors.next();
            struct stat info {};
            if (::stat(QFile::encodeName(descriptors.filePath()).constData(), &info) == 0 && info.st_dev == device &&
                info.st_ino == inode)
                return true;
        }
    }
    return false;
}

enum class Verdict {
    // Removed here: the record goes.
    Removed,
    // Gone already, or no longer ours: the record goes, the file stays.
    Gone,
    // In use: the record stays.
    InUse,
};

// Decides one candidate. Any doubt about identity answers Gone, so its record is dropped and
// nothing is touched, while a lock or another opener answers InUse.
Verdict sweepOne(int folderFd, const QString &name, dev_t device, ino_t inode, qint64 birthNs, uid_t user)
{
    const QByteArray encoded = QFile::encodeName(name);
    // O_NOFOLLOW refuses a link placed at the name, and O_NONBLOCK keeps a FIFO placed there from
    // blocking the open. Any failure to open counts as gone.
    const int fd = ::openat(folderFd, encoded.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Verdict::Gone;
    struct stat info {};
    // The birth is read from the open descriptor (AT_EMPTY_PATH with an empty name), so it
    // describes the same file that fstat() sees.
    const qint64 birth = birthOf(fd, "", AT_EMPTY_PATH);
    // A birth of 0 on either side skips that comparison; the owner must be `user`, and the file
    // must be a regular file.
    const bool ours = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_dev == device &&
                      info.st_ino == inode && info.st_uid == user && (birthNs == 0 || birth == 0 || birth == birthNs);
    if (!ours) {
        ::close(fd);
        return Verdict::Gone;
    }
    // A download that keeps the file holds its lock; a process that merely
    // has it open is found among the open files.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || openElsewhere(device, inode)) {
        ::close(fd);
        return Verdict::InUse;
    }
    struct stat there {};
    // The name is checked again just before unlinking, because it may have come to name another
    // file since the open; only the recorded inode is unlinked. A failed unlink answers Gone.
    const bool removed = ::fstatat(folderFd, encoded.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                         there.st_dev == device && there.st_ino == inode &&
                         ::unlinkat(folderFd, encoded.constData(), 0) == 0;
    ::close(fd);
    return removed ? Verdict::Removed : Verdict::Gone;
}

} // namespace

QVDownloadTempRecords::Store QVDownloadTempRecords::settingsStore()
{
    // The program's one store, taken on the thread that makes the records.
    const std::shared_ptr<Platform::KeyValueStore> settings = QVPublicTools::sharedPublicTools()->userDefaults();
    Store store;
    // A missing key reads as empty text, which load() turns into no records.
    store.read = [settings] { return settings->value(kSettingsKey).toString().toUtf8(); };
    // Written at once: a run killed a moment later must have left its record.
    store.write = [settings](const QByteArray &text) {
        // An empty list removes the key rather than storing "[]".
        if (text.isEmpty() || text == "[]")
            settings->remove(kSettingsKey);
        else
            settings->setValue(kSettingsKey, QString::fromUtf8(text));
    };
    return store;
}

std::shared_ptr<QVDownloadTempRecords> QVDownloadTempRecords::processRecords()
{
    // Made once, on the first call. The run is a fresh UUID in each process, so every record from
    // an earlier process carries another run, and the effective user owns what may be swept.
    static const std::shared_ptr<QVDownloadTempRecords> records = std::make_shared<QVDownloadTempRecords>(
        settingsStore(), QUuid::createUuid().toString(QUuid::WithoutBraces), ::geteuid(), Writing::InBackground);
    return records;
}

// m_pending exists only in background mode; when it is null, save() writes in place.
QVDownloadTempRecords::QVDownloadTempRecords(Store store, QString run, uid_t user, Writing writing)
    : m_store(std::move(store))
    , m_run(std::move(run))
    , m_user(user)
    , m_pending(writing == Writing::InBackground ? std::make_shared<PendingWrite>() : nullptr)
{
}

QList<QVDownloadTempRecords::Record> QVDownloadTempRecords::load() const
{
    QList<Record> records;
    // m_latest comes first because in background mode the store may not hold the last saved text
    // yet. Before any save the store is read, and without a reader there are no records.
    const QByteArray text = m_latest ? *m_latest : m_store.read ? m_store.read() : QByteArray();
    // Text that is not a JSON array gives an empty array, and so no records.
    const QJsonDocument document = QJsonDocument::fromJson(text);
    for (const QJsonValue &value : document.array()) {
        const QJsonObject object = value.toObject();
        Record record;
        record.folder = object.value(QStringLiteral("folder")).toString();
        record.name = object.value(QStringLiteral("name")).toString();
        record.run = object.value(QStringLiteral("run")).toString();
        bool deviceOk = false;
        bool inodeOk = false;
        record.device = object.value(QStringLiteral("device")).toString().toULongLong(&deviceOk);
        record.inode = object.value(QStringLiteral("inode")).toString().toULongLong(&inodeOk);
        // An unreadable birth becomes 0, which only skips the birth comparison; an unreadable
        // device or inode drops the record below.
        record.birthNs = object.value(QStringLiteral("birth")).toString().toLongLong();
        // A record that cannot name one file exactly is no record.
        if (record.folder.isEmpty() || record.name.isEmpty() || record.name.contains(QLatin1Char('/')) ||
            record.name == QLatin1String(".") || record.name == QLatin1String("..") || !deviceOk || !inodeOk)
            continue;
        records.append(record);
    }
    return records;
}

void QVDownloadTempRecords::save(const QList<Record> &records)
{
    QJsonArray array;
    for (const Record &record : records) {
        array.append(QJsonObject{
            {QStringLiteral("folder"), record.folder},
            {QStringLiteral("name"), record.name},
            {QStringLiteral("run"), record.run},
            {QStringLiteral("device"), QString::number(record.device)},
            {QStringLiteral("inode"), QString::number(record.inode)},
            {QStringLiteral("birth"), QString::number(record.birthNs)},
        });
    }
    // Without a write function nothing is kept, m_latest included, so load() keeps reading the
    // store.
    if (!m_store.write)
        return;
    const QByteArray text = QJsonDocument(array).toJson(QJsonDocument::Compact);
    if (!m_pending) {
        m_store.write(text);
        return;
    }
    m_latest = text;
    std::lock_guard lock(m_pending->mutex);
    m_pending->text = text;
    // A job already posted takes this newer text when it runs. Three saves before it runs give one
    // write, of the third text.
    if (m_pending->posted)
        return;
    m_pending->posted = true;
    // The job holds its own share of the pending state and its own copy of the write function, so
    // it does not depend on this object staying alive.
    QVBackgroundWork::post([pending = m_pending, write = m_store.write] {
        for (;;) {
            QByteArray next;
            {
                std::lock_guard held(pending->mutex);
                if (!pending->text) {
                    // posted is cleared under the same lock that finds no text, so a racing save()
                    // either leaves text that this loop takes, or sees posted false and posts a
                    // new job.
                    pending->posted = false;
                    return;
                }
                next = *std::exchange(pending->text, std::nullopt);
            }
            // Written outside the lock, so a slow write never holds up save().
            write(next);
        }
    });
}

void QVDownloadTempRecords::add(const QString &folder, const QString &name, const QVDownloadFile::Identity &identity)
{
    QList<Record> records = load();
    const QString where = normalFolder(folder);
    // A new record replaces any earlier one with the same folder and name, of any run, so
    // re-adding claims the name for this run.
    records.removeIf([&](const Record &r) { return r.folder == where && r.name == name; });
    Record record{where, name, m_run, quint64(identity.device), quint64(identity.inode), 0};
    struct stat info {};
    const QByteArray path = QFile::encodeName(where + QLatin1Char('/') + name);
    // The birth is read only while the path still shows the recorded inode, so a file that
    // replaced it cannot lend its birth.
    if (::lstat(path.constData(), &info) == 0 && info.st_dev == identity.device && info.st_ino == identity.inode)
        record.birthNs = birthOf(AT_FDCWD, path.constData(), 0);
    records.append(record);
    save(records);
}

void QVDownloadTempRecords::remove(const QString &folder, const QString &name)
{
    forget(folder, {name});
}

void QVDownloadTempRecords::forget(const QString &folder, const QStringList &names)
{
    if (names.isEmpty())
        return;
    QList<Record> records = load();
    const QString where = normalFolder(folder);
    // The store is written only when some record was actually removed.
    if (records.removeIf([&](const Record &r) { return r.folder == where && names.contains(r.name); }) > 0)
        save(records);
}

QStringList QVDownloadTempRecords::names(const QString &folder) const
{
    const QString where = normalFolder(folder);
    QStringList names;
    for (const Record &record : load()) {
        if (record.folder == where)
            names.append(record.name);
    }
    return names;
}

QList<QVDownloadTempRecords::Candidate> QVDownloadTempRecords::earlierFiles(const QString &folder) const
{
    const QString where = normalFolder(folder);
    QList<Candidate> candidates;
    for (const Record &record : load()) {
        // This run's own records are left out: their downloads may still be running.
        if (record.folder == where && record.run != m_run)
            candidates.append(Candidate{record.name, record.device, record.inode, record.birthNs});
    }
    return candidates;
}

QVDownloadTempRecords::SweepResult QVDownloadTempRecords::sweepFiles(const QString &folder,
                                                                     const QList<Candidate> &candidates, uid_t user)
{
    SweepResult result;
    if (candidates.isEmpty())
        return result;
    const int folderFd =
        ::open(QFile::encodeName(normalFolder(folder)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened yields an empty result, so every record stays for a later
    // sweep.
    if (folderFd < 0)
        return result;
    for (const Candidate &candidate : candidates) {
        const Verdict verdict = sweepOne(folderFd, candidate.name, dev_t(candidate.device), ino_t(candidate.inode),
                                         candidate.birthNs, user);
        // A file in use is neither removed nor forgotten, so the next sweep asks again.
        if (verdict == Verdict::InUse)
            continue;
        if (verdict == Verdict::Removed)
            result.removed.append(candidate.name);
        // Removed and Gone both drop the record.
        result.forget.append(candidate.name);
    }
    ::close(folderFd);
    return result;
}

QStringList QVDownloadTempRecords::sweep(const QString &folder)
{
    const SweepResult result = sweepFiles(folder, earlierFiles(folder), m_user);
    forget(folder, result.forget);
    return result.removed;
}
