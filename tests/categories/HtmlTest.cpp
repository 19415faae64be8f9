/*
 * Checks the HTML text helpers against fixed cases and the vectors stored in html.json: entity
 * tables, escaping, unescaping, line-break and white-space handling, URL linkifying, tag stripping
 * and HTML-to-text conversion. Unescaping is checked as the inverse of both escape forms, through
 * a randomised round trip. The hostile cases build texts of 200000 characters or more, so the case
 * time limit catches any helper whose time grows with the square of the length. Each test is
 * independent and shares no state with the others.
 */
#include <gtest/gtest.h>

#include "CategoryVectors.h"
#include "Categories/RVHTML.h"

#include <QRandomGenerator>

namespace {

// Builds a QString from a UTF-16 literal, so a character written with \U above the BMP arrives as
// a surrogate pair, as the escapers see it.
QString u16(const char16_t *text)
{
    return QString::fromUtf16(text);
}

} // namespace

TEST(RvHtmlTables, FullTableIsHtml4PlusAposAndShortTableIsItsSubset)
{
    // Each vector row holds an entity name and its UTF-16 unit, and is compared in order with the
    // full table.
    const QJsonArray expected = categoryVectors("html.json", "entities");
    const auto full = rv_fullHTMLEntityTable();
    ASSERT_EQ(expected.size(), 253);
    ASSERT_EQ(full.size(), 253u);
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const QJsonObject row = expected.at(i).toObject();
        EXPECT_EQ(QLatin1String(full[static_cast<std::size_t>(i)].entity), row.value("entity").toString()) << i;
        EXPECT_EQ(int(full[static_cast<std::size_t>(i)].unit), row.value("unit").toInt()) << i;
    }
    // The short table must be sorted strictly by unit, which also rules out duplicates, and each
    // of its rows must occur with the same name and unit in the full table.
    const auto shortTable = rv_shortHTMLEntityTable();
    ASSERT_EQ(shortTable.size(), 33u);
    for (std::size_t i = 0; i < shortTable.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(shortTable[i - 1].unit, shortTable[i].unit);
        }
        const auto same = std::find_if(full.begin(), full.end(), [&](const RVHTMLEntity &row) {
            return row.unit == shortTable[i].unit && qstrcmp(row.entity, shortTable[i].entity) == 0;
        });
        EXPECT_NE(same, full.end()) << shortTable[i].entity;
    }
}

TEST(RvHtmlEscaping, ShortTableKeepsTextAndAsciiFormMatchesPython)
{
    // Only the markup characters and a few short-table entries are named; other characters pass
    // through unchanged.
    EXPECT_EQ(rv_stringByEscapingForHTML(QStringLiteral("a<b & \"c\"")), QStringLiteral("a&lt;b &amp; &quot;c&quot;"));
    // é and 中 have no short-table entry and stay as they are, while the dash, euro sign and
    // apostrophe are short-table entries and become named references.
    EXPECT_EQ(rv_stringByEscapingForHTML(u16(u"\u00e9\u4e2d\u2014\u20ac'")), u16(u"\u00e9\u4e2d&mdash;&euro;&apos;"));
    EXPECT_EQ(rv_stringByEscapingForAsciiHTML(u16(u"\u00e9")), QStringLiteral("&eacute;"));
    // A character with no named entity becomes a decimal reference: 0x4E2D is 20013.
    EXPECT_EQ(rv_stringByEscapingForAsciiHTML(u16(u"\u4e2d")), QStringLiteral("&#20013;"));
    // The escaper works on UTF-16 units, so U+1F600 becomes one reference per half: 0xD83D is
    // 55357 and 0xDE00 is 56832.
    EXPECT_EQ(rv_stringByEscapingForAsciiHTML(u16(u"\U0001F600")), QStringLiteral("&#55357;&#56832;"));
    EXPECT_TRUE(rv_stringByEscapingForHTML(QString()).isEmpty());

    for (const QJsonValue &value : categoryVectors("html.json", "asciiEscaping")) {
        const QJsonObject entry = value.toObject();
        const QString escaped = rv_stringByEscapingForAsciiHTML(entry.value("text").toString());
        EXPECT_EQ(escaped, entry.value("escaped").toString());
        // Besides matching the vector, the ASCII form must hold no unit of 128 or above.
        for (const QChar c : escaped)
            ASSERT_LT(c.unicode(), 128);
    }
}

