// JSON helpers, the hexadecimal reader, validators and probes of TavlinGlobal.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QJsonParseError>
#include <QVariantList>
#include <algorithm>
#include <cmath>

#include "Utils/TavlinGlobal/TavlinGlobal.h"

namespace {

// Writes JSON the way the receivers have always seen it: two-space
// indentation, " : " between key and value, one member per line, "/"
// escaped. Receivers must accept any valid JSON, but byte-identical output
// keeps the master-control lines predictable.
class PrettyJsonWriter {
public:
    // Appends the value to out at nesting level depth, choosing the form by its type. On an
    // unsupported type it sets error and returns false, and every caller stops at once, so out is
    // then partial and only the false result counts.
    bool write(const QVariant &value, int depth)
    {
        switch (value.typeId()) {
        // An invalid QVariant is written as null, the same as an explicit null.
        case QMetaType::UnknownType:
        case QMetaType::Nullptr: out += "null"; return true;
        case QMetaType::Bool: out += value.toBool() ? "true" : "false"; return true;
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::Long:
        case QMetaType::LongLong:
        // Signed kinds are widened to 64 bits and unsigned kinds stay unsigned, so the largest
        // quint64 is written as its digits and not as -1.
        case QMetaType::SChar: out += QByteArray::number(value.toLongLong()); return true;
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UChar: out += QByteArray::number(value.toULongLong()); return true;
        case QMetaType::Double:
        case QMetaType::Float: return writeDouble(value.toDouble());
        case QMetaType::QString: writeString(value.toString()); return true;
        // Byte arrays are read as UTF-8 text and written as JSON strings.
        case QMetaType::QByteArray: writeString(QString::fromUtf8(value.toByteArray())); return true;
        case QMetaType::QVariantMap: return writeObject(value.toMap(), depth);
        // A hash has no fixed order. Copying it into a QVariantMap sorts the keys, so the same
        // hash gives the same text on every run.
        case QMetaType::QVariantHash: {
            const QVariantHash hash = value.toHash();
            QVariantMap map;
            for (auto it = hash.constBegin(); it != hash.constEnd(); ++it)
                map.insert(it.key(), it.value());
            return writeObject(map, depth);
        }
        case QMetaType::QVariantList:
        // A QStringList converts to a list of string variants, so both are written as arrays.
        case QMetaType::QStringList: return writeArray(value.toList(), depth);
        case QMetaType::QJsonValue: return write(value.toJsonValue().toVariant(), depth);
        case QMetaType::QJsonObject: return writeObject(value.toJsonObject().toVariantMap(), depth);
        case QMetaType::QJsonArray: return writeArray(value.toJsonArray().toVariantList(), depth);
        case QMetaType::QJsonDocument: return write(value.toJsonDocument().toVariant(), depth);
        default:
            error = QStringLiteral("Invalid type in JSON write (%1)").arg(QString::fromLatin1(value.typeName()));
            return false;
        }
    }

    // Writes members in the map's key order, each on its own line one level deeper than the
    // braces. For example {"a": 1} at depth 0 becomes three lines: "{", "  \"a\" : 1", "}". An
    // empty map stays "{}" on one line.
    bool writeObject(const QVariantMap &map, int depth)
    {
        if (map.isEmpty()) {
            out += "{}";
            return true;
        }
        out += "{\n";
        bool first = true;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            if (!first)
                out += ",\n";
            first = false;
            indent(depth + 1);
            writeString(it.key());
            out += " : ";
            if (!write(it.value(), depth + 1))
                return false;
        }
        out += '\n';
        indent(depth);
        out += '}';
        return true;
    }

    // The UTF-8 bytes written so far, and the reason for the failure; error stays empty after a
    // successful write.
    QByteArray out;
    QString error;

private:
    // Two spaces per level, so depth 2 gives four spaces.
    void indent(int depth) { out += QByteArray(depth * 2, ' '); }

