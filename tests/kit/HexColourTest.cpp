/*
 * Checks the colour helpers. Hex text is trimmed and may carry a "#", "0x" or "0X" prefix, of
 * which only one is dropped. What is left must be 3, 4, 6 or 8 characters long, or the result is
 * an invalid (nil) colour. Hex text is also formatted back in lower case, the colour space is
 * reported by model and name, and two colours are compared by a distance limit. Each check
 * compares components in the 0..1 range against 0..255 byte values.
 */
#include <gtest/gtest.h>

#include "Categories/RVColor.h"

#include <QColor>
#include <QString>
#include <cmath>

namespace {

struct Row {
    const char16_t *text;
    int red, green, blue, alpha; // 0..255; red -1 means nil
};

::testing::AssertionResult hasComponents(const QColor &color, int red, int green, int blue, int alpha)
{
    // An invalid QColor is reported as a failure on its own, so a nil result never reaches the
    // component comparison.
    if (!color.isValid())
        return ::testing::AssertionFailure() << "nil colour";
    // Each expected byte is scaled to 0..1 before comparing. For example, 0x70 is 112/255, about
    // 0.439, and must match within 1e-6.
    const auto close = [](double actual, int expected) { return std::fabs(actual - expected / 255.0) < 1e-6; };
    if (close(rv_red(color), red) && close(rv_green(color), green) && close(rv_blue(color), blue) &&
        close(rv_alpha(color), alpha))
        return ::testing::AssertionSuccess();
    // Scales the actual components back to 0..255, so the message can be read beside the table's
    // byte values.
    return ::testing::AssertionFailure() << "got " << rv_red(color) * 255 << "," << rv_green(color) * 255 << ","
                                         << rv_blue(color) * 255 << "," << rv_alpha(color) * 255;
}

} // namespace

TEST(RvColorWithHexString, ReadsTheTable)
{
    // Worked cases. "0x0f8" drops its prefix and "0f8" doubles to 00 FF 88. "AZZA10" reads as the
    // pairs AZ, ZA and 10, giving 0x0A, 0 and 0x10. "GG" is nil because two characters is a
    // refused length, not because of its letters.
    const Row rows[] = {
        // The four spellings of one colour.
        {u"#5879FC", 0x58, 0x79, 0xFC, 255},
        {u"0x5879FC", 0x58, 0x79, 0xFC, 255},
        {u"0X5879fc", 0x58, 0x79, 0xFC, 255},
        {u"  0x5879FC\n", 0x58, 0x79, 0xFC, 255},
        {u"\t#5879fc  ", 0x58, 0x79, 0xFC, 255},
        {u"5879FC", 0x58, 0x79, 0xFC, 255},
        // The alpha pair is the last one.
        {u"0x00000070", 0, 0, 0, 0x70},
        {u"#F5F5F5", 0xF5, 0xF5, 0xF5, 255},
        {u"E7E7E7", 0xE7, 0xE7, 0xE7, 255},
        // Only one prefix is dropped: "#0x123456" reads as the pairs 0X 12 34 56.
        {u"#0x123456", 0, 0x12, 0x34, 0x56},
        // Short forms stand for each digit repeated.
        {u"FFF", 255, 255, 255, 255},
        {u"#FFF", 255, 255, 255, 255},
        {u"0x0f8", 0x00, 0xFF, 0x88, 255},
        {u"FFFF", 255, 255, 255, 255},
        {u"1234", 0x11, 0x22, 0x33, 0x44},
        {u"#0000", 0, 0, 0, 0},
        // Characters that are not hex digits read as 0 and never fail the call.
        {u"ZZ0000", 0, 0, 0, 255},
        {u"GG", -1, 0, 0, 0},
        {u"ZZZ", 0, 0, 0, 255},
        // A channel counts its leading digits only: "AZ" is 0xA, "ZA" is 0.
        {u"AZZA10", 0x0A, 0, 0x10, 255},
        // No sign and no inner white space is read into a channel.
        {u"-1-1-1", 0, 0, 0, 255},
        {u"12 456", 0x12, 0, 0x56, 255},
        // Upper-casing can lengthen the text: "ßß0000" becomes "SSSS0000".
        {u"\u00DF\u00DF0000", 0, 0, 0, 0},
        // Full-width digits are not hex digits.
        {u"\uFF11\uFF12\uFF13", 0, 0, 0, 255},
    };
    // Every row is checked, so one failing spelling does not hide the others; the text is streamed
    // so a failure names its row.
    for (const Row &row : rows) {
        // The rows hold UTF-16 literals so the full-width digits and the sharp s pass through
        // without an encoding step.
        const QString text = QString::fromUtf16(row.text);
        const QColor color = rv_colorWithHexString(text);
        // A negative red marks a row whose text must give an invalid colour.
        if (row.red < 0)
            EXPECT_FALSE(color.isValid()) << text.toStdString();
        else
            EXPECT_TRUE(hasComponents(color, row.red, row.green, row.blue, row.alpha)) << text.toStdString();
    }
}

