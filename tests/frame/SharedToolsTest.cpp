// The shared tools' text widths, which lay out the remote browser's path
// bar, and the page-host references.

#include "PublicManager/QVPublicTools.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Measures text in the application font at a pixel size rounded to the nearest whole number, which
// is the uncapped width the tools are expected to return.
double width(const QString &text, double size)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(qRound(size));
    return QFontMetricsF(font).horizontalAdvance(text);
}

} // namespace

// The label width is the measured width capped at the third argument, and the bordered width adds
// 14 to that capped width. For example, a cap of 58 gives 58 + 14 = 72, and a cap of 1000 gives
// full + 14. hasEnoughSpaceShow wants room strictly wider than the text: full + 1 passes, and
// exactly full fails.
TEST(SharedToolsWidthTest, PathElementsAreMeasuredAndCapped)
{
    const QString name = QStringLiteral("Meeting records 2024");
    const double full = width(name, 14);
    ASSERT_GT(full, 40.0);
    EXPECT_DOUBLE_EQ(QVPublicTools::getLabelWidthWithText(name, 14, 1000), full);
    EXPECT_DOUBLE_EQ(QVPublicTools::getLabelWidthWithText(name, 14, 58), 58.0);
    EXPECT_DOUBLE_EQ(QVPublicTools::getHasBorderWidthWithText(name, 14, 58), 72.0);
    EXPECT_DOUBLE_EQ(QVPublicTools::getHasBorderWidthWithText(name, 14, 1000), full + 14.0);
    // A larger size is wider.
    EXPECT_GT(QVPublicTools::getLabelWidthWithText(name, 20, 1000), full);

    EXPECT_TRUE(QVPublicTools::hasEnoughSpaceShow(name, 14, full + 1));
    EXPECT_FALSE(QVPublicTools::hasEnoughSpaceShow(name, 14, full));
}

TEST(SharedToolsWidthTest, APathFitsWithTheGapsBetweenItsElements)
{
    const QStringList names{QStringLiteral("Root"), QStringLiteral("Photos"), QStringLiteral("2024")};
    // Three elements have two gaps of 22 between them. Each element then adds its width capped at
    // 58, plus the 14 border.
    double needed = 2 * 22.0;
    for (const QString &name : names)
        needed += std::min(width(name, 14), 58.0) + 14.0;
    // The check is strict: half a pixel over the sum fits, and the exact sum does not.
    EXPECT_TRUE(QVPublicTools::checkEnoughWidthWithArray(names, 14, 58, needed + 0.5));
    EXPECT_FALSE(QVPublicTools::checkEnoughWidthWithArray(names, 14, 58, needed));

    // One element: no gap.
    const double one = std::min(width(names.first(), 14), 58.0) + 14.0;
    // A single element has no gap, so its need is only its capped width plus the border.
    EXPECT_TRUE(QVPublicTools::checkEnoughWidthWithArray({names.first()}, 14, 58, one + 0.5));
    // Nothing fits into any room at all.
    EXPECT_TRUE(QVPublicTools::checkEnoughWidthWithArray({}, 14, 58, 0.1));
    EXPECT_FALSE(QVPublicTools::checkEnoughWidthWithArray({}, 14, 58, 0.0));
}

// Empty text has no height. At 200 wide, the long text must take at least three single-line
// heights, with one pixel of slack. At 2000 wide, it must take fewer.
TEST(SharedToolsWidthTest, ALongTextWrapsIntoMoreLines)
{
    EXPECT_EQ(QVPublicTools::getLabelHeightWithText(QString(), 12, 200), 0.0);
    const double oneLine = QVPublicTools::getLabelHeightWithText(QStringLiteral("Install"), 12, 200);
    EXPECT_GT(oneLine, 0.0);
    const QString longText = QStringLiteral("The virtual sound card is missing; install it so that the receiver "
                                            "plays this computer's sound while you cast.");
    const double wrapped = QVPublicTools::getLabelHeightWithText(longText, 12, 200);
    EXPECT_GE(wrapped, 3 * oneLine - 1.0);
    EXPECT_LT(QVPublicTools::getLabelHeightWithText(longText, 12, 2000), wrapped);
}

namespace {

// FakeHost is a QWidget, so its destruction can be observed. PlainDelegate derives from no
// QObject.
class FakeHost : public QWidget, public QVRootViewControllerDelegate {};

class PlainDelegate : public QVSettingRootViewControllerDelegate {};

} // namespace

TEST(SharedToolsHostsTest, HostReferencesDoNotOutliveTheirHosts)
{
    // The tools object is shared by the whole process, so whatever is set here stays for later
    // tests unless it is set back.
    QVPublicTools *tools = QVPublicTools::sharedPublicTools();
    auto host = std::make_unique<FakeHost>();
    tools->setShowNextViewDelegate(host.get());
    EXPECT_EQ(tools->showNextViewDelegate(), host.get());
    host.reset();
    // Destroying the host alone clears the stored reference, with no call to the setter.
    EXPECT_EQ(tools->showNextViewDelegate(), nullptr);

    // A delegate that is no object is held as it is.
    PlainDelegate plain;
    tools->setShowSettingRootNextViewDelegate(&plain);
    EXPECT_EQ(tools->showSettingRootNextViewDelegate(), &plain);
    // Setting the reference back to null leaves the shared tools without this delegate for the
    // tests that follow.
    tools->setShowSettingRootNextViewDelegate(nullptr);
    EXPECT_EQ(tools->showSettingRootNextViewDelegate(), nullptr);
    // The download delegate is never set in this test, so it reads as null.
    EXPECT_EQ(tools->showDownLoadFileRootNextViewDelegate(), nullptr);
}
