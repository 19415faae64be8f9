/*
 * Creates, writes and names the download's temporary file with POSIX calls, all relative to a
 * folder descriptor held for the file's lifetime. createExclusive() takes the first free name
 * counting up from a stamp. writeAt() and truncate() keep the first error in a mutex-guarded
 * field, and a successful truncate clears it. moveToFinalName() syncs the bytes, then tries
 * candidate names by no-replace rename, falling back to a hard link and then to a verified copy.
 * The sync, rename and link calls come from QVDownloadFileCalls, so they can be swapped.
 * identity() records device, inode, size and modification time, and removeIfUnchanged() uses them
 * to delete a finished file only while it is untouched.
 */
#include "QVDownloadFile.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "QVDownloadNaming.h"

namespace {

// Names tried before giving up; far more than a folder holds by chance.
constexpr qint64 kMaxStampTries = 1000;

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray encoded(const QString &name)
{
    return QFile::encodeName(name);
}

// Errors by which a file system says it cannot rename without replacing,
// or cannot link at all.
bool renameUnsupported(int error)
{
    // These errors switch moveToFinalName from renaming to linking; EEXIST is not among them, so a
    // taken name just moves on to the next candidate.
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

bool linkUnsupported(int error)
{
    // These errors switch moveToFinalName from linking to copying.
    return error == EPERM || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP || error == EMLINK;
}

// Bytes copied and compared at a time.
constexpr qint64 kCopyBlock = 1024 * 1024;

// Runs a positional read or write until `size` bytes are done; false at an
// error or at the end of the file.
template <typename Call, typename Data> bool whole(Call call, int fd, Data data, qint64 size, qint64 offset)
{
    // Short transfers loop on, so a pread returning 300 of 1000 bytes is followed by one asking
    // for the other 700 at offset + 300. A return of 0 is treated as failure, and for reads that
    // means the file ended early.
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = call(fd, data + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool readWhole(int fd, char *data, qint64 size, qint64 offset)
{
    return whole(::pread, fd, data, size, offset);
}

bool writeWhole(int fd, const char *data, qint64 size, qint64 offset)
{
    return whole(::pwrite, fd, data, size, offset);
}

} // namespace

QVDownloadFileCalls QVDownloadFileCalls::system()
{
    QVDownloadFileCalls calls;
    // Retries an fsync interrupted by a signal; returns 0 or the errno of the failure.
    calls.sync = [](int fd) {
        int result;
        do {
            result = ::fsync(fd);
        } while (result != 0 && errno == EINTR);
        return result == 0 ? 0 : errno;
    };
    calls.renameNoReplace = [](int folderFd, const char *from, const char *to) {
        // With RENAME_NOREPLACE a taken target fails with EEXIST instead of being overwritten.
        return ::renameat2(folderFd, from, folderFd, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
    };
    calls.link = [](int folderFd, const char *from, const char *to) {
        // Flags 0: a symbolic link at `from` is linked itself, not followed.
        return ::linkat(folderFd, from, folderFd, to, 0) == 0 ? 0 : errno;
    };
    return calls;
}

std::unique_ptr<QVDownloadFile> QVDownloadFile::createExclusive(const QString &folder, qint64 stamp, QString *error,
                                                                QVDownloadFileCalls calls)
{
    // Every later name is resolved against this descriptor, so the file keeps working in the same
    // folder even if the folder's path changes.
    const int folderFd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        *error = QStringLiteral("cannot open the folder %1: %2").arg(folder, errnoText(errno));
        return nullptr;
    }
    // Names are stamp, stamp + 1, and so on; with stamp 5000 and 5000 taken, the file is "5001".
    for (qint64 i = 0; i < kMaxStampTries; ++i) {
        const QString name = QString::number(stamp + i);
        // O_EXCL fails with EEXIST on any existing entry, so another file is never opened;
        // O_NOFOLLOW refuses a symbolic link.
        const int fd =
            ::openat(folderFd, encoded(name).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // Held while the file is open: it tells a later sweep of left-over
            // temporary files that this one is in use.
            ::flock(fd, LOCK_EX | LOCK_NB);
            // The object takes over both descriptors; the destructor closes them.
            return std::unique_ptr<QVDownloadFile>(new QVDownloadFile(folderFd, fd, folder, name, std::move(calls)));
        }
        // Only EEXIST moves on to the next stamp; any other error ends the search.
        if (errno != EEXIST) {
            *error = QStringLiteral("cannot create %1/%2: %3").arg(folder, name, errnoText(errno));
            ::close(folderFd);
            return nullptr;
        }
    }
    *error = QStringLiteral("no free temporary name in %1").arg(folder);
    ::close(folderFd);
    return nullptr;
}

QVDownloadFile::QVDownloadFile(int folderFd, int fd, QString folder, QString name, QVDownloadFileCalls calls)
    : m_folderFd(folderFd)
    , m_fd(fd)
    , m_folder(std::move(folder))
    , m_name(name)
    , m_temporaryName(std::move(name))
    , m_calls(std::move(calls))
{
}

QVDownloadFile::~QVDownloadFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_folderFd >= 0)
        ::close(m_folderFd);
}

void QVDownloadFile::setError(const QString &error)
{
    // Only the first error is kept; later ones are dropped until truncate() clears it.
    QMutexLocker locker(&m_mutex);
    if (m_error.isEmpty())
        m_error = error;
}

QString QVDownloadFile::error() const
{
    QMutexLocker locker(&m_mutex);
    return m_error;
}

void QVDownloadFile::writeAt(qint64 offset, const char *data, qint64 size)
{
    // After an error the rest of the writes are skipped, so the error stays the first cause.
    if (!error().isEmpty())
        return;
    qint64 written = 0;
    while (written < size) {
        const ssize_t n = ::pwrite(m_fd, data + written, size_t(size - written), off_t(offset + written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            setError(QStringLiteral("cannot write %1: %2")
                         .arg(path(), n < 0 ? errnoText(errno) : QStringLiteral("nothing written")));
            return;
        }
        written += n;
    }
}

void QVDownloadFile::startWriteback(qint64 offset, qint64 size)
{
    // Failures do not matter here: the sync reports them.
    if (size > 0)
        ::sync_file_range(m_fd, off_t(offset), off_t(size), SYNC_FILE_RANGE_WRITE);
}

void QVDownloadFile::truncate(qint64 size)
{
    int result;
    do {
        // Retries when interrupted; cutting the file back to the verified bytes also clears the
        // error, so writing can resume from there.
        result = ::ftruncate(m_fd, off_t(size));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        setError(QStringLiteral("cannot truncate %1: %2").arg(path(), errnoText(errno)));
        return;
    }
    QMutexLocker locker(&m_mutex);
    m_error.clear();
}

qint64 QVDownloadFile::size() const
{
    struct stat info {};
    // -1 when the descriptor cannot be examined.
    if (::fstat(m_fd, &info) != 0)
        return -1;
    return qint64(info.st_size);
}

bool QVDownloadFile::isStillInPlace() const
{
    struct stat mine {};
    struct stat there {};
    // The entry is read without following symbolic links, so a link or another file now under the
    // name compares unequal.
    if (::fstat(m_fd, &mine) != 0 ||
        ::fstatat(m_folderFd, encoded(m_name).constData(), &there, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    return mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
}

void QVDownloadFile::removeTemporary()
{
    // The entry is removed only while it still is this file, so a file put there by someone else
    // stays.
    if (!m_moved && isStillInPlace())
        ::unlinkat(m_folderFd, encoded(m_name).constData(), 0);
}

std::optional<QString> QVDownloadFile::moveToFinalName(const QString &safeName, bool tryPlainName, qint64 firstNumber,
                                                       int maxTries, QString *lastCandidate, QString *error)
{
    // A moved file is not moved again.
    if (m_moved) {
        *error = QStringLiteral("%1 has its final name already").arg(path());
        return std::nullopt;
    }
    // The name must never stand for bytes a crash could still take away.
    if (const int synced = m_calls.sync(m_fd); synced != 0) {
        *error = QStringLiteral("cannot sync %1: %2").arg(path(), errnoText(synced));
        return std::nullopt;
    }
    enum class Road { Rename, Link, Copy };
    Road road = Road::Rename;
    const QByteArray from = encoded(m_name);
    // With tryPlainName and firstNumber 1 the candidates run "name", then numberedName(name, 1),
    // then numberedName(name, 2); without tryPlainName and with firstNumber 3 they start at 3.
    for (qint64 i = 0; i < maxTries; ++i) {
        QString candidate;
        if (tryPlainName && i == 0)
            candidate = safeName;
        else
            candidate = QVDownloadNaming::numberedName(safeName, firstNumber + i - (tryPlainName ? 1 : 0));
        *lastCandidate = candidate;
        const QByteArray to = encoded(candidate);
        int result = 0;
        QString copyError;
        // A file system that cannot do one road says so once; the next
        // names go the road that works.
        if (road == Road::Rename) {
            // The rename is tried first; when the file system says it cannot rename without
            // replacing, this and later names go by link.
            result = m_calls.renameNoReplace(m_folderFd, from.constData(), to.constData());
            if (renameUnsupported(result))
                road = Road::Link;
        }
        if (road == Road::Link) {
            result = m_calls.link(m_folderFd, from.constData(), to.constData());
            // Once linked, the temporary name is removed so that only the final name remains.
            if (result == 0)
                ::unlinkat(m_folderFd, from.constData(), 0);
            else if (linkUnsupported(result))
                road = Road::Copy;
        }
        if (road == Road::Copy)
            result = copyToName(to, &copyError);
        // From here m_name is the final name, so path() and removeTemporary() refer to it.
        if (result == 0) {
            m_name = candidate;
            m_moved = true;
            // The new name itself is kept as surely as the bytes.
            m_calls.sync(m_folderFd);
            return candidate;
        }
        // Only a taken name tries the next candidate; any other failure stops, reporting the
        // copy's own message when there is one.
        if (result != EEXIST) {
            *error = !copyError.isEmpty()
                         ? copyError
                         : QStringLiteral("cannot move %1 to %2: %3").arg(path(), candidate, errnoText(result));
            return std::nullopt;
        }
    }
    *error = QStringLiteral("no free name for %1 in %2").arg(safeName, m_folder);
    return std::nullopt;
}

int QVDownloadFile::copyToName(const QByteArray &to, QString *error)
{
    // An existing name returns EEXIST, and the caller tries its next candidate.
    const int out = ::openat(m_folderFd, to.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (out < 0)
        return errno;
    const QString target = m_folder + QLatin1Char('/') + QFile::decodeName(to);
    // A copy that cannot be made whole, or does not match, goes again; the
    // temporary file stays for a later try.
    auto abandon = [&](int code, const QString &why) {
        struct stat mine {};
        struct stat there {};
        if (::fstat(out, &mine) == 0 && ::fstatat(m_folderFd, to.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            mine.st_dev == there.st_dev && mine.st_ino == there.st_ino)
            ::unlinkat(m_folderFd, to.constData(), 0);
        ::close(out);
        *error = QStringLiteral("cannot copy %1 to %2: %3").arg(path(), target, why);
        return code == 0 || code == EEXIST ? EIO : code;
    };
    const qint64 total = size();
    if (total < 0)
        return abandon(EIO, QStringLiteral("its size cannot be read"));
    QByteArray block(kCopyBlock, Qt::Uninitialized);
    // Copies in 1 MiB blocks: a 2.5 MiB file goes as 1, 1 and 0.5 MiB.
    for (qint64 offset = 0; offset < total; offset += kCopyBlock) {
        const qint64 n = qMin(kCopyBlock, total - offset);
        if (!readWhole(m_fd, block.data(), n, offset)) {
            const int failed = errno;
            return abandon(failed, QStringLiteral("reading failed: %1").arg(errnoText(failed)));
        }
        if (!writeWhole(out, block.constData(), n, offset)) {
            const int failed = errno;
            return abandon(failed, QStringLiteral("writing failed: %1").arg(errnoText(failed)));
        }
    }
    if (const int synced = m_calls.sync(out); synced != 0)
        return abandon(synced, QStringLiteral("cannot sync the copy: %1").arg(errnoText(synced)));
    // Read back: the copy must be the temporary file, byte for byte.
    struct stat copied {};
    // The size is checked before comparing, so a longer or shorter copy fails without reading it.
    if (::fstat(out, &copied) != 0 || qint64(copied.st_size) != total)
        return abandon(EIO, QStringLiteral("the copy has another size"));
    QByteArray other(kCopyBlock, Qt::Uninitialized);
    for (qint64 offset = 0; offset < total; offset += kCopyBlock) {
        const qint64 n = qMin(kCopyBlock, total - offset);
        if (!readWhole(m_fd, block.data(), n, offset) || !readWhole(out, other.data(), n, offset))
            return abandon(EIO, QStringLiteral("reading back failed"));
        if (std::memcmp(block.constData(), other.constData(), size_t(n)) != 0)
            return abandon(EIO, QStringLiteral("the copy differs at byte %1").arg(offset));
    }
    // The copy is the file now; the temporary name goes.
    if (isStillInPlace())
        ::unlinkat(m_folderFd, encoded(m_name).constData(), 0);
    ::close(m_fd);
    m_fd = out;
    return 0;
}

std::optional<QVDownloadFile::Identity> QVDownloadFile::identity() const
{
    struct stat info {};
    if (::fstat(m_fd, &info) != 0)
        return std::nullopt;
    // The modification time in nanoseconds: seconds × 1,000,000,000 plus the nanosecond part.
    return Identity{info.st_dev, info.st_ino, qint64(info.st_size),
                    qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

namespace QVDownloadFiles {

bool removeIfUnchanged(const QString &path, const QVDownloadFile::Identity &identity)
{
    struct stat info {};
    const QByteArray name = encoded(path);
    // A symbolic link or anything other than a regular file is left alone.
    if (::lstat(name.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const qint64 modified = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    // A change in any of device, inode, size or modification time keeps the file.
    if (info.st_dev != identity.device || info.st_ino != identity.inode || qint64(info.st_size) != identity.size ||
        modified != identity.modifiedNs)
        return false;
    return ::unlink(name.constData()) == 0;
}

bool entryExists(const QString &path)
{
    struct stat info {};
    // lstat is used, so a dangling symbolic link still counts as an existing entry.
    return ::lstat(encoded(path).constData(), &info) == 0;
}

} // namespace QVDownloadFiles
