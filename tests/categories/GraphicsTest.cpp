/*
 * Tests path-building, blending and image helpers on QPainterPath and QImage by drawing their
 * results into small off-screen images and comparing pixels. Shapes are rasterized without
 * antialiasing. Pixels that disagree with a signed-distance description of the intended shape, or
 * with Qt's own drawing of the same shape, are counted. The helpers in the anonymous namespace do
 * the rasterizing and pixel tests, and build a four-colour picture that later tests crop, blend,
 * resize and save. Each test makes its own painters and images, so nothing passes between tests;
 * the JPEG test changes HOME for one call and then puts it back.
 */
#include <gtest/gtest.h>

#include "Categories/QVImage.h"
#include "Categories/QVNSBezierPath.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <cmath>
#include <functional>

namespace {

// The path filled black on white without smoothing, so that pixels are
// either in or out.
QImage rasterized(const QPainterPath &path, QSize size = QSize(120, 120))
{
    // Filling with opaque white first means any pixel that is not white afterwards was touched by
    // the path.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // QPainter starts without the Antialiasing render hint, so fillPath sets each pixel fully or
    // not at all; filled() depends on this two-state output.
    QPainter painter(&image);
    painter.fillPath(path, Qt::black);
    // The painter must stop using the image before the image is returned by value.
    painter.end();
    return image;
}

bool filled(const QImage &image, int x, int y)
{
    // The fill gives grey 0 and the background 255, so 128 cleanly separates the only two expected
    // states.
    return qGray(image.pixel(x, y)) < 128;
}

// Pixels whose centre lies clearly inside (or outside) the shape that
// `inside` describes must be filled (or empty); pixels within `margin` of
// its edge may go either way.
int mismatches(const QImage &image, const std::function<double(double, double)> &signedDistance, double margin = 1.0)
{
    int wrong = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const double d = signedDistance(x + 0.5, y + 0.5);
            if (std::abs(d) <= margin)
                continue;
            // A clear pixel is wrong when being inside (d < 0) disagrees with being filled.
            if ((d < 0) != filled(image, x, y))
                ++wrong;
        }
    }
    return wrong;
}

// Only a's size drives the loops, so b must be at least as large for every read to fall inside it.
int differingPixels(const QImage &a, const QImage &b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

// Each of the four straight-alpha channels may differ by up to tolerance, which absorbs rounding
// in blending and in lossy compression.
bool near(QRgb actual, QColor expected, int tolerance = 1)
{
    return std::abs(qRed(actual) - expected.red()) <= tolerance &&
           std::abs(qGreen(actual) - expected.green()) <= tolerance &&
           std::abs(qBlue(actual) - expected.blue()) <= tolerance &&
           std::abs(qAlpha(actual) - expected.alpha()) <= tolerance;
}

// A 100 x 50 picture: red top left, green top right, blue bottom left,
// white bottom right.
QImage quadrants()
{
    // A newly constructed Format_ARGB32 image is uninitialised. The four rectangles together cover
    // exactly 100 by 50 pixels, so every pixel gets set.
    QImage image(100, 50, QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, 50, 25, Qt::red);
    painter.fillRect(50, 0, 50, 25, Qt::green);
    painter.fillRect(0, 25, 50, 25, Qt::blue);
    painter.fillRect(50, 25, 50, 25, Qt::white);
    painter.end();
    return image;
}

} // namespace

