/*
 * Paints each row of the receiver list as a rounded card holding the receiver's name and address,
 * with a connect button at its right. The static layoutOf turns a row rectangle and base font into
 * every part's rectangle and the name as it fits. paint calls layoutOf and asks the view which row
 * is hovered. It then draws the card, the two texts clipped to the card, and the button with its
 * title, dimmed on the hovered row. Fonts and colours come from static helpers, so measuring and
 * drawing use the same metrics.
 */
#include "Main/ViewController/Main/QVMainListCellView.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>

#include "Categories/RVColor.h"
#include "Main/ViewController/Main/QVReceiverListModel.h"
#include "Main/ViewController/Main/QVReceiverListView.h"

namespace {

constexpr int kSideMargin = 20;
// Space above and below the card inside its row; a 60-high row gives a 50-high card.
constexpr int kCardGap = 5;
constexpr int kCardPadding = 14;
constexpr QSize kConnectSize{78, 30};
constexpr int kLineGap = 2;
constexpr double kCardRadius = 6.0;
constexpr double kConnectRadius = 4.0;
// The connect button under the pointer stands at this opacity.
constexpr double kHoverOpacity = 0.7;

// The font is taken by value, so the caller's base font is left as it was and a changed copy comes
// back.
QFont withPixelSize(QFont font, int pixelSize, bool bold)
{
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

} // namespace

QVMainListCellView::QVMainListCellView(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QFont QVMainListCellView::nameFont(const QFont &base)
{
    return withPixelSize(base, 15, true);
}

QFont QVMainListCellView::addressFont(const QFont &base)
{
    return withPixelSize(base, 12, false);
}

QFont QVMainListCellView::connectFont(const QFont &base)
{
    return withPixelSize(base, 13, true);
}

QString QVMainListCellView::connectTitle()
{
    return QCoreApplication::translate("Localizable", QT_TRANSLATE_NOOP("Localizable", "main_listCell_connect"));
}

QColor QVMainListCellView::cardColor()
{
    return rv_colorWithHexString(QStringLiteral("0x7297F4"));
}

QColor QVMainListCellView::connectColor()
{
    // A deeper blue than the card, so that the white title stands out.
    return rv_colorWithHexString(QStringLiteral("0x4F6FE8"));
}

QColor QVMainListCellView::addressColor()
{
    return QColor(255, 255, 255, 200);
}

QVMainListCellView::RowLayout QVMainListCellView::layoutOf(const QRect &rect, const QModelIndex &index,
                                                           const QFont &base)
{
    RowLayout layout;
    // For a row at (0, 0) of 400 by 60, the card is (20, 5) and 360 by 50.
    layout.card = QRect(rect.left() + kSideMargin, rect.top() + kCardGap, rect.width() - 2 * kSideMargin,
                        rect.height() - 2 * kCardGap);
    const QRect &card = layout.card;
    // Measured from the card's left: 360 - 14 - 78 = 268, so the button spans x 288 to 366, 14
    // short of the card's right edge at 380, and its top is 5 + (50 - 30) / 2 = 15.
    const int buttonLeft = card.width() - kCardPadding - kConnectSize.width();
    layout.connectButton =
        QRect(QPoint(card.left() + buttonLeft, card.top() + (card.height() - kConnectSize.height()) / 2), kConnectSize);
    // With buttonLeft 268 the texts get 268 - 28 + 7 = 247 points, ending 7 before the button; a
    // row too narrow for that gives 0 rather than a negative width.
    const int textWidth = qMax(0, buttonLeft - 2 * kCardPadding + kCardPadding / 2);
    const QFontMetrics nameMetrics(nameFont(base));
    const int nameHeight = nameMetrics.height();
    const int addressHeight = QFontMetrics(addressFont(base)).height();
    // The name, the gap and the address are centred together as one block in the card's height.
    const int top = card.top() + (card.height() - nameHeight - addressHeight - kLineGap) / 2;
    layout.name = QRect(card.left() + kCardPadding, top, textWidth, nameHeight);
    layout.address = QRect(card.left() + kCardPadding, top + nameHeight + kLineGap, textWidth, addressHeight);
    const QString name = index.data(Qt::DisplayRole).toString();
    // Eliding needs room to measure against; with none the full name is kept and the card's clip
    // bounds it.
    layout.shownName = textWidth > 0 ? nameMetrics.elidedText(name, Qt::ElideRight, textWidth) : name;
    return layout;
}

QSize QVMainListCellView::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The list makes each row as wide as itself.
    return QSize(0, RowHeight);
}

void QVMainListCellView::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The layout is recomputed on every paint from the row's current rectangle, so it follows any
    // resize of the list.
    const RowLayout layout = layoutOf(option.rect, index, option.font);
    // Any other widget, or none, makes the cast null, and the row then paints unhovered.
    const auto *view = qobject_cast<const QVReceiverListView *>(option.widget);
    const bool hovered = view && view->hoveredRow() == index.row();

    // Saved here and restored at the end, so the clip, opacity, font and pen set below do not leak
    // into the next row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(layout.card), kCardRadius, kCardRadius);
    painter->fillPath(card, cardColor());
    // Later drawing stays inside the rounded card, so long texts cannot spill past its corners.
    painter->setClipPath(card);

    // Receivers name themselves: their texts are drawn as they are, never
    // read as markup.
    const int textFlags = int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine);
    painter->setFont(nameFont(option.font));
    painter->setPen(Qt::white);
    painter->drawText(layout.name, textFlags, layout.shownName);
    painter->setFont(addressFont(option.font));
    painter->setPen(addressColor());
    painter->drawText(layout.address, textFlags, index.data(QVReceiverListModel::AddressRole).toString());

    // Set after both texts are drawn, so only the button and its title dim.
    painter->setOpacity(hovered ? kHoverOpacity : 1.0);
    QPainterPath button;
    button.addRoundedRect(QRectF(layout.connectButton), kConnectRadius, kConnectRadius);
    painter->fillPath(button, connectColor());
    // The title centred as the program's buttons centre theirs.
    const QFont titleFont = connectFont(option.font);
    const QString title = connectTitle();
    const QRectF buttonRect(layout.connectButton);
    const qreal titleWidth = QFontMetricsF(titleFont).horizontalAdvance(title);
    // Intersected with the card clip, so the title cannot reach outside the button.
    painter->setClipPath(button, Qt::IntersectClip);
    painter->setFont(titleFont);
    painter->setPen(Qt::white);
    // The rectangle is exactly the measured title width around the button's centre. TextDontClip
    // lets a title wider than the button still draw, and the clip path trims it to the button.
    painter->drawText(
        QRectF(buttonRect.center().x() - titleWidth / 2, buttonRect.top(), titleWidth, buttonRect.height()),
        int(Qt::AlignVCenter | Qt::AlignLeft | Qt::TextDontClip), title);
    painter->restore();
}
