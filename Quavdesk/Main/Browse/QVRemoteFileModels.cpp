/*
 * Turns the JSON content of the device's answers into entries and root groups: listings become
 * shared file entries with cut names and a parsed time, root lists become groups of menu roots,
 * and a fixed two-group menu stands in when the device gives none. Each parser returns an empty
 * result on content of the wrong shape rather than failing.
 */
#include "Main/Browse/QVRemoteFileModels.h"

#include "AFNetwork/QVHttpBaseResponse.h"
#include "Main/Model/QVModelText.h"

#include <QJsonArray>

namespace {

// Text for a member that may arrive as a string or a number; a number the helper reads as whole
// prints without a fraction, any other with 17 significant digits so the double reads back
// unchanged; every other type gives an empty string.
QString textMember(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        if (const auto whole = QVJsonValue::integerValue(value))
            return QString::number(*whole);
        return QString::number(value.toDouble(), 'g', 17);
    }
    return QString();
}

// A whole decimal number without sign or blanks.
bool wholeNumber(const QString &text, quint64 *value)
{
    // At most 19 digits, so every accepted text fits in a quint64 and the conversion cannot
    // overflow.
    if (text.isEmpty() || text.size() > 19)
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
    *value = text.toULongLong(&ok);
    return ok;
}

} // namespace

namespace QVRemoteFiles {

QVRemoteFileEntryPtr rootFolder(const QString &rootKey, const QString &name)
{
    auto entry = std::make_shared<QVRemoteFileEntry>();
    entry->absPath = rootKey;
    entry->name = name;
    entry->fileType = QStringLiteral("FOLDER");
    return entry;
}

// A negative limit means no limit. With limit 2 and five objects, two entries are read and
// notShown is 3.
Listing entriesWithListing(const QJsonValue &content, qsizetype limit)
{
    Listing listing;
    if (!content.isArray())
        return listing;
    const QJsonArray array = content.toArray();
    for (const QJsonValue &value : array) {
        // Non-objects are skipped without being counted in notShown.
        if (!value.isObject())
            continue;
        // Entries past the limit are only counted, never parsed.
        if (limit >= 0 && listing.entries.size() >= limit) {
            ++listing.notShown;
            continue;
        }
        QJsonObject object = value.toObject();
        auto entry = std::make_shared<QVRemoteFileEntry>();
        // Cut here, once: every view and the hand-over to the download take
        // the cut name (its first 255 bytes, the name on disk, are kept).
        entry->name = QVModelText::shownName(textMember(object, QStringLiteral("name")));
        // When the kept name is longer than kShownNameCharacters, the raw object takes it too, so
        // keyValues hands on the same name the entry shows.
        if (entry->name.size() > QVModelText::kShownNameCharacters)
            object.insert(QStringLiteral("name"), entry->name);
        entry->fileType = textMember(object, QStringLiteral("fileType"));
        entry->absPath = textMember(object, QStringLiteral("absPath"));
        entry->lastModifyTime = textMember(object, QStringLiteral("lastModifyTime"));
        entry->pinyinName = QVModelText::shownName(textMember(object, QStringLiteral("pinyinName")));
        if (entry->pinyinName.size() > QVModelText::kShownNameCharacters)
            object.insert(QStringLiteral("pinyinName"), entry->pinyinName);
        // A purely numeric time lets sorting compare it as a number rather than as text.
        entry->timeIsNumber = wholeNumber(entry->lastModifyTime, &entry->timeNumber);
        // The whole raw object, with any replaced names, travels with the entry.
        entry->keyValues = object;
        listing.entries.append(entry);
    }
    return listing;
}

QVRootMenuGroups rootGroupsWithContent(const QJsonValue &content)
{
    QVRootMenuGroups groups;
    const QJsonValue rootGroup = QVJsonValue::member(content, QStringLiteral("rootGroup"));
    if (!rootGroup.isArray())
        return groups;
    for (const QJsonValue &groupValue : rootGroup.toArray()) {
        // Malformed groups, non-object entries and roots without a key are skipped, and a group
        // left empty is dropped, so group indices stay dense.
        if (!groupValue.isArray())
            continue;
        QList<QVRootMenuListModel> group;
        for (const QJsonValue &entryValue : groupValue.toArray()) {
            if (!entryValue.isObject())
                continue;
            const QJsonObject object = entryValue.toObject();
            const QString rootKey = textMember(object, QStringLiteral("rootKey"));
            if (rootKey.isEmpty())
                continue;
            QVRootMenuListModel model;
            model.rootKey = rootKey;
            model.name = QVModelText::shownName(textMember(object, QStringLiteral("name")));
            model.needPwd = QVJsonValue::boolValue(object.value(QStringLiteral("needPwd")));
            // Marks the root as named by the device, so titleOf shows its name as is.
            model.isGlimraVersion = true;
            group.append(model);
        }
        if (!group.isEmpty())
            groups.append(group);
    }
    return groups;
}

// The menu for devices without a root list: two groups, of three roots and two.
QVRootMenuGroups fixedRootGroups()
{
    const auto entry = [](const char *rootKey, const char *name) {
        QVRootMenuListModel model;
        model.rootKey = QString::fromLatin1(rootKey);
        // The name is the untranslated source text; QT_TRANSLATE_NOOP only marks it for the
        // translation tools.
        model.name = QString::fromLatin1(name);
        return model;
    };
    return {
        {entry("Root-Local", QT_TRANSLATE_NOOP("Localizable", "downLoadFile_menuName_local")),
         entry("Root-Download", QT_TRANSLATE_NOOP("Localizable", "downLoadFile_menuName_downLoad")),
         entry("Root-Share", QT_TRANSLATE_NOOP("Localizable", "downLoadFile_menuName_share"))},
        {entry("Root-Meeting", QT_TRANSLATE_NOOP("Localizable", "downLoadFile_menuName_meetingRecord")),
         entry("Root-Picture", QT_TRANSLATE_NOOP("Localizable", "downLoadFile_menuName_picture"))},
    };
}

} // namespace QVRemoteFiles
