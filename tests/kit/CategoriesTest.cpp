/*
 * Checks the string, array and date helpers: trimming by the Unicode white-space set, emptiness of
 * variants, texts and C strings, bounds-checked lookup by an unsigned index, and date formatting
 * with ICU patterns. Date tests pin the default locale and time zone with PinnedDefaults for the
 * scope of each block, since a change of either is seen by the next format call. One test runs the
 * formatter on four threads at once and counts mismatches.
 */
#include <gtest/gtest.h>

#include "PinnedDefaults.h"
#include "Categories/RVArray.h"
#include "Categories/RVDate.h"
#include "Categories/RVString.h"
#include "TestThread.h"

#include <QDateTime>
#include <QTimeZone>
#include <atomic>
#include <deque>
#include <limits>
#include <memory>
#include <unicode/locid.h>
#include <unicode/timezone.h>

TEST(RvStringByTrim, RemovesUnicodeWhiteSpaceAtBothEndsOnly)
{
    // Leading and trailing tab, newline and CR go; the inner single space stays.
    EXPECT_EQ(rv_stringByTrim(QStringLiteral("  \t\n a b \r\n")), QStringLiteral("a b"));
    // No-break space, em space, ideographic space and NEL all count as white space, so only x
    // remains.
    EXPECT_EQ(rv_stringByTrim(QString::fromUtf16(u"\u00A0\u2003x\u3000\u0085")), QStringLiteral("x"));
    // Input made only of white space trims to text equal to a default-constructed QString.
    EXPECT_EQ(rv_stringByTrim(QStringLiteral(" \t\r\n ")), QString());
    EXPECT_TRUE(rv_stringByTrim(QStringLiteral(" \t ")).isEmpty());
    EXPECT_EQ(rv_stringByTrim(QStringLiteral("a  \t b")), QStringLiteral("a  \t b"));
    // Zero-width space is not white space by the Unicode set.
    EXPECT_EQ(rv_stringByTrim(QString::fromUtf16(u"\u200Bx")), QString::fromUtf16(u"\u200Bx"));
}

TEST(RvIsEmpty, NilNonTextEmptyAndBlankTextsAreEmpty)
{
    // Only text can be non-empty: a null variant and variants holding an int, bytes or a string
    // list are all empty, whatever they contain.
    EXPECT_TRUE(rv_isEmpty(QVariant()));
    EXPECT_TRUE(rv_isEmpty(QVariant(5)));
    EXPECT_TRUE(rv_isEmpty(QVariant(QByteArray("a"))));
    EXPECT_TRUE(rv_isEmpty(QVariant(QStringList{QStringLiteral("a")})));
    EXPECT_TRUE(rv_isEmpty(QVariant(QString())));
    EXPECT_TRUE(rv_isEmpty(QVariant(QStringLiteral(" \t\n\r"))));
    EXPECT_TRUE(rv_isEmpty(QString()));
    EXPECT_TRUE(rv_isEmpty(QStringLiteral("")));
    EXPECT_TRUE(rv_isEmpty(QString::fromUtf16(u"\u2028\u00A0 ")));
    // A null C string counts as empty, as does one made only of white space.
    EXPECT_TRUE(rv_isEmpty(static_cast<const char *>(nullptr)));
    EXPECT_TRUE(rv_isEmpty(" \n"));

    // One non-white character anywhere makes the text non-empty.
    EXPECT_FALSE(rv_isEmpty(QVariant(QStringLiteral(" a "))));
    EXPECT_FALSE(rv_isEmpty(QStringLiteral("   x   ")));
    EXPECT_FALSE(rv_isEmpty("."));
}

TEST(RvObjectOrNilAtIndex, AnswersNothingFromTheCountOn)
{
    const QVariantList array{1, QStringLiteral("two"), 3.0};
    ASSERT_TRUE(rv_objectOrNilAtIndex(array, 0).has_value());
    EXPECT_EQ(rv_objectOrNilAtIndex(array, 0)->toInt(), 1);
    EXPECT_EQ(rv_objectOrNilAtIndex(array, 2)->toDouble(), 3.0);
    EXPECT_FALSE(rv_objectOrNilAtIndex(array, 3).has_value());
    // The index is unsigned; the largest quint64, read as signed, would be -1.
    EXPECT_FALSE(rv_objectOrNilAtIndex(array, std::numeric_limits<quint64>::max()).has_value());
    // Indices beyond a signed size must not wrap round to valid ones.
    EXPECT_FALSE(rv_objectOrNilAtIndex(array, quint64(1) << 63).has_value());
    // An empty list has no entry at 0. QStringList works too, and the lookup yields
    // optional<QString>.
    EXPECT_FALSE(rv_objectOrNilAtIndex(QStringList(), 0).has_value());
    EXPECT_EQ(rv_objectOrNilAtIndex(QStringList{QStringLiteral("en"), QStringLiteral("zh")}, 1),
              std::optional<QString>(QStringLiteral("zh")));
}

namespace {

// ICU pattern: HH is the 24-hour clock and SSS the milliseconds, padded to three digits.
const QString kLogStampFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss SSS");

// Builds an instant in UTC, so each expected text follows only from the pinned default zone.
QDateTime utc(int year, int month, int day, int hour, int minute, int second, int ms)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), QTimeZone::utc());
}

} // namespace

