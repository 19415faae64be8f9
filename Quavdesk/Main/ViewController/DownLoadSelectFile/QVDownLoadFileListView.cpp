/*
 * Draws the open folder's entries in one list view that switches between a grid and a list, and
 * turns clicks on them into signals. The view hands its layout type and its viewport width, at
 * most 738, to its delegate. The delegate reads each entry's data, thumbnail, file type and pick
 * state from the folder model's roles and paints them. Grid titles are laid out once per name and
 * rounded thumbnails are made once per picture and pixel width, both kept in caches that later
 * paints read. Left presses and double clicks report the entry under the cursor instead of
 * selecting it.
 */
#include "Main/ViewController/DownLoadSelectFile/QVDownLoadFileListView.h"

#include "Categories/RVColor.h"
#include "Main/Browse/QVRemoteFolderModel.h"
#include "Main/Model/QVModelText.h"
#include "PublicManager/QVPublicTools.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLayout>

namespace {

// Between the grid's items.
constexpr int GridSpacing = 5;
// The grid title starts 80 below the cell's top: the picture starts at 12 and is 64 high, so it
// ends at 76, which leaves a 4 pixel gap.
constexpr int TitleTop = 80;
// In the list the picture starts at 50 and is 40 wide, so it ends at 90, and the title starts 14
// pixels after it.
constexpr int ListTitleLeft = 104;

// Reads the entry behind an index through EntryRole; every caller treats an empty result as no
// entry, so it paints nothing and reports nothing.
QVRemoteFileEntryPtr entryOf(const QModelIndex &index)
{
    return index.data(QVRemoteFolderModel::EntryRole).value<QVRemoteFileEntryPtr>();
}

} // namespace

QFont QVDownLoadFileItemDelegate::gridTitleFont()
{
    return QVBrowseLook::pixelFont(12);
}

QFont QVDownLoadFileItemDelegate::listTitleFont()
{
    return QVBrowseLook::pixelFont(13);
}

// Lines come from a real QTextLayout at the grid title width, 120 - 12 = 108, so the wrapping
// matches what is drawn. The layout wraps at word boundaries, and anywhere inside a word too long
// for the width. The lines' starts and lengths are kept, and only the first two are turned into
// text.
QStringList QVDownLoadFileItemDelegate::gridTitleLines(const QString &wholeName, qint64 *lineCount)
{
    // Two lines show a few dozen characters: a longer name is not laid out
    // whole.
    const QString name = QVModelText::layoutPart(wholeName, Qt::ElideRight);
    const QFont font = gridTitleFont();
    const int width = gridTitleWidth();
    QTextLayout layout(name, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QList<QPair<int, int>> lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    // The count covers every line the laid-out text takes. toolTipFor uses it to decide whether a
    // tip is needed.
    if (lineCount)
        *lineCount = lines.size();
    QStringList shown;
    for (int i = 0; i < std::min<qsizetype>(2, lines.size()); ++i)
        shown.append(name.mid(lines.at(i).first, lines.at(i).second).trimmed());
    if (lines.size() > 2)
        shown[1] = QFontMetrics(font).elidedText(name.mid(lines.at(1).first), Qt::ElideRight, width);
    return shown;
}

QString QVDownLoadFileItemDelegate::toolTipFor(const QModelIndex &index) const
{
    // The list shows no tip; the grid shows the whole name when its title
    // is cut.
    const QVRemoteFileEntryPtr entry = entryOf(index);
    if (m_layoutType != 0 || !entry)
        return QString();
    // The threshold of 3 is the same case in which gridTitleLines elides the second line, so a tip
    // appears exactly when the drawn title is cut.
    return gridTitle(entry->name).lineCount >= 3 ? entry->name : QString();
}

// A lookup keyed by the name: a hit is returned as it is; a miss lays the name out and inserts the
// result. The inserted title then belongs to the cache, which holds up to 4096 at the default cost
// of 1 each.
const QVDownLoadFileItemDelegate::Title &QVDownLoadFileItemDelegate::gridTitle(const QString &name) const
{
    if (const Title *cached = m_titles.object(name))
        return *cached;
    auto *title = new Title;
    title->lines = gridTitleLines(name, &title->lineCount);
    m_titles.insert(name, title);
    return *title;
}

QSize QVDownLoadFileItemDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    if (m_layoutType == 0)
        return GridSize;
    // The width is never below 1, so a row keeps a usable size even when the view reports a width
    // of 0.
    return QSize(std::max(1, m_listWidth), ListHeight);
}

