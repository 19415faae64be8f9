#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringView>
#include <qnamespace.h>

#include <cmath>

// How the models read a text member that a peer may send as a number: texts
// as they are, whole numbers as their decimal text, other numbers in their
// shortest exact form; any other type gives the null text.
namespace QVModelText {

inline QString textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 9.007199254740992e15)
            return QString::number(static_cast<qint64>(number));
        return QString::number(number, 'g', 17);
    }
    return QString();
}

// The integer at the start of a text member, as the peers' number scan reads
// it: leading white space, an optional sign, decimal digits up to the first
// other character; 0 without digits; saturated at the 64-bit limits so a
// hostile size can never wrap to a small or negative one.
qint64 integerOf(QStringView text);

// Names a peer sends are shown at most this long, then cut with an ellipsis:
// a name of megabytes would otherwise be laid out whole by every view.
inline constexpr qsizetype kShownNameCharacters = 1024;
QString shownName(const QString &name);

// What of `text` a single elided line needs at most: its head (and, for a
// cut in the middle, its tail) of `keep` characters each, with an ellipsis
// between, so that laying it out costs the same whatever the text's length.
// A text that short already comes back as it is.
QString layoutPart(const QString &text, Qt::TextElideMode mode, qsizetype keep = 512);

} // namespace QVModelText
