#pragma once

// Where the portal's screen-cast dialog is on a picture of the monitor, and
// where its monitor row and buttons are. The dialog is GNOME's light grey
// window in the middle of the screen; the tests paint only strong colours
// and dark greys, so its neutral light pixels tell it apart. Test-only.

#include <QImage>
#include <QPointF>
#include <QRect>

class ConsentDialog {
public:
    static ConsentDialog find(const QImage &picture);

    bool found() const { return !m_bounds.isEmpty(); }
    QRect bounds() const { return m_bounds; }
    QPointF monitorRow() const;
    QPointF shareButton() const;
    QPointF cancelButton() const;
    // The remote desktop's dialog: its "Allow remote interaction" switch,
    // and whether `picture` shows it on (GNOME's blue).
    QPointF interactionSwitch() const;
    bool interactionAllowed(const QImage &picture) const;

private:
    QRect m_bounds;
};
