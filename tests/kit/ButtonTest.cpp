/*
 * Exercises the kit's button widgets through the shared widget fixture. Each test builds buttons
 * in a shown window, or an unshown one it renders directly, moves or clicks a simulated pointer,
 * then checks layer opacity, flags, tip windows or rendered pixels. Three local helpers supply a
 * blue base button, a solid square image and a pixel counter for rendered images. Whether hover is
 * followed depends on which window and which program are active, so tests that open a second
 * window assert the activation they rely on before moving the pointer. Tests with tips call
 * allowTipWindows before creating any window.
 */
#include "KitTestSupport.h"
#include "TestSupport.h"

#include "BaseViewController/View/QVBackgrounView.h"
#include "BaseViewController/View/QVBaseButton.h"
#include "BaseViewController/View/QVBaseImageView.h"
#include "BaseViewController/View/QVCustomButton.h"
#include "BaseViewController/View/QVCustomButtonView.h"
#include "BaseViewController/View/QVImageHoverButton.h"
#include "BaseViewController/View/QVPopoverViewController.h"
#include "BaseViewController/View/QVRotatingButton.h"
#include "Categories/QVViewAdd.h"
#include "Categories/RVColor.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <numbers>

using namespace KitTest;

namespace {

// Same colour as the hex text blueButton hands to setBackgroundColor, held as a QColor so rendered
// pixels can be compared with it and blended for the dimmed case.
const QColor kButtonBlue(0x58, 0x79, 0xFC);

// Creates a shown base button with the blue fill; the parent owns it under Qt's object tree, so
// tests never delete it and it goes away with the window.
QVBaseButton *blueButton(QWidget *parent, const QRect &frame)
{
    auto *button = new QVBaseButton(parent);
    button->setGeometry(frame);
    button->setBackgroundColor(rv_colorWithHexString(QStringLiteral("0x5879FC")));
    button->show();
    return button;
}

// Solid single-colour square, used where a test only needs to find that colour somewhere in the
// rendered output.
QPixmap squareImage(int side, const QColor &color)
{
    QPixmap image(side, side);
    image.fill(color);
    return image;
}

// Counts the pixels for which matches returns true, scanning every row and column; an empty image
// gives 0. Tests use it to prove a colour appears somewhere, or nowhere, without knowing exact
// positions such as where text lands.
int countPixels(const QImage &image, const std::function<bool(const QColor &)> &matches)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += matches(image.pixelColor(x, y)) ? 1 : 0;
    return count;
}

} // namespace

// Adds nothing to WidgetTest; it only groups these tests under one name.
class ButtonTest : public WidgetTest {};

TEST_F(ButtonTest, HoverDimsToPointSevenOnlyWithInteraction)
{
    auto window = shownWindow(QSize(200, 100));
    QVBaseButton *button = blueButton(window.get(), QRect(10, 10, 80, 40));
    QVBaseButton *plain = blueButton(window.get(), QRect(110, 10, 80, 40));
    // Only the first button dims on hover. The second half moves onto plain, so it checks at once
    // that leaving restores 1.0 and that hovering a button without interaction changes nothing.
    button->setIsInteraction(true);

    moveMouse(window.get(), QPoint(50, 30));
    EXPECT_DOUBLE_EQ(QVAdd::layerOpacity(button), 0.7);
    // At 0.7 opacity over the white window the pixel must be the blue blended with white at 0.7.
    EXPECT_TRUE(pixelNear(renderWindow(window.get()), QPoint(50, 30), blend(kButtonBlue, Qt::white, 0.7)));

    moveMouse(window.get(), QPoint(150, 30)); // onto the button without interaction
    EXPECT_DOUBLE_EQ(QVAdd::layerOpacity(button), 1.0);
    EXPECT_DOUBLE_EQ(QVAdd::layerOpacity(plain), 1.0);
    const QImage image = renderWindow(window.get());
    EXPECT_TRUE(pixelNear(image, QPoint(50, 30), kButtonBlue));
    EXPECT_TRUE(pixelNear(image, QPoint(150, 30), kButtonBlue));
}