TEST(QvBezierPath, RoundedCornersFollowTheMaskExactly)
{
    const QRectF rect(0, 0, 100, 50);
    // Corner mask 0 rounds no corner, so the radii are ignored and the result must be the plain
    // rectangle. The lambda is its signed distance: the largest of the four edge distances.
    const QPainterPath square = qv_bezierPathWithRoundedRect(rect, 0, QSizeF(10, 5));
    EXPECT_EQ(mismatches(rasterized(square),
                         [](double x, double y) {
                             return std::max({-x, x - 100, -y, y - 50});
                         }),
              0);

    // Every corner is rounded, with radius 10 across and 5 down.
    const QPainterPath all = qv_bezierPathWithRoundedRect(rect, QVRectCornerAll, QSizeF(10, 5));
    ASSERT_GT(all.elementCount(), 4);
    EXPECT_EQ(all.elementAt(0).type, QPainterPath::MoveToElement);
    // The outline starts on the top edge just past the rounded origin corner, at x equal to the
    // horizontal radius.
    EXPECT_EQ(QPointF(all.elementAt(0)), QPointF(10, 0));
    // The last corner: a cubic from (0, 5) with its first control point on
    // the corner and the second on the end, back at the start.
    const int n = all.elementCount();
    // QPainterPath stores a cubic as a CurveToElement followed by two CurveToDataElements. So
    // elements n-3, n-2 and n-1 hold the first control point, the second control point and the end
    // point, and n-4 is the point the curve leaves from.
    EXPECT_EQ(all.elementAt(n - 3).type, QPainterPath::CurveToElement);
    EXPECT_EQ(QPointF(all.elementAt(n - 4)), QPointF(0, 5));
    EXPECT_EQ(QPointF(all.elementAt(n - 3)), QPointF(0, 0));
    EXPECT_EQ(QPointF(all.elementAt(n - 2)), QPointF(10, 0));
    EXPECT_EQ(QPointF(all.elementAt(n - 1)), QPointF(10, 0));
    // (0,0) and (99,49) lie in cut-away corners. (50,25) is the centre, and (50,0) is
    // mid-top-edge, which rounding leaves alone.
    const QImage rounded = rasterized(all);
    EXPECT_FALSE(filled(rounded, 0, 0));
    EXPECT_FALSE(filled(rounded, 99, 49));
    EXPECT_TRUE(filled(rounded, 50, 25));
    EXPECT_TRUE(filled(rounded, 50, 0));

    // Only the (maxX, maxY) corner: the other three stay square.
    const QImage one = rasterized(qv_bezierPathWithRoundedRect(rect, QVRectCornerMaxXMaxY, QSizeF(20, 20)));
    // Image y grows downward, so the (maxX, maxY) corner is the bottom right. With radius 20 only
    // (99,49) falls outside; the three other extreme pixels stay filled.
    EXPECT_TRUE(filled(one, 0, 0));
    EXPECT_TRUE(filled(one, 99, 0));
    EXPECT_TRUE(filled(one, 0, 49));
    EXPECT_FALSE(filled(one, 99, 49));

    // The plain rounded rectangle is the system's, radius in both axes.
    EXPECT_EQ(differingPixels(rasterized(qv_bezierPathWithRoundedRect(QRectF(10, 10, 80, 60), 12)),
                              [] {
                                  // The reference is built in an immediately invoked lambda so it
                                  // can be passed as an argument. Radii 12, 12 give the same
                                  // radius in both axes, as the two-argument helper promises.
                                  QPainterPath reference;
                                  reference.addRoundedRect(QRectF(10, 10, 80, 60), 12, 12);
                                  return rasterized(reference);
                              }()),
              0);
}

TEST(QvBezierPath, QuadraticCurvesDrawAsQtsOwn)
{
    QPainterPath ours;
    ours.moveTo(10, 100);
    qv_addQuadCurveToPoint(ours, QPointF(110, 100), QPointF(60, 0));
    qv_addLineToPoint(ours, QPointF(10, 100));
    QPainterPath reference;
    reference.moveTo(10, 100);
    reference.quadTo(QPointF(60, 0), QPointF(110, 100));
    reference.lineTo(10, 100);
    EXPECT_EQ(differingPixels(rasterized(ours), rasterized(reference)), 0);

    // The control points are two thirds of the way to the quadratic's one.
    ASSERT_EQ(ours.elementCount(), 5);
    // Worked example with start (10,100), control (60,0) and end (110,100). The first cubic
    // control is start + 2/3 (control - start) = (43.33, 33.33). The second is end + 2/3 (control
    // - end), so its x is 110 - 33.33 = 76.67. The five elements are the move, the cubic's three
    // and the line.
    EXPECT_NEAR(ours.elementAt(1).x, 10 + 2.0 / 3 * 50, 1e-9);
    EXPECT_NEAR(ours.elementAt(1).y, 100 - 2.0 / 3 * 100, 1e-9);
    EXPECT_NEAR(ours.elementAt(2).x, 110 - 2.0 / 3 * 50, 1e-9);

    QPainterPath cubic;
    cubic.moveTo(0, 0);
    // The end point comes first, then the two control points, so (30,0) lands at element 3 and the
    // first control point (10,10) at element 1.
    qv_addCurveToPoint(cubic, QPointF(30, 0), QPointF(10, 10), QPointF(20, 10));
    EXPECT_EQ(QPointF(cubic.elementAt(1)), QPointF(10, 10));
    EXPECT_EQ(QPointF(cubic.elementAt(3)), QPointF(30, 0));
}

