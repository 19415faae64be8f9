#pragma once

#include <QByteArrayView>
#include <QtGlobal>

// Counts a JSON text's containers, values and nesting before Qt builds its
// tree: the tree takes many times the text's bytes, most of all for a text
// of empty arrays, so a peer's answer is measured first and refused when its
// shape passes the bounds. Strings are skipped, escapes included; the text is
// not validated (the parser does that afterwards).
namespace QVJsonShape {

struct Bounds {
    // Objects and arrays.
    qint64 containers = 0;
    // Every value (containers, strings, numbers, literals) and member name.
    qint64 values = 0;
    int depth = 0;
};

// What a file-share answer may hold: a listing of 50,000 entries, each an
// object of a dozen members, in the answer's own object.
inline constexpr Bounds kAnswerBounds{65536, 50000 * 32, 512};

// The text's shape, counted until a bound is passed (then the counts stop
// there).
Bounds measure(QByteArrayView json, const Bounds &bounds);
bool fits(QByteArrayView json, const Bounds &bounds = kAnswerBounds);

} // namespace QVJsonShape
