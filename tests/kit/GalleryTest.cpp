/*
 * Builds a single page holding one of most kit widgets, dialogs and overlays, each set to a
 * non-default state, shows it, and waits until sample pixels show that layouts and fades have run.
 * It then records a text summary of every child widget's observable state, renders both the window
 * and the page, and requires the summary to be unchanged, so painting may not alter state. When an
 * environment variable names a path, the window image is saved there.
 */
#include "KitTestSupport.h"

#include "BaseViewController/View/QVAdaptiveHeightTextField.h"
#include "BaseViewController/View/QVAlertSlot.h"
#include "BaseViewController/View/QVBackgrounView.h"
#include "BaseViewController/View/QVBaseButton.h"
#include "BaseViewController/View/QVBaseImageView.h"
#include "BaseViewController/View/QVBaseViewController.h"
#include "BaseViewController/View/QVBuleCursorTextField.h"
#include "BaseViewController/View/QVCustomButton.h"
#include "BaseViewController/View/QVCustomButtonView.h"
#include "BaseViewController/View/QVCustomScroller.h"
#include "BaseViewController/View/QVCustomTextFieldCell.h"
#include "BaseViewController/View/QVDefaultAlertController.h"
#include "BaseViewController/View/QVFeedbackContentTextView.h"
#include "BaseViewController/View/QVHaveInputAlertController.h"
#include "BaseViewController/View/QVImageHoverButton.h"
#include "BaseViewController/View/QVLoadingView.h"
#include "BaseViewController/View/QVNamedImage.h"
#include "BaseViewController/View/QVNoPromptAlertController.h"
#include "BaseViewController/View/QVRotatingButton.h"
#include "BaseViewController/View/QVShowTipsView.h"
#include "BaseViewController/View/QVUnderlinedView.h"
#include "Categories/QVViewAdd.h"
#include "Categories/RVColor.h"

#include <QLabel>
#include <QTest>

using namespace KitTest;

namespace {

// Wraps rv_colorWithHexString for C-string literals.
QColor hex(const char *text)
{
    return rv_colorWithHexString(QString::fromLatin1(text));
}

// Everything a test page can observe of its widgets' state.
QStringList stateOf(QWidget *root)
{
    QStringList state;
    // findChildren searches recursively, so nested widgets are included, in an order that stays
    // the same while the tree is unchanged; that lets two lists be compared line by line.
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        // One line per widget: class name, enabled and visible as digits, layer opacity, then the
        // WindowText and ButtonText colours as #AARRGGBB.
        QString line = QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') +
                       QString::number(widget->isEnabled()) + QString::number(widget->isVisible()) + QLatin1Char(' ') +
                       QString::number(QVAdd::layerOpacity(widget)) + QLatin1Char(' ') +
                       widget->palette().color(QPalette::WindowText).name(QColor::HexArgb) +
                       widget->palette().color(QPalette::ButtonText).name(QColor::HexArgb);
        // Background views and base buttons add their own colour, plus opacity or the selected
        // flag.
        if (auto *view = qobject_cast<QVBackgrounView *>(widget))
            line += view->backgroundColor().name(QColor::HexArgb) + QString::number(view->opacity());
        if (auto *button = qobject_cast<QVBaseButton *>(widget))
            line += button->backgroundColor().name(QColor::HexArgb) + QString::number(button->isSelect());
        state << line;
    }
    return state;
}

} // namespace

class GalleryTest : public WidgetTest {};