TEST(QvBezierPath, ArcsRunCounterClockwiseWithYUp)
{
    const QPointF centre(60, 60);
    const double r = 50;
    // Signed distance to the circle of radius 50 about (60,60), negative inside.
    const auto circle = [&](double x, double y) { return std::hypot(x - centre.x(), y - centre.y()) - r; };

    // A full turn from 0 degrees begins at angle 0, which is (60 + 50, 60) = (110, 60).
    const QPainterPath full = qv_bezierPathWithArcCenter(centre, r, 0, 360, false);
    EXPECT_EQ(mismatches(rasterized(full), circle), 0);
    EXPECT_EQ(QPointF(full.elementAt(0)), QPointF(110, 60));

    // 0 to 180 degrees counter-clockwise passes 90 degrees, (60, 110).
    QPainterPath half = qv_bezierPathWithArcCenter(centre, r, 0, 180, false);
    // Closing draws the diameter back to (110,60). Since image y grows downward, the half through
    // 90 degrees, (60,110), is the lower half.
    half.closeSubpath();
    // The maximum of two signed distances describes their intersection. centre.y() - y is negative
    // below the centre line, where this half must lie.
    EXPECT_EQ(mismatches(rasterized(half), [&](double x, double y) { return std::max(circle(x, y), centre.y() - y); }),
              0);
    // Clockwise the same two angles take the other half.
    QPainterPath other = qv_bezierPathWithArcCenter(centre, r, 0, 180, true);
    other.closeSubpath();
    // Here y - centre.y() keeps the upper half, rows above y = 60.
    EXPECT_EQ(mismatches(rasterized(other), [&](double x, double y) { return std::max(circle(x, y), y - centre.y()); }),
              0);
    // An end angle below the start runs on through 360 counter-clockwise.
    const QPainterPath wrapped = qv_bezierPathWithArcCenter(centre, r, 270, 0, false);
    // From 270 to 0 counter-clockwise is a quarter turn through 315 degrees that ends back at
    // angle 0, (110,60).
    const QPointF end = wrapped.currentPosition();
    EXPECT_NEAR(end.x(), 110, 1e-9);
    EXPECT_NEAR(end.y(), 60, 1e-9);
    // Halfway along that quarter arc is 315 degrees, 7π/4, so x = 60 + 50 cos(7π/4) ≈ 95.36. The
    // 0.5 tolerance allows for the cubic approximation of the circle.
    EXPECT_NEAR(wrapped.pointAtPercent(0.5).x(), centre.x() + r * std::cos(M_PI * 7 / 4), 0.5);

    // Appended to a path, the arc starts with a line from its current point.
    QPainterPath path;
    // The path already has a current point, so reaching the arc's start at 90 degrees, (60,110),
    // needs a line element rather than a new subpath.
    path.moveTo(0, 0);
    qv_addArcWithCenter(path, centre, r, 90, 180, false);
    EXPECT_EQ(path.elementAt(1).type, QPainterPath::LineToElement);
    EXPECT_NEAR(path.elementAt(1).x, 60, 1e-9);
    EXPECT_NEAR(path.elementAt(1).y, 110, 1e-9);
    // Degenerate arcs leave just the point.
    EXPECT_EQ(qv_bezierPathWithArcCenter(centre, r, 10, 10, false).elementCount(), 1);
    EXPECT_EQ(qv_bezierPathWithArcCenter(centre, 0, 0, 90, false).elementCount(), 1);
    EXPECT_EQ(qv_bezierPathWithArcCenter(centre, r, 0, std::nan(""), false).elementCount(), 1);
}

