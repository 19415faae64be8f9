#pragma once

#include <QListView>
#include <QPersistentModelIndex>

class QVMainListCellView;
class QVReceiverListModel;

// The receiver list's table: one row of 60 points per receiver, never
// selected, painted by QVMainListCellView over a QVReceiverListModel on the
// page's white. The view plays the rows' connect buttons: the one under the
// pointer dims (in the active window only), and a click (press and release
// on the button of the same row) is told with connectClicked.
class QVReceiverListView : public QListView {
    Q_OBJECT
public:
    explicit QVReceiverListView(QWidget *parent = nullptr);

    QVReceiverListModel *receivers() const { return m_receivers; }
    // Takes the model (the view owns it).
    void setReceivers(QVReceiverListModel *receivers);

    int numberOfRows() const;
    // The connect button of `row` where the view shows it (viewport
    // coordinates); empty past the end.
    QRect connectButtonRect(int row) const;
    // The row whose connect button is under the pointer; -1 when none.
    int hoveredRow() const;

signals:
    void connectClicked(int row);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // The row whose connect button is at `pos` of the viewport.
    QModelIndex buttonAt(const QPoint &pos) const;
    void setHovered(const QModelIndex &index);
    // Rows came, went or moved: the button now under the pointer is the
    // hovered one, as a button that appears under the pointer is.
    void rowsShifted();

    QVReceiverListModel *m_receivers = nullptr;
    QVMainListCellView *m_delegate = nullptr;
    QPersistentModelIndex m_hoverIndex;
    QPersistentModelIndex m_pressIndex;
};