TEST(RvHtmlUnescaping, ReplacesOneReferenceAtATimeFromTheEnd)
{
    EXPECT_EQ(rv_stringByUnescapingFromHTML(QStringLiteral("&lt;&#65;&#x42;&amp;")), QStringLiteral("<AB&"));
    // The "&" produced by "&amp;" is not read again, so "lt;" stays as text.
    EXPECT_EQ(rv_stringByUnescapingFromHTML(QStringLiteral("&amp;lt;")), QStringLiteral("&lt;"));
    // Leading zeros and both "x" and "X" are accepted for numeric references.
    EXPECT_EQ(rv_stringByUnescapingFromHTML(QStringLiteral("&#x0041;&#X61;&#00066;")), QStringLiteral("AaB"));
    // 65534 is the highest value that decodes; the list below shows that 65535 is kept as written.
    EXPECT_EQ(rv_stringByUnescapingFromHTML(QStringLiteral("&#65534;")), QString(QChar(0xFFFE)));
    // An "&" with no name and ";" right after it is plain text.
    EXPECT_EQ(rv_stringByUnescapingFromHTML(QStringLiteral("a & b; &c")), QStringLiteral("a & b; &c"));
    // Each ";" belongs to the nearest "&" before it.
    EXPECT_EQ(rv_stringByUnescapingFromHTML(QStringLiteral("&&lt;;")), QStringLiteral("&<;"));
    // Left as written: value 0, 65535 and up, stray characters, unknown or
    // miscased names, no ";", too short or too long.
    for (const char *kept :
         {"&#0;", "&#65535;", "&#x1F600;", "&#1234567;", "&#99999999;", "&unknown;", "&LT;", "&amp", "&#;", "&#x;",
          "&#x4g;", "&#+65;", "&#-65;", "&# 65;", "&#x 41;", "&;", "&ab;", "&thetasymXX;"})
        EXPECT_EQ(rv_stringByUnescapingFromHTML(QString::fromLatin1(kept)), QString::fromLatin1(kept)) << kept;
}

TEST(RvHtmlUnescaping, SurrogateHalvesDecodeOnlyAsAPair)
{
    // A high half directly followed by a low half decodes as one character: 55357 and 56832 give
    // U+1F600.
    EXPECT_EQ(rv_stringByUnescapingFromHTML(QStringLiteral("x&#55357;&#56832;y")), u16(u"x\U0001F600y"));
    EXPECT_EQ(rv_stringByUnescapingFromHTML(QStringLiteral("&#xD83D;&#xDE00;")), u16(u"\U0001F600"));
    // A half standing alone, in the wrong order, split by other text or paired with another high
    // half is kept as written.
    for (const char *lone : {"&#xD800;", "&#56832;", "&#56832;&#55357;", "&#55357;x&#56832;", "&#55357;&#55357;"})
        EXPECT_EQ(rv_stringByUnescapingFromHTML(QString::fromLatin1(lone)), QString::fromLatin1(lone)) << lone;
    // The first high half has no low half after it and stays; the second forms a pair with what
    // follows.
    EXPECT_EQ(rv_stringByUnescapingFromHTML(QStringLiteral("&#55357;&#55357;&#56832;")), u16(u"&#55357;\U0001F600"));
    // What a reference stands for is not read again, not even as a half.
    EXPECT_EQ(rv_stringByUnescapingFromHTML(QStringLiteral("&#55357;&amp;#56832;")),
              QStringLiteral("&#55357;&#56832;"));
}

TEST(RvHtmlUnescaping, AsciiEscapingRoundTripsEveryTextWithoutNoncharacters)
{
    // Characters are drawn from ASCII without NUL, the BMP below and above the surrogates up to
    // 0xFFFE, and above the BMP, plus "&", ";" and "#" so that text resembling references appears.
    // NUL and 0xFFFF are left out because "&#0;" and "&#65535;" do not decode.
    auto *random = QRandomGenerator::global();
    for (int round = 0; round < 300; ++round) {
        QString text;
        const int length = random->bounded(1, 60);
        for (int i = 0; i < length; ++i) {
            const char32_t pick[] = {char32_t(random->bounded(1, 128)),
                                     char32_t(random->bounded(128, 0xD800)),
                                     char32_t(random->bounded(0xE000, 0xFFFF)),
                                     char32_t(random->bounded(0x10000, 0x110000)),
                                     U'&',
                                     U';',
                                     U'#'};
            // One of the seven candidates is picked; a character above the BMP adds two UTF-16
            // units.
            text += QString::fromUcs4(&pick[random->bounded(7)], 1);
        }
        // Both escape forms must come back exactly, so each raw "&" must be escaped, and split
        // surrogate references must rejoin as pairs.
        EXPECT_EQ(rv_stringByUnescapingFromHTML(rv_stringByEscapingForAsciiHTML(text)), text);
        EXPECT_EQ(rv_stringByUnescapingFromHTML(rv_stringByEscapingForHTML(text)), text);
    }
}