TEST(QvBezierPath, CgPathClosesTransformsAndFillRules)
{
    QPainterPath open;
    open.moveTo(0, 0);
    open.lineTo(10, 0);
    // Closing an open two-point subpath appends a third element back at its start (0,0).
    const QPainterPath closed = qv_CGPath(open);
    ASSERT_EQ(closed.elementCount(), 3);
    EXPECT_EQ(QPointF(closed.elementAt(2)), QPointF(0, 0));
    // Running the closing again on the result adds nothing.
    EXPECT_EQ(qv_CGPath(closed).elementCount(), 3);
    EXPECT_TRUE(qv_CGPath(QPainterPath()).isEmpty());

    QPainterPath source;
    source.moveTo(1, 1);
    source.lineTo(5, 1);
    source.cubicTo(6, 2, 7, 3, 8, 4);
    source.moveTo(20, 20);
    source.lineTo(30, 30);
    QPainterPath target;
    // target starts with other elements and has the non-zero rule set. setQv_CGPath must replace
    // all the elements with source's two subpaths and cubic while keeping that fill rule.
    target.addEllipse(0, 0, 5, 5);
    setQv_usesEvenOddFillRule(target, false);
    setQv_CGPath(target, source);
    ASSERT_EQ(target.elementCount(), source.elementCount());
    for (int i = 0; i < source.elementCount(); ++i) {
        EXPECT_EQ(target.elementAt(i).type, source.elementAt(i).type) << i;
        EXPECT_EQ(QPointF(target.elementAt(i)), QPointF(source.elementAt(i))) << i;
    }
    EXPECT_FALSE(qv_usesEvenOddFillRule(target));
    EXPECT_EQ(qv_bezierPathWithCGPath(source).elementCount(), source.elementCount());

    // Corner mask 0 with an empty radius size is a plain 10 by 10 square. In QTransform, the later
    // scale applies to points before the translate: (10,10) goes to (20,30) and then to (25,37),
    // giving bounds (5,7,20,30).
    QPainterPath moved = qv_bezierPathWithRoundedRect(QRectF(0, 0, 10, 10), 0, QSizeF());
    qv_applyTransform(moved, QTransform::fromTranslate(5, 7).scale(2, 3));
    EXPECT_EQ(moved.boundingRect(), QRectF(5, 7, 20, 30));

    // Two nested squares: even-odd leaves the middle empty, non-zero fills it.
    QPainterPath rings = qv_bezierPathWithRoundedRect(QRectF(10, 10, 100, 100), 0, QSizeF());
    qv_appendPath(rings, qv_bezierPathWithRoundedRect(QRectF(40, 40, 40, 40), 0, QSizeF()));
    setQv_usesEvenOddFillRule(rings, true);
    EXPECT_TRUE(qv_usesEvenOddFillRule(rings));
    // (60,60) is inside both squares; (20,20) is only inside the outer one.
    EXPECT_FALSE(filled(rasterized(rings), 60, 60));
    EXPECT_TRUE(filled(rasterized(rings), 20, 20));
    setQv_usesEvenOddFillRule(rings, false);
    EXPECT_TRUE(filled(rasterized(rings), 60, 60));
}

// The platform's paths fill by the non-zero winding rule unless told
// otherwise: two circles drawn the same way round, one inside the other,
// fill as one disc.
TEST(QvBezierPath, NewPathsFillByTheNonZeroRule)
{
    // Both circles wind the same way, so the winding number inside the small one is 2. That is
    // non-zero and fills, but counts as outside under even-odd.
    QPainterPath circles = qv_bezierPathWithArcCenter(QPointF(60, 60), 50, 0, 360, false);
    qv_appendPath(circles, qv_bezierPathWithArcCenter(QPointF(60, 60), 20, 0, 360, false));
    EXPECT_FALSE(qv_usesEvenOddFillRule(circles));
    const QImage disc = rasterized(circles);
    EXPECT_TRUE(filled(disc, 60, 60));
    // (60,25) is 35 from the centre, between the two radii; (5,5) is about 78 away, outside both.
    EXPECT_TRUE(filled(disc, 60, 25));
    EXPECT_FALSE(filled(disc, 5, 5));

    // Each constructor, including the one copying an empty path, must give the non-zero rule.
    EXPECT_FALSE(qv_usesEvenOddFillRule(qv_bezierPathWithRoundedRect(QRectF(0, 0, 10, 10), 2)));
    EXPECT_FALSE(qv_usesEvenOddFillRule(qv_bezierPathWithRoundedRect(QRectF(0, 0, 10, 10), 15, QSizeF(2, 2))));
    EXPECT_FALSE(qv_usesEvenOddFillRule(qv_bezierPathWithCGPath(QPainterPath())));

    // Even-odd when asked for: a ring.
    setQv_usesEvenOddFillRule(circles, true);
    EXPECT_FALSE(filled(rasterized(circles), 60, 60));
    EXPECT_TRUE(filled(rasterized(circles), 60, 25));
}

