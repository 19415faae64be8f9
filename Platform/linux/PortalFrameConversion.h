#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QtGlobal>
#include <vector>

namespace Platform::Linux {

// The shared-memory layouts a screen-cast stream may carry, named by their
// bytes in memory ("x" is padding). Frames leave as BGRx, the layout the
// encoder converts from.
enum class PortalPixelFormat { BGRx, BGRA, RGBx, RGBA, xRGB, ARGB, xBGR, ABGR };

// The pointer as the stream describes it beside the picture, ready to draw:
// premultiplied BGRA, `hotspot` inside the image, `position` in the stream's
// picture (before any crop).
struct PortalCursor {
    bool visible = false;
    QPoint position;
    QPoint hotspot;
    QSize size;
    std::vector<uchar> bgra; // size.width() * 4 bytes a row
};

// One picture as the stream hands it over.
struct PortalPicture {
    const uchar *data = nullptr;
    size_t bytes = 0; // readable from `data`
    QSize size;       // the negotiated picture size
    int stride = 0;   // 0: tightly packed rows
    PortalPixelFormat format = PortalPixelFormat::BGRx;
    QRect crop; // empty: the whole picture
};

// Whether pictures in `format` need no conversion to become frames.
bool portalLayoutIsFrameLayout(PortalPixelFormat format);

// The part of `picture` that becomes the frame: the crop region when it lies
// inside the picture, else the whole picture. Empty when the buffer is too
// small for what it claims to hold (a picture to skip).
QRect portalFrameArea(const PortalPicture &picture);

// Copies `area` of `picture` to `target` (rows `targetStride` bytes apart) as
// BGRx. False when the buffer cannot hold the area.
bool convertPortalPicture(const PortalPicture &picture, const QRect &area, uchar *target, int targetStride);

// Draws `cursor` over a BGRx frame that shows the stream's `area`.
void drawPortalCursor(const PortalCursor &cursor, const QRect &area, uchar *frame, int stride);

// Reads a cursor bitmap of the stream (straight or premultiplied alpha, as
// the desktop says) into `cursor`'s image; false for an unknown layout or
// an image beyond `bytes`.
bool readPortalCursorImage(PortalPixelFormat format, const uchar *data, size_t bytes, QSize size, int stride,
                           bool premultiplied, PortalCursor *cursor);

} // namespace Platform::Linux
