/*
 * Turns a JSON answer object into a QVHttpBaseResponse and reads loosely typed JSON values through
 * the QVJsonValue helpers. integerValue and boolValue accept numbers, numeric strings and
 * booleans, so a server that sends "1000" or 1000 gives the same code. fromJsonObject keeps
 * "data", "body" and "content" as they came. decodeContentText may then replace a string "content"
 * with the object or array it holds, once the text's shape has passed QVJsonShape.
 */
#include "QVHttpBaseResponse.h"

#include "QVJsonShape.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace QVJsonValue {

// Whole strings go through toLongLong first, so every digit of a large integer survives. Only if
// that fails is the string read as a double and truncated toward zero: "12.9" gives 12 and "-3.7"
// gives -3.
std::optional<qint64> integerValue(const QJsonValue &value)
{
    double number = 0;
    if (value.isDouble()) {
        number = value.toDouble();
    } else if (value.isString()) {
        bool ok = false;
        const QString text = value.toString().trimmed();
        const qint64 whole = text.toLongLong(&ok);
        if (ok)
            return whole;
        number = text.toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else if (value.isBool()) {
        return value.toBool() ? 1 : 0;
    } else {
        return std::nullopt;
    }
    // 2^63 and beyond do not fit.
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
        return std::nullopt;
    return static_cast<qint64>(std::trunc(number));
}

// Text is true by its first letter ("true", "Yes", "t") or by a non-zero digit after any signs and
// zeros: "007" is true, while "-0" and "0.5" are false, because '.' ends the loop. Null, arrays,
// objects and absent values are false.
bool boolValue(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0.0;
    if (value.isString()) {
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return false;
        const QChar first = text.at(0);
        if (first == QLatin1Char('t') || first == QLatin1Char('T') || first == QLatin1Char('y') ||
            first == QLatin1Char('Y'))
            return true;
        // Leading sign and zeros, then a non-zero digit.
        for (QChar c : text) {
            if (c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('0'))
                continue;
            return c >= QLatin1Char('1') && c <= QLatin1Char('9');
        }
    }
    return false;
}

// Gives Undefined for anything that is not an object, so a lookup on a missing or wrongly typed
// value needs no check first.
QJsonValue member(const QJsonValue &value, const QString &key)
{
    if (!value.isObject())
        return QJsonValue(QJsonValue::Undefined);
    return value.toObject().value(key);
}

} // namespace QVJsonValue

QVHttpBaseResponse QVHttpBaseResponse::fromJsonObject(const QJsonObject &object)
{
    QVHttpBaseResponse response;
    const QJsonValue msg = object.value(QStringLiteral("msg"));
    if (msg.isString())
        response.msg = msg.toString();
    else if (msg.isDouble())
        response.msg = QString::number(msg.toDouble(), 'g', 17);
    // A missing or unreadable "code" becomes 0, which never equals the success code 1000.
    response.code = QVJsonValue::integerValue(object.value(QStringLiteral("code"))).value_or(0);
    response.data = object.value(QStringLiteral("data"));
    response.body = object.value(QStringLiteral("body"));
    response.content = object.value(QStringLiteral("content"));

    const QJsonValue byteStart = object.value(QStringLiteral("byteStart"));
    if (byteStart.isDouble()) {
        const double number = byteStart.toDouble();
        // Only a whole, finite number within qint64 range is taken: 12.5 leaves byteStart as it
        // was.
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.2e18)
            response.byteStart = static_cast<qint64>(number);
    } else if (byteStart.isString()) {
        bool ok = false;
        // A string must be a whole integer: "12.5" fails toLongLong and is ignored.
        const qint64 whole = byteStart.toString().trimmed().toLongLong(&ok);
        if (ok)
            response.byteStart = whole;
    }
    return response;
}

void QVHttpBaseResponse::decodeContentText()
{
    if (!content.isString())
        return;
    // Measured first, as the answer was: the text's tree may be far larger.
    const QByteArray text = content.toString().toUtf8();
    // Uses the default kAnswerBounds; text that passes them stays a string.
    if (!QVJsonShape::fits(text))
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        return;
    // A parse error, or a document that is neither an object nor an array, leaves "content" as the
    // original string.
    if (document.isObject())
        content = document.object();
    else if (document.isArray())
        content = document.array();
}