TEST(QvBezierPath, BlendModesFillAndStrokeAndRestoreThePainter)
{
    const QPainterPath square = qv_bezierPathWithRoundedRect(QRectF(0, 0, 10, 10), 0, QSizeF());
    // Each case fills a 10 by 10 square in mode at alpha over a 20 by 20 canvas of under, and
    // expects the straight-alpha colour at (5,5). For example, darken takes the per-channel
    // minimum (100,100,50), and difference gives white minus (255,0,100) = (0,255,155).
    struct Case {
        qint32 mode;
        double alpha;
        QColor under, brush, expected;
    };
    // Half-alpha red over white gives 255 in red and 255 - 0.5 * 255 ≈ 127 in green and blue. The
    // full-alpha cases still expect the brush exactly despite the painter's 0.9 opacity, so the
    // alpha argument takes the place of that opacity during the fill.
    const Case cases[] = {
        {0, 1.0, Qt::white, Qt::red, Qt::red},
        {0, 0.5, Qt::white, Qt::red, QColor(255, 127, 127)},
        {1, 1.0, Qt::yellow, Qt::blue, Qt::black},                                  // multiply
        {2, 1.0, Qt::red, Qt::blue, Qt::magenta},                                   // screen
        {4, 1.0, QColor(100, 200, 50), QColor(150, 100, 60), QColor(100, 100, 50)}, // darken
        {5, 1.0, QColor(100, 200, 50), QColor(150, 100, 60), QColor(150, 200, 60)}, // lighten
        {10, 1.0, Qt::white, QColor(255, 0, 100), QColor(0, 255, 155)},             // difference
        {12, 1.0, Qt::white, Qt::green, Qt::green},                                 // hue: drawn as normal
        {16, 1.0, Qt::white, Qt::green, Qt::transparent},                           // clear
        {17, 1.0, Qt::white, QColor(255, 0, 0, 127), QColor(255, 0, 0, 127)},       // copy
        {27, 1.0, QColor(100, 0, 0), QColor(100, 50, 0), QColor(200, 50, 0)},       // plus lighter
        {99, 1.0, Qt::white, Qt::blue, Qt::blue},                                   // unknown: normal
    };
    for (const Case &c : cases) {
        QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(c.under);
        QPainter painter(&image);
        painter.setBrush(c.brush);
        painter.setOpacity(0.9);
        qv_fillWithBlendMode(painter, square, c.mode, c.alpha);
        // After each call the painter's composition mode and opacity must be back as they were, or
        // later painting with this painter would inherit them.
        EXPECT_EQ(painter.compositionMode(), QPainter::CompositionMode_SourceOver) << c.mode;
        EXPECT_DOUBLE_EQ(painter.opacity(), 0.9) << c.mode;
        painter.end();
        // Read straight alpha: the canvas holds premultiplied pixels.
        const QRgb inside = image.pixelColor(5, 5).rgba();
        EXPECT_TRUE(near(inside, c.expected, 2))
            << "mode " << c.mode << ": " << QColor::fromRgba(inside).name(QColor::HexArgb).toStdString();
        // (15,15) lies outside the square and must keep the background. Every under colour is
        // opaque, so premultiplied and straight values agree there.
        EXPECT_EQ(image.pixel(15, 15), c.under.rgba()) << c.mode;
    }

    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    // A white 4-wide pen on a white canvas: mode 10, difference, turns the line's pixels black.
    // (10,2) is 8 rows from the line and stays white.
    painter.setPen(QPen(Qt::white, 4));
    QPainterPath line;
    line.moveTo(0, 10);
    line.lineTo(20, 10);
    qv_strokeWithBlendMode(painter, line, 10, 1.0);
    painter.end();
    EXPECT_EQ(image.pixel(10, 10), QColor(Qt::black).rgba());
    EXPECT_EQ(image.pixel(10, 2), QColor(Qt::white).rgba());
}

TEST(QvImage, BitmapDataAndLosslessRoundTrip)
{
    // A null image gives empty data and null results rather than an error.
    EXPECT_TRUE(qv_imageData(QImage()).isEmpty());
    EXPECT_TRUE(qv_bitmapImageRep(QImage()).isNull());
    EXPECT_TRUE(qv_CGImage(QImage()).isNull());

    const QImage picture = quadrants();
    const QImage bitmap = qv_bitmapImageRep(picture);
    ASSERT_EQ(bitmap.size(), picture.size());
    // The helpers may return another pixel format, so their output is converted to ARGB32 before
    // an exact comparison.
    EXPECT_EQ(differingPixels(bitmap.convertToFormat(QImage::Format_ARGB32), picture), 0);
    EXPECT_EQ(differingPixels(qv_CGImage(picture).convertToFormat(QImage::Format_ARGB32), picture), 0);
    // The encoded bytes must be in a format QImage::fromData detects by content, and must decode
    // back to 100 by 50.
    EXPECT_TRUE(QImage::fromData(qv_imageData(picture)).size() == picture.size());
}

