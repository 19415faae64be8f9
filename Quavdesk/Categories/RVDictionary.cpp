/*
 * Reads, converts and serializes string-keyed variant maps. Typed getters go through
 * numberForTypedRead and typedRead, which accept stored numbers and numeric or boolean text and
 * fall back to the caller's default. rv_numberValueForKey and rv_stringValueForKey apply similar
 * rules with no fixed result type. Property-list and JSON conversions hand the whole map to the
 * rvPropertyList, rvBinaryPropertyList, rvXmlPropertyList and rvJsonText helpers. Key listings
 * order keys case-insensitively, and the pop functions remove what they return from the map they
 * are given.
 */
#include "Categories/RVDictionary.h"

#include "Categories/RVEncoding.h"
#include "Categories/RVJson_p.h"
#include "Categories/RVNumberValue_p.h"
#include "Categories/RVPlist_p.h"

#include <QLocale>

#include <algorithm>

namespace {

// The typed reads' number for a value: nothing means "use the default"; an
// invalid variant inside means the text was "nil" or "null", which reads as 0.
std::optional<QVariant> numberForTypedRead(const QVariantMap &dictionary, const QString &key)
{
    if (key.isNull())
        return std::nullopt;
    const auto found = dictionary.constFind(key);
    if (found == dictionary.constEnd() || rvIsNullObject(found.value()))
        return std::nullopt;
    if (rvIsNumber(found.value()))
        return found.value();
    if (found.value().typeId() == QMetaType::QString)
        return rvNumberFromValue(found.value());
    return std::nullopt;
}

// There are three outcomes. No usable number gives defaultValue, and "nil" or "null" text gives
// T(0). Anything else goes to rvConvertNumber<T>. For {"n": "2.5"} the text holds a ".", so
// rvNumberFromValue yields the double 2.5 before conversion; for {"n": "YES"} it yields true.
template <typename T> T typedRead(const QVariantMap &dictionary, const QString &key, T defaultValue)
{
    const std::optional<QVariant> number = numberForTypedRead(dictionary, key);
    if (!number)
        return defaultValue;
    if (!number->isValid())
        return T(0);
    return rvConvertNumber<T>(*number);
}

} // namespace

// Text is matched case-insensitively, so "Yes" and "TRUE" give true, "No" gives false and "NULL"
// gives an invalid variant. Other text counts as a double when it contains a ".", and as an
// integer otherwise: "3.0" reads as a double, "3" as an integer. Values that are neither numbers
// nor strings give an invalid variant.
QVariant rvNumberFromValue(const QVariant &value)
{
    if (rvIsNullObject(value))
        return QVariant();
    if (rvIsNumber(value))
        return value;
    if (value.typeId() != QMetaType::QString)
        return QVariant();
    const QString lowered = value.toString().toLower();
    if (lowered == QLatin1String("true") || lowered == QLatin1String("yes"))
        return QVariant(true);
    if (lowered == QLatin1String("false") || lowered == QLatin1String("no"))
        return QVariant(false);
    if (lowered == QLatin1String("nil") || lowered == QLatin1String("null"))
        return QVariant();
    if (lowered.contains(QLatin1Char('.')))
        return QVariant(rvTextDoubleValue(lowered));
    return QVariant(rvTextIntegerValue(lowered));
}

// Only maps and hashes can be non-empty; any other variant, including an invalid one or a
// non-empty list, reports empty.
bool RVDictionary::rv_isEmpty(const QVariant &object)
{
    if (object.typeId() == QMetaType::QVariantMap)
        return object.toMap().isEmpty();
    if (object.typeId() == QMetaType::QVariantHash)
        return object.toHash().isEmpty();
    return true;
}

// A failed parse and a property list whose root is not a dictionary (an array, say) both give
// nullopt.
std::optional<QVariantMap> rv_dictionaryWithPlistData(const QByteArray &data)
{
    const std::optional<QVariant> root = rvPropertyListValue(data);
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return root->toMap();
}

std::optional<QVariantMap> rv_dictionaryWithPlistString(const QString &text)
{
    if (text.isNull())
        return std::nullopt;
    return rv_dictionaryWithPlistData(text.toUtf8());
}

std::optional<QByteArray> rv_plistData(const QVariantMap &dictionary)
{
    return rvBinaryPropertyList(QVariant(dictionary));
}

// This writes the XML form, where rv_plistData writes the binary one, and then decodes the bytes
// as UTF-8; a failure in either step gives nullopt.
std::optional<QString> rv_plistString(const QVariantMap &dictionary)
{
    const std::optional<QByteArray> xml = rvXmlPropertyList(QVariant(dictionary));
    if (!xml)
        return std::nullopt;
    return rv_UTF8String(*xml);
}

// QVariantMap already lists keys in case-sensitive UTF-16 order, and the stable sort keeps that
// order among keys that differ only in case: {"b","B","a"} comes out as "a","B","b".
QStringList rv_allKeysSorted(const QVariantMap &dictionary)
{
    QStringList keys = dictionary.keys();
    std::stable_sort(keys.begin(), keys.end(), [](const QString &left, const QString &right) {
        return QString::compare(left, right, Qt::CaseInsensitive) < 0;
    });
    return keys;
}

// Index i of this list and of rv_allKeysSorted belong to the same entry.
QVariantList rv_allValuesSortedByKeys(const QVariantMap &dictionary)
{
    QVariantList values;
    const QStringList keys = rv_allKeysSorted(dictionary);
    values.reserve(keys.size());
    for (const QString &key : keys)
        values.append(dictionary.value(key));
    return values;
}

