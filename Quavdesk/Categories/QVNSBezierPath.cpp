/*
 * Builds, edits and draws QPainterPath shapes: rounded rectangles with all or some corners
 * rounded, circular arcs given by centre, angles in degrees and direction, quadratic curves turned
 * into cubics, and element-by-element path copies. Paths made here get the non-zero winding rule
 * through withWindingFill, while setQv_CGPath swaps a path's elements and keeps its rule. Fill and
 * stroke run inside a saved painter state with a blend-mode code and an alpha, so neither setting
 * outlives the call. qv_CGPath hands back a copy whose last subpath is closed.
 */
#include "Categories/QVNSBezierPath.h"

#include <QPainter>
#include <QtMath>
#include <cmath>

namespace {

// The cubic that matches a quadratic lies two thirds of the way from each
// end point towards the quadratic's control point.
constexpr qreal kTwoThirds = 0.6666666666666666;

QPointF onCircle(const QPointF &center, qreal radius, qreal radians)
{
    // Angles are in radians; for example a centre of (0,0), a radius of 10 and pi/2 give (0,10).
    return center + radius * QPointF(std::cos(radians), std::sin(radians));
}

// The signed sweep in degrees: counter-clockwise arcs run forwards from the
// start to the end angle (at most one turn), clockwise ones backwards.
qreal sweepOf(qreal startAngle, qreal endAngle, bool clockwise)
{
    // For example, 350 to 10 counter-clockwise gives -340, and fmod plus 360 turns that into 20;
    // 10 to 350 clockwise gives 340, which becomes -20. A NaN or infinite difference gives no
    // sweep. A counter-clockwise -720 comes out of fmod as -0, so no arc is drawn.
    qreal sweep = endAngle - startAngle;
    if (!std::isfinite(sweep))
        return 0;
    if (!clockwise) {
        if (sweep >= 360)
            return 360;
        if (sweep < 0) {
            sweep = std::fmod(sweep, 360.0);
            if (sweep < 0)
                sweep += 360;
        }
    } else {
        if (sweep <= -360)
            return -360;
        if (sweep > 0) {
            sweep = std::fmod(sweep, 360.0);
            if (sweep > 0)
                sweep -= 360;
        }
    }
    return sweep;
}

// Appends the arc as cubic segments of at most a quarter turn each, joined
// to what comes before by a line, or begun with a move on an empty path.
void appendArc(QPainterPath &path, const QPointF &center, qreal radius, qreal startAngle, qreal endAngle,
               bool clockwise)
{
    const qreal sweep = sweepOf(startAngle, endAngle, clockwise);
    const qreal start = qDegreesToRadians(startAngle);
    const QPointF first = onCircle(center, radius, start);
    // An empty path has no current point, so the arc has to begin with a move.
    if (path.elementCount() == 0)
        path.moveTo(first);
    else
        path.lineTo(first);
    // With no sweep or no radius, only the start point is added.
    if (sweep == 0 || radius == 0)
        return;
    // The small epsilon keeps an exact 90 degrees at one segment despite rounding. For example,
    // 200 degrees gives ceil(2.22) = 3 segments of about 66.7 degrees each.
    const int segments = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / 90.0 - 1e-9)));
    const qreal step = qDegreesToRadians(sweep) / segments;
    // This is the usual control-arm length for a cubic that follows a circular arc, about 0.552
    // for a quarter turn; a negative step gives a negative k, which follows the clockwise
    // direction.
    const qreal k = 4.0 / 3.0 * std::tan(step / 4);
    for (int i = 0; i < segments; ++i) {
        const qreal a = start + step * i;
        const qreal b = a + step;
        const QPointF p0 = onCircle(center, radius, a);
        const QPointF p3 = onCircle(center, radius, b);
        // (-sin, cos) is the tangent at the angle: c1 moves forwards along the tangent at a, and
        // c2 moves backwards along the tangent at b.
        const QPointF c1 = p0 + k * radius * QPointF(-std::sin(a), std::cos(a));
        const QPointF c2 = p3 - k * radius * QPointF(-std::sin(b), std::cos(b));
        path.cubicTo(c1, c2, p3);
    }
}