TEST(RvHtmlText, LineBreaksAndWhiteSpace)
{
    // CR LF counts as one break, and a lone LF counts as one.
    EXPECT_EQ(rv_stringWithNewLinesAsBRs(QStringLiteral("a\r\nb\n\nc")), QStringLiteral("a<br />b<br /><br />c"));
    // Line separator, next line, form feed, paragraph separator and a trailing CR each give one
    // break.
    EXPECT_EQ(rv_stringWithNewLinesAsBRs(u16(u"a\u2028b\u0085\u000c\u2029c\r")),
              QStringLiteral("a<br />b<br /><br /><br />c<br />"));
    // A run that does not begin with CR LF counts every character.
    EXPECT_EQ(rv_stringWithNewLinesAsBRs(QStringLiteral("a\n\r\nb")), QStringLiteral("a<br /><br /><br />b"));
    // A no-break space is not a line break.
    EXPECT_EQ(rv_stringWithNewLinesAsBRs(u16(u"a\u00a0b")), u16(u"a\u00a0b"));

    // Runs of spaces, tabs and newlines collapse to one space, and the ends are trimmed.
    EXPECT_EQ(rv_stringByRemovingNewLinesAndWhitespace(QStringLiteral("  a \n\t b  ")), QStringLiteral("a b"));
    // Unicode line and paragraph separators and next line count as white space, but the no-break
    // space does not.
    EXPECT_EQ(rv_stringByRemovingNewLinesAndWhitespace(u16(u"\u2028x\u2029\u0085y\u00a0z")), u16(u"x y\u00a0z"));
    // Text of white space only gives an empty string, as does an empty input.
    EXPECT_EQ(rv_stringByRemovingNewLinesAndWhitespace(QStringLiteral(" \t\r\n ")), QString());
    EXPECT_EQ(rv_stringByRemovingNewLinesAndWhitespace(QString()), QString());
}

TEST(RvHtmlLinks, MatchPythonsReadingOfThePattern)
{
    // Each vector gives an input text and its expected linked form; the input is printed when a
    // row fails.
    for (const QJsonValue &value : categoryVectors("html.json", "linkified")) {
        const QJsonObject entry = value.toObject();
        EXPECT_EQ(rv_stringByLinkifyingURLs(entry.value("text").toString()), entry.value("linked").toString())
            << entry.value("text").toString().toStdString();
    }
    EXPECT_EQ(rv_stringByLinkifyingURLs(QStringLiteral("go to http://a.b now")),
              QStringLiteral("go to <a href=\"http://a.b\" class=\"linkified\">http://a.b</a> now"));
    // A URL inside a tag attribute, right after a quote, is left unlinked.
    EXPECT_EQ(rv_stringByLinkifyingURLs(QStringLiteral("<img src=\"http://a.b/c.png\">")),
              QStringLiteral("<img src=\"http://a.b/c.png\">"));
}

TEST(RvHtmlTags, StripKeepsInlineTagsSeamlessAndOthersAsSpace)
{
    // Tags at the ends leave no space here, and the inline <b> joins the words with no gap.
    EXPECT_EQ(rv_stringByStrippingTags(QStringLiteral("<p>Hi <b>you</b></p>")), QStringLiteral("Hi you"));
    EXPECT_EQ(rv_stringByStrippingTags(QStringLiteral("x<span>y</span>z")), QStringLiteral("xyz"));
    // The anchor opening leaves a space before "b", while its closing adds nothing between "b" and
    // "c".
    EXPECT_EQ(rv_stringByStrippingTags(QStringLiteral("a<a href=\"u\">b</a>c")), QStringLiteral("a bc"));
    EXPECT_EQ(rv_stringByStrippingTags(QStringLiteral("<em>a</em><strong>b</strong>")), QStringLiteral("ab"));
    EXPECT_EQ(rv_stringByStrippingTags(QStringLiteral("no tags  here ")), QStringLiteral("no tags  here "));
    // An unterminated tag never occurs as collected, so it stays.
    EXPECT_EQ(rv_stringByStrippingTags(QStringLiteral("a<b")), QStringLiteral("a<b"));
    // A lone "<" reaches to the next ">", and all of it is one tag.
    EXPECT_EQ(rv_stringByStrippingTags(QStringLiteral("1 < 2 <br> 3")), QStringLiteral("1 3"));
    // Nested openings: the occurrence that starts first wins.
    EXPECT_EQ(rv_stringByStrippingTags(QStringLiteral("x<a<b>y<b>z")), QStringLiteral("x y z"));
}