bool rv_containsObjectForKey(const QVariantMap &dictionary, const QString &key)
{
    return !key.isNull() && dictionary.contains(key);
}

// Keys the map lacks are skipped, and a key listed twice yields one entry.
QVariantMap rv_entriesForKeys(const QVariantMap &dictionary, const QStringList &keys)
{
    QVariantMap entries;
    for (const QString &key : keys) {
        const auto found = dictionary.constFind(key);
        if (found != dictionary.constEnd())
            entries.insert(key, found.value());
    }
    return entries;
}

// Both JSON forms pass the map to rvJsonText and differ only in its boolean argument.
std::optional<QString> rv_jsonString(const QVariantMap &dictionary)
{
    return rvJsonText(QVariant(dictionary), false);
}

std::optional<QString> rv_jsonPrettyString(const QVariantMap &dictionary)
{
    return rvJsonText(QVariant(dictionary), true);
}

// Each typed reader forwards to typedRead, with T taken from the default's type, so all of them
// share its rules. The long and long long readers and the integer readers use the same 64-bit
// types.
bool rv_boolValueForKey(const QVariantMap &d, const QString &key, bool defaultValue)
{
    return typedRead(d, key, defaultValue);
}
qint8 rv_charValueForKey(const QVariantMap &d, const QString &key, qint8 defaultValue)
{
    return typedRead(d, key, defaultValue);
}
quint8 rv_unsignedCharValueForKey(const QVariantMap &d, const QString &key, quint8 defaultValue)
{
    return typedRead(d, key, defaultValue);
}
qint16 rv_shortValueForKey(const QVariantMap &d, const QString &key, qint16 defaultValue)
{
    return typedRead(d, key, defaultValue);
}
quint16 rv_unsignedShortValueForKey(const QVariantMap &d, const QString &key, quint16 defaultValue)
{
    return typedRead(d, key, defaultValue);
}
qint32 rv_intValueForKey(const QVariantMap &d, const QString &key, qint32 defaultValue)
{
    return typedRead(d, key, defaultValue);
}
quint32 rv_unsignedIntValueForKey(const QVariantMap &d, const QString &key, quint32 defaultValue)
{
    return typedRead(d, key, defaultValue);
}
qint64 rv_longValueForKey(const QVariantMap &d, const QString &key, qint64 defaultValue)
{
    return typedRead(d, key, defaultValue);
}
quint64 rv_unsignedLongValueForKey(const QVariantMap &d, const QString &key, quint64 defaultValue)
{
    return typedRead(d, key, defaultValue);
}
qint64 rv_longLongValueForKey(const QVariantMap &d, const QString &key, qint64 defaultValue)
{
    return typedRead(d, key, defaultValue);
}
quint64 rv_unsignedLongLongValueForKey(const QVariantMap &d, const QString &key, quint64 defaultValue)
{
    return typedRead(d, key, defaultValue);
}
float rv_floatValueForKey(const QVariantMap &d, const QString &key, float defaultValue)
{
    return typedRead(d, key, defaultValue);
}
double rv_doubleValueForKey(const QVariantMap &d, const QString &key, double defaultValue)
{
    return typedRead(d, key, defaultValue);
}
qint64 rv_integerValueForKey(const QVariantMap &d, const QString &key, qint64 defaultValue)
{
    return typedRead(d, key, defaultValue);
}
quint64 rv_unsignedIntegerValueForKey(const QVariantMap &d, const QString &key, quint64 defaultValue)
{
    return typedRead(d, key, defaultValue);
}

// This does the same lookup as numberForTypedRead but returns the variant unconverted. Text "nil"
// or "null" gives an invalid variant rather than defaultValue, because rvNumberFromValue's result
// is returned as it is.
QVariant rv_numberValueForKey(const QVariantMap &dictionary, const QString &key, const QVariant &defaultValue)
{
    if (key.isNull())
        return defaultValue;
    const auto found = dictionary.constFind(key);
    if (found == dictionary.constEnd() || rvIsNullObject(found.value()))
        return defaultValue;
    if (rvIsNumber(found.value()))
        return found.value();
    if (found.value().typeId() == QMetaType::QString)
        return rvNumberFromValue(found.value());
    return defaultValue;
}

// Booleans become "1" or "0". Floating values use the shortest text that reads back to the same
// double (0.1 gives "0.1"). Unsigned 64-bit values go through toULongLong, so values above the
// signed range print intact; other numbers print as signed 64-bit.
QString rv_stringValueForKey(const QVariantMap &dictionary, const QString &key, const QString &defaultValue)
{
    if (key.isNull())
        return defaultValue;
    const QVariant value = dictionary.value(key);
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong)
        return QString::number(value.toULongLong());
    if (rvIsNumber(value))
        return QString::number(value.toLongLong());
    return defaultValue;
}

// take removes the entry and returns its value; an absent key gives an invalid variant and leaves
// the map unchanged.
QVariant rv_popObjectForKey(QVariantMap &dictionary, const QString &key)
{
    if (key.isNull())
        return QVariant();
    return dictionary.take(key);
}

// Entries move from dictionary into the result. Erasing through the found iterator avoids a second
// lookup, and a key listed twice finds nothing the second time.
QVariantMap rv_popEntriesForKeys(QVariantMap &dictionary, const QStringList &keys)
{
    QVariantMap entries;
    for (const QString &key : keys) {
        const auto found = dictionary.find(key);
        if (found != dictionary.end()) {
            entries.insert(key, found.value());
            dictionary.erase(found);
        }
    }
    return entries;
}
