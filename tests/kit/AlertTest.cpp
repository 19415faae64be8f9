/*
 * Widget tests for the alert controllers. Each test builds a 600x400 page whose panel fills the
 * window and carries one button, presents an alert on that panel through a QVAlertSlot, and drives
 * it with real clicks, key presses and clipboard pastes. Rendered pixels are compared with blended
 * colours to check dimming, opacity and rounded corners. Counters on the panel and the page button
 * show whether any input leaks past the alert. After slot.dismiss, deferred deletes are flushed so
 * a QPointer can prove the alert widget is gone.
 */
#include "KitTestSupport.h"

#include "BaseViewController/View/QVAlertSlot.h"
#include "BaseViewController/View/QVBackgrounView.h"
#include "BaseViewController/View/QVBaseButton.h"
#include "BaseViewController/View/QVBuleCursorTextField.h"
#include "BaseViewController/View/QVDefaultAlertController.h"
#include "BaseViewController/View/QVHaveInputAlertController.h"
#include "BaseViewController/View/QVNamedImage.h"
#include "BaseViewController/View/QVNoPromptAlertController.h"
#include "Categories/QVViewAdd.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace KitTest;

namespace {

// Expected fills: blue for the confirm buttons (the right, the single and the input alert's sure
// button), grey for cancel.
const QColor kConfirmBlue(0x58, 0x79, 0xFC);
const QColor kCancelGrey(0xED, 0xED, 0xED);

// The page's background panel: records what reaches it.
class Panel : public QWidget {
public:
    using QWidget::QWidget;
    // Counts of presses and key presses that reach the panel; the tests expect both to stay at
    // zero while an alert swallows input. Accepting each event stops it going on to the window.
    int presses = 0;
    int keys = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        ++presses;
        event->accept();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        ++keys;
        event->accept();
    }
};

// The window owns the panel and the button through Qt parenting, so dropping the unique_ptr frees
// all three.
struct Page {
    std::unique_ptr<QWidget> window;
    Panel *panel = nullptr;
    QPushButton *button = nullptr;
    int buttonClicks = 0;
};

// The panel covers the whole window, and the button sits at (5,5) with size 60x30, so window point
// (35,20) lands on it. The lambda holds the raw Page pointer, which stays valid for as long as the
// returned unique_ptr lives.
std::unique_ptr<Page> makePage()
{
    auto page = std::make_unique<Page>();
    page->window = shownWindow(QSize(600, 400));
    page->panel = new Panel(page->window.get());
    page->panel->setGeometry(page->window->rect());
    page->button = new QPushButton(QStringLiteral("page"), page->panel);
    page->button->setGeometry(5, 5, 60, 30);
    QObject::connect(page->button, &QPushButton::clicked, [p = page.get()] { ++p->buttonClicks; });
    page->panel->show();
    return page;
}

// Converts a widget's centre to window coordinates for click(). QRect::center rounds down: a 60x30
// widget at (5,5) gives (29,14) locally and (34,19) in the window.
QPoint centreIn(QWidget *window, QWidget *widget)
{
    return widget->mapTo(window, widget->rect().center());
}

} // namespace

class AlertTest : public WidgetTest {};

// Checks a default-constructed alert without showing it. The backdrop blocks events and tints
// black at alpha 0x70, the box is white, does not block, and has radius 10, and the texts are the
// stored localisation keys.
TEST_F(AlertTest, DefaultAlertLookAndTexts)
{
    QVDefaultAlertController alert;
    EXPECT_TRUE(alert.bgView()->isBlockingEvents());
    EXPECT_EQ(alert.bgView()->backgroundColor(), QColor(0, 0, 0, 0x70));
    EXPECT_FALSE(alert.showBgView()->isBlockingEvents());
    EXPECT_EQ(alert.showBgView()->backgroundColor(), QColor(Qt::white));
    EXPECT_TRUE(alert.showBgView()->isRadius());
    EXPECT_DOUBLE_EQ(alert.showBgView()->cornerRadius(), 10.0);
    EXPECT_EQ(alert.titleLabel()->text(), QStringLiteral("permissionPrompt_tips_title"));
    EXPECT_EQ(alert.doubleLeftBtn()->text(), QStringLiteral("alert_shareCode_cancel"));
    EXPECT_EQ(alert.doubleRightBtn()->text(), QStringLiteral("alert_shareCode_sure"));
    EXPECT_EQ(alert.singleBtn()->text(), QStringLiteral("alert_shareCode_sure"));
    for (QVBaseButton *button : {alert.doubleLeftBtn(), alert.doubleRightBtn(), alert.singleBtn()}) {
        EXPECT_TRUE(button->isRadius());
        EXPECT_DOUBLE_EQ(button->cornerRadius(), 4.0);
    }
    EXPECT_EQ(alert.doubleLeftBtn()->backgroundColor(), kCancelGrey);
    EXPECT_EQ(alert.doubleRightBtn()->backgroundColor(), kConfirmBlue);
    EXPECT_EQ(alert.singleBtn()->backgroundColor(), kConfirmBlue);
}

