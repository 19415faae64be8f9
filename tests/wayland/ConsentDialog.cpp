#include "ConsentDialog.h"

#include <QList>

namespace {

bool dialogPixel(QRgb p)
{
    const int r = qRed(p), g = qGreen(p), b = qBlue(p);
    return r >= 200 && g >= 200 && b >= 200 && qMax(r, qMax(g, b)) - qMin(r, qMin(g, b)) <= 16;
}

} // namespace

ConsentDialog ConsentDialog::find(const QImage &picture)
{
    ConsentDialog dialog;
    if (picture.isNull())
        return dialog;
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const int w = image.width(), h = image.height();
    // Its columns first: text and buttons darken some of a column's pixels,
    // never most of them.
    QList<int> perColumn(w, 0);
    for (int y = 0; y < h; y += 2) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            perColumn[x] += dialogPixel(line[x]) ? 2 : 0;
    }
    int left = -1, right = -1;
    for (int x = 0; x < w; ++x) {
        if (perColumn[x] >= 120) {
            if (left < 0)
                left = x;
            right = x;
        }
    }
    if (left < 0 || right - left < 300)
        return dialog;
    int top = -1, bottom = -1;
    for (int y = 0; y < h; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        int light = 0;
        for (int x = left; x <= right; ++x)
            light += dialogPixel(line[x]) ? 1 : 0;
        if (light * 10 >= (right - left) * 3) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    }
    if (top < 0 || bottom - top < 150)
        return dialog;
    dialog.m_bounds = QRect(QPoint(left, top), QPoint(right, bottom));
    return dialog;
}

// GNOME's dialog (xdg-desktop-portal-gnome 43): a header bar of 46 pixels
// with "Cancel" on the left and "Share" on the right, then a line of text,
// the "Remember this selection" switch, and the list of monitors.
QPointF ConsentDialog::monitorRow() const
{
    return QPointF(m_bounds.center().x(), m_bounds.top() + 176);
}

QPointF ConsentDialog::shareButton() const
{
    return QPointF(m_bounds.right() - 45, m_bounds.top() + 23);
}

// The remote desktop's dialog: under the monitor list (its one monitor
// chosen already), the "Allow remote interaction" row with its switch at the
// right.
QPointF ConsentDialog::interactionSwitch() const
{
    return QPointF(m_bounds.right() - 69, m_bounds.top() + 222);
}

bool ConsentDialog::interactionAllowed(const QImage &picture) const
{
    const QPointF centre = interactionSwitch();
    int blue = 0;
    for (int y = int(centre.y()) - 8; y <= int(centre.y()) + 8; ++y) {
        for (int x = int(centre.x()) - 20; x <= int(centre.x()) + 20; ++x) {
            if (!picture.valid(x, y))
                continue;
            const QRgb p = picture.pixel(x, y);
            blue += qBlue(p) > 180 && qRed(p) < 120 ? 1 : 0;
        }
    }
    return blue >= 50;
}

QPointF ConsentDialog::cancelButton() const
{
    return QPointF(m_bounds.left() + 50, m_bounds.top() + 23);
}