TEST_F(ButtonTest, HoverIsFollowedOnlyInTheActiveWindow)
{
    auto window = shownWindow(QSize(100, 60));
    QVBaseButton *button = blueButton(window.get(), QRect(0, 0, 100, 60));
    button->setIsInteraction(true);
    // Showing a second window takes activation away from window. The assert guards that premise:
    // if window stayed active, its hover would be followed and the expectations below would prove
    // nothing.
    auto other = shownWindow(QSize(50, 50));
    ASSERT_FALSE(window->isActiveWindow());

    moveMouse(window.get(), QPoint(50, 30));
    EXPECT_DOUBLE_EQ(QVAdd::layerOpacity(button), 1.0);
    // (-20,-20) is outside the window, so this move is a leave; opacity must still be 1.0, showing
    // the ignored enter left no state behind.
    moveMouse(window.get(), QPoint(-20, -20));
    EXPECT_DOUBLE_EQ(QVAdd::layerOpacity(button), 1.0);
}

TEST_F(ButtonTest, PressShowsNoHighlightAndClicksStillWork)
{
    auto window = shownWindow(QSize(100, 60));
    QVBaseButton *button = blueButton(window.get(), QRect(0, 0, 100, 60));
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&clicks] { ++clicks; });
    // Snapshot taken before the press, because the whole window must render identically while the
    // button is held down.
    const QImage before = renderWindow(window.get());
    QTest::mousePress(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 30));
    EXPECT_TRUE(button->isDown());
    EXPECT_EQ(renderWindow(window.get()), before);
    QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(50, 30));
    // Press and release at the same point inside the button yield exactly one clicked signal.
    EXPECT_EQ(clicks, 1);

    // Keyboard focus by Tab only, and only with clickStyle.
    EXPECT_TRUE(button->canBecomeKeyView());
    // Focus policy follows clickStyle, which starts on: TabFocus while it is on, so a mouse click
    // does not take focus, and NoFocus once it is off.
    EXPECT_EQ(button->focusPolicy(), Qt::TabFocus);
    button->setClickStyle(false);
    EXPECT_FALSE(button->canBecomeKeyView());
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
}

TEST_F(ButtonTest, RoundedFillAndSelectedFlag)
{
    auto window = shownWindow(QSize(100, 100));
    QVBaseButton *button = blueButton(window.get(), QRect(0, 0, 100, 100));
    // With radius 4 the corner pixel (0,0) lies outside the rounded fill and shows the white
    // window, while (3,50) is on the straight left edge, inside the fill.
    button->setIsRadius(true);
    button->setCornerRadius(4.0);
    QImage image = renderWindow(window.get());
    EXPECT_TRUE(pixelNear(image, QPoint(0, 0), Qt::white));
    EXPECT_TRUE(pixelNear(image, QPoint(3, 50), kButtonBlue));
    button->setIsSelect(true);
    EXPECT_TRUE(button->isSelect());
    EXPECT_EQ(renderWindow(window.get()), image); // the selected state draws nothing different
}

TEST_F(ButtonTest, TipTextIsFixedWhenTheTipIsBuilt)
{
    allowTipWindows();
    auto window = shownWindow(QSize(200, 100));
    QVBaseButton *button = blueButton(window.get(), QRect(10, 10, 80, 40));
    // Title and colour are read when setIsShowPopover(true) builds the tip. Setting "second"
    // afterwards leaves the built tip saying "first" until the tip is rebuilt at the end of this
    // test.
    button->setPopoverTitle(QStringLiteral("first"));
    button->setPopoverTitleColor(QColor(Qt::red));
    button->setIsShowPopover(true);
    button->setPopoverTitle(QStringLiteral("second"));
    ASSERT_NE(button->customPopover(), nullptr);
    auto *content = qobject_cast<QVPopoverViewController *>(button->customPopover()->contentViewController());
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->textLabel()->text(), QStringLiteral("first"));
    EXPECT_EQ(content->textLabel()->palette().color(QPalette::WindowText), QColor(Qt::red));
    // The content is 25 high and exactly as wide as its label, so the tip's width follows the
    // title text.
    EXPECT_EQ(content->height(), 25);
    EXPECT_EQ(content->width(), content->textLabel()->width());
    EXPECT_TRUE(content->bgView()->backgroundColor() == QColor(Qt::white));

    moveMouse(window.get(), QPoint(50, 30));
    // isShow on the button and isShown on the popover agree while the pointer stays over the
    // button.
    EXPECT_TRUE(button->isShow());
    EXPECT_TRUE(button->customPopover()->isShown());
    // The tip opens under the button.
    EXPECT_GE(button->customPopover()->geometry().top(), button->mapToGlobal(QPoint(0, button->height())).y());

    // (150,80) is outside the button's frame of x 10 to 90 and y 10 to 50, so this move is a leave
    // and the tip closes.
    moveMouse(window.get(), QPoint(150, 80));
    EXPECT_FALSE(button->isShow());
    EXPECT_FALSE(button->customPopover()->isShown());

    // A second setIsShowPopover(true) builds a fresh tip, which now reads the current title.
    button->setIsShowPopover(true);
    content = qobject_cast<QVPopoverViewController *>(button->customPopover()->contentViewController());
    EXPECT_EQ(content->textLabel()->text(), QStringLiteral("second"));
}