QPainter::CompositionMode compositionMode(qint32 blendMode)
{
    // Codes that are not listed, 0 among them, draw with normal source-over.
    switch (blendMode) {
    case 1: return QPainter::CompositionMode_Multiply;
    case 2: return QPainter::CompositionMode_Screen;
    case 3: return QPainter::CompositionMode_Overlay;
    case 4: return QPainter::CompositionMode_Darken;
    case 5: return QPainter::CompositionMode_Lighten;
    case 6: return QPainter::CompositionMode_ColorDodge;
    case 7: return QPainter::CompositionMode_ColorBurn;
    case 8: return QPainter::CompositionMode_SoftLight;
    case 9: return QPainter::CompositionMode_HardLight;
    case 10: return QPainter::CompositionMode_Difference;
    case 11: return QPainter::CompositionMode_Exclusion;
    case 16: return QPainter::CompositionMode_Clear;
    case 17: return QPainter::CompositionMode_Source;
    case 18: return QPainter::CompositionMode_SourceIn;
    case 19: return QPainter::CompositionMode_SourceOut;
    case 20: return QPainter::CompositionMode_SourceAtop;
    case 21: return QPainter::CompositionMode_DestinationOver;
    case 22: return QPainter::CompositionMode_DestinationIn;
    case 23: return QPainter::CompositionMode_DestinationOut;
    case 24: return QPainter::CompositionMode_DestinationAtop;
    case 25: return QPainter::CompositionMode_Xor;
    case 27: return QPainter::CompositionMode_Plus;
    default: return QPainter::CompositionMode_SourceOver;
    }
}

template <typename Draw> void drawBlended(QPainter &painter, qint32 blendMode, double alpha, Draw draw)
{
    // Saving first keeps the mode and opacity from outliving the draw.
    painter.save();
    painter.setCompositionMode(compositionMode(blendMode));
    // A NaN or infinite alpha draws fully opaque; any other alpha is clamped, so 1.5 draws at 1.
    painter.setOpacity(std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0);
    draw();
    painter.restore();
}

// A new path takes the platform's default fill rule, non-zero winding,
// where a bare QPainterPath starts even-odd. Set once the path has its
// elements: setting it on an empty path gives the path a first point.
QPainterPath withWindingFill(QPainterPath path)
{
    path.setFillRule(Qt::WindingFill);
    return path;
}

} // namespace

// One absolute radius is used for both x and y on all four corners.
QPainterPath qv_bezierPathWithRoundedRect(const QRectF &rect, qreal cornerRadius)
{
    QPainterPath path;
    path.addRoundedRect(rect, cornerRadius, cornerRadius);
    return withWindingFill(path);
}

// The outline runs from the top-left along the top, down the right, back along the bottom and up
// the left, and unselected corners stay sharp. For example, (0,0,100,50) with only MaxXMinY and
// radii (10,10) goes 0,0 then 90,0, curves to 100,10, then 100,50, then 0,50, then 0,0, and is
// closed.
QPainterPath qv_bezierPathWithRoundedRect(const QRectF &rect, quint64 corners, const QSizeF &radii)
{
    const qreal x = rect.x();
    const qreal y = rect.y();
    const qreal maxX = rect.x() + rect.width();
    const qreal maxY = rect.y() + rect.height();
    const qreal rx = radii.width();
    const qreal ry = radii.height();

    QPainterPath cgPath;
    if (corners & QVRectCornerMinXMinY)
        cgPath.moveTo(x + rx, y);
    else
        cgPath.moveTo(x, y);
    if (corners & QVRectCornerMaxXMinY) {
        cgPath.lineTo(maxX - rx, y);
        cgPath.cubicTo(QPointF(maxX, y), QPointF(maxX, y + ry), QPointF(maxX, y + ry));
    } else {
        cgPath.lineTo(maxX, y);
    }
    if (corners & QVRectCornerMaxXMaxY) {
        cgPath.lineTo(maxX, maxY - ry);
        cgPath.cubicTo(QPointF(maxX, maxY), QPointF(maxX - rx, maxY), QPointF(maxX - rx, maxY));
    } else {
        cgPath.lineTo(maxX, maxY);
    }
    if (corners & QVRectCornerMinXMaxY) {
        cgPath.lineTo(x + rx, maxY);
        cgPath.cubicTo(QPointF(x, maxY), QPointF(x, maxY - ry), QPointF(x, maxY - ry));
    } else {
        cgPath.lineTo(x, maxY);
    }
    if (corners & QVRectCornerMinXMinY) {
        cgPath.lineTo(x, y + ry);
        cgPath.cubicTo(QPointF(x, y), QPointF(x + rx, y), QPointF(x + rx, y));
    } else {
        cgPath.lineTo(x, y);
    }
    cgPath.closeSubpath();
    // Copying through qv_bezierPathWithCGPath gives the result the winding rule.
    return qv_bezierPathWithCGPath(cgPath);
}

