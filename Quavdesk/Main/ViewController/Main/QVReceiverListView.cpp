/*
 * Turns a list view into a column of receiver rows whose only live parts are their connect
 * buttons. The delegate paints each row, and its static layoutOf gives where the row's button
 * sits; buttonAt and connectButtonRect use that same layout, so hit tests match what is drawn. Two
 * persistent indexes hold the state: m_hoverIndex for the dimmed button and m_pressIndex from
 * press to release. Both follow their receiver when rows shift. Hover is worked out again on mouse
 * moves and, queued, after rows are inserted, removed or moved, and it is cleared on leave, hide
 * and scroll.
 */
#include "Main/ViewController/Main/QVReceiverListView.h"

#include <QCursor>
#include <QMouseEvent>

#include "Main/ViewController/Main/QVMainListCellView.h"
#include "Main/ViewController/Main/QVReceiverListModel.h"

QVReceiverListView::QVReceiverListView(QWidget *parent)
    : QListView(parent)
{
    // Rows are never selected or edited and the view never takes focus, so a click means only what
    // the release handler makes of it.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setUniformItemSizes(true);
    // Tracking delivers move events with no button held, which hover needs.
    setMouseTracking(true);
    // The rows draw themselves on the page's white; the list adds no fill.
    QPalette listPalette = palette();
    listPalette.setColor(QPalette::Base, Qt::transparent);
    setPalette(listPalette);
    viewport()->setAutoFillBackground(false);
    // Parented to the view, which deletes it.
    m_delegate = new QVMainListCellView(this);
    setItemDelegate(m_delegate);
}

void QVReceiverListView::setReceivers(QVReceiverListModel *receivers)
{
    // The view becomes the model's parent, so the model is destroyed with the view.
    receivers->setParent(this);
    setModel(receivers);
    m_receivers = receivers;
    // Once the rows have been placed again.
    connect(receivers, &QAbstractItemModel::rowsInserted, this, &QVReceiverListView::rowsShifted, Qt::QueuedConnection);
    connect(receivers, &QAbstractItemModel::rowsRemoved, this, &QVReceiverListView::rowsShifted, Qt::QueuedConnection);
    connect(receivers, &QAbstractItemModel::rowsMoved, this, &QVReceiverListView::rowsShifted, Qt::QueuedConnection);
}

void QVReceiverListView::rowsShifted()
{
    // Outside the active window or off the viewport nothing is hovered; otherwise the cursor's
    // global position is mapped into the viewport and tested as a move would be.
    const bool pointerHere = isActiveWindow() && viewport()->underMouse();
    setHovered(pointerHere ? buttonAt(viewport()->mapFromGlobal(QCursor::pos())) : QModelIndex());
}

int QVReceiverListView::numberOfRows() const
{
    return model() ? model()->rowCount() : 0;
}

QRect QVReceiverListView::connectButtonRect(int row) const
{
    // No model, or a row outside 0 to rowCount - 1, gives an empty rect; for example, row 3 of a
    // three-row model.
    if (!model() || row < 0 || row >= model()->rowCount())
        return {};
    const QModelIndex index = model()->index(row, 0);
    return QVMainListCellView::layoutOf(visualRect(index), index, font()).connectButton;
}

int QVReceiverListView::hoveredRow() const
{
    return m_hoverIndex.isValid() ? m_hoverIndex.row() : -1;
}

QModelIndex QVReceiverListView::buttonAt(const QPoint &pos) const
{
    const QModelIndex at = indexAt(pos);
    if (!at.isValid())
        return {};
    // A point on a row but off its button gives no index, so only the button reacts, not the whole
    // row.
    return QVMainListCellView::layoutOf(visualRect(at), at, font()).connectButton.contains(pos) ? at : QModelIndex();
}

void QVReceiverListView::setHovered(const QModelIndex &index)
{
    // An equal index returns early, so moves within one button repaint nothing.
    if (QModelIndex(m_hoverIndex) == index)
        return;
    const QModelIndex old = m_hoverIndex;
    // Persistent, so the hover stays on its receiver when rows shift.
    m_hoverIndex = QPersistentModelIndex(index);
    // Only the old and new rows' rectangles are repainted.
    if (old.isValid())
        viewport()->update(visualRect(old));
    if (index.isValid())
        viewport()->update(visualRect(index));
}

void QVReceiverListView::mouseMoveEvent(QMouseEvent *event)
{
    // The pointer is followed in the active window only, as the program's
    // buttons do.
    setHovered(isActiveWindow() ? buttonAt(event->position().toPoint()) : QModelIndex());
}

void QVReceiverListView::mousePressEvent(QMouseEvent *event)
{
    // Other buttons are ignored, so the event passes on to the parent.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Holds the button pressed, or an invalid index when the press missed every button; the base
    // class's press handling is skipped.
    m_pressIndex = QPersistentModelIndex(buttonAt(event->position().toPoint()));
    event->accept();
}

void QVReceiverListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const QPersistentModelIndex pressed = m_pressIndex;
    // Cleared before the test, so a release without a press of its own never emits. The row is
    // read at release, so a receiver that moved meanwhile reports its current row.
    m_pressIndex = QPersistentModelIndex();
    event->accept();
    // A click is a press and a release on the button of the same receiver.
    if (pressed.isValid() && buttonAt(event->position().toPoint()) == pressed)
        emit connectClicked(pressed.row());
}

void QVReceiverListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A second click on a button is a click of its own.
    mousePressEvent(event);
}

void QVReceiverListView::leaveEvent(QEvent *event)
{
    QListView::leaveEvent(event);
    // Leaving drops the hover, so no button stays dimmed.
    setHovered({});
}

void QVReceiverListView::hideEvent(QHideEvent *event)
{
    QListView::hideEvent(event);
    // A hidden view keeps no hovered button.
    setHovered({});
}

void QVReceiverListView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    // The rows moved under the pointer.
    setHovered({});
}