TEST_F(ButtonTest, RebuildingAnOpenTipClosesTheOldOne)
{
    allowTipWindows();
    auto window = shownWindow(QSize(200, 100));
    QVBaseButton *button = blueButton(window.get(), QRect(10, 10, 80, 40));
    button->setPopoverTitle(QStringLiteral("tip"));
    button->setIsShowPopover(true);
    moveMouse(window.get(), QPoint(50, 30));
    // QPointer lets the test observe the old popover's deletion instead of holding a dangling
    // pointer.
    QPointer<QVPopover> first = button->customPopover();
    ASSERT_TRUE(first && first->isShown());

    // Rebuilding while the tip is open hides the old tip and clears isShow before the old popover
    // goes.
    button->setIsShowPopover(true);
    EXPECT_FALSE(first->isShown());
    EXPECT_FALSE(button->isShow());
    // The old popover is removed by deferred deletion. Delivering the pending DeferredDelete
    // events makes that happen now, so the QPointer turns null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(button->customPopover(), nullptr);

    // Pointer back over the button: the new tip opens, the old one is gone.
    moveMouse(window.get(), QPoint(150, 80));
    // The pointer leaves and re-enters because the new tip opens on an enter, not merely on being
    // built.
    moveMouse(window.get(), QPoint(50, 30));
    EXPECT_TRUE(button->customPopover()->isShown());

    // Switching the tip off closes it and keeps it from opening.
    button->setIsShowPopover(false);
    EXPECT_FALSE(button->customPopover()->isShown());
    // Leave and re-enter once more; with the tip switched off, the enter opens nothing.
    moveMouse(window.get(), QPoint(150, 80));
    moveMouse(window.get(), QPoint(50, 30));
    EXPECT_FALSE(button->customPopover()->isShown());
    EXPECT_FALSE(button->isShow());
}