void QVDownLoadFileItemDelegate::paintPicture(QPainter *painter, const QRect &rect, const QModelIndex &index,
                                              bool rounded) const
{
    // The model's thumbnail is used when it has one. Otherwise the icon is the one named for the
    // file type, with the generic "other" icon when the type maps to no name.
    const QImage thumbnail = index.data(QVRemoteFolderModel::ThumbnailRole).value<QImage>();
    if (thumbnail.isNull()) {
        QString name = QVPublicTools::getFileIconWithFileType(index.data(QVRemoteFolderModel::FileTypeRole).toString());
        if (name.isEmpty())
            name = QStringLiteral("list_fileType_other");
        drawIcon(painter, rect, name);
        return;
    }
    if (!rounded) {
        painter->drawImage(rect, thumbnail);
        return;
    }
    // The corners are cut once per picture, not at each paint.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QString key = QStringLiteral("%1@%2").arg(thumbnail.cacheKey()).arg(rect.width() * ratio);
    QPixmap *shown = m_roundedThumbnails.object(key);
    if (!shown) {
        QImage cut(rect.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        cut.fill(Qt::transparent);
        QPainter corners(&cut);
        corners.setRenderHint(QPainter::Antialiasing);
        corners.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(cut.size())), 5.0 * ratio, 5.0 * ratio);
        corners.setClipPath(clip);
        corners.drawImage(QRect(QPoint(0, 0), cut.size()), thumbnail);
        corners.end();
        shown = new QPixmap(QPixmap::fromImage(cut));
        shown->setDevicePixelRatio(ratio);
        m_roundedThumbnails.insert(key, shown);
    }
    painter->drawPixmap(rect.topLeft(), *shown);
}

void QVDownLoadFileItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    const QVRemoteFileEntryPtr entry = entryOf(index);
    if (!entry)
        return;
    // The pick state comes from the model, not from the view's selection, which is switched off.
    const bool picked = index.data(QVRemoteFolderModel::PickedRole).toBool();
    const QRect r = option.rect;
    // Saved here and restored at the end, because the pen, brush, font and render hints change on
    // the way.
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    static const QColor titleColor = rv_colorWithHexString(QStringLiteral("0x333333"));
    if (m_layoutType == 0) {
        // The cell always takes the fixed grid size from option.rect's corner, whatever size the
        // view passed.
        const QRect cell(r.topLeft(), GridSize);
        if (picked) {
            static const QColor frame = rv_colorWithHexString(QStringLiteral("0x5879FC"));
            static const QColor fill = rv_colorWithHexString(QStringLiteral("0x5879FC18"));
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(frame, 2.0));
            painter->setBrush(fill);
            // The frame is inset 3 pixels on each side. Antialiasing is turned on only for it and
            // then switched off again.
            painter->drawRoundedRect(QRectF(cell).adjusted(3, 3, -3, -3), 6.0, 6.0);
            painter->setRenderHint(QPainter::Antialiasing, false);
        }
        // The picture is centred across the cell: (120 - 64) / 2 = 28 in from the left and 12
        // down.
        paintPicture(
            painter,
            QRect(cell.x() + (GridSize.width() - GridImageSide) / 2, cell.y() + 12, GridImageSide, GridImageSide),
            index, true);
        painter->setPen(titleColor);
        painter->setFont(gridTitleFont());
        const QStringList &lines = gridTitle(entry->name).lines;
        const int lineHeight = QFontMetrics(gridTitleFont()).height();
        // Each line gets the 108-wide title column 6 in from the cell's left, one font height
        // under the line before it.
        for (int i = 0; i < lines.size(); ++i) {
            painter->drawText(QRect(cell.x() + 6, cell.y() + TitleTop + i * lineHeight, gridTitleWidth(), lineHeight),
                              Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, lines.at(i));
        }
    } else {
        // Rows wider than 738 still draw their title and separator as if they were 738 wide.
        const int w = std::min(ListMaxWidth, r.width());
        const int h = r.height();
        // Folders are never picked: they carry no mark.
        if (!entry->isFolder()) {
            // The 18 by 18 mark sits at x 16, centred down the 65 high row at (65 - 18) / 2 = 23.
            drawIcon(painter, QRect(r.x() + 16, r.y() + (h - 18) / 2, 18, 18),
                     picked ? QStringLiteral("list_fileList_cell_select_1")
                            : QStringLiteral("list_fileList_cell_select_0"));
        }
        paintPicture(painter, QRect(r.x() + 50, r.y() + (h - ListImageSide) / 2, ListImageSide, ListImageSide), index,
                     false);
        painter->setPen(titleColor);
        painter->setFont(listTitleFont());
        // The title runs from 104 to 16 short of the row's right end; a 738 row gives 618 pixels.
        const QRect title(r.x() + ListTitleLeft, r.y(), std::max(0, w - ListTitleLeft - 16), h);
        painter->drawText(
            title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            QFontMetrics(listTitleFont())
                .elidedText(QVModelText::layoutPart(entry->name, Qt::ElideMiddle), Qt::ElideMiddle, title.width()));
        static const QColor line = rv_colorWithHexString(QStringLiteral("0xEEEEEE"));
        // A 1 pixel separator along the row's bottom, starting under the picture at 50 and ending
        // 10 short of the row's right end.
        painter->fillRect(QRect(r.x() + 50, r.y() + h - 1, std::max(0, w - 60), 1), line);
    }
    painter->restore();
}

