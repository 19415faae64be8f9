/*
 * Builds the path bar in two steps: QVFilePathLayout::compute turns the folders' names into the
 * indices to show and a row of positioned pieces, and QVFilePathView::setFilePathArray drops the
 * old children, keeps the shown entries and makes one widget per piece. Each button carries a
 * "tag" property of ButtonTagBase plus its index among the shown entries. buttons() sorts by that
 * tag and selectFilePath maps it back to an entry, so the tag is the only link between a widget
 * and its folder.
 */
#include "Main/ViewController/DownLoadSelectFile/QVFilePathView.h"

#include "BaseViewController/View/QVBaseButton.h"
#include "BaseViewController/View/QVNamedImage.h"
#include "BaseViewController/View/QVPopoverViewController.h"
#include "Categories/RVColor.h"
#include "Main/Model/QVModelText.h"
#include "PublicManager/QVPublicTools.h"

#include <QFontMetricsF>
#include <QLabel>

namespace {

// Pixel sizes of the pieces; buttons and the ellipsis share ButtonHeight and all are centred on
// the bar's middle line.
constexpr int ButtonHeight = 20;
constexpr int SeparatorWidth = 8;
constexpr int SeparatorHeight = 14;
constexpr int EllipsisWidth = 20;

} // namespace

QVFilePathLayout QVFilePathLayout::compute(const QStringList &names)
{
    QVFilePathLayout layout;
    if (names.isEmpty())
        return layout;
    const bool fits = QVPublicTools::checkEnoughWidthWithArray(names, FontSize, ItemMaxWidth, BarWidth);
    // Fewer than four names are always shown whole; four that fail the check take the else branch
    // but still show all four, so no ellipsis appears.
    if (fits || names.size() < 4) {
        for (int i = 0; i < names.size(); ++i)
            layout.shown.append(i);
    } else {
        const int n = static_cast<int>(names.size());
        layout.shown = {0, 1, n - 2, n - 1};
    }
    const bool reduced = layout.shown.size() != names.size();
    double x = 0.0;
    // Each piece starts AfterSeparator past the last separator. Example with buttons 40 wide:
    // button 0 at 0, separator at 47, button 1 at 62, separator at 109; when reduced, the ellipsis
    // goes at 124, its separator at 151 and button 2 at 166.
    for (int i = 0; i < layout.shown.size(); ++i) {
        if (reduced && i == 2) {
            layout.pieces.append({Ellipsis, x, EllipsisWidth, -1});
            const double separator = x + EllipsisRoom;
            layout.pieces.append({Separator, separator, SeparatorWidth, -1});
            x = separator + AfterSeparator;
        }
        const double width =
            QVPublicTools::getHasBorderWidthWithText(names.at(layout.shown.at(i)), FontSize, ItemMaxWidth);
        // The piece index is the position in shown, not in names, matching m_filePathArray once
        // setFilePathArray rebuilds it.
        layout.pieces.append({Button, x, width, i});
        if (i + 1 < layout.shown.size()) {
            const double separator = x + width + SeparatorGap;
            layout.pieces.append({Separator, separator, SeparatorWidth, -1});
            x = separator + AfterSeparator;
        }
    }
    return layout;
}

QString QVFilePathLayout::title(const QString &name, const QFont &font)
{
    // The name first goes through QVModelText::layoutPart, then is cut at ItemMaxWidth pixels in
    // the button's font with a trailing ellipsis.
    return QFontMetricsF(font).elidedText(QVModelText::layoutPart(name, Qt::ElideRight), Qt::ElideRight, ItemMaxWidth,
                                          Qt::TextSingleLine);
}

QVFilePathView::QVFilePathView(QWidget *parent)
    : QVBackgrounView(parent)
{
    setObjectName(QStringLiteral("topFilePathView"));
}