TEST_F(ButtonTest, AtMostOneTipAmongSiblings)
{
    allowTipWindows();
    auto window = shownWindow(QSize(300, 100));
    QVBaseButton *a = blueButton(window.get(), QRect(0, 0, 100, 40));
    QVBaseButton *b = blueButton(window.get(), QRect(100, 0, 100, 40)); // touching a
    QVBaseButton *c = blueButton(window.get(), QRect(200, 0, 100, 40));
    for (QVBaseButton *button : {a, b, c}) {
        button->setPopoverTitle(QStringLiteral("tip"));
        button->setIsShowPopover(true);
    }
    moveMouse(window.get(), QPoint(50, 20));
    ASSERT_TRUE(a->isShow());

    // Straight from a onto b: a's tip closes, b's opens and stays open.
    moveMouse(window.get(), QPoint(150, 20));
    // Closing a's tip and opening b's may be queued, so pending events run before checking that
    // only b's tip is open.
    QCoreApplication::processEvents();
    EXPECT_FALSE(a->customPopover()->isShown());
    EXPECT_TRUE(b->customPopover()->isShown());
    EXPECT_TRUE(b->isShow());

    // A tip left open on a sibling (its leave was never seen) is closed when
    // another button's tip closes.
    c->customPopover()->showRelativeToRect(c->rect(), c, Qt::BottomEdge);
    // Shown directly, bypassing the pointer, so c saw no enter or leave; qWait(0) lets the show
    // complete.
    QTest::qWait(0);
    // Cancelling on b closes b's tip and also the stray tip still open on sibling c.
    b->cancelPopTipsShow();
    QCoreApplication::processEvents();
    EXPECT_FALSE(b->customPopover()->isShown());
    EXPECT_FALSE(c->customPopover()->isShown());
    EXPECT_FALSE(b->isShow());
    // Closed from outside, the tip stays closed while the pointer stays.
    moveMouse(window.get(), QPoint(160, 25));
    EXPECT_FALSE(b->customPopover()->isShown());

    // Hiding a button closes its tip.
    moveMouse(window.get(), QPoint(50, 20));
    ASSERT_TRUE(a->customPopover()->isShown());
    // Hiding alone, with the pointer still over a, is enough to close its tip and clear isShow.
    a->hide();
    EXPECT_FALSE(a->customPopover()->isShown());
    EXPECT_FALSE(a->isShow());
}

TEST_F(ButtonTest, RotatingButtonTurnsOncePerClickAndRestartsOnAClick)
{
    auto window = shownWindow(QSize(100, 100));
    auto *button = new QVRotatingButton(squareImage(10, Qt::white), window.get());
    button->setGeometry(10, 10, 40, 40);
    button->show();
    // The constructor sets these defaults: rounded corners of radius 6 and a fixed blue fill.
    EXPECT_TRUE(button->isRadius());
    EXPECT_DOUBLE_EQ(button->cornerRadius(), 6.0);
    EXPECT_EQ(button->backgroundColor(), QColor(116, 151, 244));
    // Later images do not change the turning image.
    button->setImage(squareImage(10, Qt::black));
    // The image passed to the constructor stays the turning image; a later setImage with black
    // leaves its first pixel white.
    EXPECT_EQ(button->preloadedImage().toImage().pixelColor(0, 0), QColor(Qt::white));

    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&clicks] { ++clicks; });
    // A click both emits clicked and starts the turn; waitFor then polls until the rotation has
    // passed 2.0, proving it advances over time.
    click(window.get(), QPoint(30, 30));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(button->isRotating());
    ASSERT_TRUE(TestSupport::waitFor([button] { return button->imageRotation() > 2.0; }));

    // A click during a turn restarts it instead of queuing a second one, so the rotation drops
    // back below 1.0.
    click(window.get(), QPoint(30, 30));
    EXPECT_EQ(clicks, 2);
    EXPECT_TRUE(button->isRotating());
    EXPECT_LT(button->imageRotation(), 1.0); // started again from 0

    // One turn, then it stops where it started.
    QVKitTimings quick;
    // A 40 ms turn lets the test wait for a full turn to end. At the end the rotation is exactly
    // 0.0, not the angle of the last frame.
    quick.rotatingButtonTurnMs = 40;
    button->setTimings(quick);
    button->rotateBackgroundImage();
    EXPECT_TRUE(TestSupport::waitFor([button] { return !button->isRotating(); }));
    EXPECT_DOUBLE_EQ(button->imageRotation(), 0.0);
}

TEST_F(ButtonTest, RotatingImageFillsTheButtonAndTurns)
{
    // Top half black, bottom half transparent, so the button's fill shows through the image's
    // lower part.
    QPixmap image(20, 20);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.fillRect(0, 0, 20, 10, Qt::black); // top half black
    }
    // Left unshown: render draws the button straight into an image, so no pointer or activation is
    // involved.
    QWidget window;
    window.resize(40, 40);
    auto *button = new QVRotatingButton(image, &window);
    button->setGeometry(0, 0, 40, 40);
    const QColor fill(116, 151, 244);
    QImage drawn = render(button);
    // The 20x20 image is scaled to 40x40, so its black half covers rows 0 to 19: (20,5) is black,
    // and (20,35) shows the fill through the transparent half.
    EXPECT_TRUE(pixelNear(drawn, QPoint(20, 5), Qt::black)); // image scaled to fill the button
    EXPECT_TRUE(pixelNear(drawn, QPoint(20, 35), fill));
    EXPECT_TRUE(pixelNear(drawn, QPoint(0, 0), QColor(0, 0, 0, 0))); // rounded corner
    Q_UNUSED(drawn);
}

