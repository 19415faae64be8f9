/*
 * Reads the leading integer of a text with saturation, and shortens long texts to a bounded head,
 * tail or both joined by an ellipsis. The two anonymous helpers move a cut point so that it never
 * falls inside a UTF-16 surrogate pair. shownName and layoutPart both cut through them.
 */
#include "QVModelText.h"

#include <limits>

namespace QVModelText {

qint64 integerOf(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    // One past the largest positive value: the magnitude of the smallest.
    constexpr quint64 limit = quint64(std::numeric_limits<qint64>::max()) + 1;
    quint64 magnitude = 0;
    for (; i < n && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i) {
        const quint64 digit = quint64(text.at(i).unicode() - u'0');
        // Stops before magnitude * 10 + digit would pass 2^63. For example, "9223372036854775808"
        // reaches exactly the limit and is kept, while one more digit saturates and ends the scan.
        if (magnitude > (limit - digit) / 10) {
            magnitude = limit;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (negative)
        return magnitude >= limit ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
    return magnitude >= limit ? std::numeric_limits<qint64>::max() : qint64(magnitude);
}

namespace {

const QChar kEllipsis(0x2026);

// `count` characters from the start, one fewer where a pair of surrogates
// would be split.
qsizetype headLength(const QString &text, qsizetype count)
{
    // For example, with count 1024 and a high surrogate at index 1023, 1023 characters are kept. A
    // count at or past the end keeps the whole text.
    return count > 0 && count < text.size() && text.at(count - 1).isHighSurrogate() ? count - 1 : count;
}

qsizetype tailStart(const QString &text, qsizetype count)
{
    const qsizetype start = text.size() - count;
    // A low surrogate at the start would have its high half cut off, so the tail begins one
    // character later. At 0 nothing precedes it.
    return start > 0 && text.at(start).isLowSurrogate() ? start + 1 : start;
}

} // namespace

QString shownName(const QString &name)
{
    if (name.size() <= kShownNameCharacters)
        return name;
    return name.left(headLength(name, kShownNameCharacters)) + kEllipsis;
}

QString layoutPart(const QString &text, Qt::TextElideMode mode, qsizetype keep)
{
    // Keeping head, ellipsis and tail takes up to 2 * keep + 1 characters. With keep 512, a text
    // of 1025 characters comes back whole, whatever the mode.
    if (text.size() <= 2 * keep + 1)
        return text;
    switch (mode) {
    case Qt::ElideMiddle: return text.left(headLength(text, keep)) + kEllipsis + text.mid(tailStart(text, keep));
    case Qt::ElideLeft: return kEllipsis + text.mid(tailStart(text, keep));
    // ElideRight, ElideNone and any other mode keep the head.
    default: return text.left(headLength(text, keep)) + kEllipsis;
    }
}

} // namespace QVModelText