// Any qint64 is stored as given. Only 0 shows the single button, and every other value, negative
// ones included, shows the pair. Ending on 0 again checks the switch back.
TEST_F(AlertTest, AlertTypeZeroShowsOneButtonAnyOtherTwo)
{
    auto page = makePage();
    QVAlertSlot slot(page->panel);
    auto *alert = slot.present<QVDefaultAlertController>();
    for (qint64 type : {qint64(0), qint64(1), qint64(5), qint64(-1), qint64(0)}) {
        alert->setAlertType(type);
        EXPECT_EQ(alert->alertType(), type);
        EXPECT_EQ(alert->singleBtn()->isVisible(), type == 0);
        EXPECT_EQ(alert->doubleLeftBtn()->isVisible(), type != 0);
        EXPECT_EQ(alert->doubleRightBtn()->isVisible(), type != 0);
    }
}

TEST_F(AlertTest, AlertDimsThePageAndSwallowsItsClicks)
{
    auto page = makePage();
    QVAlertSlot slot(page->panel);
    auto *alert = slot.present<QVDefaultAlertController>();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->geometry(), page->panel->rect());
    QCoreApplication::processEvents();

    const QImage image = renderWindow(page->window.get());
    // (590,390) lies outside the box, so it must show white under black at 0x70/255.
    EXPECT_TRUE(pixelNear(image, QPoint(590, 390), blend(Qt::black, Qt::white, 0x70 / 255.0)));
    // Five pixels in from the box's left edge at mid-height is inside the box and must be plain
    // white.
    EXPECT_TRUE(pixelNear(image,
                          alert->showBgView()->mapTo(page->window.get(), QPoint(5, alert->showBgView()->height() / 2)),
                          Qt::white));
    // The box's corner shows the dimmed page.
    EXPECT_TRUE(pixelNear(image, alert->showBgView()->mapTo(page->window.get(), QPoint(0, 0)),
                          blend(Qt::black, Qt::white, 0x70 / 255.0), 6));

    // Three clicks: on the page button, on the dimmed area, and on the box's empty area; none of
    // them may reach the page.
    click(page->window.get(), QPoint(35, 20)); // over the page's button
    click(page->window.get(), QPoint(590, 390));
    click(page->window.get(), alert->showBgView()->mapTo(page->window.get(), QPoint(5, 5))); // the box's empty area
    EXPECT_EQ(page->buttonClicks, 0);
    EXPECT_EQ(page->panel->presses, 0);

    // Once the alert is dismissed, the same click reaches the button.
    slot.dismiss();
    click(page->window.get(), QPoint(35, 20));
    EXPECT_EQ(page->buttonClicks, 1);
}