    // Same layout as objects, one element per line; an empty list stays "[]".
    bool writeArray(const QVariantList &list, int depth)
    {
        if (list.isEmpty()) {
            out += "[]";
            return true;
        }
        out += "[\n";
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i > 0)
                out += ",\n";
            indent(depth + 1);
            if (!write(list.at(i), depth + 1))
                return false;
        }
        out += '\n';
        indent(depth);
        out += ']';
        return true;
    }

    bool writeDouble(double number)
    {
        // NaN and the infinities have no JSON form, so they fail the whole write.
        if (!std::isfinite(number)) {
            error = QStringLiteral("Invalid number value (NaN or infinity) in JSON write");
            return false;
        }
        // A whole number below 1e15 in magnitude is written without a fraction, so 3.0 gives "3"
        // and 2.5 gives "2.5". Larger or fractional values use the shortest form that reads back
        // exactly, such as 1e+20.
        if (number == std::floor(number) && std::fabs(number) < 1e15) {
            out += QByteArray::number(static_cast<qint64>(number));
            return true;
        }
        out += QByteArray::number(number, 'g', QLocale::FloatingPointShortest);
        return true;
    }

    void writeString(const QString &text)
    {
        out += '"';
        for (const QChar ch : text) {
            const char16_t u = ch.unicode();
            switch (u) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '/': out += "\\/"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (u < 0x20) {
                    out += "\\u00";
                    out += QByteArray::number(u, 16).rightJustified(2, '0');
                } else {
                    // Every other character, non-ASCII included, is written raw as UTF-8 and not
                    // escaped.
                    pending += ch;
                    flushIfComplete();
                    continue;
                }
            }
        }
        // Writes out any character still held back before the closing quote.
        flushPending();
        out += '"';
    }

    // Characters are collected so that surrogate pairs are encoded together.
    void flushIfComplete()
    {
        // A trailing high surrogate waits for its low half, because converting it alone would not
        // give the character's four-byte UTF-8 sequence.
        if (!pending.isEmpty() && !pending.back().isHighSurrogate())
            flushPending();
    }
    void flushPending()
    {
        out += pending.toUtf8();
        pending.clear();
    }

    QString pending;
};

} // namespace

// Starts at depth 0 so the top-level braces are not indented. On failure the partial output is
// dropped and the writer's error is logged as a warning.
QString TavlinGlobal::jsonStringWithDict(const QVariantMap &dict)
{
    PrettyJsonWriter writer;
    if (!writer.writeObject(dict, 0)) {
        qWarning("%s", qUtf8Printable(writer.error));
        return {};
    }
    return QString::fromUtf8(writer.out);
}

QString TavlinGlobal::jsonStrReplacelinebreak(const QString &text)
{
    QString line = text;
    // For text from jsonStringWithDict, string values already have their line breaks escaped, so
    // this removes only layout and turns the object into one line. The single "\n" appended next
    // ends that line. Carriage returns are kept.
    line.remove(QLatin1Char('\n'));
    line.append(QLatin1Char('\n'));
    return line;
}

namespace {

std::optional<QJsonObject> parseObject(const QByteArray &bytes, const char *failureFormat)
{
    // Empty input fails without a log line.
    if (bytes.isEmpty())
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        // failureFormat must hold exactly one %s, which receives the parser's message.
        qInfo(failureFormat, qUtf8Printable(error.errorString()));
        return std::nullopt;
    }
    // Callers read members by key; any other top-level value is a failure too.
    if (!document.isObject()) {
        qInfo(failureFormat, "not a JSON object");
        return std::nullopt;
    }
    return document.object();
}

} // namespace

std::optional<QJsonObject> TavlinGlobal::dictionaryWithJsonString(const QString &text)
{
    // Empty text is turned away here before conversion, again without logging.
    if (text.isEmpty())
        return std::nullopt;
    return parseObject(text.toUtf8(), "json字符串转字典解析失败：%s");
}

std::optional<QJsonObject> TavlinGlobal::dictionaryWithJsonData(const QByteArray &data)
{
    return parseObject(data, "dictionaryWithJsonData解析失败：%s");
}

