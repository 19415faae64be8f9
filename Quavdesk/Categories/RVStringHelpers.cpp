/*
 * Text helpers that parse numbers, test, reformat, measure, transliterate, percent-encode and
 * decode strings, and turn XML into nested dictionaries. Most functions stand alone and keep no
 * state. The pinyin family is a chain: transliterate to Latin with marks, strip the marks, split
 * at white space, then join the pieces or take their initials. The measuring functions share
 * boundsOf and boxSide to lay text out in a finite box. rv_XMLDictionary drives a QXmlStreamReader
 * and feeds its start, text and end events to RVXMLDictionaryBuilder, whose stack of open
 * dictionaries folds each finished element into its parent.
 */
#include "Categories/RVStringHelpers.h"

#include "Categories/RVArray.h"
#include "Categories/RVEncoding.h"
#include "Categories/RVNumber.h"
#include "Categories/RVNumberValue_p.h"
#include "Categories/RVString.h"

#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QUrl>
#include <QXmlStreamReader>

#include <cmath>
#include <memory>
#include <unicode/translit.h>
#include <unicode/unistr.h>

namespace {

template <typename T> T convertedNumber(const QString &text)
{
    // A text rv_numberWithString cannot read gives an invalid variant, so every typed getter
    // returns 0 instead of converting it.
    const QVariant number = rv_numberWithString(text);
    if (!number.isValid())
        return T(0);
    return rvConvertNumber<T>(number);
}

// Transliterators are costly to build and not safe to share between
// threads; each thread builds each one once.
QString transliterated(const QString &text, const char *id)
{
    // Both transforms are built together on the first call in each thread. `tried` stops a failed
    // build from being retried on every call, so a transform that fails once stays absent for that
    // thread.
    struct Cached {
        std::unique_ptr<icu::Transliterator> mandarin;
        std::unique_ptr<icu::Transliterator> stripMarks;
        bool tried = false;
    };
    thread_local Cached cache;
    if (!cache.tried) {
        cache.tried = true;
        UErrorCode status = U_ZERO_ERROR;
        cache.mandarin.reset(icu::Transliterator::createInstance("Han-Latin", UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            cache.mandarin.reset();
        status = U_ZERO_ERROR;
        cache.stripMarks.reset(icu::Transliterator::createInstance("NFD; [:Mn:] Remove; NFC", UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            cache.stripMarks.reset();
    }
    // Any id other than "Han-Latin" selects the mark-stripping transform.
    icu::Transliterator *transliterator = qstrcmp(id, "Han-Latin") == 0 ? cache.mandarin.get() : cache.stripMarks.get();
    // Without the transform the text stays as it is.
    if (!transliterator)
        return text;
    // QString and ICU both store UTF-16, so the text's code units are copied into the ICU buffer,
    // transformed in place, and copied back out by length.
    icu::UnicodeString buffer(reinterpret_cast<const UChar *>(text.constData()), static_cast<int32_t>(text.size()));
    transliterator->transliterate(buffer);
    return QString(reinterpret_cast<const QChar *>(buffer.getBuffer()), buffer.length());
}

bool isWhiteSpaceSeparator(QChar c)
{
    // Tabs count as separators even though they are not in the Unicode space-separator category;
    // newlines are not separators, so they do not split.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// The text's box when laid out word-wrapped within `box`; an empty box when
// there is no GUI application to measure with.
QRectF boundsOf(const QString &text, const std::optional<QFont> &font, QSizeF box)
{
    // QFontMetricsF needs a GUI application; under a plain QCoreApplication, or with no
    // application at all, every measure comes out 0.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QRectF();
    const QFontMetricsF metrics(font.value_or(QGuiApplication::font()));
    return metrics.boundingRect(QRectF(QPointF(0, 0), box), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
}

// Layout boxes are finite: an unbounded side is this large, and a negative
// or undefined side is empty.
double boxSide(double side)
{
    constexpr double kUnbounded = 1e7;
    // Written as !(side > 0) so that NaN, which fails every comparison, falls to 0 along with
    // zero; HUGE_VAL becomes 1e7.
    if (!(side > 0))
        return 0;
    return std::min(side, kUnbounded);
}

} // namespace

// Each typed getter parses the same way and differs only in the target type. rv_unsignedLongValue,
// rv_unsignedLongLongValue and rv_unsignedIntegerValue all convert to quint64.
qint8 rv_charValue(const QString &text)
{
    return convertedNumber<qint8>(text);
}
quint8 rv_unsignedCharValue(const QString &text)
{
    return convertedNumber<quint8>(text);
}
qint16 rv_shortValue(const QString &text)
{
    return convertedNumber<qint16>(text);
}
quint16 rv_unsignedShortValue(const QString &text)
{
    return convertedNumber<quint16>(text);
}
quint32 rv_unsignedIntValue(const QString &text)
{
    return convertedNumber<quint32>(text);
}
qint64 rv_longValue(const QString &text)
{
    return convertedNumber<qint64>(text);
}
quint64 rv_unsignedLongValue(const QString &text)
{
    return convertedNumber<quint64>(text);
}
quint64 rv_unsignedLongLongValue(const QString &text)
{
    return convertedNumber<quint64>(text);
}
quint64 rv_unsignedIntegerValue(const QString &text)
{
    return convertedNumber<quint64>(text);
}

QVariant rv_numberValue(const QString &text)
{
    return rv_numberWithString(text);
}

QByteArray rv_dataValue(const QString &text)
{
    return text.toUtf8();
}

RVTextRange rv_rangeOfAll(const QString &text)
{
    return RVTextRange{0, text.size()};
}

QVariant rv_jsonValueDecoded(const QString &text)
{
    // Converts to UTF-8 first, then hands the bytes to the QByteArray overload of
    // rv_jsonValueDecoded.
    return rv_jsonValueDecoded(rv_dataValue(text));
}

bool rv_isAllDigits(const QString &text)
{
    // Working on UCS-4 code points means a digit outside the Basic Multilingual Plane, stored as a
    // surrogate pair, is tested as one character. An empty text skips the loop and gives true.
    const QList<uint> codePoints = text.toUcs4();
    for (const uint codePoint : codePoints) {
        if (QChar::category(static_cast<char32_t>(codePoint)) != QChar::Number_DecimalDigit)
            return false;
    }
    return true;
}

bool rv_isNumeric(const QString &text)
{
    // Leading white space is skipped first; rvScanDecimalNumber must then read a number starting
    // exactly there and report its length. Only white space may follow, so if it reads "12" from "
    // 12 x", the trailing "x" makes the result false.
    qsizetype at = 0;
    while (at < text.size() && text.at(at).isSpace())
        ++at;
    const std::optional<qsizetype> length = rvScanDecimalNumber(text, at);
    if (!length)
        return false;
    for (at += *length; at < text.size(); ++at) {
        if (!text.at(at).isSpace())
            return false;
    }
    return true;
}

QString removeLastSubString(const QString &text, const QString &subString)
{
    // An empty suffix matches every text and would never stop.
    if (subString.isEmpty())
        return text;
    // One copy is peeled off the end at a time, while the shortened prefix still ends with it. For
    // example, "abcxx" with "x" stops at 3 and gives "abc". "xxx" with "xx" stops at 1, because
    // only one character is left, and gives "x".
    qsizetype end = text.size();
    while (end >= subString.size() && QStringView(text).first(end).endsWith(subString))
        end -= subString.size();
    return text.first(end);
}

QString rv_convertDataSize(quint64 byteCount)
{
    constexpr quint64 kKilo = quint64(1) << 10;
    constexpr quint64 kMega = quint64(1) << 20;
    constexpr quint64 kGiga = quint64(1) << 30;
    constexpr quint64 kTera = quint64(1) << 40;
    constexpr quint64 kPeta = quint64(1) << 50;
    constexpr quint64 kExa = quint64(1) << 60;
    // b holds the count as a double for the fractional figures; for example, 1536 bytes is 1536 /
    // 1024 = 1.50 KB. The unit is picked from the integer count, so 1048575 bytes stays in KB and
    // prints as "1024.00 KB".
    const auto b = static_cast<double>(byteCount);
    if (byteCount < kKilo)
        return QString::asprintf("%llu byte", static_cast<unsigned long long>(byteCount));
    if (byteCount < kMega)
        return QString::asprintf("%.2f KB", b / double(kKilo));
    if (byteCount < kGiga)
        return QString::asprintf("%.2f MB", b / double(kMega));
    if (byteCount < kTera)
        return QString::asprintf("%.2f GB", b / double(kGiga));
    if (byteCount < kPeta)
        return QString::asprintf("%.2f TB", b / double(kTera));
    if (b < double(kExa))
        return QString::asprintf("%.2f PB", b / double(kPeta));
    return QString::asprintf("%.2f EB", b / double(kExa));
}

QString rv_getRandomString()
{
    // The alphabet has 36 characters, so each of the four draws is a uniform index from 0 to 35;
    // bounded excludes its upper limit.
    static const QLatin1String kAlphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    QString code;
    for (int i = 0; i < 4; ++i)
        code.append(
            kAlphabet.at(static_cast<qsizetype>(QRandomGenerator::global()->bounded(quint32(kAlphabet.size())))));
    return code;
}

int rv_compareVesion(const QString &version, const QString &otherVersion)
{
    // This returns before any splitting, so when rv_isEmpty says either side is empty the result
    // is 3, not a comparison of zeros.
    if (rv_isEmpty(version) || rv_isEmpty(otherVersion))
        return 3;
    const QStringList mine = version.split(QLatin1Char('.'));
    const QStringList theirs = otherVersion.split(QLatin1Char('.'));
    // The longer list sets the count, and a missing component reads as "0". "1.2" against "1.10"
    // ties at 1, then 10 > 2 returns 1. "1.0" against "1" ends the loop equal and returns 2.
    const qsizetype count = std::max(mine.size(), theirs.size());
    const QString zero = QStringLiteral("0");
    for (qsizetype i = 0; i < count; ++i) {
        const qint64 other = rvTextIntegerValue(rv_objectOrNilAtIndex(theirs, quint64(i)).value_or(zero));
        const qint64 self = rvTextIntegerValue(rv_objectOrNilAtIndex(mine, quint64(i)).value_or(zero));
        if (other > self)
            return 1;
        if (other < self)
            return 0;
    }
    return 2;
}

QString rv_deviceTypeForDisplayWithDeviceType(const QString &deviceType)
{
    // A null string and any text holding NUL both give "". An empty but non-null text passes none
    // of the tests below and comes back unchanged, which is also empty.
    if (deviceType.isNull() || deviceType.contains(QChar(0)))
        return QLatin1String("");
    // Suffixes are tested before the leading-"M" rule, so a trailing "_", "R" or "P" wins: "MR"
    // gives "M0 Pro", not "M0M".
    if (deviceType.endsWith(QLatin1Char('_')))
        return deviceType.chopped(1);
    if (deviceType.endsWith(QLatin1Char('R'))) {
        const QString rest = deviceType.chopped(1);
        return rest + (rest.startsWith(QLatin1Char('M')) ? QStringLiteral("0 Pro") : QStringLiteral(" Pro"));
    }
    if (deviceType.endsWith(QLatin1Char('P'))) {
        const QString rest = deviceType.chopped(1);
        return rest + (rest.startsWith(QLatin1Char('M')) ? QStringLiteral("0 Plus") : QStringLiteral(" Plus"));
    }
    // A lone "M" has no second-to-last character to repeat.
    if (deviceType.startsWith(QLatin1Char('M')) && deviceType.size() >= 2)
        return deviceType.chopped(1) + QLatin1Char('0') + deviceType.at(deviceType.size() - 2);
    return deviceType;
}

std::optional<QString> rv_stringNamed(const QString &name)
{
    // The exact name is tried before the ".txt" name. A resource that exists but is not valid
    // UTF-8 does not end the search; the next candidate is still tried.
    for (const QString &path : {QStringLiteral(":/") + name, QStringLiteral(":/") + name + QStringLiteral(".txt")}) {
        QFile file(path);
        // The resource root and folders open too, as empty files.
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
            continue;
        if (std::optional<QString> text = rv_UTF8String(file.readAll()))
            return text;
    }
    return std::nullopt;
}

QString rv_lastCutWithFloatStr(const QString &text)
{
    // The value passes through float first, so a value too small for float's range rounds to 0 and
    // gives "0.00".
    const auto value = static_cast<float>(rvTextDoubleValue(text));
    if (value == 0.0f)
        return QStringLiteral("0.00");
    return rvFormattedDecimal(static_cast<double>(value));
}

double rv_heightWithFont(const QString &text, const std::optional<QFont> &font, double width)
{
    // The width limits line length and the height is the unbounded side, so the text wraps and its
    // full height is measured; ceil rounds, for example, 17.2 up to 18.
    return std::ceil(boundsOf(text, font, QSizeF(boxSide(width), boxSide(HUGE_VAL))).height());
}

double rv_widthWithFont(const QString &text, const std::optional<QFont> &font, double height)
{
    // Here the width is the unbounded side, so lines break only at line breaks in the text, and
    // the result is the widest line rounded up.
    return std::ceil(boundsOf(text, font, QSizeF(boxSide(HUGE_VAL), boxSide(height))).width());
}

QSizeF rv_sizeWithFontConstrainedToWidth(const QString &text, const std::optional<QFont> &font, double width)
{
    // Same box as rv_heightWithFont, with both sides rounded up.
    const QRectF bounds = boundsOf(text, font, QSizeF(boxSide(width), boxSide(HUGE_VAL)));
    return QSizeF(std::ceil(bounds.width()), std::ceil(bounds.height()));
}

QSizeF rv_sizeWithFontConstrainedToHeight(const QString &text, const std::optional<QFont> &font, double height)
{
    const QRectF bounds = boundsOf(text, font, QSizeF(boxSide(HUGE_VAL), boxSide(height)));
    return QSizeF(std::ceil(bounds.width()), std::ceil(bounds.height()));
}

QString rv_pinyinWithPhoneticSymbol(const QString &text)
{
    return transliterated(text, "Han-Latin");
}

QString rv_pinyin(const QString &text)
{
    // The marked transliteration runs first, so the marks it adds are stripped too; accented Latin
    // text already in the input, such as "é", also loses its marks and becomes "e".
    return transliterated(rv_pinyinWithPhoneticSymbol(text), "strip-marks");
}

QStringList rv_pinyinArray(const QString &text)
{
    // Consecutive separators, and separators at either end, leave empty pieces, and an empty text
    // gives one empty piece; for example, "ni  hao" with two spaces gives "ni", "", "hao".
    const QString latin = rv_pinyin(text);
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < latin.size(); ++i) {
        if (isWhiteSpaceSeparator(latin.at(i))) {
            pieces.append(latin.mid(start, i - start));
            start = i + 1;
        }
    }
    pieces.append(latin.mid(start));
    return pieces;
}

QString rv_pinyinWithoutBlank(const QString &text)
{
    // Joining with nothing removes exactly the separators the split took out.
    return rv_pinyinArray(text).join(QString());
}

QStringList rv_pinyinInitialsArray(const QString &text)
{
    QStringList initials;
    const QStringList pieces = rv_pinyinArray(text);
    // Empty pieces are skipped, so initials come only from real syllables; left(1) takes one
    // UTF-16 unit.
    for (const QString &piece : pieces) {
        if (!piece.isEmpty())
            initials.append(piece.left(1));
    }
    return initials;
}

QString rv_pinyinInitialsString(const QString &text)
{
    return rv_pinyinInitialsArray(text).join(QString());
}

QString rv_urlEncode(const QString &text)
{
    // Encoding the whole text at once gives what encoding it in batches of
    // whole characters gives; no batch can split a character here.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("/?")));
}

QString rv_encode(const QString &text)
{
    // The same percent-encoding with no extra characters kept, so "/" becomes "%2F" and "?"
    // becomes "%3F".
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

std::optional<QString> rv_urlDecode(const QString &text)
{
    // Plain runs between escapes are re-encoded as UTF-8, and each %XX adds one raw byte, so a
    // multi-byte character may span several escapes. The bytes are checked as UTF-8 only at the
    // end. For example, "a%C3%A9" collects 61 C3 A9 and decodes to "aé".
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype plainStart = 0;
    for (qsizetype i = 0; i < text.size();) {
        if (text.at(i) != QLatin1Char('%')) {
            ++i;
            continue;
        }
        bytes.append(QStringView(text).mid(plainStart, i - plainStart).toUtf8());
        // An escape cut off by the end of the text reads as -1, so "100%" or "%4" returns nothing.
        const int high = i + 1 < text.size() ? rvHexDigitValue(text.at(i + 1).unicode()) : -1;
        const int low = i + 2 < text.size() ? rvHexDigitValue(text.at(i + 2).unicode()) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.append(static_cast<char>(high * 16 + low));
        i += 3;
        plainStart = i;
    }
    bytes.append(QStringView(text).mid(plainStart).toUtf8());
    return rv_UTF8String(bytes);
}

QVariantMap rv_dictionaryFromURLParameters(const QString &text)
{
    QVariantMap parameters;
    const QStringList pieces = text.split(QLatin1Char('&'));
    for (const QString &piece : pieces) {
        // Splitting on every "=" makes parts.at(1) stop at a second "=". For example, "a=1&b&a=2"
        // skips "b" and leaves a mapped to "2".
        const QStringList parts = piece.split(QLatin1Char('='));
        if (parts.size() < 2)
            continue;
        const std::optional<QString> value = rv_urlDecode(parts.at(1));
        if (!value)
            continue;
        parameters.insert(parts.at(0), *value);
    }
    return parameters;
}

RVXMLDictionaryBuilder::RVXMLDictionaryBuilder()
{
    // The builder starts with one empty root dictionary, so result() has a map to return even
    // before any element arrives.
    setCurrentDictionaries({QVariantMap()});
}

void RVXMLDictionaryBuilder::setCurrentDictionaries(const QList<QVariantMap> &dictionaries)
{
    // m_names and m_hasText are rebuilt with one empty name and one false per dictionary. The
    // three lists stay the same length, which the pushes and pops in the element handlers rely on.
    m_dictionaries = dictionaries;
    m_names = QStringList();
    m_hasText = QList<bool>();
    for (qsizetype i = 0; i < m_dictionaries.size(); ++i) {
        m_names.append(QString());
        m_hasText.append(false);
    }
}

void RVXMLDictionaryBuilder::storeText(qsizetype level)
{
    // When the level is out of range, the pending text is not stored and stays in m_text.
    if (m_text.isEmpty() || level < 0 || level >= m_dictionaries.size())
        return;
    QVariantMap &dictionary = m_dictionaries[level];
    const QString key = QStringLiteral("text");
    // The first text of an element replaces a "text" attribute; text that
    // resumes after a child element joins what the element already holds.
    if (m_hasText.at(level))
        dictionary.insert(key, dictionary.value(key).toString() + m_text);
    else
        dictionary.insert(key, m_text);
    m_hasText[level] = true;
    m_text = QString();
}

void RVXMLDictionaryBuilder::parserDidStartElement(const QString &elementName, const QVariantMap &attributes)
{
    // Text before a child belongs to the element that holds it, not to the
    // child that ends next.
    storeText(m_dictionaries.size() - 1);
    // The new element's dictionary starts as its attributes, so a "text" attribute is later
    // overwritten by the element's first stored text.
    m_dictionaries.append(attributes);
    m_names.append(elementName);
    m_hasText.append(false);
}

void RVXMLDictionaryBuilder::parserDidEndElement(const QString &elementName)
{
    Q_UNUSED(elementName);
    // The root is never closed.
    if (m_dictionaries.size() < 2)
        return;
    storeText(m_dictionaries.size() - 1);
    // The child is popped together with its name and text flag, so the three stacks shrink
    // together.
    const QVariantMap child = m_dictionaries.takeLast();
    const QString name = m_names.takeLast();
    m_hasText.removeLast();

    QVariantMap &parent = m_dictionaries.last();
    // The first child of a name is stored as a dictionary, a second turns the entry into a
    // two-item list, and later ones are appended. For example, <a><b/><b/><b/></a> leaves a
    // holding b as a list of three. An attribute of the same name is folded into that list too.
    const auto existing = parent.find(name);
    if (existing == parent.end()) {
        parent.insert(name, child);
    } else if (existing.value().typeId() == QMetaType::QVariantList) {
        QVariantList list = existing.value().toList();
        list.append(child);
        existing.value() = list;
    } else {
        existing.value() = QVariantList{existing.value(), child};
    }
}

void RVXMLDictionaryBuilder::parserFoundCharacters(const QString &characters)
{
    m_text += characters;
}

QVariantMap RVXMLDictionaryBuilder::result() const
{
    // The stack can be empty only after setCurrentDictionaries with an empty list, since ending an
    // element never pops the last entry.
    return m_dictionaries.isEmpty() ? QVariantMap() : m_dictionaries.first();
}

namespace {

// The deepest element nesting rv_XMLDictionary builds; the document element
// is at depth 1.
constexpr int kXMLMaxDepth = 512;

} // namespace

std::optional<QVariantMap> rv_XMLDictionary(const QString &text)
{
    // The reader parses the text's UTF-8 bytes.
    QXmlStreamReader reader(text.toUtf8());
    // Names are taken as written, prefixes included, and namespace
    // declarations are attributes like any other.
    reader.setNamespaceProcessing(false);
    RVXMLDictionaryBuilder builder;
    // Each level is a dictionary inside its parent's, and freeing one frees
    // its children first: a document nested deeper than any real one is
    // refused before it is built, so neither step runs out of stack.
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // The count is checked before the element is pushed, so the 513th nested start refuses
            // the whole document.
            if (++depth > kXMLMaxDepth)
                return std::nullopt;
            QVariantMap attributes;
            const QXmlStreamAttributes list = reader.attributes();
            for (const QXmlStreamAttribute &attribute : list)
                attributes.insert(attribute.qualifiedName().toString(), attribute.value().toString());
            builder.parserDidStartElement(reader.qualifiedName().toString(), attributes);
            break;
        }
        case QXmlStreamReader::EndElement:
            // depth goes down one per end tag, so it tracks how many elements are open.
            --depth;
            builder.parserDidEndElement(reader.qualifiedName().toString());
            break;
        // Character data, CDATA and white space between elements all arrive as Characters and are
        // added to the pending text.
        case QXmlStreamReader::Characters: builder.parserFoundCharacters(reader.text().toString()); break;
        default: break;
        }
    }
    // A reader error, including a text that ends with elements still open, throws away the partial
    // result.
    if (reader.hasError()) {
        builder.parserParseErrorOccurred();
        return std::nullopt;
    }
    return builder.result();
}