TEST(QvImage, CropFillAndBlendPixelForPixel)
{
    const QImage picture = quadrants();

    // The 20 by 20 rectangle at (40,10) straddles all four quadrants.
    QVariantMap crop = qv_croppedImageInRect(picture, QRect(40, 10, 20, 20));
    const QImage sub = crop.value(QVSubImageKey).value<QImage>();
    ASSERT_EQ(sub.size(), QSize(20, 20));
    EXPECT_EQ(differingPixels(sub.convertToFormat(QImage::Format_ARGB32), picture.copy(40, 10, 20, 20)), 0);
    const QImage cropped = crop.value(QVCroppedImageKey).value<QImage>();
    ASSERT_EQ(cropped.size(), picture.size());
    // The full-size cropped image must have the rectangle's pixels turned white and every other
    // pixel unchanged.
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 100; ++x) {
            const bool inRect = x >= 40 && x < 60 && y >= 10 && y < 30;
            ASSERT_EQ(cropped.pixel(x, y), inRect ? QColor(Qt::white).rgba() : picture.pixel(x, y)) << x << "," << y;
        }
    }
    // Cut to the image, or nothing at all when they do not meet.
    crop = qv_croppedImageInRect(picture, QRect(90, 40, 50, 50));
    // (90,40,50,50) clipped to the 100 by 50 image leaves the 10 by 10 corner.
    EXPECT_EQ(crop.value(QVSubImageKey).value<QImage>().size(), QSize(10, 10));
    // A rectangle that misses the image gives a null sub-image, and leaves the cropped picture
    // equal to the source.
    crop = qv_croppedImageInRect(picture, QRect(200, 200, 5, 5));
    EXPECT_TRUE(crop.value(QVSubImageKey).value<QImage>().isNull());
    EXPECT_EQ(
        differingPixels(crop.value(QVCroppedImageKey).value<QImage>().convertToFormat(QImage::Format_ARGB32), picture),
        0);
    EXPECT_TRUE(qv_croppedImageInRect(QImage(), QRect(0, 0, 5, 5)).value(QVSubImageKey).value<QImage>().isNull());

    // The colour fill counts from the top left.
    const QImage painted = qv_createImageWithColor(picture, Qt::black, QRectF(0, 0, 10, 5));
    EXPECT_EQ(painted.pixel(9, 4), QColor(Qt::black).rgba());
    EXPECT_EQ(painted.pixel(10, 5), picture.pixel(10, 5));
    EXPECT_EQ(painted.pixel(0, 49), picture.pixel(0, 49));

    // Blending counts from the bottom left and scales into the rectangle.
    QImage blue(10, 10, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    // This rectangle is measured from the bottom left. y from 0 to 20 up from the bottom of a
    // 50-high image is rows 30..49, x runs 60..99, and the 10 by 10 blue image is stretched over
    // those 40 by 20 pixels.
    const QImage blended = qv_blendImage(picture, blue, QRectF(60, 0, 40, 20));
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 100; ++x) {
            const bool inRect = x >= 60 && y >= 30;
            ASSERT_EQ(blended.pixel(x, y), inRect ? QColor(Qt::blue).rgba() : picture.pixel(x, y)) << x << "," << y;
        }
    }
    QImage halfGreen(4, 4, QImage::Format_ARGB32);
    halfGreen.fill(QColor(0, 255, 0, 128));
    // From the bottom left, (0,25,50,25) is image rows 0..24, the red quadrant. Green at alpha
    // 128/255 over red gives about (127,128,0), while the blue quadrant at (25,37) is untouched.
    const QImage mixed = qv_blendImage(picture, halfGreen, QRectF(0, 25, 50, 25));
    EXPECT_TRUE(near(mixed.pixel(25, 12), QColor(127, 128, 0), 2));
    EXPECT_EQ(mixed.pixel(25, 37), picture.pixel(25, 37));
    // Blending a null image leaves the picture unchanged, and blending onto a null picture gives a
    // null result.
    EXPECT_EQ(differingPixels(
                  qv_blendImage(picture, QImage(), QRectF(0, 0, 5, 5)).convertToFormat(QImage::Format_ARGB32), picture),
              0);
    EXPECT_TRUE(qv_blendImage(QImage(), blue, QRectF(0, 0, 5, 5)).isNull());
}