// ---------------------------------------------------------------------------

QVDownLoadFileListView::QVDownLoadFileListView(QWidget *parent)
    : QListView(parent)
    , m_delegate(new QVDownLoadFileItemDelegate(this))
{
    setObjectName(QStringLiteral("fileListCollectionView"));
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    // No selection: which entries are picked comes from PickedRole, and presses are handled below.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(false);
    setStyleSheet(QStringLiteral("QListView { background: white; }"));
    // The rest of the look depends on the mode, so the grid is set up through the same path the
    // mode switch uses.
    setLayoutType(0);
}

void QVDownLoadFileListView::setLayoutType(qint64 layoutType)
{
    const bool grid = layoutType == 0;
    m_delegate->setLayoutType(layoutType);
    updateListWidth();
    // The grid's items are all alike; the list's follow the view's width.
    setUniformItemSizes(grid);
    setViewMode(grid ? QListView::IconMode : QListView::ListMode);
    // setViewMode resets movement, flow, wrapping and resize mode, so the wanted values are set
    // again after it.
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setSpacing(grid ? GridSpacing : 0);
    setWrapping(grid);
    verticalScrollBar()->setSingleStep(grid ? 24 : 20);
    // Sizes and spacing have changed, so the items are laid out again before the next paint.
    scheduleDelayedItemsLayout();
    viewport()->update();
}

void QVDownLoadFileListView::updateListWidth()
{
    // The list's rows follow the viewport's width, but never go past 738.
    m_delegate->setListWidth(std::min(QVDownLoadFileItemDelegate::ListMaxWidth, viewport()->width()));
}

void QVDownLoadFileListView::resizeEvent(QResizeEvent *event)
{
    // The width is updated before the base class handles the resize, so any layout it starts
    // already sees the new width.
    updateListWidth();
    QListView::resizeEvent(event);
}

QRect QVDownLoadFileListView::itemRect(int row) const
{
    // With no model, or for a row that is not in it, the rect is empty.
    return model() ? visualRect(model()->index(row, 0)) : QRect();
}

QVRemoteFileEntryPtr QVDownLoadFileListView::entryAt(const QPoint &position) const
{
    const QModelIndex index = indexAt(position);
    return index.isValid() ? entryOf(index) : nullptr;
}

void QVDownLoadFileListView::mousePressEvent(QMouseEvent *event)
{
    // Only the left button is taken over; other buttons keep QListView's handling.
    if (event->button() != Qt::LeftButton) {
        QListView::mousePressEvent(event);
        return;
    }
    // The press is accepted and not passed on, so QListView neither selects nor starts a drag. A
    // press on empty space reports nothing.
    event->accept();
    if (const QVRemoteFileEntryPtr entry = entryAt(event->position().toPoint()))
        emit entryClicked(entry);
}

void QVDownLoadFileListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QListView::mouseDoubleClickEvent(event);
        return;
    }
    // A double click reaches here after the press that already emitted entryClicked, so the entry
    // is reported twice, once as clicked and once as opened.
    event->accept();
    if (const QVRemoteFileEntryPtr entry = entryAt(event->position().toPoint()))
        emit entryDoubleClicked(entry);
}
