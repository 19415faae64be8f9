/*
 * Emulates, over HTTP, a device's file-share API so tests can drive a client against configurable
 * state. Entries keyed by absolute path sit under configured roots, and `handle()` matches the
 * request path exactly to pick one handler per endpoint. Each handler wraps its result with
 * `answer()` into a code/msg/content JSON envelope. Downloads are served in `m_chunkSize` pieces
 * with cached MD5 digests, plus hooks that can spoil digests, inject per-chunk faults or alter a
 * reply. Uploads are resumable: a partial copy keyed by device ID, file MD5 and name lives in
 * memory, or under `partials/` once `setUploadDirectory` is given a path, so that call belongs
 * before any upload starts.
 */
#include "FakeFileShareServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace FakeServers {

namespace {

// The endpoints, written here independently of the program's own table.
const QString kFunctions = QStringLiteral("api/glimra/fileShare/functions");
const QString kGetVerifyCode = QStringLiteral("api/glimra/fileShare/getVerifyCode");
const QString kGetGlimraStatus = QStringLiteral("api/glimra/fileShare/getGlimraStatus");
const QString kGetRootList = QStringLiteral("api/glimra/fileShare/getRootList");
const QString kCheckPwd = QStringLiteral("api/glimra/fileShare/checkPwd");
const QString kGetFileList = QStringLiteral("api/glimra/fileShare/getFileList");
const QString kGetThumb = QStringLiteral("api/glimra/fileShare/getThumb");
const QString kCheckFile = QStringLiteral("api/glimra/fileShare/checkFile");
const QString kDownload = QStringLiteral("api/glimra/fileShare/download");
const QString kGetStartBytes = QStringLiteral("api/glimra/fileShare/getStartBytes");
const QString kUploadFile = QStringLiteral("api/glimra/fileShare/uploadFile");
const QString kDeleteTempFile = QStringLiteral("api/glimra/fileShare/deleteTempFile");

// Decodes strictly: any invalid base64 gives an empty string, which the path handlers answer with
// 404 and the upload finish rejects as a bad name.
QString decodeBase64Text(const QByteArray &value)
{
    const auto decoded = QByteArray::fromBase64Encoding(value, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? QString::fromUtf8(*decoded) : QString();
}

// Example: "Root-Local/a/b.txt" gives "Root-Local/a"; a root key with no slash gives an empty
// string, which is what stops the upward walk in `ensureFolders`.
QString parentOf(const QString &absPath)
{
    const qsizetype slash = absPath.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : absPath.left(slash);
}

QString nameOf(const QString &absPath)
{
    const qsizetype slash = absPath.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? absPath : absPath.mid(slash + 1);
}

// Yields lower-case hex, which is why `uploadFile` lower-cases the client's File-MD5 before
// comparing.
QByteArray md5Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

} // namespace

// Starts with five password-free roots, three in group 0 and two in group 1, so `rootList` reports
// two groups until tests change the roots.
FakeFileShareServer::FakeFileShareServer(QObject *parent)
    : FakeHttpServer(parent)
{
    addRoot({QStringLiteral("Root-Local"), QStringLiteral("Local"), false, {}, 0});
    addRoot({QStringLiteral("Root-Download"), QStringLiteral("Download"), false, {}, 0});
    addRoot({QStringLiteral("Root-Share"), QStringLiteral("Share"), false, {}, 0});
    addRoot({QStringLiteral("Root-Meeting"), QStringLiteral("Meeting"), false, {}, 1});
    addRoot({QStringLiteral("Root-Picture"), QStringLiteral("Picture"), false, {}, 1});
}

// Lists the twelve paths `handle()` dispatches, built once on first call.
const QStringList &FakeFileShareServer::endpointPaths()
{
    static const QStringList paths = {kFunctions, kGetVerifyCode, kGetGlimraStatus, kGetRootList,
                                      kCheckPwd,  kGetFileList,   kGetThumb,        kCheckFile,
                                      kDownload,  kGetStartBytes, kUploadFile,      kDeleteTempFile};
    return paths;
}

void FakeFileShareServer::setFunctions(bool upload, bool download)
{
    m_upload = upload;
    m_download = download;
}

void FakeFileShareServer::setVerifyCode(std::optional<QString> code)
{
    m_verifyCode = std::move(code);
}

void FakeFileShareServer::setShareEnabled(bool enabled)
{
    m_shareEnabled = enabled;
}

void FakeFileShareServer::setDeviceLocked(bool locked)
{
    m_deviceLocked = locked;
}

void FakeFileShareServer::setBusy(bool busy)
{
    m_busy = busy;
}

void FakeFileShareServer::setGlimraApiVersion(const QByteArray &version)
{
    m_glimraApiVersion = version;
}

void FakeFileShareServer::setContentAsText(bool asText)
{
    m_contentAsText = asText;
}

// Keyed by endpoint path; `answer()` substitutes this content for every reply of that endpoint,
// error codes included.
void FakeFileShareServer::setContentOverride(const QString &path, const QJsonValue &content)
{
    m_contentOverrides.insert(path, content);
}

void FakeFileShareServer::clearContentOverrides()
{
    m_contentOverrides.clear();
}

// Removes only each root's own entry; files and folders below it stay in `m_entries` but no longer
// pass the `rootOf` check in `fileList`.
void FakeFileShareServer::clearRoots()
{
    for (const FakeRoot &root : std::as_const(m_roots))
        m_entries.remove(root.rootKey);
    m_roots.clear();
}

// Adding an existing key replaces it and moves it to the end of the list, and so to the end of its
// group in `rootList`; its children are kept.
void FakeFileShareServer::addRoot(const FakeRoot &root)
{
    m_roots.removeIf([&](const FakeRoot &r) { return r.rootKey == root.rootKey; });
    m_roots.append(root);
    Entry entry;
    entry.absPath = root.rootKey;
    entry.dir = true;
    entry.fileType = QStringLiteral("FOLDER");
    m_entries.insert(root.rootKey, entry);
}

// Called whenever a file's content is replaced, so `download` cannot serve a digest cached for the
// old bytes.
void FakeFileShareServer::forgetDigests(const QString &absPath)
{
    m_chunkMd5s.removeIf(
        [&](QHash<QPair<QString, qint64>, QByteArray>::iterator it) { return it.key().first == absPath; });
}

// Creates missing ancestors only, never `absPath` itself, stopping at the first one that already
// exists: adding "Root-Share/a/b/c.txt" when only "Root-Share" exists creates "Root-Share/a/b" and
// then "Root-Share/a".
void FakeFileShareServer::ensureFolders(const QString &absPath)
{
    QString parent = parentOf(absPath);
    while (!parent.isEmpty() && !m_entries.contains(parent)) {
        Entry folder;
        folder.absPath = parent;
        folder.dir = true;
        folder.fileType = QStringLiteral("FOLDER");
        folder.lastModifyMs = 1700000000000;
        m_entries.insert(parent, folder);
        parent = parentOf(parent);
    }
}

// Matches only the last suffix, case-insensitively: "photo.JPG" gives IMAGE, while "a.tar.gz" or a
// name without a dot gives OTHER.
QString FakeFileShareServer::fileTypeFor(const QString &name)
{
    const QString ext = QFileInfo(name).suffix().toLower();
    static const QHash<QString, QString> types = {
        {"jpg", "IMAGE"},  {"jpeg", "IMAGE"},   {"png", "IMAGE"},  {"gif", "IMAGE"}, {"bmp", "IMAGE"},
        {"webp", "IMAGE"}, {"doc", "DOC"},      {"docx", "DOC"},   {"pdf", "PDF"},   {"ppt", "PPT"},
        {"pptx", "PPT"},   {"xls", "EXCEL"},    {"xlsx", "EXCEL"}, {"mp3", "AUDIO"}, {"wav", "AUDIO"},
        {"aac", "AUDIO"},  {"flac", "AUDIO"},   {"mp4", "VIDEO"},  {"mov", "VIDEO"}, {"mkv", "VIDEO"},
        {"avi", "VIDEO"},  {"txt", "DOCUMENT"}, {"zip", "ZIP"},    {"rar", "ZIP"},   {"7z", "ZIP"},
        {"apk", "APK"},    {"xapk", "X_APK"},
    };
    return types.value(ext, QStringLiteral("OTHER"));
}

// Replaces any entry at the same path; the size always comes from the given bytes.
void FakeFileShareServer::addFile(const QString &absPath, const QByteArray &bytes, const QString &fileType,
                                  qint64 lastModifyMs)
{
    ensureFolders(absPath);
    Entry entry;
    entry.absPath = absPath;
    entry.bytes = bytes;
    entry.size = bytes.size();
    entry.fileType = fileType.isEmpty() ? fileTypeFor(absPath) : fileType;
    entry.lastModifyMs = lastModifyMs;
    forgetDigests(absPath);
    m_entries.insert(absPath, entry);
}

// Size and modification time are captured now, while the bytes are read from `localPath` on every
// request, so later edits to the file change the content but not the reported size.
void FakeFileShareServer::addDiskFile(const QString &absPath, const QString &localPath, const QString &fileType)
{
    ensureFolders(absPath);
    const QFileInfo info(localPath);
    Entry entry;
    entry.absPath = absPath;
    entry.localPath = localPath;
    entry.size = info.size();
    entry.fileType = fileType.isEmpty() ? fileTypeFor(absPath) : fileType;
    entry.lastModifyMs = info.lastModified().toMSecsSinceEpoch();
    forgetDigests(absPath);
    m_entries.insert(absPath, entry);
}

// Replaces whatever entry held this path, a file included.
void FakeFileShareServer::addFolder(const QString &absPath)
{
    ensureFolders(absPath);
    Entry entry;
    entry.absPath = absPath;
    entry.dir = true;
    entry.fileType = QStringLiteral("FOLDER");
    entry.lastModifyMs = 1700000000000;
    m_entries.insert(absPath, entry);
}

// Mirrors the tree: localDir/sub/x.png becomes absFolder/sub/x.png. `absFolder` itself is only
// created by `ensureFolders`, so an empty local directory adds nothing.
void FakeFileShareServer::addDirectory(const QString &absFolder, const QString &localDir)
{
    const QDir base(localDir);
    QDirIterator it(localDir, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString local = it.next();
        const QString absPath = absFolder + QLatin1Char('/') + base.relativeFilePath(local);
        if (it.fileInfo().isDir())
            addFolder(absPath);
        else
            addDiskFile(absPath, local);
    }
}

// Returns empty for a missing path, a folder or an unreadable disk file.
QByteArray FakeFileShareServer::fileBytes(const QString &absPath) const
{
    const auto it = m_entries.find(absPath);
    if (it == m_entries.end() || it->dir)
        return {};
    if (it->localPath.isEmpty())
        return it->bytes;
    QFile file(it->localPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// With a chunk size of 4 and a 10-byte file, index 2 gives offset 8 and length 2, while index 3
// gives length -2 and so an empty chunk.
QByteArray FakeFileShareServer::chunk(const Entry &entry, qint64 index) const
{
    const qint64 offset = index * m_chunkSize;
    const qint64 length = qMin(m_chunkSize, entry.size - offset);
    if (length <= 0)
        return {};
    if (entry.localPath.isEmpty())
        return entry.bytes.mid(offset, length);
    QFile file(entry.localPath);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return {};
    return file.read(length);
}

// Requiring the slash keeps "Root-Local2/x" from matching root "Root-Local"; the first matching
// root in list order wins.
const FakeRoot *FakeFileShareServer::rootOf(const QString &absPath) const
{
    for (const FakeRoot &root : m_roots) {
        if (absPath == root.rootKey || absPath.startsWith(root.rootKey + QLatin1Char('/')))
            return &root;
    }
    return nullptr;
}

// A path under no root, or under a root without a password, is always accepted.
bool FakeFileShareServer::passwordAccepted(const QString &absPath, const HttpRequest &request) const
{
    const FakeRoot *root = rootOf(absPath);
    if (!root || !root->needPwd)
        return true;
    return request.queryValue(QStringLiteral("pwd")) == root->password;
}

// Size and time go out as decimal strings; folders report size 0 and no extension, and `belongTo`
// is empty for a path under no root.
QJsonObject FakeFileShareServer::entryJson(const Entry &entry) const
{
    const QString name = nameOf(entry.absPath);
    const FakeRoot *root = rootOf(entry.absPath);
    return QJsonObject{
        {"absPath", entry.absPath},
        {"absPathWithSuffix", entry.absPath},
        {"extension", entry.dir ? QString() : QFileInfo(name).suffix()},
        {"belongTo", root ? root->rootKey : QString()},
        {"fileType", entry.dir ? QStringLiteral("FOLDER") : entry.fileType},
        {"name", name},
        {"parentPath", parentOf(entry.absPath)},
        {"pinyinName", name.toLower()},
        {"fileSize", QString::number(entry.dir ? 0 : entry.size)},
        {"lastModifyTime", QString::number(entry.lastModifyMs)},
        {"dir", entry.dir},
    };
}

// With `m_contentAsText`, objects and arrays are sent as compact JSON text, while scalars and null
// pass unchanged. The msg is "success" only for code 200, so even the 202 verify-code reply says
// "fail".
HttpAnswer FakeFileShareServer::answer(const QString &path, qint64 code, const QJsonValue &content) const
{
    QJsonValue value = m_contentOverrides.contains(path) ? m_contentOverrides.value(path) : content;
    if (m_contentAsText && (value.isObject() || value.isArray())) {
        value = QString::fromUtf8(value.isObject() ? QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)
                                                   : QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    }
    return HttpAnswer::json(QJsonObject{{"code", code}, {"msg", code == 200 ? "success" : "fail"}, {"content", value}});
}

// Unknown paths get a plain-text 404 rather than the JSON envelope.
HttpAnswer FakeFileShareServer::handle(const HttpRequest &request)
{
    const QString &path = request.path;
    if (path == kFunctions)
        return functions(request);
    if (path == kGetVerifyCode)
        return verifyCode(request);
    if (path == kGetGlimraStatus)
        return glimraStatus(request);
    if (path == kGetRootList)
        return rootList(request);
    if (path == kCheckPwd)
        return checkPwd(request);
    if (path == kGetFileList)
        return fileList(request);
    if (path == kGetThumb)
        return thumb(request);
    if (path == kCheckFile)
        return checkFile(request);
    if (path == kDownload)
        return download(request);
    if (path == kGetStartBytes)
        return startBytes(request);
    if (path == kUploadFile)
        return uploadFile(request);
    if (path == kDeleteTempFile)
        return deleteTempFile(request);
    HttpAnswer missing{404, {}, "not found"};
    missing.setHeader("Content-Type", "text/plain");
    return missing;
}

HttpAnswer FakeFileShareServer::functions(const HttpRequest &)
{
    return answer(kFunctions, 200, QJsonObject{{"upload", m_upload}, {"download", m_download}});
}

// Busy is checked before sharing, so a busy device reports 230 even when sharing is off; otherwise
// the 202 content is the code or JSON null.
HttpAnswer FakeFileShareServer::verifyCode(const HttpRequest &)
{
    if (m_busy)
        return answer(kGetVerifyCode, 230);
    if (!m_shareEnabled)
        return answer(kGetVerifyCode, 220);
    return answer(kGetVerifyCode, 202, m_verifyCode ? QJsonValue(*m_verifyCode) : QJsonValue(QJsonValue::Null));
}

HttpAnswer FakeFileShareServer::glimraStatus(const HttpRequest &)
{
    return answer(kGetGlimraStatus, 200, QJsonObject{{"enableShareFile", m_shareEnabled}});
}

// `QMap` iterates by ascending group number, so groups come out in numeric order with roots in
// insertion order within each; the version header is sent only when one was set.
HttpAnswer FakeFileShareServer::rootList(const HttpRequest &)
{
    QMap<int, QJsonArray> groups;
    for (const FakeRoot &root : std::as_const(m_roots))
        groups[root.group].append(
            QJsonObject{{"rootKey", root.rootKey}, {"name", root.name}, {"needPwd", root.needPwd}});
    QJsonArray rootGroup;
    for (const QJsonArray &group : std::as_const(groups))
        rootGroup.append(group);
    HttpAnswer result = answer(kGetRootList, 200, QJsonObject{{"rootGroup", rootGroup}});
    if (!m_glimraApiVersion.isEmpty())
        result.setHeader("glimra-api-version", m_glimraApiVersion);
    return result;
}

// Order matters: sharing off gives 220, a locked device gives 405 for every root, and an unknown
// rootKey gives 400. `fileList`, by contrast, applies the lock only to password roots.
HttpAnswer FakeFileShareServer::checkPwd(const HttpRequest &request)
{
    if (!m_shareEnabled)
        return answer(kCheckPwd, 220);
    if (m_deviceLocked)
        return answer(kCheckPwd, 405);
    const QString rootKey = request.queryValue(QStringLiteral("rootKey"));
    for (const FakeRoot &root : std::as_const(m_roots)) {
        if (root.rootKey == rootKey) {
            const bool right = !root.needPwd || request.queryValue(QStringLiteral("pwd")) == root.password;
            return answer(kCheckPwd, 200, QJsonObject{{"checkRes", right}});
        }
    }
    return answer(kCheckPwd, 400);
}

// The folder comes from the base64 File-Path header and must be an existing folder under a root;
// anything else gives 404.
HttpAnswer FakeFileShareServer::fileList(const HttpRequest &request)
{
    if (!m_shareEnabled)
        return answer(kGetFileList, 220);
    const QString folder = decodeBase64Text(request.header("File-Path"));
    const auto it = m_entries.find(folder);
    if (folder.isEmpty() || it == m_entries.end() || !it->dir || !rootOf(folder))
        return answer(kGetFileList, 404);
    const FakeRoot *root = rootOf(folder);
    // Locked device and wrong password both give 405, and only for roots that need a password.
    if (root->needPwd && (m_deviceLocked || !passwordAccepted(folder, request)))
        return answer(kGetFileList, 405);
    // Collects direct children only, by scanning every entry for a matching parent, in
    // `m_entries`' own iteration order.
    QJsonArray list;
    for (const Entry &entry : std::as_const(m_entries)) {
        if (parentOf(entry.absPath) == folder)
            list.append(entryJson(entry));
    }
    return answer(kGetFileList, 200, list);
}

// Unlike the other file endpoints, this one takes a plain `path` query value and returns the whole
// file as the image. The content type comes from the suffix, with JPEG as the default.
HttpAnswer FakeFileShareServer::thumb(const HttpRequest &request)
{
    const QString absPath = request.queryValue(QStringLiteral("path"));
    const auto it = m_entries.find(absPath);
    if (it == m_entries.end() || it->dir || !passwordAccepted(absPath, request)) {
        HttpAnswer missing{404, {}, "not found"};
        missing.setHeader("Content-Type", "text/plain");
        return missing;
    }
    HttpAnswer image{200, {}, fileBytes(absPath)};
    const QString ext = QFileInfo(absPath).suffix().toLower();
    image.setHeader("Content-Type", ext == QLatin1String("png")   ? "image/png"
                                    : ext == QLatin1String("gif") ? "image/gif"
                                                                  : "image/jpeg");
    return image;
}

// Runs the same checks as `download` without sending a body, so a client can validate a chunk
// request first.
HttpAnswer FakeFileShareServer::checkFile(const HttpRequest &request)
{
    if (m_busy)
        return answer(kCheckFile, 230);
    if (!m_shareEnabled)
        return answer(kCheckFile, 220);
    const QString absPath = decodeBase64Text(request.header("File-Path"));
    const auto it = m_entries.find(absPath);
    if (absPath.isEmpty() || it == m_entries.end() || it->dir)
        return answer(kCheckFile, 404);
    if (!passwordAccepted(absPath, request))
        return answer(kCheckFile, 406);
    bool ok = false;
    const qint64 index = request.header("Chunk-Number").toLongLong(&ok);
    // Ceiling division: with a chunk size of 4, a 10-byte file has (10+3)/4 = 3 chunks. An empty
    // file still counts as one chunk, so index 0 is valid and returns an empty body.
    const qint64 total = qMax<qint64>(1, (it->size + m_chunkSize - 1) / m_chunkSize);
    if (!ok || index < 0 || index >= total)
        return answer(kCheckFile, 400);
    return answer(kCheckFile, 200);
}

HttpAnswer FakeFileShareServer::download(const HttpRequest &request)
{
    if (m_busy)
        return answer(kDownload, 230);
    if (!m_shareEnabled)
        return answer(kDownload, 220);
    const QString absPath = decodeBase64Text(request.header("File-Path"));
    const auto it = m_entries.find(absPath);
    if (absPath.isEmpty() || it == m_entries.end() || it->dir)
        return answer(kDownload, 404);
    if (!passwordAccepted(absPath, request))
        return answer(kDownload, 406);
    bool ok = false;
    const qint64 index = request.header("Chunk-Number").toLongLong(&ok);
    const qint64 total = qMax<qint64>(1, (it->size + m_chunkSize - 1) / m_chunkSize);
    if (!ok || index < 0 || index >= total)
        return answer(kDownload, 400);
    HttpAnswer result{200, {}, chunk(*it, index)};
    result.setHeader("Content-Type", "application/octet-stream");
    // A file's chunks do not change while it is served: each digest is
    // computed once, so that a benchmark measures its client, not the server.
    const auto cacheKey = qMakePair(absPath, index);
    QByteArray md5 = m_chunkMd5s.value(cacheKey);
    if (md5.isEmpty()) {
        md5 = md5Hex(result.body);
        m_chunkMd5s.insert(cacheKey, md5);
    }
    // Spoils the digest for the next `m_wrongMd5Times` downloads only; the cache keeps the correct
    // value, so later replies are right again.
    if (m_wrongMd5Times > 0) {
        --m_wrongMd5Times;
        md5 = md5Hex(result.body + "spoilt");
    }
    result.setHeader("File-MD5", md5);
    result.setHeader("Total-Chunk-Number", QByteArray::number(total));
    // The Current-Chunk-Size header can be left out to test clients that do without it.
    if (!m_omitChunkSize)
        result.setHeader("Current-Chunk-Size", QByteArray::number(result.body.size()));
    // Runs last, so the spoiler sees and may change the finished reply, headers included.
    if (m_chunkSpoiler)
        m_chunkSpoiler(index, result);
    return result;
}

// Per-chunk download faults come first. A negative `times` never runs out, zero is spent and
// skipped, and a positive count is decremented on each use. A non-numeric chunk number, or any
// other path, falls through to the base class rules.
std::optional<FaultRule> FakeFileShareServer::takeFault(const HttpRequest &request)
{
    if (request.path == kDownload) {
        bool ok = false;
        const qint64 index = request.header("Chunk-Number").toLongLong(&ok);
        const auto it = ok ? m_chunkFaults.find(index) : m_chunkFaults.end();
        if (it != m_chunkFaults.end() && it->times != 0) {
            if (it->times > 0)
                --it->times;
            return *it;
        }
    }
    return FakeHttpServer::takeFault(request);
}

// The newline separators keep ("ab","c") distinct from ("a","bc"), and the hex result is usable as
// a file name under `partials/`.
QString FakeFileShareServer::partialKey(const QByteArray &deviceId, const QByteArray &fileMd5,
                                        const QByteArray &fileName) const
{
    return QString::fromLatin1(md5Hex(deviceId + '\n' + fileMd5 + '\n' + fileName));
}

// An empty path selects in-memory storage. Switching mid-upload changes where `partialSize` looks,
// so an existing partial would no longer be seen.
void FakeFileShareServer::setUploadDirectory(const QString &path)
{
    m_uploadDir = path;
    if (!path.isEmpty())
        QDir().mkpath(path + QStringLiteral("/partials"));
}

void FakeFileShareServer::writePartial(const QString &key, const QByteArray &bytes, bool append)
{
    if (m_uploadDir.isEmpty()) {
        if (append)
            m_partials[key] += bytes;
        else
            m_partials[key] = bytes;
        return;
    }
    QFile file(m_uploadDir + QStringLiteral("/partials/") + key);
    if (file.open(append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(bytes);
        file.flush();
    }
}

// Clears both stores, so it works whichever mode was active when the partial was written.
void FakeFileShareServer::dropPartial(const QString &key)
{
    m_partials.remove(key);
    if (!m_uploadDir.isEmpty())
        QFile::remove(m_uploadDir + QStringLiteral("/partials/") + key);
}

qint64 FakeFileShareServer::partialLength(const QByteArray &deviceId, const QByteArray &fileMd5,
                                          const QByteArray &fileName) const
{
    return partialSize(partialKey(deviceId, fileMd5, fileName));
}

// A missing partial reads as 0 in both modes, so a new upload starts at byte 0.
qint64 FakeFileShareServer::partialSize(const QString &key) const
{
    if (m_uploadDir.isEmpty())
        return m_partials.value(key).size();
    return QFileInfo(m_uploadDir + QStringLiteral("/partials/") + key).size();
}

// Any read failure yields an empty digest, which never equals the non-empty File-MD5 that
// `uploadFile` requires.
QByteArray FakeFileShareServer::partialMd5(const QString &key) const
{
    if (m_uploadDir.isEmpty())
        return md5Hex(m_partials.value(key));
    // Read as it lies on disk: a copy of a large upload never sits in memory.
    QFile file(m_uploadDir + QStringLiteral("/partials/") + key);
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result().toHex();
}

// The in-memory mode hands over to `storeUpload`. The disk mode renames the partial into the
// upload directory, replacing a same-named file, and does not fill `m_uploads`; `uploadedFiles`
// reads the directory instead.
bool FakeFileShareServer::finishUpload(const QString &key, const QString &name)
{
    if (m_uploadDir.isEmpty()) {
        const QByteArray whole = m_partials.value(key);
        m_partials.remove(key);
        return storeUpload(name, whole);
    }
    const QString safe = QFileInfo(name).fileName();
    // Only a plain last component is accepted, so "../x" is stored as "x" while ".." or an empty
    // name fails.
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String("..") || safe.contains(QLatin1Char('/')))
        return false;
    const QString target = m_uploadDir + QLatin1Char('/') + safe;
    QFile::remove(target);
    return QFile::rename(m_uploadDir + QStringLiteral("/partials/") + key, target);
}

bool FakeFileShareServer::storeUpload(const QString &name, const QByteArray &bytes)
{
    // The device keeps only the last component of the name it was given.
    const QString safe = QFileInfo(name).fileName();
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String("..") || safe.contains(QLatin1Char('/')))
        return false;
    m_uploads.insert(safe, bytes);
    if (!m_uploadDir.isEmpty()) {
        QFile file(m_uploadDir + QLatin1Char('/') + safe);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        file.write(bytes);
    }
    return true;
}

// In disk mode only regular files count, sorted by name, so the `partials` subfolder is not
// listed.
QStringList FakeFileShareServer::uploadedFiles() const
{
    if (m_uploadDir.isEmpty())
        return m_uploads.keys();
    return QDir(m_uploadDir).entryList(QDir::Files, QDir::Name);
}

QByteArray FakeFileShareServer::uploadedFile(const QString &name) const
{
    if (m_uploadDir.isEmpty())
        return m_uploads.value(name);
    QFile file(m_uploadDir + QLatin1Char('/') + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Needs numeric non-negative File-Size and non-empty MD5, name and device ID, or the reply is 400;
// a size above `m_uploadQuota` gives 210.
HttpAnswer FakeFileShareServer::startBytes(const HttpRequest &request)
{
    if (m_busy)
        return answer(kGetStartBytes, 230);
    if (!m_shareEnabled)
        return answer(kGetStartBytes, 220);
    bool ok = false;
    const qint64 size = request.header("File-Size").toLongLong(&ok);
    const QByteArray md5 = request.header("File-MD5");
    const QByteArray name = request.header("File-Name");
    const QByteArray deviceId = request.header("Device-ID");
    if (!ok || size < 0 || md5.isEmpty() || name.isEmpty() || deviceId.isEmpty())
        return answer(kGetStartBytes, 400);
    if (size > m_uploadQuota)
        return answer(kGetStartBytes, 210);
    // `byteStart` is inserted into the top-level envelope next to code and msg, not into content,
    // by re-parsing the body that `answer()` built.
    HttpAnswer result = answer(kGetStartBytes, 200);
    QJsonObject object = QJsonDocument::fromJson(result.body).object();
    object.insert(QStringLiteral("byteStart"), double(partialSize(partialKey(deviceId, md5, name))));
    result.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return result;
}

// Each POST must begin exactly where the stored partial ends. At most `m_uploadAcceptLimit` bytes
// of the body are kept, and the reply is 206 until the partial reaches File-Size. Example with
// limit 4 and a 10-byte file: starts 0, 4 and 8 each append, and the third completes the file and
// triggers the MD5 check.
HttpAnswer FakeFileShareServer::uploadFile(const HttpRequest &request)
{
    if (request.method != "POST")
        return answer(kUploadFile, 400);
    if (m_busy)
        return answer(kUploadFile, 230);
    if (!m_shareEnabled)
        return answer(kUploadFile, 220);
    bool sizeOk = false;
    bool startOk = false;
    const qint64 size = request.header("File-Size").toLongLong(&sizeOk);
    const qint64 start = request.header("Bytes-Start").toLongLong(&startOk);
    const QByteArray md5 = request.header("File-MD5");
    const QByteArray name = request.header("File-Name");
    const QByteArray deviceId = request.header("Device-ID");
    if (!sizeOk || !startOk || size < 0 || md5.isEmpty() || name.isEmpty() || deviceId.isEmpty())
        return answer(kUploadFile, 400);
    if (size > m_uploadQuota)
        return answer(kUploadFile, 210);
    const QString key = partialKey(deviceId, md5, name);
    const qint64 stored = partialSize(key);
    // Not where the copy ends: the client asks getStartBytes again.
    if (start != stored)
        return answer(kUploadFile, 206);
    const QByteArray piece = request.body.left(m_uploadAcceptLimit);
    // Bytes past the declared size discard the whole partial, so the client must restart from 0.
    if (stored + piece.size() > size) {
        dropPartial(key);
        return answer(kUploadFile, 400);
    }
    writePartial(key, piece, true);
    if (stored + piece.size() < size)
        return answer(kUploadFile, 206);
    const bool whole = partialMd5(key) == md5.toLower();
    // The stored name is the base64-decoded File-Name, while the partial key uses the raw header
    // bytes. A digest mismatch or a rejected name drops the partial and gives 400.
    if (!whole || !finishUpload(key, decodeBase64Text(name))) {
        dropPartial(key);
        return answer(kUploadFile, 400);
    }
    return answer(kUploadFile, 200);
}

// Replies 200 whether or not a partial existed for these headers.
HttpAnswer FakeFileShareServer::deleteTempFile(const HttpRequest &request)
{
    if (m_busy)
        return answer(kDeleteTempFile, 230);
    if (!m_shareEnabled)
        return answer(kDeleteTempFile, 220);
    const QByteArray md5 = request.header("File-MD5");
    const QByteArray name = request.header("File-Name");
    const QByteArray deviceId = request.header("Device-ID");
    if (md5.isEmpty() || name.isEmpty() || deviceId.isEmpty())
        return answer(kDeleteTempFile, 400);
    dropPartial(partialKey(deviceId, md5, name));
    return answer(kDeleteTempFile, 200);
}

} // namespace FakeServers