TEST(RvStringWithFormat, LogStampIsLocalTimeWithMilliseconds)
{
    // Shanghai is UTC+8, so 15:04:05 UTC prints as 23:04:05, and 7 ms prints as 007.
    PinnedDefaults pinned("en_US_POSIX", "Asia/Shanghai");
    EXPECT_EQ(rv_stringWithFormat(utc(2024, 2, 29, 15, 4, 5, 7), kLogStampFormat),
              QStringLiteral("2024-02-29 23:04:05 007"));
    // Milliseconds are cut, never rounded up into the next second.
    EXPECT_EQ(rv_stringWithFormat(utc(2023, 12, 31, 15, 59, 59, 999), kLogStampFormat),
              QStringLiteral("2023-12-31 23:59:59 999"));
    // Same instant, same text, whatever zone the QDateTime carries.
    const QDateTime instant = utc(2024, 7, 1, 0, 0, 0, 120);
    // Even converted to New York, the instant prints in the default zone: 00:00 UTC is 08:00 in
    // Shanghai.
    EXPECT_EQ(rv_stringWithFormat(instant.toTimeZone(QTimeZone("America/New_York")), kLogStampFormat),
              QStringLiteral("2024-07-01 08:00:00 120"));
}

TEST(RvStringWithFormat, FollowsTheDefaultZoneAcrossDaylightSaving)
{
    PinnedDefaults pinned("en_US_POSIX", "Europe/Berlin");
    // At the switch tested here, Berlin moves from UTC+1 to UTC+2: 00:59 UTC prints 01:59, and one
    // minute later prints 03:00, with no 02 hour between them.
    EXPECT_EQ(rv_stringWithFormat(utc(2024, 3, 31, 0, 59, 0, 0), kLogStampFormat),
              QStringLiteral("2024-03-31 01:59:00 000"));
    EXPECT_EQ(rv_stringWithFormat(utc(2024, 3, 31, 1, 0, 0, 0), kLogStampFormat),
              QStringLiteral("2024-03-31 03:00:00 000"));
}

TEST(RvStringWithFormat, UsesTheCurrentLocalesDigitsAndCalendar)
{
    {
        PinnedDefaults pinned("ar_EG", "UTC");
        const QString text = rv_stringWithFormat(utc(2024, 1, 2, 3, 4, 5, 6), kLogStampFormat);
        // Arabic-Indic digits: 2024 is U+0662 U+0660 U+0662 U+0664.
        EXPECT_TRUE(text.contains(QString::fromUtf16(u"\u0662\u0660\u0662\u0664"))) << text.toStdString();
    }
    {
        // The yyyy field counts in that era, whose year runs 543 ahead of the Gregorian one.
        PinnedDefaults pinned("th_TH", "UTC");
        // The Thai locale counts years in the Buddhist era.
        EXPECT_TRUE(
            rv_stringWithFormat(utc(2024, 1, 2, 3, 4, 5, 6), QStringLiteral("yyyy")).endsWith(QStringLiteral("2567")));
    }
    {
        // A change of locale or zone is seen by the next call on the same thread.
        PinnedDefaults pinned("en_US_POSIX", "UTC");
        // Each block's PinnedDefaults ends at its closing brace, so this block formats under a
        // fresh pinning right after the Thai one.
        EXPECT_EQ(rv_stringWithFormat(utc(2024, 1, 2, 3, 4, 5, 6), kLogStampFormat),
                  QStringLiteral("2024-01-02 03:04:05 006"));
    }
}

TEST(RvStringWithFormat, ThreadsFormatAtTheSameTime)
{
    PinnedDefaults pinned("en_US_POSIX", "UTC");
    std::atomic<int> wrong{0};
    // A deque never relocates existing elements when emplacing at its end, so each thread object
    // stays where it was built.
    std::deque<TestSupport::TestThread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back("date-formatter", [t, &wrong] {
            for (int i = 0; i < 300; ++i) {
                // Each of the 4 threads formats 300 instants. i%28 keeps the day valid in every
                // month, the seconds field carries the thread number, and i stays below 1000, so
                // the milliseconds equal i.
                const QDateTime date = utc(2020 + t, 1 + i % 12, 1 + i % 28, i % 24, i % 60, t, i % 1000);
                // The expected text is built independently with printf padding, so any mix-up of
                // state between threads shows as a mismatch.
                const QString expected = QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d %03d", 2020 + t, 1 + i % 12,
                                                           1 + i % 28, i % 24, i % 60, t, i % 1000);
                if (rv_stringWithFormat(date, kLogStampFormat) != expected)
                    ++wrong;
            }
        });
    }
    // Every thread is joined before wrong is read, so all increments are counted.
    for (TestSupport::TestThread &thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(RvStringWithFormat, InvalidDateGivesNullText)
{
    PinnedDefaults pinned("en_US_POSIX", "UTC");
    // An invalid QDateTime gives a null QString, not merely an empty one.
    EXPECT_TRUE(rv_stringWithFormat(QDateTime(), kLogStampFormat).isNull());
    // Quoted literals and other TR35 letters pass through ICU.
    EXPECT_EQ(rv_stringWithFormat(utc(2001, 1, 1, 0, 0, 0, 0), QStringLiteral("yyyy-MM-dd'T'HH:mm:ssZ")),
              QStringLiteral("2001-01-01T00:00:00+0000"));
}
