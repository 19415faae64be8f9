/*
 * Shared helpers for the program's pages, built over injected services: a settings store,
 * interface addresses, the file-share address and preferred languages. Remembered connections are
 * kept as a JSON array text in the store, keyed by device IP. Other groups answer device and
 * program information, file names, sizes, MD5s and upload pieces, text measurement for the path
 * bar, fixed name and icon tables, and the download folder and thumbnail URLs. Each method reads
 * the services when called, and a missing store or interface service gives an empty or fallback
 * answer instead of failing.
 */
#include "QVPublicTools.h"

#include "QVShareManager.h"

#include "Categories/RVArray.h"
#include "QVPlatform.h"
#include "PublicManager/QVLocalizable.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkInterface>
#include <QScreen>
#include <QSysInfo>
#include <QUuid>
#include <QVersionNumber>

#include <algorithm>
#include <limits>

#ifndef QUAVDESK_VERSION
// Used only when the build does not define the version or build number.
#define QUAVDESK_VERSION "1.0.0"
#endif
#ifndef QUAVDESK_BUILD
#define QUAVDESK_BUILD "1"
#endif

namespace {

// Files are hashed in pieces of this size, so memory use stays fixed whatever the file's size.
constexpr qint64 Md5PieceBytes = 8192;

// Entries that are not objects, or whose address is no text or number, match
// no address.
bool entryMatches(const QJsonValue &entry, const QString &deviceIP)
{
    if (!entry.isObject())
        return false;
    const QString stored = QVStorageModel::objectWithKeyValues(entry.toObject()).deviceIP();
    // The null check matters because Qt treats a null and an empty string as equal; without it, an
    // entry with no address would match an empty deviceIP.
    return !stored.isNull() && stored == deviceIP;
}

// Index of the last entry for `deviceIP`, or -1.
qsizetype lastIndexFor(const QJsonArray &array, const QString &deviceIP)
{
    // The scan runs backwards, so when an address appears twice, saving, removing and checking all
    // act on the later entry.
    for (qsizetype i = array.size() - 1; i >= 0; --i) {
        if (entryMatches(array.at(i), deviceIP))
            return i;
    }
    return -1;
}

} // namespace

QVPublicToolsServices QVPublicToolsServices::fromPlatform(const Platform::PlatformServices &platform)
{
    QVPublicToolsServices services;
    services.store = platform.store;
    services.interfaceAddresses = platform.interfaceAddresses;
    // The file-share address and the languages are read at each call, so later changes are seen;
    // the store and interface services are shared with the platform set.
    services.fileShareIp = [] { return QVShareManager::sharedShareManager()->fileShareIp(); };
    services.preferredLanguages = [] { return QLocale::system().uiLanguages(); };
    return services;
}

namespace {

QVPublicTools *&installedTools()
{
    static QVPublicTools *installed = nullptr;
    return installed;
}

} // namespace

void QVPublicTools::setSharedPublicTools(QVPublicTools *tools)
{
    installedTools() = tools;
}

QVPublicTools *QVPublicTools::sharedPublicTools()
{
    if (QVPublicTools *installed = installedTools())
        return installed;
    // Made on the first call when nothing was installed, over the platform services at that
    // moment.
    static QVPublicTools instance(QVPublicToolsServices::fromPlatform(QVPlatform::services()));
    return &instance;
}

QVPublicTools::QVPublicTools(QVPublicToolsServices services)
    : m_services(std::move(services))
{
}

double QVPublicTools::getCurrentPageHeight()
{
    // 0.0 means "not yet measured"; after the first call the value is cached and later screen
    // changes are ignored.
    if (m_mainScreenHeight != 0.0)
        return m_mainScreenHeight;
    double height = 0.0;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            height = screen->geometry().height();
    }
    // Only two heights come out: a 1080-high screen gives 667 and a 600-high one gives 566.95.
    // Without a GUI application or a screen the height stays 0 and gives 566.95.
    m_mainScreenHeight = height >= 667.0 ? 667.0 : 566.95;
    return m_mainScreenHeight;
}

// ---------------------------------------------------------------------------
// Remembered connections

QJsonArray QVPublicTools::storedArray(const QString &storageKey) const
{
    if (!m_services.store)
        return {};
    const QVariant stored = m_services.store->value(storageKey);
    // The array is kept as JSON text. A missing key, another type, or text that is not a JSON
    // array all read as an empty array.
    if (stored.typeId() == QMetaType::QString || stored.typeId() == QMetaType::QByteArray) {
        const QJsonDocument document = QJsonDocument::fromJson(stored.toString().toUtf8());
        return document.isArray() ? document.array() : QJsonArray();
    }
    return {};
}

