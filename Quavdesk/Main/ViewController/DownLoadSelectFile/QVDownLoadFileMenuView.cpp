/*
 * Draws the list of roots over the root menu model and reports a left press on a root as its place
 * (group, entry). The delegate makes each row as wide as the view's viewport. It draws separator
 * rows as a thin white line, and root rows as an icon and a white title, with a translucent mark
 * behind the row whose SelectedRole is set. Long titles end in an ellipsis, and the hover tip then
 * shows them whole; both measure against the same title width, taken from the row's width.
 */
#include "Main/ViewController/DownLoadSelectFile/QVDownLoadFileMenuView.h"

#include "Main/Browse/QVRootMenuModel.h"
#include "PublicManager/QVPublicTools.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

// The title starts at 42 and keeps 8 free at the right, never below 0; a 200 wide row leaves 150.
int titleWidth(int rowWidth)
{
    return std::max(0, rowWidth - QVDownLoadFileMenuDelegate::TitleLeft - 8);
}

} // namespace

QFont QVDownLoadFileMenuDelegate::titleFont()
{
    return QVBrowseLook::pixelFont(13);
}

QString QVDownLoadFileMenuDelegate::shownTitle(const QString &title, int rowWidth)
{
    // A title too long for the row ends in an ellipsis rather than being
    // cut mid-letter at its edge; the tip shows it whole.
    return QFontMetrics(titleFont()).elidedText(title, Qt::ElideRight, titleWidth(rowWidth));
}

QString QVDownLoadFileMenuDelegate::toolTipFor(const QString &title, int rowWidth)
{
    // The tip is empty when QVPublicTools finds that the title fits at size 13 in that width, and
    // otherwise it is the whole title.
    return QVPublicTools::hasEnoughSpaceShow(title, 13.0, titleWidth(rowWidth)) ? QString() : title;
}

QSize QVDownLoadFileMenuDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const bool separator = index.data(QVRootMenuModel::IsSeparatorRole).toBool();
    // A row spans the menu.
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    // The option's own width is used only when the delegate is not inside an item view.
    const int width = view ? view->viewport()->width() : option.rect.width();
    return QSize(width, separator ? SeparatorHeight : RowHeight);
}

void QVDownLoadFileMenuDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    const QRect r = option.rect;
    painter->save();
    if (index.data(QVRootMenuModel::IsSeparatorRole).toBool()) {
        // Half a point on the original; one pixel is the thinnest line here.
        painter->fillRect(QRect(r.x() + 28, r.y() + r.height() / 2, std::max(0, r.width() - 28), 1), Qt::white);
        painter->restore();
        return;
    }
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (index.data(QVRootMenuModel::SelectedRole).toBool()) {
        painter->setPen(Qt::NoPen);
        // The selected mark is white at alpha 60, inset 8 from each side and 1 from the top and
        // bottom, so 28 high in a 30 row.
        painter->setBrush(QColor(255, 255, 255, 60));
        painter->drawRoundedRect(QRectF(r.x() + 8, r.y() + 1, std::max(0, r.width() - 16), RowHeight - 2), 4.0, 4.0);
    }
    // The 16 by 16 icon sits at x 18, centred at (30 - 16) / 2 = 7 down the row. The icon's name
    // comes from IconRole.
    drawIcon(painter, QRect(r.x() + 18, r.y() + (RowHeight - 16) / 2, 16, 16),
             index.data(QVRootMenuModel::IconRole).toString());
    painter->setPen(Qt::white);
    painter->setFont(titleFont());
    painter->drawText(QRect(r.x() + TitleLeft, r.y(), titleWidth(r.width()), RowHeight),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      shownTitle(index.data(Qt::DisplayRole).toString(), r.width()));
    painter->restore();
}

QString QVDownLoadFileMenuDelegate::toolTipText(const QModelIndex &index, const QStyleOptionViewItem &option) const
{
    // Separators never get a tip.
    if (index.data(QVRootMenuModel::IsSeparatorRole).toBool())
        return QString();
    return toolTipFor(index.data(Qt::DisplayRole).toString(), option.rect.width());
}

// ---------------------------------------------------------------------------

QVDownLoadFileMenuView::QVDownLoadFileMenuView(QWidget *parent)
    : QListView(parent)
{
    setObjectName(QStringLiteral("menuListCollectionView"));
    setItemDelegate(new QVDownLoadFileMenuDelegate(this));
    setFrameShape(QFrame::NoFrame);
    // Nothing is selected in the view: the chosen root's mark comes from the model's SelectedRole.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
}

QRect QVDownLoadFileMenuView::rootRect(int section, int item) const
{
    const auto *menu = qobject_cast<const QVRootMenuModel *>(model());
    // Without a root menu model the row is -1. Any negative row gives an empty rect.
    const int row = menu ? menu->rowOf(section, item) : -1;
    return row >= 0 ? visualRect(menu->index(row)) : QRect();
}

void QVDownLoadFileMenuView::mousePressEvent(QMouseEvent *event)
{
    // Every press is accepted, so none reaches QListView's own selection. Only a left press over a
    // root menu model goes further.
    event->accept();
    const auto *menu = qobject_cast<const QVRootMenuModel *>(model());
    if (event->button() != Qt::LeftButton || !menu)
        return;
    // indexAt gives row -1 off any item. A signal goes out only when positionOfRow returns a place
    // for the row.
    if (const auto position = menu->positionOfRow(indexAt(event->position().toPoint()).row()))
        emit rootClicked(position->first, position->second);
}

void QVDownLoadFileMenuView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A second press on a root chooses nothing new.
    event->accept();
}