TEST_F(AlertTest, ButtonsCallTheirBlocksWhenSet)
{
    auto page = makePage();
    QVAlertSlot slot(page->panel);
    auto *alert = slot.present<QVDefaultAlertController>();
    alert->setAlertType(1);
    QCoreApplication::processEvents();
    // The first click comes before any block is set and must record nothing.
    click(page->window.get(), centreIn(page->window.get(), alert->doubleLeftBtn())); // no block: nothing

    QStringList calls;
    alert->setDoubleLeftBtnClickBlock([&calls] { calls << QStringLiteral("left"); });
    alert->setDoubleRightBtnClickBlock([&calls] { calls << QStringLiteral("right"); });
    alert->setSingleBtnClickBlock([&calls] { calls << QStringLiteral("single"); });
    click(page->window.get(), centreIn(page->window.get(), alert->doubleLeftBtn()));
    click(page->window.get(), centreIn(page->window.get(), alert->doubleRightBtn()));
    // The type changes before the single button is clicked, and processEvents lets its visibility
    // and layout settle before its centre is taken.
    alert->setAlertType(0);
    QCoreApplication::processEvents();
    click(page->window.get(), centreIn(page->window.get(), alert->singleBtn()));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("left"), QStringLiteral("right"), QStringLiteral("single")}));
    EXPECT_TRUE(slot.isShowing()); // the alert never closes itself
}

TEST_F(AlertTest, OneAlertAtATimePerPage)
{
    auto page = makePage();
    QVAlertSlot slot(page->panel);
    EXPECT_FALSE(slot.isShowing());
    QPointer<QVDefaultAlertController> first = slot.present<QVDefaultAlertController>();
    ASSERT_TRUE(first);
    EXPECT_TRUE(slot.isShowing());
    EXPECT_EQ(slot.alert(), first.data());
    // While one alert is showing, present returns nullptr whatever the type asked for.
    EXPECT_EQ(slot.present<QVHaveInputAlertController>(), nullptr);
    EXPECT_EQ(slot.present<QVDefaultAlertController>(), nullptr);

    // The alert lies above everything that was on the panel.
    EXPECT_NE(qobject_cast<QPushButton *>(page->panel->childAt(QPoint(35, 20))), page->button);
    EXPECT_TRUE(first->isAncestorOf(page->panel->childAt(QPoint(35, 20))));

    // The alert follows the panel's size.
    page->panel->resize(500, 300);
    EXPECT_EQ(first->geometry(), QRect(0, 0, 500, 300));

    // The block removes the alert; the page can then show another.
    first->setSingleBtnClickBlock([&slot] { slot.dismiss(); });
    // Lets the resize and layout settle so the single button's centre is taken from its final
    // place.
    QCoreApplication::processEvents();
    click(page->window.get(), centreIn(page->window.get(), first->singleBtn()));
    EXPECT_FALSE(slot.isShowing());
    // dismiss only schedules deletion; flushing DeferredDelete destroys the alert, and then the
    // QPointer reads null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    // With the first alert gone, the slot accepts a new one of another type.
    auto *second = slot.present<QVNoPromptAlertController>();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isVisible());
}

// The no-prompt alert passes the toggle's state at call time to the right and single blocks, while
// the left block takes no argument. Trace: right(false), toggle on, right(true), single(true),
// left, toggle off, single(false), giving right {false,true}, single {true,false} and left 1.
TEST_F(AlertTest, NoPromptToggleGoesToTheRightAndSingleBlocks)
{
    QVNoPromptAlertController alert;
    EXPECT_EQ(alert.noPromptAgainBtn()->text(), QStringLiteral("alert_btn_noPromptAgain"));
    EXPECT_FALSE(alert.noPromptAgainBtn()->isSelect());
    EXPECT_EQ(alert.noPromptAgainBtn()->image().toImage(),
              QVNamedImage(QStringLiteral("alert_noPromptAgain_normal")).toImage());
    EXPECT_EQ(alert.titleLabel()->text(), QStringLiteral("permissionPrompt_tips_title"));

    QList<bool> right, single;
    int left = 0;
    alert.setDoubleLeftBtnClickBlock([&left] { ++left; });
    alert.setDoubleRightBtnClickBlock([&right](bool noPrompt) { right << noPrompt; });
    alert.setSingleBtnClickBlock([&single](bool noPrompt) { single << noPrompt; });

    // The click methods are called directly, without the alert being shown.
    alert.doubleRightBtnClick();
    alert.noPromptAgainBtn()->click(); // the toggle on
    EXPECT_TRUE(alert.noPromptAgainBtn()->isSelect());
    EXPECT_EQ(alert.noPromptAgainBtn()->image().toImage(),
              QVNamedImage(QStringLiteral("alert_noPromptAgain_select")).toImage());
    alert.doubleRightBtnClick();
    alert.singleBtnClick();
    alert.doubleLeftBtnClick();
    alert.noPromptAgainBtnClick(); // and off again
    alert.singleBtnClick();
    EXPECT_EQ(right, (QList<bool>{false, true}));
    EXPECT_EQ(single, (QList<bool>{true, false}));
    EXPECT_EQ(left, 1);

    // Here too setAlertType stores an arbitrary value.
    alert.setAlertType(5);
    EXPECT_EQ(alert.alertType(), 5);
}

