#pragma once

#include <QRect>
#include <QString>
#include <QStyledItemDelegate>

// Paints one row of the receiver list: a blue card with the receiver's name
// and address and its connect button. The card keeps 20 points from the
// list's sides and 5 from its neighbours; the button stands at the card's
// right, the texts take the rest and a long name ends in an ellipsis rather
// than running under the button. The button dims while the pointer is over
// it, as the program's buttons do; the view tells the delegate when.
class QVMainListCellView : public QStyledItemDelegate {
    Q_OBJECT
public:
    static inline const QString Identifier = QStringLiteral("mainListCellView");
    static constexpr int RowHeight = 60;

    // Where the parts of a row lie, in the coordinates the row was laid out
    // in.
    struct RowLayout {
        QRect card;
        QRect name;
        // The name as it fits its place.
        QString shownName;
        QRect address;
        QRect connectButton;
    };

    explicit QVMainListCellView(QObject *parent = nullptr);

    // The row of `index` laid out in `rect` with the fonts of `base`.
    static RowLayout layoutOf(const QRect &rect, const QModelIndex &index, const QFont &base);
    static QFont nameFont(const QFont &base);
    static QFont addressFont(const QFont &base);
    static QFont connectFont(const QFont &base);
    static QString connectTitle();

    static QColor cardColor();
    static QColor connectColor();
    static QColor addressColor();

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
