/*
 * Lays out and paints one transfer row from the parts that the page's lookFor picks for the row's
 * status. It also shows the name's tooltip. layoutOf places the parts from the right edge inward
 * and gives the name what is left. paint, helpEvent and the table view's hit tests all call
 * layoutOf on the same row rect, so what is drawn and what is clicked match. The continue button's
 * width is cached in mutable members and measured again only when the base font changes. paint
 * reads which button to dim from the table view.
 */
#include "Main/ViewController/TransferFile/QVTransferRowDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "BaseViewController/View/QVBaseButton.h"
#include "BaseViewController/View/QVImageDrawing.h"
#include "BaseViewController/View/QVNamedImage.h"
#include "Main/Model/QVModelText.h"
#include "Main/ViewController/TransferFile/QVTransferListModel.h"
#include "Main/ViewController/TransferFile/QVTransferTableView.h"

namespace {

// A button under the pointer stands at this opacity.
constexpr double kHoverOpacity = 0.7;
// Corner radius of the continue button's white rounded shape.
constexpr double kContinueRadius = 10.0;

// The font comes by value, so the caller's font keeps its size; only the returned copy has the new
// pixel size.
QFont withPixelSize(QFont font, int pixelSize)
{
    font.setPixelSize(pixelSize);
    return font;
}

// A part of fixed size, centred on the row's height.
QRect centred(int x, const QRect &row, QSize size)
{
    // Integer division drops the half point: a 24-point button in a 35-point row at top 0 gets y =
    // (35 - 24) / 2 = 5.
    return QRect(x, row.top() + (row.height() - size.height()) / 2, size.width(), size.height());
}

} // namespace

QRect QVTransferRowDelegate::RowLayout::rectOf(Part part) const
{
    // NoPart, and any value not listed, gives an empty rect.
    switch (part) {
    case Progress: return progress;
    case Continue: return continueButton;
    case Folder: return folder;
    case Done: return done;
    case Warning: return warning;
    case Delete: return deleteButton;
    case NoPart: break;
    }
    return {};
}

QVTransferRowDelegate::Part QVTransferRowDelegate::RowLayout::buttonAt(const QPoint &pos) const
{
    // Only these four parts can be clicked, so the progress bar and the done mark never count. A
    // part the row does not show has an empty rect and is skipped.
    for (Part part : {Continue, Folder, Warning, Delete}) {
        const QRect rect = rectOf(part);
        if (!rect.isEmpty() && rect.contains(pos))
            return part;
    }
    return NoPart;
}

