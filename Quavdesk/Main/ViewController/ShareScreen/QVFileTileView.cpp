/*
 * Draws and drives the casting screen's two file tiles. The base class places the two labels left
 * of a round badge, paints the badge with an up or down arrow, dims the tile under the pointer and
 * turns a left press and release inside the tile into clicked(). Each subclass's clicked() calls
 * its BtnClick method, which hands the stored block to acceptClick. There, a guard measured on a
 * replaceable clock drops bursts of clicks.
 */
#include "Main/ViewController/ShareScreen/QVFileTileView.h"

#include "Categories/RVColor.h"
#include "Main/ViewController/ShareScreen/QVShareScreenLook.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int kTextInset = 24;

// The labels let mouse events pass through, so a press on the text still reaches the tile and can
// start a click.
QLabel *makeLabel(QWidget *parent, const QString &name, int pixelSize, bool bold)
{
    QLabel *label =
        QVShareScreenLook::makeLabel(parent, name, pixelSize, bold, rv_colorWithHexString(QStringLiteral("0x5879FC")));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

// Every clock made here shares one static timer, started on the first reading. So all tiles count
// from the same start, and the values only grow.
QVFileTileView::Clock QVFileTileView::monotonicClock()
{
    return [] {
        static const QElapsedTimer started = [] {
            QElapsedTimer timer;
            timer.start();
            return timer;
        }();
        return started.elapsed();
    };
}

QVFileTileView::QVFileTileView(const char *titleKey, const char *describeKey, Arrow arrow, QWidget *parent)
    : QVBackgrounView(parent)
    , m_arrow(arrow)
    , m_clock(monotonicClock())
{
    m_titleLabel = makeLabel(this, QStringLiteral("titleLabel"), 17, true);
    m_titleLabel->setText(QVShareScreenLook::localizable(titleKey));
    m_describeLabel = makeLabel(this, QStringLiteral("describeLabel"), 12, false);
    m_describeLabel->setWordWrap(true);
    m_describeLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_describeLabel->setText(QVShareScreenLook::localizable(describeKey));
    setCursor(Qt::PointingHandCursor);
}

void QVFileTileView::resizeEvent(QResizeEvent *event)
{
    QVBackgrounView::resizeEvent(event);
    // The text stops 12 px left of the badge. For a width of 400 the badge's left edge is
    // 400-24-48=328, so the text is 328-12-24=292 wide. A narrow tile is clamped at 0.
    const int textWidth = qMax(0, int(badgeRect().left()) - 12 - kTextInset);
    m_titleLabel->setGeometry(kTextInset, 28, textWidth, 24);
    // The description runs from y=58 to 6 px above the bottom: a height of 120 gives it 56.
    m_describeLabel->setGeometry(kTextInset, 58, textWidth, qMax(0, height() - 64));
}

QRectF QVFileTileView::badgeRect() const
{
    constexpr qreal side = 48;
    // A 48 px square, 24 px from the right edge and centred vertically.
    return QRectF(width() - kTextInset - side, (height() - side) / 2, side, side);
}

void QVFileTileView::paintEvent(QPaintEvent *event)
{
    QVBackgrounView::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF badge = badgeRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(rv_colorWithHexString(QStringLiteral("0xEEF2FF")));
    painter.drawEllipse(badge);
    const QColor blue = rv_colorWithHexString(QStringLiteral("0x5879FC"));
    painter.setPen(QPen(blue, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const QPointF c = badge.center();
    const qreal reach = 10;
    // For Up, dir is -1: the shaft runs from c.y+10 to the tip at c.y-10, and the arms end 7 px
    // below and to either side of the tip, so the head points up. Down mirrors this.
    const qreal dir = m_arrow == Arrow::Up ? -1 : 1;
    const QPointF tip(c.x(), c.y() + dir * reach);
    painter.drawLine(QPointF(c.x(), c.y() - dir * reach), tip);
    painter.drawLine(tip, QPointF(c.x() - 7, tip.y() - dir * 7));
    painter.drawLine(tip, QPointF(c.x() + 7, tip.y() - dir * 7));
}

void QVFileTileView::acceptClick(const std::function<void()> &block)
{
    const qint64 now = m_clock();
    // With the last accepted click at 5000, a click at 5600 is 600 ms later and is swallowed; one
    // at 6000 passes. The first click always passes, since there is no last one.
    if (m_lastClick && now - *m_lastClick < ClickGuardMs)
        return;
    // The time is recorded before the enabled check, so even a click on a disabled tile opens a
    // new guard window.
    m_lastClick = now;
    if (m_hoverState && block)
        block();
}

void QVFileTileView::enterEvent(QEnterEvent *event)
{
    QVBackgrounView::enterEvent(event);
    if (m_hoverState)
        setOpacity(HoverOpacity);
}

void QVFileTileView::leaveEvent(QEvent *event)
{
    QVBackgrounView::leaveEvent(event);
    if (m_hoverState)
        setOpacity(1.0);
}

void QVFileTileView::mousePressEvent(QMouseEvent *event)
{
    // Any other button clears the pressed state, so a right press cannot finish a left click.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void QVFileTileView::mouseReleaseEvent(QMouseEvent *event)
{
    // A click needs a left press, a left release and a release point inside the tile. Dragging out
    // before releasing cancels it.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // The pressed state is cleared before clicked() runs, so whatever that opens starts from a
    // clean state.
    m_pressed = false;
    event->accept();
    if (click)
        clicked();
}

// QT_TRANSLATE_NOOP only marks the keys for extraction. The base constructor translates them
// through localizable.
QVTransferFileBgView::QVTransferFileBgView(QWidget *parent)
    : QVFileTileView(QT_TRANSLATE_NOOP("Localizable", "shareScreen_transferFile_title"),
                     QT_TRANSLATE_NOOP("Localizable", "shareScreen_transferFile_describe"), Arrow::Up, parent)
{
    setObjectName(QStringLiteral("QVTransferFileBgView"));
}

void QVTransferFileBgView::transferFileBtnClick(QObject *)
{
    // An empty block is allowed: acceptClick still applies the guard but calls nothing.
    acceptClick(m_transferFileBtnClick);
}

QVDownLoadFileView::QVDownLoadFileView(QWidget *parent)
    : QVFileTileView(QT_TRANSLATE_NOOP("Localizable", "shareScreen_downLoadFile_title"),
                     QT_TRANSLATE_NOOP("Localizable", "shareScreen_downLoadFile_describe"), Arrow::Down, parent)
{
    setObjectName(QStringLiteral("QVDownLoadFileView"));
}

void QVDownLoadFileView::downLoadFileBtnClick(QObject *)
{
    acceptClick(m_downLoadFileBtnClick);
}
