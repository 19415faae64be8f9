/*
 * Builds the drop-down sort menu: a clear overlay with a rounded panel holding one row for each
 * itemArray entry. Each row is a SortRow that sends a left press to tableViewCellClick, which
 * reports the row's sortType through sortCellClickBlock. reload paints the row whose sortType
 * equals m_sortType and shows its check. The panel's width comes from the widest translated title,
 * and a press outside the panel hides the whole overlay.
 */
#include "Main/ViewController/DownLoadSelectFile/QVDownLoadSortMenuView.h"

#include "BaseViewController/View/QVNamedImage.h"
#include "Categories/RVColor.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QMouseEvent>
#include <QtMath>

namespace {

// Panel width used when no translated title is wider than 50 px.
constexpr int DefaultPanelWidth = 120;
// Space above the first row and below the last.
constexpr int PanelPadding = 4;

// A row of the menu: it reports its click to the menu.
class SortRow : public QVBackgrounView {
public:
    SortRow(int row, QVDownLoadSortMenuView *menu, QWidget *parent)
        : QVBackgrounView(parent)
        , m_row(row)
        , m_menu(menu)
    {
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // Accepting the press stops it from reaching the menu's own mousePressEvent, which would
        // hide the menu; this holds for every button, not only the left one.
        event->accept();
        if (event->button() == Qt::LeftButton)
            m_menu->tableViewCellClick(m_row);
    }

private:
    int m_row;
    QVDownLoadSortMenuView *m_menu;
};

} // namespace

const QList<QVDownLoadSortMenuView::Item> &QVDownLoadSortMenuView::itemArray()
{
    // Built once; itemName holds untranslated keys marked with QT_TRANSLATE_NOOP and translated at
    // each use in the "Localizable" context.
    static const QList<Item> items = {
        {QT_TRANSLATE_NOOP("Localizable", "downLoad_sort_time_ASC"), 0},
        {QT_TRANSLATE_NOOP("Localizable", "downLoad_sort_time_DESC"), 1},
        {QT_TRANSLATE_NOOP("Localizable", "downLoad_sort_name_ASC"), 2},
        {QT_TRANSLATE_NOOP("Localizable", "downLoad_sort_name_DESC"), 3},
    };
    return items;
}

QVDownLoadSortMenuView::QVDownLoadSortMenuView(QWidget *parent)
    : QVBackgrounView(parent)
    , m_bgView(new QVBackgrounView(this))
{
    setObjectName(QStringLiteral("sortMenuView"));
    setIsBlockingEvents(true);
    m_bgView->setBackgroundColor(rv_colorWithHexString(QStringLiteral("0xF1F3FE")));
    m_bgView->setIsRadius(true);
    m_bgView->setCornerRadius(5.0);
    const int width = getMaxWidthForSuperView();
    // Four rows of 30 plus 4 px padding at top and bottom give a 128 px high panel.
    m_bgView->resize(width, RowHeight * static_cast<int>(itemArray().size()) + 2 * PanelPadding);
    for (int row = 0; row < itemArray().size(); ++row) {
        auto *cell = new SortRow(row, this, m_bgView);
        cell->setGeometry(0, PanelPadding + row * RowHeight, width, RowHeight);
        auto *title = new QLabel(QCoreApplication::translate("Localizable", itemArray().at(row).itemName), cell);
        QFont font = title->font();
        font.setPixelSize(12);
        title->setFont(font);
        title->setGeometry(12, 0, width - 40, RowHeight);
        auto *check = new QLabel(cell);
        check->setPixmap(QVNamedImage(QStringLiteral("list_sort_check")));
        check->setScaledContents(true);
        // A 12 px check, centred vertically at (30 - 12) / 2 = 9.
        check->setGeometry(width - 24, (RowHeight - 12) / 2, 12, 12);
        m_rows.append(cell);
        m_titles.append(title);
        m_checks.append(check);
    }
    reload();
}

int QVDownLoadSortMenuView::getMaxWidthForSuperView() const
{
    QFont font;
    font.setPixelSize(12);
    const QFontMetricsF metrics(font);
    double widest = 0.0;
    for (const Item &item : itemArray())
        widest = std::max(widest, metrics.horizontalAdvance(QCoreApplication::translate("Localizable", item.itemName)));
    // Widest title 80.3 px gives ceil(130.3) = 131; a widest title of 40 px falls back to 120.
    return widest > 50.0 ? qCeil(widest + 50.0) : DefaultPanelWidth;
}

void QVDownLoadSortMenuView::setPanelTopRight(const QPoint &topRight)
{
    // Anchored by its right edge: a 131 px panel at top right (612, 87) is moved to x 481.
    m_bgView->move(topRight.x() - m_bgView->width(), topRight.y());
}

void QVDownLoadSortMenuView::setSortType(qint64 sortType)
{
    m_sortType = sortType;
    reload();
}

void QVDownLoadSortMenuView::reload()
{
    for (int row = 0; row < m_rows.size(); ++row) {
        // m_selectIndex changes only when a row matches, so an unknown sortType leaves it and
        // highlights no row.
        const bool current = itemArray().at(row).sortType == m_sortType;
        if (current)
            m_selectIndex = row;
        m_rows.at(row)->setBackgroundColor(
            rv_colorWithHexString(current ? QStringLiteral("0x5879FC") : QStringLiteral("0xF1F3FE")));
        m_checks.at(row)->setVisible(current);
        QPalette palette = m_titles.at(row)->palette();
        palette.setColor(QPalette::WindowText, current ? Qt::white : Qt::black);
        m_titles.at(row)->setPalette(palette);
    }
}

void QVDownLoadSortMenuView::tableViewCellClick(int row)
{
    // A press on the current row returns early: no callback runs, so the page does not close the
    // menu.
    if (row < 0 || row >= m_rows.size() || row == m_selectIndex)
        return;
    // The index is updated before the callback, which may itself call setSortType and reload.
    m_selectIndex = row;
    if (sortCellClickBlock)
        sortCellClickBlock(itemArray().at(row).sortType);
    reload();
}

void QVDownLoadSortMenuView::mousePressEvent(QMouseEvent *event)
{
    QVBackgrounView::mousePressEvent(event);
    // The panel is a child of the overlay, so its geometry and the press position share the same
    // coordinates.
    if (!m_bgView->geometry().contains(event->position().toPoint()))
        hide();
}
