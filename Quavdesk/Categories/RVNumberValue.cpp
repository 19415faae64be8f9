/*
 * Implements the helpers that read numbers out of QVariants and plain text: type tests for
 * number-like QVariants, a scanner that measures a decimal floating-point literal, integer and
 * double readers that take the leading number of a text after white space, and a hexadecimal digit
 * lookup. rvTextDoubleValue relies on rvScanDecimalNumber to pick the span it converts.
 * rvIntegerValue sends strings to rvTextIntegerValue and numbers to rvConvertNumber.
 */
#include "Categories/RVNumberValue_p.h"

#include <QByteArray>
#include <algorithm>

namespace {

bool isAsciiDigit(QChar c)
{
    // Only ASCII 0 to 9 count; digits from other scripts are rejected.
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

qsizetype skipSpace(QStringView text, qsizetype at)
{
    // QChar::isSpace accepts Unicode white space, not only ASCII blanks.
    while (at < text.size() && text.at(at).isSpace())
        ++at;
    return at;
}

} // namespace

bool rvIsNumber(const QVariant &value)
{
    return rvIsNumberType(value.metaType());
}

bool rvIsNumberType(QMetaType type)
{
    switch (type.id()) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    // Bool counts as a number, so a QVariant holding true passes rvIsNumber.
    case QMetaType::Double: return true;
    default: return false;
    }
}

bool rvIsNullObject(const QVariant &value)
{
    // Both an invalid QVariant and one holding std::nullptr_t count as null.
    return !value.isValid() || value.typeId() == QMetaType::Nullptr;
}

std::optional<qsizetype> rvScanDecimalNumber(QStringView text, qsizetype from)
{
    qsizetype at = from;
    if (at < text.size() && (text.at(at) == QLatin1Char('+') || text.at(at) == QLatin1Char('-')))
        ++at;
    // digits counts integer and fraction digits together, so .5 and 5. are numbers but a lone . or
    // - is not.
    qsizetype digits = 0;
    while (at < text.size() && isAsciiDigit(text.at(at))) {
        ++at;
        ++digits;
    }
    if (at < text.size() && text.at(at) == QLatin1Char('.')) {
        ++at;
        while (at < text.size() && isAsciiDigit(text.at(at))) {
            ++at;
            ++digits;
        }
    }
    if (digits == 0)
        return std::nullopt;
    // An exponent counts only when it has digits; "1e" is the number 1.
    if (at < text.size() && (text.at(at) == QLatin1Char('e') || text.at(at) == QLatin1Char('E'))) {
        qsizetype exponent = at + 1;
        if (exponent < text.size() && (text.at(exponent) == QLatin1Char('+') || text.at(exponent) == QLatin1Char('-')))
            ++exponent;
        if (exponent < text.size() && isAsciiDigit(text.at(exponent))) {
            while (exponent < text.size() && isAsciiDigit(text.at(exponent)))
                ++exponent;
            at = exponent;
        }
    }
    // The length counts from `from`, sign included: -1.5e3x gives 6, and 1e+ gives 1 because its
    // exponent has no digits.
    return at - from;
}

qint64 rvTextIntegerValue(QStringView text)
{
    qsizetype at = skipSpace(text, 0);
    bool negative = false;
    if (at < text.size() && (text.at(at) == QLatin1Char('+') || text.at(at) == QLatin1Char('-'))) {
        negative = text.at(at) == QLatin1Char('-');
        ++at;
    }
    // Accumulate toward the sign so the most negative value fits.
    qint64 value = 0;
    for (; at < text.size() && isAsciiDigit(text.at(at)); ++at) {
        const int digit = text.at(at).unicode() - '0';
        if (negative) {
            // Each bound is checked before multiplying, so value*10 never overflows;
            // -9223372036854775808 lands exactly on the minimum, and any further digit returns the
            // minimum at once (the positive side saturates at the maximum the same way).
            if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
                return std::numeric_limits<qint64>::min();
            value = value * 10 - digit;
        } else {
            if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
                return std::numeric_limits<qint64>::max();
            value = value * 10 + digit;
        }
    }
    // Text with no digits, or only a sign, gives 0.
    return value;
}

double rvTextDoubleValue(QStringView text)
{
    const qsizetype start = skipSpace(text, 0);
    const std::optional<qsizetype> length = rvScanDecimalNumber(text, start);
    if (!length)
        return 0.0;
    // Qt reads "." as the point whatever the process locale.
    const QByteArray ascii = text.mid(start, *length).toLatin1();
    bool ok = false;
    const double value = ascii.toDouble(&ok);
    if (ok)
        return value;
    // Out of range: overflow saturates to an infinity and underflow to zero,
    // both keeping the sign, as the C library does.
    const bool negative = ascii.startsWith('-');
    // indexOf gives -1 for an absent letter, so max picks whichever exponent letter is present.
    const qsizetype exponent = std::max(ascii.indexOf('e'), ascii.indexOf('E'));
    // When conversion fails, an exponent starting with '-' selects zero and anything else
    // infinity, with a leading minus giving the sign; for example -1e-400 gives -0.0.
    const bool tiny = exponent >= 0 && exponent + 1 < ascii.size() && ascii.at(exponent + 1) == '-';
    const double magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    return negative ? -magnitude : magnitude;
}

int rvHexDigitValue(char16_t c)
{
    // Either case is accepted; any other code unit, non-ASCII included, gives -1.
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

qint64 rvIntegerValue(const QVariant &value)
{
    // Strings are parsed as text, so " 42abc" gives 42; numbers go through rvConvertNumber, which
    // saturates doubles and maps NaN to 0.
    if (value.typeId() == QMetaType::QString)
        return rvTextIntegerValue(value.toString());
    if (rvIsNumber(value))
        return rvConvertNumber<qint64>(value);
    // Any other type, including an invalid QVariant, gives 0.
    return 0;
}