// The three images are loaded once here; paint skips any that came back null.
QVTransferRowDelegate::QVTransferRowDelegate(Style style, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_style(std::move(style))
    , m_folderImage(QVNamedImage(QStringLiteral("downLoadFile_row_folder")))
    , m_warningImage(QVNamedImage(QStringLiteral("downLoadFile_row_warning")))
    , m_deleteImage(QVNamedImage(QStringLiteral("downLoadFile_row_delete")))
{
}

QFont QVTransferRowDelegate::nameFont(const QFont &base)
{
    // Each font keeps the base's other attributes, such as family and weight, and changes only the
    // pixel size: 13 for the name, 12 for the fail text and 16 for the done mark.
    return withPixelSize(base, 13);
}

QFont QVTransferRowDelegate::failFont(const QFont &base)
{
    return withPixelSize(base, 12);
}

QFont QVTransferRowDelegate::doneFont(const QFont &base)
{
    return withPixelSize(base, 16);
}

QVTransferRowDelegate::RowLayout QVTransferRowDelegate::layoutOf(const QRect &rect, const QModelIndex &index,
                                                                 const QFont &base) const
{
    // The status is read as a 64-bit integer; the subclass's lookFor turns it into the parts and
    // texts for this row.
    const Look look = lookFor(index.data(QVTransferListModel::StatusRole).toLongLong());
    RowLayout layout;
    layout.failText = look.failText;
    layout.warningTip = look.warningTip;
    const QRect row = rect.marginsRemoved(m_style.margins);
    // From the right, each shown part and the gap before it.
    int right = row.right() + 1;
    // Each call puts a part with its right edge at `right`, centred vertically, then moves `right`
    // past it and one Spacing. For example, if the row ends at x = 299, then right = 300 and the
    // delete button covers x 276 to 299. right then becomes 266, and a warning placed next covers
    // x 242 to 265.
    const auto place = [&](QSize size) {
        const QRect placed = centred(right - size.width(), row, size);
        right = placed.left() - Spacing;
        return placed;
    };
    const QSize button(ButtonSide, ButtonSide);
    // The order of these tests is the order on screen from the right: delete, warning, done,
    // folder, continue, progress.
    if (look.parts & Delete)
        layout.deleteButton = place(button);
    if (look.parts & Warning)
        layout.warning = place(button);
    if (look.parts & Done)
        layout.done = place(button);
    if (look.parts & Folder)
        layout.folder = place(button);
    if (look.parts & Continue)
        layout.continueButton = place(QSize(qMax(continueWidth(base), m_style.continueMinimumWidth), ContinueHeight));
    if (look.parts & Progress)
        layout.progress = place(QSize(ProgressWidth, ProgressHeight));
    // The fail text always holds its place, empty or not.
    const int failWidth = QFontMetrics(failFont(base)).horizontalAdvance(look.failText);
    // With an empty fail text the width is 0, yet the name still gives up one Spacing for it.
    layout.fail = QRect(right - failWidth, row.top(), failWidth, row.height());
    right = layout.fail.left() - Spacing;
    // The name runs from the row's left edge to what is left. Clamping to 0 keeps the width from
    // going negative when the parts fill the row.
    layout.name = QRect(row.left(), row.top(), qMax(0, right - row.left()), row.height());
    // The display text is elided in the middle to the name's width, measured with the name font.
    layout.shownName = QFontMetrics(nameFont(base))
                           .elidedText(QVModelText::layoutPart(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle),
                                       Qt::ElideMiddle, layout.name.width(), Qt::TextSingleLine);
    return layout;
}

int QVTransferRowDelegate::continueWidth(const QFont &base) const
{
    // As wide as the program's own button with that title would be.
    if (m_continueWidth < 0 || m_continueFont != base) {
        // A temporary button with the title gives the width through its size hint; it is destroyed
        // when the function returns.
        QVBaseButton button(m_style.continueTitle);
        button.setFont(base);
        m_continueWidth = button.sizeHint().width();
        m_continueFont = base;
    }
    return m_continueWidth;
}

void QVTransferRowDelegate::paintProgress(QPainter *painter, const QRectF &rect, double share) const
{
    const double radius = m_style.progressRadius;
    QPainterPath track;
    track.addRoundedRect(rect, radius, radius);
    painter->fillPath(track, m_style.progressTrack);
    // The share is clamped to 0 to 1: a 100-point track at share 0.42 gets a 42-point white bar.
    // At 0 or below, only the track is drawn.
    const double width = rect.width() * qBound(0.0, share, 1.0);
    if (width <= 0.0)
        return;
    QPainterPath bar;
    bar.addRoundedRect(QRectF(rect.left(), rect.top(), width, rect.height()), radius, radius);
    painter->fillPath(bar, Qt::white);
}

// Only the height counts here.
QSize QVTransferRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The list makes each row as wide as itself.
    return QSize(0, RowHeight);
}

void QVTransferRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The row is laid out again on each paint from option.rect and option.font, the same inputs
    // the view uses when it tests hits.
    const RowLayout layout = layoutOf(option.rect, index, option.font);
    const auto *view = qobject_cast<const QVTransferTableView *>(option.widget);
    // If the widget is not a QVTransferTableView, nothing is hovered and no button dims.
    const Part hovered = view ? view->hoveredPart(index.row()) : NoPart;

    // The save here and the restore at the end keep the hints, pen, font and opacity set below
    // from leaking to other rows.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setPen(Qt::white);
    painter->setFont(nameFont(option.font));
    painter->drawText(layout.name, int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine), layout.shownName);
    if (!layout.failText.isEmpty()) {
        painter->setFont(failFont(option.font));
        painter->drawText(layout.fail, int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine), layout.failText);
    }
    if (!layout.progress.isEmpty())
        paintProgress(painter, QRectF(layout.progress), index.data(QVTransferListModel::ProgressRole).toDouble());

    // Only the hovered part is drawn at 0.7; every other part is drawn at full opacity.
    const auto opacityOf = [hovered](Part part) { return hovered == part ? kHoverOpacity : 1.0; };
    if (!layout.continueButton.isEmpty()) {
        painter->setOpacity(opacityOf(Continue));
        QPainterPath shape;
        shape.addRoundedRect(QRectF(layout.continueButton), kContinueRadius, kContinueRadius);
        painter->fillPath(shape, Qt::white);
        // The title centred as the program's buttons centre theirs.
        const QRectF button(layout.continueButton);
        // The title is measured with option.font, the same font continueWidth measured the button
        // with.
        const qreal titleWidth = QFontMetricsF(option.font).horizontalAdvance(m_style.continueTitle);
        painter->save();
        // The title may run past its rect (TextDontClip), but the clip path keeps it inside the
        // rounded shape.
        painter->setClipPath(shape);
        painter->setFont(option.font);
        painter->setPen(option.palette.color(QPalette::ButtonText));
        painter->drawText(QRectF(button.center().x() - titleWidth / 2, button.top(), titleWidth, button.height()),
                          int(Qt::AlignVCenter | Qt::AlignLeft | Qt::TextDontClip), m_style.continueTitle);
        painter->restore();
        // Opacity goes back to 1 so that the parts drawn after this are not dimmed.
        painter->setOpacity(1.0);
    }
    if (!layout.done.isEmpty()) {
        painter->setFont(doneFont(option.font));
        painter->setPen(Qt::white);
        // The done mark is a text glyph in the done font, centred in its square; it is not an
        // image.
        painter->drawText(layout.done, int(Qt::AlignCenter), QStringLiteral("\u2714"));
    }
    // Each image is drawn into the rect that QVImageDrawing::proportionallyDown gives for the
    // part's rect and the pixmap's logical size. Nothing is drawn for a part the row does not show
    // or an image that failed to load.
    const auto image = [&](const QRect &rect, const QPixmap &pixmap, Part part) {
        if (rect.isEmpty() || pixmap.isNull())
            return;
        painter->setOpacity(opacityOf(part));
        painter->drawPixmap(QVImageDrawing::proportionallyDown(QRectF(rect), QVImageDrawing::logicalSize(pixmap)),
                            pixmap, QRectF(pixmap.rect()));
        painter->setOpacity(1.0);
    };
    image(layout.folder, m_folderImage, Folder);
    image(layout.warning, m_warningImage, Warning);
    image(layout.deleteButton, m_deleteImage, Delete);
    painter->restore();
}

bool QVTransferRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                      const QModelIndex &index)
{
    // Help events other than tooltips, or calls without an event or view, go to the base class.
    if (!event || !view || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const RowLayout layout = layoutOf(option.rect, index, option.font);
    const QString tip = index.data(Qt::ToolTipRole).toString();
    // Outside the name, or when the row has no tip, any tip already shown is hidden. Returning
    // true keeps the base class from showing the row's tip anywhere else in the row.
    if (!layout.name.contains(event->pos()) || tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // Because the name rect is passed, Qt hides the tip once the pointer leaves the name.
    QToolTip::showText(event->globalPos(), tip, view->viewport(), layout.name);
    return true;
}