QList<QVBaseButton *> QVFilePathView::buttons() const
{
    QList<QVBaseButton *> result;
    for (QObject *child : children()) {
        if (auto *button = qobject_cast<QVBaseButton *>(child))
            result.append(button);
    }
    // Tags rise with path position, so sorting by tag gives root to open folder whatever order
    // children() holds.
    std::sort(result.begin(), result.end(),
              [](QVBaseButton *a, QVBaseButton *b) { return a->property("tag").toInt() < b->property("tag").toInt(); });
    return result;
}

void QVFilePathView::setFilePathArray(const QList<QVRemoteFileEntryPtr> &array)
{
    // deleteLater only deletes on a later event-loop pass; the second loop detaches the same
    // widgets at once so buttons() and the new layout never see them.
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->deleteLater();
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->setParent(nullptr);

    QStringList names;
    for (const QVRemoteFileEntryPtr &entry : array)
        names.append(entry->name);
    const QVFilePathLayout layout = QVFilePathLayout::compute(names);
    // Rebuilt before the piece loop because creatBtnWithTag reads each name from it by index.
    m_filePathArray.clear();
    for (int index : layout.shown)
        m_filePathArray.append(array.at(index));

    // Pieces are centred on the current height, so the bar needs its final height before this
    // call.
    const int centre = height() / 2;
    for (const QVFilePathLayout::Piece &piece : layout.pieces) {
        const int x = qRound(piece.x);
        switch (piece.kind) {
        case QVFilePathLayout::Button: {
            QVBaseButton *button = creatBtnWithTag(piece.index);
            button->setGeometry(x, centre - ButtonHeight / 2, qRound(piece.width), ButtonHeight);
            button->show();
            break;
        }
        case QVFilePathLayout::Separator: {
            auto *image = new QLabel(this);
            image->setPixmap(QVNamedImage(QStringLiteral("list_filePath_nextPath")));
            image->setScaledContents(true);
            image->setGeometry(x, centre - SeparatorHeight / 2, SeparatorWidth, SeparatorHeight);
            image->show();
            break;
        }
        case QVFilePathLayout::Ellipsis: {
            auto *ellipsis = new QLabel(QStringLiteral("..."), this);
            QFont font = ellipsis->font();
            font.setPixelSize(12);
            ellipsis->setFont(font);
            ellipsis->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
            ellipsis->setGeometry(x, centre - ButtonHeight / 2, EllipsisWidth, ButtonHeight);
            ellipsis->show();
            break;
        }
        }
    }
}

QVBaseButton *QVFilePathView::creatBtnWithTag(int index)
{
    const QString name = m_filePathArray.at(index)->name;
    auto *button = new QVBaseButton(QString(), this);
    button->setProperty("tag", QVFilePathLayout::ButtonTagBase + index);
    button->setBackgroundColor(rv_colorWithHexString(QStringLiteral("0xE5E5E5")));
    button->setIsRadius(true);
    button->setCornerRadius(10.0);
    button->setIsInteraction(true);
    QFont font = button->font();
    font.setPixelSize(qRound(QVFilePathLayout::FontSize));
    button->setFont(font);
    button->setText(QVFilePathLayout::title(name, font));
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, Qt::black);
    button->setPalette(palette);
    button->setPopoverTitle(name);
    button->setPopoverTitleColor(Qt::black);
    button->setIsShowPopover(true);
    // A device's folder name is plain text, never markup.
    if (auto *tip = qobject_cast<QVPopoverViewController *>(button->customPopover()->contentViewController()))
        tip->textLabel()->setTextFormat(Qt::PlainText);
    connect(button, &QAbstractButton::clicked, this, [this, button] { selectFilePath(button); });
    return button;
}

void QVFilePathView::selectFilePath(QVBaseButton *button)
{
    // Example: a reduced path shows four entries tagged 100 to 103; tag 101 reports entry 1, while
    // tag 103, the open folder, does nothing, as does any tag out of range.
    const int index = button->property("tag").toInt() - QVFilePathLayout::ButtonTagBase;
    if (index < 0 || index >= m_filePathArray.size() - 1)
        return;
    if (topFilePathClick)
        topFilePathClick(m_filePathArray.at(index));
}
