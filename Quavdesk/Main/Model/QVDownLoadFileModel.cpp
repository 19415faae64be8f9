/*
 * Turns folder-listing entries, from a JSON array or from the browser's hand-over list of variant
 * maps, into shared download-file models, and writes a model's listing members back out as a JSON
 * object. Both sources go through one template that asks a key-lookup callable for each listing
 * key, so a key missing from either source is handled like any other value that callable returns.
 * Download state is never read or written here; every new model starts with the class's defaults
 * for it.
 */
#include "QVDownLoadFileModel.h"

#include <QJsonArray>

#include <limits>

#include "PublicManager/QVNotificationCenter.h"
#include "QVModelText.h"

using QVModelText::integerOf;
using QVModelText::textOf;

namespace {

const QString DirKey = QStringLiteral("dir");
const QString AbsPathKey = QStringLiteral("absPath");
const QString AbsPathWithSuffixKey = QStringLiteral("absPathWithSuffix");
const QString ExtensionKey = QStringLiteral("extension");
const QString BelongToKey = QStringLiteral("belongTo");
const QString FileTypeKey = QStringLiteral("fileType");
const QString NameKey = QStringLiteral("name");
const QString ParentPathKey = QStringLiteral("parentPath");
const QString PinyinNameKey = QStringLiteral("pinyinName");
const QString FileSizeKey = QStringLiteral("fileSize");
const QString LastModifyTimeKey = QStringLiteral("lastModifyTime");

// "dir" as the listing's peers mean it: a non-zero number, or a text that
// says yes ("true", "YES", "1").
bool boolOf(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble() != 0.0;
    return QVNotificationCenter::boolValue(value.toVariant());
}

} // namespace

qint64 QVDownLoadFileModel::fileSizeValue() const
{
    return integerOf(m_fileSize);
}

// Both parts are required, so a model that has not started yields an empty path rather than a bare
// folder or a bare stamp; folder "/dl" with stamp "42" gives "/dl/42".
QString QVDownLoadFileModel::tmpFileURL() const
{
    if (m_downloadFolder.isEmpty() || m_timeStamp.isEmpty())
        return QString();
    return m_downloadFolder + QLatin1Char('/') + m_timeStamp;
}

// Only the eleven listing members go out: "dir" as a JSON bool, and fileSize and lastModifyTime as
// the text they are held in. toVariantMap() of this object is what modelWithHandOverEntry reads
// back.
QJsonObject QVDownLoadFileModel::keyValues() const
{
    return QJsonObject{
        {DirKey, m_dir},
        {AbsPathKey, m_absPath},
        {AbsPathWithSuffixKey, m_absPathWithSuffix},
        {ExtensionKey, m_extension},
        {BelongToKey, m_belongTo},
        {FileTypeKey, m_fileType},
        {NameKey, m_name},
        {ParentPathKey, m_parentPath},
        {PinyinNameKey, m_pinyinName},
        {FileSizeKey, m_fileSize},
        {LastModifyTimeKey, m_lastModifyTime},
    };
}

template <class Value> QVDownLoadFileModel QVDownLoadFileModel::modelWithValues(const Value &value)
{
    QVDownLoadFileModel model;
    model.m_dir = boolOf(value(DirKey));
    model.m_absPath = textOf(value(AbsPathKey));
    model.m_absPathWithSuffix = textOf(value(AbsPathWithSuffixKey));
    model.m_extension = textOf(value(ExtensionKey));
    model.m_belongTo = textOf(value(BelongToKey));
    model.m_fileType = textOf(value(FileTypeKey));
    // Of all the text members, only the name also passes through QVModelText::shownName, and
    // keyValues() later writes out that stored result rather than the text as received.
    model.m_name = QVModelText::shownName(textOf(value(NameKey)));
    model.m_parentPath = textOf(value(ParentPathKey));
    model.m_pinyinName = textOf(value(PinyinNameKey));
    model.m_fileSize = textOf(value(FileSizeKey));
    model.m_lastModifyTime = textOf(value(LastModifyTimeKey));
    return model;
}

QVDownLoadFileModel QVDownLoadFileModel::objectWithKeyValues(const QJsonObject &keyValues)
{
    // QJsonObject::value gives an undefined value for a missing key, and that value is handed on
    // like any other.
    return modelWithValues([&](const QString &key) { return keyValues.value(key); });
}

// A key missing from the map gives an invalid variant, which QJsonValue::fromVariant turns into a
// JSON null before it reaches the readers.
QVDownLoadFileModel QVDownLoadFileModel::objectWithKeyValues(const QVariantMap &keyValues)
{
    // Key by key: turning the whole map into a JSON object first cost more
    // than everything else a hand-over of a large folder does.
    return modelWithValues([&](const QString &key) { return QJsonValue::fromVariant(keyValues.value(key)); });
}

QList<std::shared_ptr<QVDownLoadFileModel>> QVDownLoadFileModel::modelsWithListing(const QJsonValue &content)
{
    QList<std::shared_ptr<QVDownLoadFileModel>> models;
    // Content that is not an array, including null or undefined when the listing had no such key,
    // gives an empty list rather than an error.
    if (!content.isArray())
        return models;
    const QJsonArray entries = content.toArray();
    for (const QJsonValue &entry : entries) {
        // Elements that are not objects are dropped silently; the models keep the array's order.
        if (entry.isObject())
            models.append(std::make_shared<QVDownLoadFileModel>(objectWithKeyValues(entry.toObject())));
    }
    return models;
}

QList<std::shared_ptr<QVDownLoadFileModel>> QVDownLoadFileModel::modelsWithHandOver(const QVariantList &list)
{
    QList<std::shared_ptr<QVDownLoadFileModel>> models;
    for (const QVariant &entry : list) {
        if (std::shared_ptr<QVDownLoadFileModel> model = modelWithHandOverEntry(entry))
            models.append(std::move(model));
    }
    return models;
}

std::shared_ptr<QVDownLoadFileModel> QVDownLoadFileModel::modelWithHandOverEntry(const QVariant &entry)
{
    // The type check is exact: only a QVariantMap passes, so a QVariantHash or a wrapped JSON
    // object is refused here and skipped by modelsWithHandOver.
    if (entry.typeId() != QMetaType::QVariantMap)
        return nullptr;
    return std::make_shared<QVDownLoadFileModel>(objectWithKeyValues(entry.toMap()));
}