QPainterPath qv_bezierPathWithArcCenter(const QPointF &center, qreal radius, qreal startAngle, qreal endAngle,
                                        bool clockwise)
{
    QPainterPath path;
    appendArc(path, center, radius, startAngle, endAngle, clockwise);
    return withWindingFill(path);
}

QPainterPath qv_bezierPathWithCGPath(const QPainterPath &cgPath)
{
    // The elements replace whatever the path held; the rule stays.
    QPainterPath path = withWindingFill(QPainterPath());
    setQv_CGPath(path, cgPath);
    return path;
}

void qv_appendPath(QPainterPath &path, const QPainterPath &other)
{
    path.addPath(other);
}

void qv_addLineToPoint(QPainterPath &path, const QPointF &point)
{
    path.lineTo(point);
}

void qv_addCurveToPoint(QPainterPath &path, const QPointF &end, const QPointF &controlPoint1,
                        const QPointF &controlPoint2)
{
    path.cubicTo(controlPoint1, controlPoint2, end);
}

void qv_addQuadCurveToPoint(QPainterPath &path, const QPointF &end, const QPointF &controlPoint)
{
    const QPointF current = path.currentPosition();
    path.cubicTo(current + kTwoThirds * (controlPoint - current), end + kTwoThirds * (controlPoint - end), end);
}

void qv_addArcWithCenter(QPainterPath &path, const QPointF &center, qreal radius, qreal startAngle, qreal endAngle,
                         bool clockwise)
{
    appendArc(path, center, radius, startAngle, endAngle, clockwise);
}

void qv_applyTransform(QPainterPath &path, const QTransform &transform)
{
    path = transform.map(path);
}

void qv_fillWithBlendMode(QPainter &painter, const QPainterPath &path, qint32 blendMode, double alpha)
{
    // Fills with the painter's current brush; stroking uses its current pen.
    drawBlended(painter, blendMode, alpha, [&] { painter.fillPath(path, painter.brush()); });
}

void qv_strokeWithBlendMode(QPainter &painter, const QPainterPath &path, qint32 blendMode, double alpha)
{
    drawBlended(painter, blendMode, alpha, [&] { painter.strokePath(path, painter.pen()); });
}

QPainterPath qv_CGPath(const QPainterPath &path)
{
    QPainterPath closed = path;
    // Adds the line back to the last subpath's start unless it ends there.
    closed.closeSubpath();
    return closed;
}

void setQv_CGPath(QPainterPath &path, const QPainterPath &cgPath)
{
    // The rule is read first and set again after clearing, so only the elements change.
    const Qt::FillRule rule = path.fillRule();
    path.clear();
    path.setFillRule(rule);
    for (int i = 0; i < cgPath.elementCount(); ++i) {
        const QPainterPath::Element element = cgPath.elementAt(i);
        switch (element.type) {
        case QPainterPath::MoveToElement: path.moveTo(element); break;
        case QPainterPath::LineToElement: path.lineTo(element); break;
        case QPainterPath::CurveToElement:
            // A curve's two control points follow it as data elements.
            if (i + 2 < cgPath.elementCount()) {
                // The curve element is the first control point, and the two data elements after it
                // are the second control point and the end; i then skips past them. A curve cut
                // short at the end of the path is dropped.
                path.cubicTo(element, cgPath.elementAt(i + 1), cgPath.elementAt(i + 2));
                i += 2;
            }
            break;
        // Data elements are consumed with their curve, so any reached here are skipped.
        case QPainterPath::CurveToDataElement: break;
        }
    }
}

bool qv_usesEvenOddFillRule(const QPainterPath &path)
{
    // Only OddEvenFill counts; the winding rule reads as false.
    return path.fillRule() == Qt::OddEvenFill;
}

void setQv_usesEvenOddFillRule(QPainterPath &path, bool evenOdd)
{
    path.setFillRule(evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
}