// The input alert defaults to eight characters, upper-cases and cuts whatever enters the field,
// and enables confirm exactly when the text is not empty. A disabled confirm sits at layer opacity
// 0.5 and cannot be interacted with.
TEST_F(AlertTest, InputRuleUpperCasesCutsAndEnablesConfirmExactlyWithText)
{
    auto page = makePage();
    QVAlertSlot slot(page->panel);
    auto *alert = slot.present<QVHaveInputAlertController>();
    ASSERT_NE(alert, nullptr);
    QCoreApplication::processEvents();
    QVBuleCursorTextField *field = alert->codeTextField();
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(alert->maxInputLength(), 8u);
    EXPECT_FALSE(alert->sureBtn()->isEnabled());
    EXPECT_FALSE(alert->sureBtn()->isInteraction());
    EXPECT_DOUBLE_EQ(QVAdd::layerOpacity(alert->sureBtn()), 0.5);
    EXPECT_EQ(alert->codeTextBgView()->backgroundColor(), QColor(0xF5, 0xF5, 0xF5));
    EXPECT_DOUBLE_EQ(alert->codeTextBgView()->cornerRadius(), 5.0);
    EXPECT_DOUBLE_EQ(alert->inputBgView()->cornerRadius(), 10.0);
    EXPECT_EQ(alert->cannelBtn()->text(), QStringLiteral("alert_shareCode_cancel"));
    EXPECT_EQ(alert->sureBtn()->text(), QStringLiteral("alert_shareCode_sure"));

    // A disabled confirm shows at half opacity over the white box.
    const QPoint sureCentre = centreIn(page->window.get(), alert->sureBtn());
    // The pixel is sampled near the button's top-left, away from its centred label, so only the
    // fill colour is seen.
    const QPoint sureEdge = alert->sureBtn()->mapTo(page->window.get(), QPoint(6, 4));
    EXPECT_TRUE(pixelNear(renderWindow(page->window.get()), sureEdge, blend(kConfirmBlue, Qt::white, 0.5)));

    QTest::keyClicks(field, QStringLiteral("abc"));
    EXPECT_EQ(field->text(), QStringLiteral("ABC"));
    EXPECT_TRUE(alert->sureBtn()->isEnabled());
    EXPECT_TRUE(alert->sureBtn()->isInteraction());
    EXPECT_DOUBLE_EQ(QVAdd::layerOpacity(alert->sureBtn()), 1.0);
    EXPECT_TRUE(pixelNear(renderWindow(page->window.get()), sureEdge, kConfirmBlue));

    // The enabled confirm dims under the pointer.
    moveMouse(page->window.get(), sureCentre);
    // Hovering an enabled confirm lowers it to 0.7; the pointer then moves away so later opacity
    // checks start from rest.
    EXPECT_DOUBLE_EQ(QVAdd::layerOpacity(alert->sureBtn()), 0.7);
    moveMouse(page->window.get(), QPoint(590, 390));

    for (int i = 0; i < 3; ++i)
        QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(alert->sureBtn()->isEnabled());
    EXPECT_DOUBLE_EQ(QVAdd::layerOpacity(alert->sureBtn()), 0.5);
    moveMouse(page->window.get(), sureCentre); // a disabled confirm does not react
    EXPECT_DOUBLE_EQ(QVAdd::layerOpacity(alert->sureBtn()), 0.5);

    // Pasting ten letters keeps the first eight, upper-cased.
    QApplication::clipboard()->setText(QStringLiteral("abcdefghij"));
    // A Ctrl+V paste goes through the same rule as typing: "abcdefghij" becomes "ABCDEFGH".
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QStringLiteral("ABCDEFGH"));
    // At the limit, further typing changes nothing.
    QTest::keyClicks(field, QStringLiteral("xyz"));
    EXPECT_EQ(field->text(), QStringLiteral("ABCDEFGH"));

    // With the casting screen's four.
    field->clear();
    // The field is cleared first, then the same clipboard text is pasted under a limit of four,
    // giving "ABCD".
    alert->setMaxInputLength(4);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QStringLiteral("ABCD"));

    // Typing in the middle keeps the insertion point after the new letter.
    field->setCursorPosition(2);
    // Trace: "ABCD" with the cursor at 2; Backspace removes B, leaving "ACD" with the cursor at 1;
    // typing q gives "AQCD" with the cursor at 2.
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, QStringLiteral("q"));
    EXPECT_EQ(field->text(), QStringLiteral("AQCD"));
    EXPECT_EQ(field->cursorPosition(), 2);

    // Upper-casing that lengthens the text is cut too, and no surrogate pair is split.
    field->clear();
    // ß upper-cases to "SS", so "ßßx" becomes "SSSSX", and the cut to four leaves "SSSS".
    QApplication::clipboard()->setText(QString::fromUtf16(u"\u00DF\u00DFx"));
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QStringLiteral("SSSS"));
    field->clear();
    // "ABC" plus the emoji's two UTF-16 units would be five, and the limit of four leaves room for
    // only one, so the pair is dropped whole.
    QApplication::clipboard()->setText(QString::fromUtf16(u"abc\U0001F600"));
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QStringLiteral("ABC"));

    // A length of zero keeps the field empty and the confirm disabled.
    alert->setMaxInputLength(0);
    // With a limit of zero, nothing typed is kept.
    QTest::keyClicks(field, QStringLiteral("z"));
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(alert->sureBtn()->isEnabled());
}