TEST(RvColorWithHexString, RefusesEveryOtherLength)
{
    // Trimming and dropping one prefix leaves 0, 1, 2, 5, 7, 9 or 10 characters here. For example,
    // "0x0xFFF" leaves "0xFFF", which is five characters.
    for (const char *text : {"", "#", "0x", "0X", "#0X", "1", "12", "12345", "1234567", "123456789", "0x12345",
                             "0x0xFFF", "   ", "\n", "#12345", "0x1234567890"}) {
        EXPECT_FALSE(rv_colorWithHexString(QString::fromLatin1(text)).isValid()) << text;
    }
    // A null QString is refused just as the empty one is.
    EXPECT_FALSE(rv_colorWithHexString(QString()).isValid());
    // Only one "#" is dropped; the second stays a (non-digit) character.
    EXPECT_FALSE(rv_colorWithHexString(QStringLiteral("##FFFF")).isValid());
    // "##FF" becomes "#FF", a three-character short form: "#" doubles to a non-digit pair that
    // reads 0, and each F becomes FF.
    EXPECT_TRUE(hasComponents(rv_colorWithHexString(QStringLiteral("##FF")), 0, 255, 255, 255));
    // "##FFF" becomes "#FFF", four characters, so the fourth digit F gives alpha FF after red
    // reads 0.
    EXPECT_TRUE(hasComponents(rv_colorWithHexString(QStringLiteral("##FFF")), 0, 255, 255, 255));
}

TEST(RvColorWithHexString, EveryByteRoundTripsThroughHexText)
{
    // Every byte value 0..255 appears in the first channel of both forms, so each byte is parsed
    // and formatted at least once.
    for (int v = 0; v < 256; ++v) {
        // The channels differ from each other. For example, v = 40 gives "28D718": 255 - 40 =
        // 0xD7, and 280 % 256 = 0x18.
        const QString hex = QString::asprintf("%02X%02X%02X", v, 255 - v, (v * 7) % 256);
        const QColor color = rv_colorWithHexString(hex);
        // The formatter writes lower case, so the upper-case input is compared in lower case.
        EXPECT_EQ(rv_hexString(color), hex.toLower()) << v;
        // Eight lower-case digits with alpha 255 - v must come back unchanged from the
        // alpha-carrying formatter.
        const QString withAlpha = QString::asprintf("%02x%02x%02x%02x", v, v, v, 255 - v);
        EXPECT_EQ(rv_hexStringWithAlpha(rv_colorWithHexString(withAlpha)), withAlpha) << v;
    }
}

TEST(RvHexString, FormatsLowerCaseWithoutPrefix)
{
    const QColor blue = rv_colorWithHexString(QStringLiteral("0x5879FC"));
    EXPECT_EQ(rv_hexString(blue), QStringLiteral("5879fc"));
    EXPECT_EQ(rv_hexStringWithAlpha(blue), QStringLiteral("5879fcff"));
    // Passing false leaves out the alpha pair.
    EXPECT_EQ(rv_hexStringWithAlpha(blue, false), QStringLiteral("5879fc"));
    // Components truncate; alpha rounds.
    const QColor fraction = QColor::fromRgbF(0.999f, 0.5f, 0.0f, 0.5f);
    // 0.999 × 255 = 254.745 truncates to fe, and 0.5 × 255 = 127.5 truncates to 7f. Alpha 0.5 ×
    // 255 = 127.5 rounds up to 80.
    EXPECT_EQ(rv_hexStringWithAlpha(fraction), QStringLiteral("fe7f0080"));
    // Colours made in other models are red-green-blue underneath.
    EXPECT_EQ(rv_hexString(QColor::fromHsv(0, 255, 255)), QStringLiteral("ff0000"));
    // No red-green-blue components: nil.
    EXPECT_TRUE(rv_hexString(QColor()).isNull());
    // A CMYK colour has no red-green-blue form here, so the formatter returns a null string rather
    // than an empty one.
    EXPECT_TRUE(rv_hexString(QColor::fromCmyk(0, 0, 0, 255)).isNull());
}