TEST(RvHtmlTags, PlainTextDropsCommentsScriptsAndBlockEnds)
{
    // The comment and the script with its body vanish, inline <b> leaves no gap, and "&amp;" is
    // decoded.
    EXPECT_EQ(rv_stringByConvertingHTMLToPlainText(
                  QStringLiteral("<p>Hi</p><!-- c --><script>x</script><b>bold</b> text &amp; more")),
              QStringLiteral("Hi bold text & more"));
    // Each closing </div> becomes one space, and the space from the last one stays before "c".
    EXPECT_EQ(rv_stringByConvertingHTMLToPlainText(QStringLiteral("<div>a</div><div>b</div>c")),
              QStringLiteral("a b c"));
    EXPECT_EQ(rv_stringByConvertingHTMLToPlainText(QStringLiteral("a<i>b</i><q>c</q>d")), QStringLiteral("abcd"));
    // A block end may hold spaces and upper case, and an empty "</>" counts as one too.
    EXPECT_EQ(rv_stringByConvertingHTMLToPlainText(QStringLiteral("a</ P >b")), QStringLiteral("a b"));
    EXPECT_EQ(rv_stringByConvertingHTMLToPlainText(QStringLiteral("a</>b")), QStringLiteral("a b"));
    // A leading block end adds nothing; a last one still does, as its ">"
    // is yet to come when the space is written.
    EXPECT_EQ(rv_stringByConvertingHTMLToPlainText(QStringLiteral("</p>a</p>")), QStringLiteral("a "));
    // Unterminated comment, script or tag: the rest is dropped.
    EXPECT_EQ(rv_stringByConvertingHTMLToPlainText(QStringLiteral("a <!-- x")), QStringLiteral("a "));
    // An unclosed script drops everything after it, with no space added.
    EXPECT_EQ(rv_stringByConvertingHTMLToPlainText(QStringLiteral("a<script>b")), QStringLiteral("a"));
    EXPECT_EQ(rv_stringByConvertingHTMLToPlainText(QStringLiteral("a<b c")), QStringLiteral("a"));
    // Only lower-case "script" opens a script.
    EXPECT_EQ(rv_stringByConvertingHTMLToPlainText(QStringLiteral("<SCRIPT>x</SCRIPT>y")), QStringLiteral("x y"));
}

TEST(RvHtmlHostile, LongHostileTextsStayLinear)
{
    // Each of these takes time growing with the square of the length when
    // searched naively, which the case time limit would catch.
    const qsizetype n = 200000;
    // 200000 "&" before one ";": a naive search from each "&" to the ";" would scan the whole
    // tail.
    const QString ampersands = QString(n, QLatin1Char('&')) + QLatin1Char(';');
    // 200000 "<" before one ">", all of which must read as one tag.
    const QString openings = QString(n, QLatin1Char('<')) + QLatin1Char('>');
    QString manyTags;
    // 25000 small tags in a row, each of which must be removed.
    for (int i = 0; i < n / 8; ++i)
        manyTags += QStringLiteral("<t%1>").arg(i);
    QString nested;
    // 2000 tags, each holding up to 49 extra "<" before its ">".
    for (int i = 0; i < 2000; ++i)
        nested += QStringLiteral("<x") + QString(i % 50, QLatin1Char('<')) + QStringLiteral(">");

    EXPECT_EQ(rv_stringByUnescapingFromHTML(ampersands), ampersands);
    EXPECT_EQ(rv_stringByStrippingTags(openings), QString());
    EXPECT_EQ(rv_stringByStrippingTags(manyTags), QString());
    EXPECT_EQ(rv_stringByStrippingTags(nested), QString());
    EXPECT_EQ(rv_stringByConvertingHTMLToPlainText(openings), QString());
    // 200000 letters with no URL in them stay unchanged.
    EXPECT_EQ(rv_stringByLinkifyingURLs(QString(n, QLatin1Char('h'))), QString(n, QLatin1Char('h')));
    const QString longAddress = QStringLiteral("http://a") + QString(n / 4, QLatin1Char('.')) + QStringLiteral("b");
    EXPECT_EQ(rv_stringByLinkifyingURLs(longAddress), longAddress);
}

TEST(RvHtmlHostile, AMillionReferencesUnescapeInOnePass)
{
    // Replaced one by one, each reference would move all the text after it:
    // a million times several megabytes, which the case time limit would
    // catch. Built in one pass, the work follows the length.
    const qsizetype n = 1'000'000;
    const QString tail(n, QLatin1Char('x'));
    // Five million characters of references followed by one million "x": each "&amp;" becomes one
    // "&".
    EXPECT_EQ(rv_stringByUnescapingFromHTML(QStringLiteral("&amp;").repeated(n) + tail),
              QString(n, QLatin1Char('&')) + tail);
    // Six references per group, repeated 166666 times: a name, decimal and hex numbers, a
    // surrogate pair and an unknown name that stays.
    EXPECT_EQ(rv_stringByUnescapingFromHTML(QStringLiteral("&lt;&#65;&#x42;&#55357;&#56832;&bogus;").repeated(n / 6)),
              u16(u"<AB\U0001F600&bogus;").repeated(n / 6));
}