void QVPublicTools::writeArray(const QString &storageKey, const QJsonArray &array)
{
    if (!m_services.store)
        return;
    // Compact JSON text, in the same shape storedArray reads back.
    m_services.store->setValue(storageKey, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

// This is a read–modify–write of the whole array: the last entry with the model's IP is replaced,
// or the model is appended. Earlier duplicates stay.
void QVPublicTools::saveConnectStorageModel(const QVStorageModel &model, const QString &storageKey)
{
    QJsonArray array = storedArray(storageKey);
    const qsizetype index = lastIndexFor(array, model.deviceIP());
    if (index >= 0)
        array.replace(index, model.keyValues());
    else
        array.append(model.keyValues());
    writeArray(storageKey, array);
}

void QVPublicTools::removeConnectStorageModel(const QVStorageModel &model, const QString &storageKey)
{
    QJsonArray array = storedArray(storageKey);
    const qsizetype index = lastIndexFor(array, model.deviceIP());
    // When no entry has the IP, the store is left untouched.
    if (index < 0)
        return;
    array.removeAt(index);
    writeArray(storageKey, array);
}

std::optional<QVStorageModel> QVPublicTools::checkStorageModelWithDeviceIP(const QString &deviceIP,
                                                                           const QString &storageKey) const
{
    const QJsonArray array = storedArray(storageKey);
    const qsizetype index = lastIndexFor(array, deviceIP);
    if (index < 0)
        return std::nullopt;
    return QVStorageModel::objectWithKeyValues(array.at(index).toObject());
}

// ---------------------------------------------------------------------------
// Program and device information

QString QVPublicTools::appVersion()
{
    return QStringLiteral(QUAVDESK_VERSION);
}

QString QVPublicTools::appBuild()
{
    return QStringLiteral(QUAVDESK_BUILD);
}

QString QVPublicTools::operatingSystemVersion()
{
    // Product name and kernel version joined by one space.
    return QSysInfo::prettyProductName() + QLatin1Char(' ') + QSysInfo::kernelVersion();
}

QString QVPublicTools::getMacAddress() const
{
    const QByteArray mac =
        m_services.interfaceAddresses ? m_services.interfaceAddresses->primaryMacAddress() : QByteArray();
    // Any length other than six bytes, or no interface service, gives the literal "error".
    if (mac.size() != 6)
        return QStringLiteral("error");
    QStringList parts;
    for (const char byte : mac)
        parts.append(QStringLiteral("%1").arg(static_cast<quint8>(byte), 2, 16, QLatin1Char('0')));
    return parts.join(QLatin1Char(':'));
}

QString QVPublicTools::rv_udid()
{
    // A new random UUID on every call, upper-case and without braces.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString QVPublicTools::deviceUDID()
{
    // Without a store nothing persists, so each call returns a different identifier.
    if (!m_services.store)
        return rv_udid();
    const QVariant stored = m_services.store->value(DeviceUdidKey);
    // The first stored non-empty text is reused for the life of the store, which makes the
    // identifier stable across runs.
    if (stored.typeId() == QMetaType::QString && !stored.toString().isEmpty())
        return stored.toString();
    const QString udid = rv_udid();
    m_services.store->setValue(DeviceUdidKey, udid);
    return udid;
}

QString QVPublicTools::systemLanguage() const
{
    const QStringList languages = m_services.preferredLanguages ? m_services.preferredLanguages() : QStringList();
    // The first preferred language, or an empty string when there are none.
    return rv_objectOrNilAtIndex(languages, 0).value_or(QString());
}

QString QVPublicTools::conversionLanguage(const QString &language)
{
    const QString hans = QStringLiteral("zh-Hans");
    const QString hant = QStringLiteral("zh-Hant");
    // Matches exact names or ones containing the script tag: "zh" and "zh-Hans-CN" give zh-Hans,
    // "zh-Hant-TW" gives zh-Hant, and "fr-FR" or "" give en.
    if (language == hans || language == QStringLiteral("zh") || language.contains(hans))
        return hans;
    if (language == hant || language.contains(hant))
        return hant;
    return QStringLiteral("en");
}

QString QVPublicTools::getCurrentShowLanguage() const
{
    return conversionLanguage(systemLanguage());
}

QString QVPublicTools::appSupportLanguageForH5(const QString &language)
{
    const QString converted = conversionLanguage(language);
    // The suffix for the web page: empty for simplified Chinese, "_tw" for traditional Chinese,
    // "_en" for everything else.
    if (converted == QStringLiteral("zh-Hans"))
        return QStringLiteral("");
    if (converted == QStringLiteral("zh-Hant"))
        return QStringLiteral("_tw");
    return QStringLiteral("_en");
}

QString QVPublicTools::getAppSupportLanguageForH5() const
{
    return appSupportLanguageForH5(systemLanguage());
}

QString QVPublicTools::systemVersion()
{
    // fromString reads the leading numeric part and missing parts count as 0; for example
    // "6.5.0-14-generic" gives "Mac 6_5_0".
    const QVersionNumber version = QVersionNumber::fromString(QSysInfo::kernelVersion());
    return QStringLiteral("Mac %1_%2_%3")
        .arg(version.majorVersion())
        .arg(version.minorVersion())
        .arg(version.microVersion());
}

QVariantMap QVPublicTools::getIPAddresses() const
{
    QVariantMap addresses;
    const QString primary =
        m_services.interfaceAddresses ? m_services.interfaceAddresses->mineIPv4Address() : QString();
    if (primary.isEmpty())
        return addresses;
    const QHostAddress primaryAddress(primary);
    // The interface carrying the primary IPv4 address is found. Only that interface supplies the
    // IPv6 value, and if none carries it the map stays empty.
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        const QList<QNetworkAddressEntry> entries = interface.addressEntries();
        const bool isPrimary = std::any_of(entries.begin(), entries.end(), [&](const QNetworkAddressEntry &entry) {
            return entry.ip() == primaryAddress;
        });
        if (!isPrimary)
            continue;
        addresses.insert(QStringLiteral("IPv4"), primary);
        for (const QNetworkAddressEntry &entry : entries) {
            if (entry.ip().protocol() == QAbstractSocket::IPv6Protocol) {
                QHostAddress ip = entry.ip();
                // Dropping the scope id removes a "%interface" suffix from link-local addresses.
                ip.setScopeId(QString());
                addresses.insert(QStringLiteral("IPv6"), ip.toString());
                break;
            }
        }
        break;
    }
    return addresses;
}

// ---------------------------------------------------------------------------
// Files

QString QVPublicTools::getLocalFileName(const QUrl &fileUrl)
{
    // The file's name only, without its folder, as UTF-8 in Base64.
    return downLoadFileForBase64(QFileInfo(fileUrl.toLocalFile()).fileName());
}

QString QVPublicTools::downLoadFileForBase64(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString QVPublicTools::getLocalFileBytes(const QUrl &fileUrl)
{
    const QFileInfo info(fileUrl.toLocalFile());
    // A missing or non-local file reads as "0"; otherwise the size is given as decimal bytes.
    if (fileUrl.toLocalFile().isEmpty() || !info.exists())
        return QStringLiteral("0");
    return QString::number(info.size());
}

QString QVPublicTools::getLocalFileMd5(const QUrl &fileUrl)
{
    const QString path = fileUrl.toLocalFile();
    // An empty string stands for every failure: no path, a folder, an open failure or a read error
    // part-way through.
    if (path.isEmpty() || QFileInfo(path).isDir())
        return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray piece(Md5PieceBytes, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(piece.data(), piece.size());
        if (read < 0)
            return QString();
        if (read == 0)
            break;
        hash.addData(QByteArrayView(piece.constData(), read));
    }
    // Lower-case hex of the digest.
    return QString::fromLatin1(hash.result().toHex());
}

QString QVPublicTools::getlocalDataMd5(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

QByteArray QVPublicTools::splitUploadWithUrl(const QUrl &fileUrl, const QString &stareBytes)
{
    // The offset is the text's leading decimal number, as the device sends it.
    qsizetype i = 0;
    while (i < stareBytes.size() && stareBytes.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < stareBytes.size() && (stareBytes.at(i) == QLatin1Char('+') || stareBytes.at(i) == QLatin1Char('-')))
        negative = stareBytes.at(i++) == QLatin1Char('-');
    qint64 offset = 0;
    // Only ASCII digits count, because isDigit also accepts digits from other scripts. Parsing
    // stops at the first non-digit, so " 8192abc" gives 8192 and "" gives 0, the file's start.
    for (; i < stareBytes.size() && stareBytes.at(i).isDigit() && stareBytes.at(i).unicode() < 128; ++i) {
        // The bound stops offset*10+9 from overflowing qint64; longer numbers give an empty piece.
        if (offset > (std::numeric_limits<qint64>::max() - 9) / 10)
            return QByteArray();
        offset = offset * 10 + (stareBytes.at(i).unicode() - '0');
    }
    // "-0" still reads as offset 0; any other negative gives an empty piece.
    if (negative && offset > 0)
        return QByteArray();

    QFile file(fileUrl.toLocalFile());
    // An offset equal to the size seeks to the end and reads an empty piece; a larger offset
    // returns empty before any seek.
    if (fileUrl.toLocalFile().isEmpty() || !file.open(QIODevice::ReadOnly) || offset > file.size() ||
        !file.seek(offset))
        return QByteArray();
    // At most UploadPieceBytes, and fewer at the end of the file.
    return file.read(UploadPieceBytes);
}

bool QVPublicTools::isAliasFileAtURL(const QUrl &fileUrl)
{
    // The system's aliases here are symbolic links.
    return QFileInfo(fileUrl.toLocalFile()).isSymLink();
}

bool QVPublicTools::checkFileInWorkSpaceWithFilePath(const QString &path)
{
    // An empty path is refused before the file system is asked.
    return !path.isEmpty() && QFileInfo::exists(path);
}

// ---------------------------------------------------------------------------
// Text widths

namespace {

// Room the path bar gives an element around its text, and between elements.
constexpr double ElementBorder = 14.0;
constexpr double ElementGap = 22.0;

QFontMetricsF metricsFor(double fontSize)
{
    QFont font = QGuiApplication::font();
    // The application's font at a whole pixel size, at least 1: 13.6 becomes 14 and 0.3 becomes 1.
    font.setPixelSize(std::max(1, qRound(fontSize)));
    return QFontMetricsF(font);
}

double fullWidth(const QString &text, double fontSize)
{
    return metricsFor(fontSize).horizontalAdvance(text);
}

} // namespace

double QVPublicTools::getLabelWidthWithText(const QString &text, double fontSize, double itemMaxWidth)
{
    // The measured width is capped at the element's maximum.
    return std::min(fullWidth(text, fontSize), itemMaxWidth);
}

double QVPublicTools::getHasBorderWidthWithText(const QString &text, double fontSize, double itemMaxWidth)
{
    return getLabelWidthWithText(text, fontSize, itemMaxWidth) + ElementBorder;
}

bool QVPublicTools::hasEnoughSpaceShow(const QString &text, double fontSize, double itemMaxWidth)
{
    // Strictly wider: text exactly as wide as the space does not fit.
    return itemMaxWidth > fullWidth(text, fontSize);
}

bool QVPublicTools::checkEnoughWidthWithArray(const QStringList &names, double fontSize, double itemMaxWidth,
                                              double bgMaxWidth)
{
    double total = 0.0;
    for (qsizetype i = 0; i < names.size(); ++i) {
        // Each element uses its capped width plus 14, with 22 between neighbours. Names 50 and 200
        // wide with a 120 cap give (50+14)+(120+14)+22 = 220, and a bgMaxWidth of 220 does not fit
        // because the comparison is strict. An empty list totals 0.
        total += getHasBorderWidthWithText(names.at(i), fontSize, itemMaxWidth);
        if (i > 0)
            total += ElementGap;
    }
    return bgMaxWidth > total;
}

double QVPublicTools::getLabelHeightWithText(const QString &text, double fontSize, double itemMaxWidth)
{
    if (text.isEmpty())
        return 0.0;
    // Text is wrapped at the given width, at least 1, inside an area tall enough that it is never
    // clipped.
    const QRectF area(0.0, 0.0, std::max(1.0, itemMaxWidth), 1.0e6);
    return metricsFor(fontSize).boundingRect(area, Qt::TextWordWrap, text).height();
}

QString QVPublicTools::cutOutMaxmunTextWithText(const QString &text)
{
    // Five or more characters are cut to three plus "...": "abcde" becomes "abc...", while "abcd"
    // stays whole.
    if (text.size() >= 5)
        return text.left(3) + QStringLiteral("...");
    return text;
}

// ---------------------------------------------------------------------------
// Tables

QString QVPublicTools::getTitleNameWithStyle(qint64 style)
{
    // Styles 0–4 map to translated button titles; every other value gives an empty string.
    // QT_TRANSLATE_NOOP only marks the keys for extraction.
    switch (style) {
    case 0: return localizable(QT_TRANSLATE_NOOP("Localizable", "shareScreen_disconnectBtn_title"));
    case 1: return localizable(QT_TRANSLATE_NOOP("Localizable", "shareScreen_btn_fullScreen"));
    case 2: return localizable(QT_TRANSLATE_NOOP("Localizable", "shareScreen_btn_unFullScreen"));
    case 3: return localizable(QT_TRANSLATE_NOOP("Localizable", "shareScreen_btn_freeze"));
    case 4: return localizable(QT_TRANSLATE_NOOP("Localizable", "shareScreen_btn_unFreeze"));
    default: return QStringLiteral("");
    }
}

QString QVPublicTools::getImageNameWithStyle(qint64 style)
{
    switch (style) {
    case 0: return QStringLiteral("detail_disconnect_switch");
    case 1: return QStringLiteral("detail_full_screen");
    case 2: return QStringLiteral("detail_cancel_full_screen");
    case 3: return QStringLiteral("detail_screen_freeze");
    case 4: return QStringLiteral("detail_screen_unfreeze");
    default: return QStringLiteral("");
    }
}

namespace {

struct RootMenu {
    const char *rootKey;
    const char *icon;
    const char *name;
};

// Each root key carries its icon and a name key marked for translation.
constexpr RootMenu RootMenus[] = {
    {"Root-Local", "list_menu_localFile", QT_TRANSLATE_NOOP("Localizable", "downLoadFile_menuName_local")},
    {"Root-Download", "list_menu_downLoad", QT_TRANSLATE_NOOP("Localizable", "downLoadFile_menuName_downLoad")},
    {"Root-Share", "list_menu_share", QT_TRANSLATE_NOOP("Localizable", "downLoadFile_menuName_share")},
    {"Root-Meeting", "list_menu_localMeetingRecord",
     QT_TRANSLATE_NOOP("Localizable", "downLoadFile_menuName_meetingRecord")},
    {"Root-Picture", "list_menu_picture", QT_TRANSLATE_NOOP("Localizable", "downLoadFile_menuName_picture")},
    {"Root-Encrypt", "list_menu_encrypt", QT_TRANSLATE_NOOP("Localizable", "downLoadFile_menuName_encrypt")},
};

const RootMenu *rootMenuFor(const QString &rootKey)
{
    for (const RootMenu &menu : RootMenus) {
        if (rootKey == QLatin1String(menu.rootKey))
            return &menu;
    }
    return nullptr;
}

struct FileIcon {
    const char *fileType;
    const char *icon;
};

constexpr FileIcon FileIcons[] = {
    {"IMAGE", "list_fileType_picture"}, {"DOC", "list_fileType_word"},          {"PDF", "list_fileType_pdf"},
    {"PPT", "list_fileType_ppt"},       {"EXCEL", "list_fileType_excel"},       {"FOLDER", "list_fileType_folder"},
    {"AUDIO", "list_fileType_audio"},   {"MEET_RECORD", "list_fileType_video"}, {"VIDEO", "list_fileType_video"},
    {"DOCUMENT", "list_fileType_text"}, {"ZIP", "list_fileType_zip"},           {"APK", "list_fileType_apk"},
    {"X_APK", "list_fileType_apk"},     {"OTHER", "list_fileType_other"},
};

} // namespace

QString QVPublicTools::getRootMenuIconWithRootKey(const QString &rootKey)
{
    const RootMenu *menu = rootMenuFor(rootKey);
    // An unknown root key falls back to the "list_menu_bitmap" icon.
    return QString::fromLatin1(menu ? menu->icon : "list_menu_bitmap");
}

QString QVPublicTools::getRootMenuNameWithRootKey(const QString &rootKey)
{
    const RootMenu *menu = rootMenuFor(rootKey);
    // Returns the name key as the table stores it; no translation is applied here, and an unknown
    // key gives an empty string.
    return menu ? QString::fromLatin1(menu->name) : QStringLiteral("");
}

QString QVPublicTools::getFileIconWithFileType(const QString &fileType)
{
    // Matching is exact and case-sensitive, and an unknown type gives an empty name. "MEET_RECORD"
    // and "VIDEO" share one icon, as do "APK" and "X_APK".
    for (const FileIcon &icon : FileIcons) {
        if (fileType == QLatin1String(icon.fileType))
            return QString::fromLatin1(icon.icon);
    }
    return QStringLiteral("");
}

QStringList QVPublicTools::fileUploadAllowedFileTypes()
{
    // Lower-case extensions, without the dot.
    return {
        QStringLiteral("apk"),  QStringLiteral("xapk"), QStringLiteral("jpg"),  QStringLiteral("jpeg"),
        QStringLiteral("png"),  QStringLiteral("gif"),  QStringLiteral("bmp"),  QStringLiteral("webp"),
        QStringLiteral("heif"), QStringLiteral("heic"), QStringLiteral("tiff"), QStringLiteral("tif"),
        QStringLiteral("svg"),  QStringLiteral("mp4"),  QStringLiteral("3gp"),  QStringLiteral("avi"),
        QStringLiteral("mkv"),  QStringLiteral("flv"),  QStringLiteral("mov"),  QStringLiteral("wmv"),
        QStringLiteral("webm"), QStringLiteral("ogg"),  QStringLiteral("mpeg"), QStringLiteral("mpg"),
        QStringLiteral("rmvb"), QStringLiteral("asf"),  QStringLiteral("ts"),   QStringLiteral("swf"),
        QStringLiteral("dat"),  QStringLiteral("mts"),  QStringLiteral("dv"),   QStringLiteral("m4v"),
        QStringLiteral("divx"), QStringLiteral("mp3"),  QStringLiteral("aac"),  QStringLiteral("wav"),
        QStringLiteral("ogg"),  QStringLiteral("flac"), QStringLiteral("midi"), QStringLiteral("mid"),
        QStringLiteral("amr"),  QStringLiteral("pcm"),  QStringLiteral("wma"),  QStringLiteral("dts"),
        QStringLiteral("ape"),  QStringLiteral("m4a"),  QStringLiteral("aiff"), QStringLiteral("caf"),
        QStringLiteral("opus"), QStringLiteral("txt"),  QStringLiteral("docx"), QStringLiteral("doc"),
        QStringLiteral("xlsx"), QStringLiteral("xls"),  QStringLiteral("pptx"), QStringLiteral("ppt"),
        QStringLiteral("pdf"),
    };
}

// ---------------------------------------------------------------------------
// Download folder

void QVPublicTools::saveDownLoadFilePathWithWithUrl(const QUrl &folderUrl)
{
    // Only a local folder URL is stored, saved as an absolute path.
    if (!m_services.store || !folderUrl.isLocalFile())
        return;
    m_services.store->setValue(DownLoadFilePathKey, QFileInfo(folderUrl.toLocalFile()).absoluteFilePath());
}

QUrl QVPublicTools::getDownLoadFilePathWithBookMark() const
{
    if (!m_services.store)
        return QUrl();
    const QVariant stored = m_services.store->value(DownLoadFilePathKey);
    if (stored.typeId() != QMetaType::QString)
        return QUrl();
    const QString path = stored.toString();
    // The saved folder is only returned while it is still an absolute path to an existing
    // directory; otherwise the URL is empty.
    if (path.isEmpty() || !QFileInfo(path).isAbsolute() || !QFileInfo(path).isDir())
        return QUrl();
    return QUrl::fromLocalFile(path);
}

void QVPublicTools::closedFilePathSecurityScopedResource() const {}

bool QVPublicTools::downLoadFilePathIsReachable() const
{
    const QUrl folder = getDownLoadFilePathWithBookMark();
    if (folder.isEmpty())
        return false;
    const QFileInfo info(folder.toLocalFile());
    // Reachable means the saved folder exists and can be written to.
    return info.isDir() && info.isWritable();
}

// ---------------------------------------------------------------------------
// Thumbnails

QUrl QVPublicTools::getDownLoadThumbUrl(const QString &remotePath) const
{
    const QString base = m_services.fileShareIp ? m_services.fileShareIp() : QString();
    // Percent-encoding keeps "/", "&" and spaces in the path from breaking the query: "/a b"
    // becomes "%2Fa%20b".
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(remotePath));
    return QUrl(QStringLiteral("%1/api/glimra/fileShare/getThumb?path=%2").arg(base, encoded), QUrl::StrictMode);
}