TEST(RvColorComponents, ReportHueSaturationBrightnessAndModel)
{
    const QColor red = rv_colorWithHexString(QStringLiteral("FF0000"));
    EXPECT_DOUBLE_EQ(rv_hue(red), 0.0);
    EXPECT_DOUBLE_EQ(rv_saturation(red), 1.0);
    EXPECT_DOUBLE_EQ(rv_brightness(red), 1.0);
    const QColor grey = rv_colorWithHexString(QStringLiteral("808080"));
    EXPECT_DOUBLE_EQ(rv_hue(grey), 0.0); // greys have no hue
    EXPECT_DOUBLE_EQ(rv_saturation(grey), 0.0);
    // Hue is reported in 0..1, so green's 120 degrees is 1/3.
    EXPECT_NEAR(rv_hue(rv_colorWithHexString(QStringLiteral("00FF00"))), 1.0 / 3.0, 1e-3);

    EXPECT_EQ(rv_colorSpaceModel(red), RVColorSpaceModelRGB);
    EXPECT_EQ(rv_colorSpaceString(red), QStringLiteral("kCGColorSpaceModelRGB"));
    EXPECT_EQ(rv_colorSpaceString(QColor()), QStringLiteral("kCGColorSpaceModelUnknown"));
    EXPECT_EQ(rv_colorSpaceString(QColor::fromCmyk(1, 2, 3, 4)), QStringLiteral("kCGColorSpaceModelCMYK"));
    const char *names[] = {"kCGColorSpaceModelUnknown", "kCGColorSpaceModelMonochrome", "kCGColorSpaceModelRGB",
                           "kCGColorSpaceModelCMYK",    "kCGColorSpaceModelLab",        "kCGColorSpaceModelDeviceN",
                           "kCGColorSpaceModelIndexed", "kCGColorSpaceModelPattern"};
    // The numeric models -1 through 6 map to the names in order: -1 is Unknown, and 2 is CMYK.
    for (int model = -1; model <= 6; ++model)
        EXPECT_EQ(rv_colorSpaceString(model), QString::fromLatin1(names[model + 1]));
    // Any number outside -1..6, on either side, gives the one invalid name.
    EXPECT_EQ(rv_colorSpaceString(7), QStringLiteral("ColorSpaceInvalid"));
    EXPECT_EQ(rv_colorSpaceString(-2), QStringLiteral("ColorSpaceInvalid"));
}

TEST(DetectedColor, AlikeBelowADistanceOfPointTwo)
{
    const QColor base = QColor::fromRgbF(0.5f, 0.5f, 0.5f);
    EXPECT_TRUE(detectedColor1(base, base));
    // The 0.141 is the distance sqrt(0.1² + 0.1²) across the red and green changes.
    EXPECT_TRUE(detectedColor1(base, QColor::fromRgbF(0.6f, 0.6f, 0.5f))); // about 0.141
    const QColor grey(128, 128, 128);
    EXPECT_TRUE(detectedColor1(grey, QColor(128 + 50, 128, 128)));  // 50/255 is below 0.2
    EXPECT_FALSE(detectedColor1(grey, QColor(128 + 52, 128, 128))); // 52/255 is above 0.2
    // A blue change of 0.25 alone is beyond the 0.2 limit.
    EXPECT_FALSE(detectedColor1(base, QColor::fromRgbF(0.5f, 0.5f, 0.75f)));
    // Black to white is sqrt(3), about 1.73, far beyond the limit.
    EXPECT_FALSE(detectedColor1(QColor(Qt::black), QColor(Qt::white)));
    // Alpha plays no part.
    EXPECT_TRUE(detectedColor1(QColor::fromRgbF(0.2f, 0.2f, 0.2f, 0.0f), QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.0f)));
}