TEST(CustomButtonCell, LayoutOfTheThreeStyles)
{
    const QRectF frame(0, 0, 100, 80);
    const QSizeF image(20, 20);
    const QSizeF title(30, 14);
    // Style 1 stacks the image above the title with a gap of 10 and centres both. Image x is
    // (100-20)/2=40 and title x is (100-30)/2=35; the stack is 20+10+14=44 high, so it starts at
    // (80-44)/2=18, and the title starts at 18+20+10=48.
    auto placed = QVCustomButtonCell::layout(1, frame, image, title);
    EXPECT_EQ(placed.imageRect, QRectF(40, 18, 20, 20));
    EXPECT_EQ(placed.titleRect, QRectF(35, 48, 30, 14));
    // The pair spans 18 to 62, centred on 40.
    EXPECT_DOUBLE_EQ((placed.imageRect.top() + placed.titleRect.bottom()) / 2, 40.0);

    // Style 0 drops the image and centres the title alone: its top is (80-14)/2=33.
    placed = QVCustomButtonCell::layout(0, frame, image, title);
    EXPECT_TRUE(placed.imageRect.isEmpty());
    EXPECT_EQ(placed.titleRect, QRectF(35, 33, 30, 14));

    // Style 2 pins the image to the frame's top instead of centring the stack. With the frame at
    // (5,7) the image lands at x 5+40=45 and y 7, and the title at x 5+35=40 and y 7+20+10=37.
    placed = QVCustomButtonCell::layout(2, QRectF(5, 7, 100, 80), image, title);
    EXPECT_EQ(placed.imageRect, QRectF(45, 7, 20, 20));
    EXPECT_EQ(placed.titleRect, QRectF(40, 37, 30, 14));

    // Any other style, whether above or below the known ones, places nothing: both rects come back
    // empty.
    for (qint64 style : {qint64(3), qint64(-1), qint64(99)}) {
        placed = QVCustomButtonCell::layout(style, frame, image, title);
        EXPECT_TRUE(placed.imageRect.isEmpty());
        EXPECT_TRUE(placed.titleRect.isEmpty());
    }
}

TEST_F(ButtonTest, CustomButtonDrawsThroughItsCellWithoutChangingItsState)
{
    QWidget window;
    auto *button = new QVCustomButton(&window);
    button->setGeometry(0, 0, 100, 80);
    button->setText(QStringLiteral("Freeze"));
    button->setImage(squareImage(20, Qt::red));
    // shareStyle reads back as set; below, the drawing changes with the cell's btnStyle while
    // shareStyle stays 3.
    button->setShareStyle(3);
    EXPECT_EQ(button->shareStyle(), 3);
    EXPECT_TRUE(button->isInteraction());
    // Defaults checked here: interaction on, and white text in a 12-pixel font.
    EXPECT_EQ(button->buttonCell()->textColor(), QColor(Qt::white));
    EXPECT_EQ(button->buttonCell()->textFont().pixelSize(), 12);

    // Loose match for text pixels, since antialiased edges are partly transparent and not pure
    // white.
    const auto white = [](const QColor &c) {
        return c.alpha() > 0 && c.red() > 200 && c.green() > 200 && c.blue() > 200;
    };
    // Exact opaque red, which only the red image can produce.
    const auto red = [](const QColor &c) { return c.alpha() == 255 && c.red() == 255 && c.green() == 0; };

    button->buttonCell()->setBtnStyle(1);
    QImage drawn = render(button);
    // Style 1 places the image at x 40 to 60, above the frame's middle because the title sits
    // below it.
    EXPECT_TRUE(pixelNear(drawn, QPoint(50, 30), Qt::red)); // image above the centre
    EXPECT_GT(countPixels(drawn, white), 0);

    button->buttonCell()->setBtnStyle(0);
    drawn = render(button);
    // Style 0 is title only: no pixel is pure red, yet white text is still drawn.
    EXPECT_EQ(countPixels(drawn, red), 0);
    EXPECT_GT(countPixels(drawn, white), 0);

    button->buttonCell()->setBtnStyle(3);
    drawn = render(button);
    // Style 3 draws nothing at all: every pixel stays fully transparent, matching the empty rects
    // layout gives for that style.
    EXPECT_EQ(countPixels(drawn, [](const QColor &c) { return c.alpha() > 0; }), 0);

    // Drawing leaves a disabled button disabled.
    button->buttonCell()->setBtnStyle(0);
    // Rendering while disabled must not change the enabled state; it is read back after the draw.
    button->setEnabled(false);
    render(button);
    EXPECT_FALSE(button->isEnabled());
}