qint64 TavlinGlobal::numberWithHexString(const QString &text)
{
    // As "%x" reads: leading white space, an optional sign, an optional "0x",
    // then hex digits up to the first other character, kept to 32 bits.
    const QByteArray bytes = text.toUtf8();
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    // The white-space set of the C locale: space, plus tab through carriage return (0x09-0x0D).
    auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < n && isSpace(bytes[i]))
        ++i;
    bool negative = false;
    // Only one sign is taken; a second one stops the digits, giving 0.
    if (i < n && (bytes[i] == '+' || bytes[i] == '-')) {
        negative = bytes[i] == '-';
        ++i;
    }
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    // A "0x" without a digit after it reads as the number 0, as "%x" does.
    if (i + 2 < n && bytes[i] == '0' && (bytes[i + 1] == 'x' || bytes[i + 1] == 'X') && hexValue(bytes[i + 2]) >= 0)
        i += 2;
    // The value has 32 bits, so digits past the eighth push the oldest ones out: "123456789" reads
    // as 0x23456789.
    quint32 value = 0;
    for (; i < n; ++i) {
        const int digit = hexValue(bytes[i]);
        if (digit < 0)
            break;
        value = (value << 4) | static_cast<quint32>(digit);
    }
    // Negation wraps modulo 2^32, so "-1" gives 0xFFFFFFFF.
    if (negative)
        value = 0u - value;
    // Reading the value as signed 32 bits and widening it extends the sign. Both "ffffffff" and
    // "-1" return -1, and "80000000" returns -2147483648. Text with no digits returns 0.
    return static_cast<qint32>(value);
}

bool TavlinGlobal::isValidIPAddress(const QString &text)
{
    // The IPv4 form the system's text-to-address conversion accepts: exactly
    // four decimal parts of 0-255, no leading zeros, nothing else.
    int parts = 0;
    int digits = 0;
    int part = 0;
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u >= '0' && u <= '9') {
            // A digit after a leading 0 in the same part is refused, so "01" and "00" fail while
            // "0" and "10" pass.
            if (digits > 0 && part == 0)
                return false;
            part = part * 10 + (u - '0');
            // Checked at every digit, so "256" fails and a long run of digits cannot overflow
            // part.
            if (part > 255)
                return false;
            // The first digit of a part opens a new part; a fifth part is refused.
            if (digits == 0 && ++parts > 4)
                return false;
            ++digits;
        } else if (u == '.' && digits > 0) {
            if (parts == 4)
                return false;
            digits = 0;
            part = 0;
        } else {
            return false;
        }
    }
    return parts == 4 && digits > 0;
}

bool TavlinGlobal::ifEnterPinCountIsValid(const QString &pin)
{
    // Counts UTF-16 code units and checks only the length, so callers pair it with one of the
    // character checks below.
    return pin.size() == 6 || pin.size() == 8;
}

bool TavlinGlobal::ifSixNumberPin(const QString &pin)
{
    // Only the ASCII digits 0-9 count, not other Unicode digits; empty text passes.
    return std::all_of(pin.cbegin(), pin.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool TavlinGlobal::compareCharter(const QString &pin)
{
    // Exactly the same test as ifSixNumberPin.
    return ifSixNumberPin(pin);
}

bool TavlinGlobal::ifEightBigCharPin(const QString &pin)
{
    // Only ASCII A-Z pass; lower-case letters or digits give false.
    return std::all_of(pin.cbegin(), pin.cend(), [](QChar c) { return c >= u'A' && c <= u'Z'; });
}

bool TavlinGlobal::ifContainDot(const QString &text)
{
    return text.contains(QLatin1Char('.'));
}

bool TavlinGlobal::removeChinese(const QString &text)
{
    // True when no UTF-16 unit exceeds 256. CJK text, and characters stored as surrogate pairs,
    // give false; empty text gives true.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 256; });
}