TEST_F(GalleryTest, OneOfEachWidgetRendersWithoutWarningsAndWithoutChangingState)
{
    auto window = shownWindow(QSize(1200, 800));
    auto *page = new QVBaseViewController(window.get());
    page->setGeometry(window->rect());

    auto *panel = new QVBackgrounView(page);
    panel->setGeometry(10, 10, 380, 380);
    panel->setBackgroundColor(hex("0xF5F5F5"));
    panel->setIsRadius(true);
    panel->setCornerRadius(10);
    panel->setIsBorder(true);
    panel->setBorderColor(hex("0xDDDDDD"));
    panel->setBorderWidth(1);

    auto *button = new QVBaseButton(QStringLiteral("Connect"), panel);
    button->setGeometry(20, 20, 140, 36);
    button->setBackgroundColor(hex("0x5879FC"));
    button->setIsRadius(true);
    button->setCornerRadius(4);
    button->setIsInteraction(true);
    button->setImage(QVNamedImage(QStringLiteral("alert_noPromptAgain_select")));
    // Opacity set by hand to give the dimmed look without a pointer; the check at (168,32) relies
    // on it.
    QVAdd::setLayerOpacity(button, 0.7); // as under the pointer
    button->setPopoverTitle(QStringLiteral("tip"));
    button->setIsShowPopover(true);

    auto *rotating = new QVRotatingButton(QVNamedImage(QStringLiteral("main_loading")), panel);
    rotating->setGeometry(180, 20, 36, 36);
    // Started turning so that the page renders mid-animation.
    rotating->rotateBackgroundImage();

    auto *custom = new QVCustomButton(panel);
    custom->setGeometry(230, 20, 120, 80);
    custom->setText(QStringLiteral("Freeze"));
    custom->setImage(QVNamedImage(QStringLiteral("alert_noPromptAgain_normal")));
    custom->buttonCell()->setBtnStyle(1);
    custom->setShareStyle(3);
    // Disabled here so the test can later check that painting did not re-enable it.
    custom->setEnabled(false);

    auto *hover = new QVImageHoverButton(panel);
    hover->setGeometry(20, 70, 32, 32);
    hover->setImage(QVNamedImage(QStringLiteral("alert_noPromptAgain_normal")));

    auto *imageView = new QVBaseImageView(panel);
    imageView->setGeometry(60, 70, 32, 32);
    imageView->setImage(QVNamedImage(QStringLiteral("main_loading")));

    auto *buttonView = new QVCustomButtonView(panel);
    buttonView->setGeometry(100, 70, 80, 80);
    buttonView->imageView()->setImage(QVNamedImage(QStringLiteral("main_loading")));
    buttonView->titleLabel()->setText(QStringLiteral("Photos"));

    auto *field = new QVBuleCursorTextField(panel);
    field->setGeometry(20, 160, 200, 30);
    field->setPlaceholderText(QStringLiteral("code"));
    auto *cellField = new QLineEdit(panel);
    cellField->setGeometry(20, 200, 200, 40);
    (new QVCustomTextFieldCell(cellField))->setOringeY(2);
    cellField->setText(QStringLiteral("centred"));
    auto *adaptive = new QVAdaptiveHeightTextField(panel);
    adaptive->setGeometry(230, 160, 120, 20);
    adaptive->setText(QStringLiteral("adaptive"));
    auto *textView = new QVFeedbackContentTextView(panel);
    textView->setGeometry(20, 250, 200, 80);
    textView->setPlainText(QStringLiteral("Feedback"));
    auto *scroller = new QVCustomScroller(Qt::Vertical, panel);
    scroller->setGeometry(230, 250, 15, 100);
    scroller->setRange(0, 100);
    scroller->setPageStep(50);
    scroller->setBackgroundColor(hex("0x333333"));
    auto *underlined = new QVUnderlinedView(panel);
    underlined->setGeometry(20, 340, 275, 21);
    underlined->textLabel()->setText(QStringLiteral("website"));

    auto *tips = new QVShowTipsView(page);
    tips->tipsLabel()->setText(QStringLiteral("Copied"));
    // Placed at their size hints, so their geometry follows their text.
    tips->setGeometry(QRect(QPoint(400, 10), tips->sizeHint()));
    auto *message = new QVMsgTipsView(page);
    message->titleLabel()->setText(QStringLiteral("Done"));
    message->setGeometry(QRect(QPoint(400, 60), message->sizeHint()));

    auto *loadingPanel = new QVBackgrounView(page);
    loadingPanel->setGeometry(400, 120, 380, 260);
    loadingPanel->setBackgroundColor(Qt::white);
    // The overlay covers the whole white panel at opacity 0.5, which the check at (402,122)
    // expects as gray blended with white at 0.5.
    auto *loading = new QVLoadingView(loadingPanel->rect(), loadingPanel);
    loading->setBackgroundColor(Qt::gray);
    loading->setIsOpacity(true);
    loading->setOpacity(0.5);
    loading->showLoadingView();

    // Each alert on a panel of its own.
    QList<QVAlertSlot *> alertSlots;
    // Three panels, 400 apart, each hosting one alert slot; present creates the alert inside the
    // slot and returns it as the requested type.
    for (int i = 0; i < 3; ++i) {
        auto *alertPanel = new QVBackgrounView(page);
        alertPanel->setGeometry(10 + i * 400, 400, 390, 390);
        alertPanel->setBackgroundColor(Qt::white);
        alertSlots << new QVAlertSlot(alertPanel);
    }
    auto *defaultAlert = alertSlots[0]->present<QVDefaultAlertController>();
    defaultAlert->setAlertType(1);
    defaultAlert->contentLabel()->setText(QStringLiteral("Disconnect?"));
    auto *noPrompt = alertSlots[1]->present<QVNoPromptAlertController>();
    noPrompt->setNoPromptAgainBtnStyle(true);
    noPrompt->contentLabel()->setText(QStringLiteral("Download?"));
    auto *input = alertSlots[2]->present<QVHaveInputAlertController>();
    input->titleLabel()->setText(QStringLiteral("alert_transferFile_title"));
    input->setMaxInputLength(4);

    page->show();
    // A few looks that the page must show, once its layouts and fades ran.
    const auto looksShown = [&](const QImage &image) {
        // (1190,785) lies in the third alert panel, which spans x 810 to 1200 and y 400 to 790,
        // and is expected as black at 0x70/255 over white. (168,32) is 2 pixels inside the
        // button's top-right corner, which runs from x 30 to 170 and y 30 to 66, and is still
        // within its radius-4 fill.
        return pixelNear(image, QPoint(1190, 785), blend(Qt::black, Qt::white, 0x70 / 255.0)) // dimmed
               && pixelNear(image, QPoint(10 + 20 + 138, 10 + 20 + 2), blend(hex("0x5879FC"), hex("0xF5F5F5"), 0.7)) &&
               pixelNear(image, QPoint(400 + 2, 120 + 2), blend(Qt::gray, Qt::white, 0.5)); // loading overlay
    };
    // Polls for up to 10 s, because layouts and fades finish only after show, through later
    // events.
    EXPECT_TRUE(QTest::qWaitFor([&] { return looksShown(renderWindow(window.get())); }, 10000));
    QCoreApplication::processEvents();

    // State is taken after everything has settled; the two renders that follow, of the window and
    // of the page alone, must leave it unchanged.
    const QStringList before = stateOf(page);
    const QImage first = renderWindow(window.get());
    const QImage second = render(page);
    EXPECT_EQ(stateOf(page), before);
    EXPECT_FALSE(custom->isEnabled());

    // Optional output path; nothing is saved when the variable is empty or unset.
    const QString out = qEnvironmentVariable("QUAVDESK_KIT_GALLERY");
    if (!out.isEmpty())
        first.save(out);

    // The image that was kept must show the looks itself, not just an earlier poll.
    EXPECT_TRUE(looksShown(first));
    EXPECT_FALSE(second.isNull());
}
