/*
 * Measures JSON text in one pass over its bytes, counting containers, values and the deepest
 * nesting. The pass stops as soon as any count passes its bound, so oversized text costs no more
 * than reaching the bound. fits is simply the negation of that test.
 */
#include "QVJsonShape.h"

namespace QVJsonShape {

namespace {

bool passed(const Bounds &shape, const Bounds &bounds)
{
    // A count equal to its bound still fits; only exceeding it fails.
    return shape.containers > bounds.containers || shape.values > bounds.values || shape.depth > bounds.depth;
}

} // namespace

Bounds measure(QByteArrayView json, const Bounds &bounds)
{
    Bounds shape;
    int depth = 0;
    // A scalar outside a string (a number or a literal) counts once, at its
    // first character.
    bool inScalar = false;
    const char *p = json.data();
    const char *const end = p + json.size();
    // For example, [1,"a"] gives containers 1, values 3 (the array, 1 and "a") and depth 1.
    while (p < end) {
        const char c = *p++;
        switch (c) {
        case '"':
            ++shape.values;
            inScalar = false;
            while (p < end && *p != '"')
                p += *p == '\\' ? 2 : 1;
            ++p;
            break;
        case '{':
        case '[':
            ++shape.containers;
            ++shape.values;
            ++depth;
            shape.depth = qMax(shape.depth, depth);
            inScalar = false;
            break;
        case '}':
        case ']':
            --depth;
            inScalar = false;
            break;
        case ',':
        case ':':
        case ' ':
        case '\t':
        case '\r':
        case '\n': inScalar = false; break;
        default:
            // A multi-character scalar such as true or -12.5 counts as one value; a separator or
            // space ends it.
            if (!inScalar) {
                ++shape.values;
                inScalar = true;
            }
            break;
        }
        if (passed(shape, bounds))
            return shape;
    }
    return shape;
}

bool fits(QByteArrayView json, const Bounds &bounds)
{
    return !passed(measure(json, bounds), bounds);
}

} // namespace QVJsonShape