// Return and Enter on empty text confirm nothing, and the keys still never reach the panel; focus
// stays in the field.
TEST_F(AlertTest, ReturnConfirmsNonEmptyTextAndIsAlwaysTaken)
{
    auto page = makePage();
    QVAlertSlot slot(page->panel);
    auto *alert = slot.present<QVHaveInputAlertController>();
    QCoreApplication::processEvents();
    QVBuleCursorTextField *field = alert->codeTextField();
    QStringList confirmed;
    alert->setSureBtnClickBlock([&confirmed](const QString &text) { confirmed << text; });
    // extendStr is a caller value that confirming leaves untouched, as checked at the end.
    alert->setExtendStr(QStringLiteral("1"));

    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Enter);
    EXPECT_TRUE(confirmed.isEmpty());
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(page->panel->keys, 0);

    // "ab12" is stored as "AB12", and Return passes that upper-cased text to the block.
    QTest::keyClicks(field, QStringLiteral("ab12"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(confirmed, QStringList{QStringLiteral("AB12")});
    EXPECT_EQ(page->panel->keys, 0);
    EXPECT_TRUE(field->hasFocus());

    // The caller's error line goes with the next keystroke.
    alert->errorLabel()->setText(QStringLiteral("alert_transferFile_validationFailed"));
    alert->errorLabel()->show();
    // After this Backspace the text is "AB1", which the sure-button click below confirms.
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_FALSE(alert->errorLabel()->isVisible());

    // Confirm and cancel buttons.
    int cancelled = 0;
    alert->setCannelBtnClickBlock([&cancelled] { ++cancelled; });
    click(page->window.get(), centreIn(page->window.get(), alert->cannelBtn()));
    click(page->window.get(), centreIn(page->window.get(), alert->sureBtn()));
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(confirmed, (QStringList{QStringLiteral("AB12"), QStringLiteral("AB1")}));
    EXPECT_EQ(alert->extendStr(), QStringLiteral("1"));

    // Return whose block removes the alert.
    alert->setSureBtnClickBlock([&slot](const QString &) { slot.dismiss(); });
    // The QPointer watches the alert, whose own block dismisses it in the middle of the Return key
    // handling.
    QPointer<QVHaveInputAlertController> guard = alert;
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(slot.isShowing());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}
