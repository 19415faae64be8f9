/*
 * Turns screen-cast pictures and cursor bitmaps from the portal into 32-bit frames with blue,
 * green, red and alpha byte order. Layout maps each portal pixel format to the byte offset of each
 * channel, so one loop serves all eight formats. Formats already in frame order are copied row by
 * row. portalFrameArea checks that a picture's buffer covers its size before convertPortalPicture
 * reads it. readPortalCursorImage stores cursors premultiplied, so drawPortalCursor blends each
 * channel with one addition.
 */
#include "PortalFrameConversion.h"

#include <algorithm>
#include <cstring>

namespace Platform::Linux {

namespace {

// Byte positions of blue, green, red and alpha (or padding) in one pixel.
struct Layout {
    int b, g, r, a;
};

Layout layoutOf(PortalPixelFormat format)
{
    switch (format) {
    case PortalPixelFormat::BGRx:
    case PortalPixelFormat::BGRA: return {0, 1, 2, 3};
    case PortalPixelFormat::RGBx:
    case PortalPixelFormat::RGBA: return {2, 1, 0, 3};
    case PortalPixelFormat::xRGB:
    // E.g. xRGB is padding, R, G, B in memory, so blue is byte 3.
    case PortalPixelFormat::ARGB: return {3, 2, 1, 0};
    case PortalPixelFormat::xBGR:
    case PortalPixelFormat::ABGR: return {1, 2, 3, 0};
    }
    // Any value outside the listed formats is read as BGRx.
    return {0, 1, 2, 3};
}

int rowBytes(const PortalPicture &picture)
{
    // A stride of 0 or less means tightly packed rows; e.g. width 1920 gives 7680 bytes.
    return picture.stride > 0 ? picture.stride : picture.size.width() * 4;
}

} // namespace

bool portalLayoutIsFrameLayout(PortalPixelFormat format)
{
    const Layout l = layoutOf(format);
    return l.b == 0 && l.g == 1 && l.r == 2;
}

QRect portalFrameArea(const PortalPicture &picture)
{
    if (!picture.data || picture.size.isEmpty())
        return {};
    const int stride = rowBytes(picture);
    if (stride < picture.size.width() * 4)
        return {};
    // The last row needs only its pixels, not a whole stride.
    const size_t needed = size_t(stride) * size_t(picture.size.height() - 1) + size_t(picture.size.width()) * 4;
    // E.g. 100x10 pixels at stride 512 needs 512*9 + 400 = 5008 bytes.
    if (needed > picture.bytes)
        return {};
    const QRect whole(QPoint(0, 0), picture.size);
    // The crop is used only when it is non-empty and lies wholly inside the picture; otherwise the
    // whole picture is returned.
    if (!picture.crop.isEmpty() && whole.contains(picture.crop))
        return picture.crop;
    return whole;
}

bool convertPortalPicture(const PortalPicture &picture, const QRect &area, uchar *target, int targetStride)
{
    // Checks the buffer again and rejects areas that reach outside the picture; the caller must
    // give a target with area.height() rows of targetStride bytes.
    if (area.isEmpty() || portalFrameArea(picture).isEmpty() || !QRect(QPoint(0, 0), picture.size).contains(area))
        return false;
    const int stride = rowBytes(picture);
    const size_t rowLength = size_t(area.width()) * 4;
    const uchar *source = picture.data + size_t(area.y()) * size_t(stride) + size_t(area.x()) * 4;
    const Layout l = layoutOf(picture.format);
    const bool copyOnly = portalLayoutIsFrameLayout(picture.format);
    for (int y = 0; y < area.height(); ++y) {
        const uchar *in = source + size_t(y) * size_t(stride);
        uchar *out = target + size_t(y) * size_t(targetStride);
        if (copyOnly) {
            std::memcpy(out, in, rowLength);
            continue;
        }
        for (int x = 0; x < area.width(); ++x) {
            const uchar *p = in + x * 4;
            uchar *q = out + x * 4;
            q[0] = p[l.b];
            q[1] = p[l.g];
            q[2] = p[l.r];
            // On this path alpha is forced to 255, whatever the source byte held.
            q[3] = 0xff;
        }
    }
    return true;
}

void drawPortalCursor(const PortalCursor &cursor, const QRect &area, uchar *frame, int stride)
{
    if (!cursor.visible || cursor.size.isEmpty() ||
        cursor.bgra.size() < size_t(cursor.size.width()) * size_t(cursor.size.height()) * 4)
        return;
    // The image's top left corner in the frame.
    const int left = cursor.position.x() - cursor.hotspot.x() - area.x();
    const int top = cursor.position.y() - cursor.hotspot.y() - area.y();
    // E.g. pointer at (500,300), hotspot (4,4) and area origin (100,0) put the image corner at
    // (396,296); rows and columns outside the area are skipped.
    for (int row = 0; row < cursor.size.height(); ++row) {
        const int y = top + row;
        if (y < 0 || y >= area.height())
            continue;
        for (int col = 0; col < cursor.size.width(); ++col) {
            const int x = left + col;
            if (x < 0 || x >= area.width())
                continue;
            const uchar *c = cursor.bgra.data() + (size_t(row) * size_t(cursor.size.width()) + size_t(col)) * 4;
            const uint32_t alpha = c[3];
            // Fully transparent pixels leave the frame untouched.
            if (alpha == 0)
                continue;
            uchar *px = frame + size_t(y) * size_t(stride) + size_t(x) * 4;
            const uint32_t keep = 255 - alpha;
            for (int i = 0; i < 3; ++i)
                px[i] = uchar(std::min<uint32_t>(255, c[i] + (px[i] * keep + 127) / 255));
        }
    }
}

bool readPortalCursorImage(PortalPixelFormat format, const uchar *data, size_t bytes, QSize size, int stride,
                           bool premultiplied, PortalCursor *cursor)
{
    // Cursors larger than 1024 pixels on either side are rejected.
    if (!data || size.isEmpty() || size.width() > 1024 || size.height() > 1024)
        return false;
    if (stride <= 0)
        stride = size.width() * 4;
    // Same buffer check as portalFrameArea: the last row needs only width*4 bytes.
    if (stride < size.width() * 4 || size_t(stride) * size_t(size.height() - 1) + size_t(size.width()) * 4 > bytes)
        return false;
    const Layout l = layoutOf(format);
    const bool hasAlpha = format == PortalPixelFormat::BGRA || format == PortalPixelFormat::RGBA ||
                          format == PortalPixelFormat::ARGB || format == PortalPixelFormat::ABGR;
    cursor->size = size;
    cursor->bgra.assign(size_t(size.width()) * size_t(size.height()) * 4, 0);
    for (int y = 0; y < size.height(); ++y) {
        const uchar *in = data + size_t(y) * size_t(stride);
        uchar *out = cursor->bgra.data() + size_t(y) * size_t(size.width()) * 4;
        for (int x = 0; x < size.width(); ++x) {
            const uchar *p = in + x * 4;
            uchar *q = out + x * 4;
            // Formats without alpha are read as opaque.
            const uint32_t a = hasAlpha ? p[l.a] : 255;
            const auto channel = [&](int offset) {
                const uint32_t v = p[offset];
                // The stored colour is always premultiplied: already premultiplied channels are
                // clamped to alpha, and straight ones are scaled. E.g. v=200, a=128 gives
                // (25600+127)/255 = 100.
                return uchar(premultiplied ? std::min(v, a) : (v * a + 127) / 255);
            };
            q[0] = channel(l.b);
            q[1] = channel(l.g);
            q[2] = channel(l.r);
            q[3] = uchar(a);
        }
    }
    return true;
}

} // namespace Platform::Linux
