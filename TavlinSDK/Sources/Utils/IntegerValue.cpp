/*
 * Turns text and JSON values into a qint64 and never fails. Bad or empty input gives 0, and values
 * past the qint64 range clamp to the nearer end. Doubles are truncated toward zero, and text is
 * read as an optional sign followed by leading decimal digits.
 */
#include "Utils/IntegerValue.h"

#include <cmath>
#include <limits>

namespace {

qint64 clampedWhole(double value)
{
    if (std::isnan(value))
        return 0;
    // 2^63 is exactly representable; anything at or beyond it is clamped.
    constexpr double kLimit = 9223372036854775808.0;
    if (value >= kLimit)
        return std::numeric_limits<qint64>::max();
    if (value < -kLimit)
        return std::numeric_limits<qint64>::min();
    // Truncates toward zero: 3.9 gives 3 and -3.9 gives -3.
    return static_cast<qint64>(std::trunc(value));
}

} // namespace

qint64 integerValueOfText(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Leading whitespace is skipped and reading stops at the first non-digit, so " -12abc" gives
    // -12, while "abc" or a lone "+" gives 0.
    while (i < n && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    quint64 magnitude = 0;
    constexpr quint64 kMaxMagnitude = quint64(std::numeric_limits<qint64>::max()) + 1;
    bool overflow = false;
    for (; i < n && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i) {
        const quint64 digit = quint64(text.at(i).unicode() - u'0');
        // The magnitude never exceeds 2^63. Once another digit would take it past that, overflow
        // is set and later digits are only skipped.
        if (!overflow && magnitude > (kMaxMagnitude - digit) / 10)
            overflow = true;
        if (!overflow)
            magnitude = magnitude * 10 + digit;
    }
    if (negative) {
        // A magnitude of exactly 2^63 fits only as the negative end, so "-9223372036854775808"
        // gives the minimum and the same digits without a sign give the maximum.
        if (overflow || magnitude >= kMaxMagnitude)
            return std::numeric_limits<qint64>::min();
        return -static_cast<qint64>(magnitude);
    }
    if (overflow || magnitude >= kMaxMagnitude)
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(magnitude);
}

qint64 integerValueOfJson(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Double: return clampedWhole(value.toDouble());
    case QJsonValue::Bool: return value.toBool() ? 1 : 0;
    case QJsonValue::String: return integerValueOfText(value.toString());
    default: return 0;
    }
}