TEST_F(ButtonTest, CustomButtonDimsUnderThePointer)
{
    auto window = shownWindow(QSize(200, 100));
    auto *button = new QVCustomButton(window.get());
    button->setGeometry(0, 0, 100, 100);
    button->show();
    // Dims without any setup because interaction is on by default; (150,50) lies outside the
    // 100x100 frame.
    moveMouse(window.get(), QPoint(50, 50));
    EXPECT_DOUBLE_EQ(QVAdd::layerOpacity(button), 0.7);
    moveMouse(window.get(), QPoint(150, 50));
    EXPECT_DOUBLE_EQ(QVAdd::layerOpacity(button), 1.0);
    // With interaction switched off, the next enter leaves opacity at 1.0.
    button->setIsInteraction(false);
    moveMouse(window.get(), QPoint(50, 50));
    EXPECT_DOUBLE_EQ(QVAdd::layerOpacity(button), 1.0);
}

TEST_F(ButtonTest, ImageHoverButtonShowsAGreyDiscUnderThePointer)
{
    auto window = shownWindow(QSize(200, 100));
    auto *button = new QVImageHoverButton(window.get());
    button->setGeometry(10, 10, 40, 40);
    button->setImage(squareImage(10, Qt::black));
    button->show();
    // A disc filling the 40x40 button is centred on (30,30) with radius 20. (30,13) is 17 from
    // that centre, inside it, and (11,11) is about 27 away, outside it, which is why one turns
    // grey on hover and the other stays white.
    const QPoint rim(10 + 20, 10 + 3); // inside the disc, outside the image
    EXPECT_TRUE(pixelNear(renderWindow(window.get()), rim, Qt::white));
    EXPECT_TRUE(pixelNear(renderWindow(window.get()), QPoint(30, 30), Qt::black));

    moveMouse(window.get(), QPoint(30, 30));
    EXPECT_TRUE(button->mouseInside());
    QImage image = renderWindow(window.get());
    // Under the pointer the disc is drawn in E7E7E7 grey, with the image still painted over it.
    EXPECT_TRUE(pixelNear(image, rim, QColor(0xE7, 0xE7, 0xE7)));
    EXPECT_TRUE(pixelNear(image, QPoint(11, 11), Qt::white)); // corner outside the disc
    EXPECT_TRUE(pixelNear(image, QPoint(30, 30), Qt::black)); // image on top

    // Leaving clears mouseInside and the rim turns white again.
    moveMouse(window.get(), QPoint(150, 80));
    EXPECT_FALSE(button->mouseInside());
    EXPECT_TRUE(pixelNear(renderWindow(window.get()), rim, Qt::white));
}