TEST(QvImage, ResizeDrawsTheWholeImageScaled)
{
    QImage halves(10, 10, QImage::Format_ARGB32);
    QPainter painter(&halves);
    painter.fillRect(0, 0, 5, 10, Qt::red);
    painter.fillRect(5, 0, 5, 10, Qt::blue);
    painter.end();

    // Scaling 10 to 40 wide maps red columns 0..4 to 0..19 and blue to 20..39. The sampled columns
    // keep away from the seam at x = 20.
    const QImage wide = qv_resize(halves, QSize(40, 20));
    ASSERT_EQ(wide.size(), QSize(40, 20));
    for (int y = 0; y < 20; ++y) {
        for (int x : {0, 10, 17})
            EXPECT_EQ(wide.pixel(x, y), QColor(Qt::red).rgba()) << x << "," << y;
        for (int x : {23, 30, 39})
            EXPECT_EQ(wide.pixel(x, y), QColor(Qt::blue).rgba()) << x << "," << y;
    }
    QImage seeThrough(3, 3, QImage::Format_ARGB32);
    seeThrough.fill(QColor(0, 0, 255, 100));
    // A uniform translucent image must keep exactly (0,0,255,100) inside after scaling.
    EXPECT_EQ(qv_resize(seeThrough, QSize(7, 5)).pixelColor(3, 2), QColor(0, 0, 255, 100));
    // A zero dimension or a null source gives a null image.
    EXPECT_TRUE(qv_resize(halves, QSize(0, 5)).isNull());
    EXPECT_TRUE(qv_resize(QImage(), QSize(5, 5)).isNull());
}

TEST(QvImage, SavesJpegAtomicallyAndReportsFailure)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QImage picture = quadrants();
    const QString best = folder.filePath("best.jpg");
    const QString small = folder.filePath("small.jpg");
    // Quality runs from 0 to 1, and the highest must give a larger file than 0.05.
    ASSERT_TRUE(qv_saveImageWithPath(picture, best, 1.0));
    ASSERT_TRUE(qv_saveImageWithPath(picture, small, 0.05));
    EXPECT_GT(QFile(best).size(), QFile(small).size());
    const QImage read(best);
    ASSERT_EQ(read.size(), picture.size());
    // A tolerance of 12 allows for lossy compression inside each solid quadrant.
    EXPECT_TRUE(near(read.pixel(10, 10), Qt::red, 12));
    EXPECT_TRUE(near(read.pixel(90, 40), Qt::white, 12));
    QFile raw(best);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    // The first three bytes are compared with a fixed signature, so the format is checked by
    // content rather than only by the file name.
    EXPECT_TRUE(raw.read(3) == QByteArray("\xFF\xD8\xFF"));

    // "~" is the home folder.
    const QByteArray savedHome = qgetenv("HOME");
    // HOME is pointed at the temporary folder for the one save that expands "~", then restored at
    // once so other tests see the original value.
    qputenv("HOME", folder.path().toUtf8());
    EXPECT_TRUE(qv_saveImageWithPath(picture, QStringLiteral("~/home.jpg"), 0.5));
    qputenv("HOME", savedHome);
    EXPECT_TRUE(QFile::exists(folder.filePath("home.jpg")));

    // A missing parent folder makes the save fail rather than being created.
    EXPECT_FALSE(qv_saveImageWithPath(picture, folder.filePath("missing/x.jpg"), 0.5));
    EXPECT_FALSE(qv_saveImageWithPath(picture, QStringLiteral("/proc/quavdesk-no-such/x.jpg"), 0.5));
    // A null image fails without leaving any file behind at the target path.
    EXPECT_FALSE(qv_saveImageWithPath(QImage(), folder.filePath("null.jpg"), 0.5));
    EXPECT_FALSE(QFile::exists(folder.filePath("null.jpg")));
    // An empty path is refused.
    EXPECT_FALSE(qv_saveImageWithPath(picture, QString(), 0.5));
}