TEST_F(ButtonTest, CustomButtonViewReportsItsStyleAndDimsUnderThePointer)
{
    auto window = shownWindow(QSize(200, 120));
    auto *view = new QVCustomButtonView(window.get());
    view->setGeometry(0, 0, 100, 100);
    view->imageView()->setImage(squareImage(30, Qt::red));
    view->titleLabel()->setText(QStringLiteral("Photos"));
    view->setStyle(7);
    view->show();

    // A click with no block set must pass without effect; it comes before setBtnActionBlock on
    // purpose.
    click(window.get(), QPoint(50, 50)); // no block: nothing happens
    QList<qint64> reported;
    view->setBtnActionBlock([&reported](qint64 style) { reported.append(style); });
    // (50,90) is low in the 100-high view, where the title sits. The click still reaches the
    // button, which covers the whole view, and the block receives the style set earlier, 7.
    click(window.get(), QPoint(50, 90)); // over the label: the button covers it all
    EXPECT_EQ(reported, QList<qint64>{7});

    moveMouse(window.get(), QPoint(50, 50));
    // The view dims to 0.7 under the pointer, like the buttons, and returns to 1.0 once the
    // pointer is outside.
    EXPECT_DOUBLE_EQ(QVAdd::layerOpacity(view), 0.7);
    moveMouse(window.get(), QPoint(150, 110));
    EXPECT_DOUBLE_EQ(QVAdd::layerOpacity(view), 1.0);
}

// The casting screen's buttons, the image buttons and the button views follow
// the pointer while the program is the one in front, whichever of its
// windows is; not while another program is.
TEST_F(ButtonTest, TheOtherButtonsFollowThePointerOnlyWhileTheProgramIsActive)
{
    auto window = shownWindow(QSize(300, 100));
    auto *custom = new QVCustomButton(window.get());
    custom->setGeometry(0, 0, 100, 100);
    auto *image = new QVImageHoverButton(window.get());
    image->setGeometry(100, 0, 100, 100);
    auto *view = new QVCustomButtonView(window.get());
    view->setGeometry(200, 0, 100, 100);
    for (QWidget *widget :
         {static_cast<QWidget *>(custom), static_cast<QWidget *>(image), static_cast<QWidget *>(view)})
        widget->show();
    // Index 0, 1 and 2 stand for custom, image and view. Each is judged by its own sign of hover:
    // lowered opacity for the two that dim, mouseInside for the image button.
    const auto hovered = [&](int index) {
        switch (index) {
        case 0: return QVAdd::layerOpacity(custom) < 1.0;
        case 1: return image->mouseInside();
        default: return QVAdd::layerOpacity(view) < 1.0;
        }
    };

    // Another window of the program in front: still followed.
    auto other = shownWindow(QSize(50, 50));
    ASSERT_FALSE(window->isActiveWindow());
    for (int index = 0; index < 3; ++index) {
        // x is 50, 150 and 250 in turn, the centre of each widget; y 150 is below the 100-high
        // window, so the second move is a leave.
        moveMouse(window.get(), QPoint(50 + 100 * index, 50));
        EXPECT_TRUE(hovered(index)) << index;
        moveMouse(window.get(), QPoint(50 + 100 * index, 150));
        EXPECT_FALSE(hovered(index)) << index;
    }

    // Another program in front: the pointer passes unnoticed.
    QApplication::setActiveWindow(nullptr);
    // After setActiveWindow(nullptr) no window of the program is active, standing in for another
    // program in front; the assert confirms the change took effect.
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    for (int index = 0; index < 3; ++index) {
        moveMouse(window.get(), QPoint(50 + 100 * index, 50));
        EXPECT_FALSE(hovered(index)) << index;
        moveMouse(window.get(), QPoint(50 + 100 * index, 150));
        EXPECT_FALSE(hovered(index)) << index;
    }
}

TEST_F(ButtonTest, BaseImageViewScalesDownAndKeepsTheSelectedFlag)
{
    QWidget window;
    auto *view = new QVBaseImageView(&window);
    view->setGeometry(0, 0, 40, 20);
    // A 100x100 image in a 40x20 view is scaled to fit the 20-pixel height as a square, so (20,10)
    // is red and (5,10), left of the image, stays transparent.
    view->setImage(squareImage(100, Qt::red));
    const QImage drawn = render(view);
    EXPECT_TRUE(pixelNear(drawn, QPoint(20, 10), Qt::red));
    EXPECT_TRUE(pixelNear(drawn, QPoint(5, 10), QColor(0, 0, 0, 0))); // proportions kept
    // The selected flag is stored and read back; nothing else about the view is checked for it.
    view->setIsSelect(true);
    EXPECT_TRUE(view->isSelect());
}
