/*
 * Checks digest, CRC, HMAC, Base64, hex, UTF-8, JSON and cipher helpers against tables read from
 * hash.json through categoryVectors and hexField, plus hand-written edge cases. Each table entry
 * is a JSON object holding hex inputs and expected outputs. Loops run the helpers over every
 * entry, and SCOPED_TRACE labels each failure with the input that caused it. kDigests binds each
 * digest's three overloads to its JSON field and byte length, so one loop covers all eight
 * digests. Failures are expected as empty std::optional values, checked with has_value.
 */
#include <gtest/gtest.h>

#include "CategoryVectors.h"
#include "Categories/RVArray.h"
#include "Categories/RVCrypt.h"
#include "Categories/RVEncoding.h"
#include "Categories/RVHash.h"

#include <QVariantList>
#include <QVariantMap>
#include <limits>

namespace {

using DigestData = QByteArray (*)(const QByteArray &);
using DigestText = QString (*)(const QByteArray &);
using DigestOfText = QString (*)(const QString &);

// One digest under test. field names the JSON member with the expected hex; data, text and ofText
// are the byte-result, hex-result and text-input overloads; length is the digest size in bytes.
struct DigestKind {
    const char *field;
    DigestData data;
    DigestText text;
    DigestOfText ofText;
    int length;
};

// The text and ofText slots name the same function; the pointer types select the QByteArray or
// QString overload.
const DigestKind kDigests[] = {
    {"md2", rv_MD2Data, rv_MD2String, rv_MD2String, 16},
    {"md4", rv_MD4Data, rv_MD4String, rv_MD4String, 16},
    {"md5", rv_MD5Data, rv_MD5String, rv_MD5String, 16},
    {"sha1", rv_SHA1Data, rv_SHA1String, rv_SHA1String, 20},
    {"sha224", rv_SHA224Data, rv_SHA224String, rv_SHA224String, 28},
    {"sha256", rv_SHA256Data, rv_SHA256String, rv_SHA256String, 32},
    {"sha384", rv_SHA384Data, rv_SHA384String, rv_SHA384String, 48},
    {"sha512", rv_SHA512Data, rv_SHA512String, rv_SHA512String, 64},
};

std::optional<QByteArray> optionalHex(const QJsonValue &value)
{
    // A JSON null becomes nullopt so it compares directly with an optional result, as with a
    // missing IV or a decoding that must fail.
    if (value.isNull())
        return std::nullopt;
    return QByteArray::fromHex(value.toString().toLatin1());
}

} // namespace

TEST(RvDigests, MatchTheIndependentAndPublishedVectors)
{
    const QJsonArray vectors = categoryVectors("hash.json", "digests");
    // A floor on the entry count keeps a missing or truncated table from passing with no checks.
    ASSERT_GT(vectors.size(), 10);
    for (const QJsonValue &value : vectors) {
        const QJsonObject entry = value.toObject();
        const QByteArray data = hexField(entry, "data");
        for (const DigestKind &kind : kDigests) {
            const QString expected = entry.value(QLatin1String(kind.field)).toString();
            SCOPED_TRACE(std::string(kind.field) + " of " + data.toHex().toStdString());
            EXPECT_EQ(kind.text(data), expected);
            EXPECT_EQ(kind.data(data), QByteArray::fromHex(expected.toLatin1()));
            EXPECT_EQ(kind.data(data).size(), kind.length);
            // The text-input overload is only checked when the bytes are valid UTF-8, since only
            // then does a QString encode back to exactly these bytes.
            if (const auto text = rv_UTF8String(data)) {
                EXPECT_EQ(kind.ofText(*text), expected);
            }
        }
        EXPECT_EQ(rv_crc32String(data), entry.value(QLatin1String("crc32")).toString());
        // The numeric CRC must equal the hex text parsed in base 16.
        EXPECT_EQ(rv_crc32(data), entry.value(QLatin1String("crc32")).toString().toUInt(nullptr, 16));
        EXPECT_EQ(rv_hexString(data), entry.value(QLatin1String("hexUpper")).toString());
        // The token form is the same hex as rv_hexString, in lower case.
        EXPECT_EQ(rv_APNSToken(data), entry.value(QLatin1String("hexUpper")).toString().toLower());
        if (!data.isEmpty()) {
            EXPECT_EQ(rv_base64EncodedString(data), entry.value(QLatin1String("base64")).toString());
        }
    }
    EXPECT_EQ(rv_MD5String(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(rv_crc32String(QStringLiteral("abc")), QStringLiteral("352441c2"));
    // The CRC of empty input, bytes or text, is 0.
    EXPECT_EQ(rv_crc32(QByteArray()), 0u);
    EXPECT_EQ(rv_crc32(QString()), 0u);
}

TEST(RvHmac, MatchesPythonForEveryAlgorithmNumberAndKeyLength)
{
    const QJsonArray vectors = categoryVectors("hash.json", "hmacs");
    ASSERT_GT(vectors.size(), 10);
    using Fixed = QByteArray (*)(const QByteArray &, const QByteArray &);
    // Index i must be the algorithm number i, so this array's order follows the numbers 0 to 5
    // used in the loop below.
    const Fixed fixed[] = {rv_hmacSHA1DataWithKey,   rv_hmacMD5DataWithKey,    rv_hmacSHA256DataWithKey,
                           rv_hmacSHA384DataWithKey, rv_hmacSHA512DataWithKey, rv_hmacSHA224DataWithKey};
    for (const QJsonValue &value : vectors) {
        const QJsonObject entry = value.toObject();
        const QByteArray key = hexField(entry, "key");
        const QByteArray data = hexField(entry, "data");
        for (quint32 number = 0; number <= 5; ++number) {
            // Expected HMACs are stored under the algorithm number written as text.
            const QString expected = entry.value(QString::number(number)).toString();
            SCOPED_TRACE(number);
            EXPECT_EQ(rv_hmacDataUsingAlg(data, number, key), QByteArray::fromHex(expected.toLatin1()));
            EXPECT_EQ(fixed[number](data, key), QByteArray::fromHex(expected.toLatin1()));
            // The text key reaches the same HMAC when its bytes are a text
            // without NUL.
            const auto keyText = rv_UTF8String(key);
            // Keys with a NUL byte are skipped because the text key stops at the NUL, as the next
            // test shows.
            if (keyText && !key.contains('\0')) {
                EXPECT_EQ(rv_hmacStringUsingAlg(data, number, *keyText), expected);
            }
        }
    }
}

TEST(RvHmac, TextKeysEndAtNulAndUnknownAlgorithmsGiveNothing)
{
    const QByteArray message("message");
    // The key holds a, b, NUL, c, d; the text form stops at the NUL and so equals the key "ab".
    const QString keyWithNul = QString::fromUtf8(QByteArray("ab\0cd", 5));
    EXPECT_EQ(rv_hmacStringUsingAlg(message, RVHmacAlgorithmSHA256, keyWithNul),
              rv_hmacStringUsingAlg(message, RVHmacAlgorithmSHA256, QStringLiteral("ab")));
    EXPECT_EQ(rv_hmacSHA256StringWithKey(message, keyWithNul),
              rv_hmacSHA256StringWithKey(message, QStringLiteral("ab")));
    // The byte form uses every byte, NUL and all.
    EXPECT_NE(rv_hmacSHA256DataWithKey(message, QByteArray("ab\0cd", 5)), rv_hmacSHA256DataWithKey(message, "ab"));
    // Text forms of the message are its UTF-8 bytes.
    EXPECT_EQ(rv_hmacMD5StringWithKey(QStringLiteral("中"), QStringLiteral("k")),
              rv_hmacMD5StringWithKey(QStringLiteral("中").toUtf8(), QStringLiteral("k")));
    // The text-message overload must hash the UTF-8 bytes, here three bytes for one character.
    EXPECT_EQ(rv_hmacSHA512DataWithKey(QStringLiteral("中"), QByteArray("k")),
              rv_hmacSHA512DataWithKey(QStringLiteral("中").toUtf8(), QByteArray("k")));
    // Every number past 5, up to the largest quint32, yields no value rather than an HMAC.
    for (quint32 number : {6u, 7u, 100u, std::numeric_limits<quint32>::max()}) {
        EXPECT_FALSE(rv_hmacStringUsingAlg(message, number, QStringLiteral("k")).has_value());
        EXPECT_FALSE(rv_hmacDataUsingAlg(message, number, QByteArray("k")).has_value());
    }
}

TEST(RvBase64, WrapsAtEveryWidthAsTheIndependentLayout)
{
    const QJsonArray vectors = categoryVectors("hash.json", "base64Wrapped");
    ASSERT_GT(vectors.size(), 50);
    for (const QJsonValue &value : vectors) {
        const QJsonObject entry = value.toObject();
        const QByteArray data = hexField(entry, "data");
        // Widths arrive as JSON integers and are cast to the unsigned type the helper takes.
        const auto width = static_cast<quint32>(entry.value(QLatin1String("width")).toInt());
        SCOPED_TRACE(width);
        const std::optional<QString> text = rv_base64EncodedStringWithWrapWidth(data, width);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, entry.value(QLatin1String("text")).toString());
        // Every wrapped form reads back to the bytes.
        EXPECT_EQ(rv_dataWithBase64EncodedString(*text), data);
    }
    // Empty input, as bytes or a null string, gives no value rather than an empty string.
    EXPECT_FALSE(rv_base64EncodedString(QByteArray()).has_value());
    EXPECT_FALSE(rv_base64EncodedStringWithWrapWidth(QString(), 76).has_value());
    EXPECT_EQ(rv_base64EncodedString(QStringLiteral("abc")), QStringLiteral("YWJj"));
    // Thirty bytes at width 10: five lines of eight characters.
    const QString lines = *rv_base64EncodedStringWithWrapWidth(QByteArray(30, 'x'), 10);
    // 30 bytes encode to 40 characters. Width 10 holds only two whole four-character groups, so
    // there are five lines of 8, joined by CRLF; exactly five parts means no trailing break.
    EXPECT_EQ(lines.split(QStringLiteral("\r\n")).size(), 5);
    for (const QString &line : lines.split(QStringLiteral("\r\n")))
        EXPECT_EQ(line.size(), 8);
    // The largest width never wraps and never overflows.
    EXPECT_EQ(rv_base64EncodedStringWithWrapWidth(QByteArray(3000, 'x'), std::numeric_limits<quint32>::max())->size(),
              4000);
}

TEST(RvBase64, DecodesLikePythonAndRefusesMalformedText)
{
    const QJsonArray vectors = categoryVectors("hash.json", "base64Decoding");
    ASSERT_GT(vectors.size(), 10);
    for (const QJsonValue &value : vectors) {
        const QJsonObject entry = value.toObject();
        const QString text = entry.value(QLatin1String("text")).toString();
        SCOPED_TRACE(text.toStdString());
        // A null data field marks text that must fail to decode. Both decoding entry points must
        // agree.
        EXPECT_EQ(rv_dataWithBase64EncodedString(text), optionalHex(entry.value(QLatin1String("data"))));
        EXPECT_EQ(rv_base64DecodedData(text), optionalHex(entry.value(QLatin1String("data"))));
    }
    // Characters outside ASCII are ignored, not misread as their low byte.
    EXPECT_EQ(rv_dataWithBase64EncodedString(QString::fromUtf16(u"YW\u0141Jj")), QByteArray("abc"));
    // The decoded bytes are read as UTF-8 text.
    EXPECT_EQ(rv_stringWithBase64EncodedString(QStringLiteral("5L2g5aW9")), QStringLiteral("你好"));
    EXPECT_EQ(rv_base64DecodedString(*rv_base64EncodedString(QStringLiteral("ünï"))), QStringLiteral("ünï"));
    // Decoded bytes that are not UTF-8 give no text.
    EXPECT_FALSE(rv_stringWithBase64EncodedString(QStringLiteral("/w==")).has_value());
    // Empty input gives no string rather than an empty one.
    EXPECT_FALSE(rv_base64DecodedString(QStringLiteral("")).has_value());
}

TEST(RvUtf8AndHex, ReadStrictUtf8AndLenientHex)
{
    const QJsonArray vectors = categoryVectors("hash.json", "utf8");
    ASSERT_GT(vectors.size(), 10);
    for (const QJsonValue &value : vectors) {
        const QJsonObject entry = value.toObject();
        const QByteArray data = hexField(entry, "data");
        SCOPED_TRACE(data.toHex().toStdString());
        const QJsonValue expected = entry.value(QLatin1String("text"));
        const std::optional<QString> text = rv_UTF8String(data);
        // A null text field marks bytes that are not valid UTF-8.
        if (expected.isNull()) {
            EXPECT_FALSE(text.has_value());
        } else {
            ASSERT_TRUE(text.has_value());
            EXPECT_EQ(*text, expected.toString());
            // A successful result, even for empty input, is a non-null QString.
            EXPECT_FALSE(text->isNull());
        }
    }

    // Whitespace between digits is skipped and case does not matter.
    EXPECT_EQ(rv_dataWithHexString(QStringLiteral("0A ff")), QByteArray("\x0a\xff", 2));
    EXPECT_EQ(rv_dataWithHexString(QStringLiteral("abc")), QByteArray("\xab", 1));
    // A pair with a non-hex character still gives a byte, from the hex digits before it: "1g"
    // gives 1, while "zz", "g1" and "-1" give 0.
    EXPECT_EQ(rv_dataWithHexString(QStringLiteral("zz")), QByteArray(1, '\0'));
    EXPECT_EQ(rv_dataWithHexString(QStringLiteral("g1")), QByteArray(1, '\0'));
    EXPECT_EQ(rv_dataWithHexString(QStringLiteral("1g")), QByteArray(1, '\x01'));
    EXPECT_EQ(rv_dataWithHexString(QStringLiteral("-1")), QByteArray(1, '\0'));
    EXPECT_EQ(rv_dataWithHexString(QStringLiteral("A")), QByteArray());
    // Text with no digits at all, blank or null, gives no value.
    EXPECT_FALSE(rv_dataWithHexString(QStringLiteral("   ")).has_value());
    EXPECT_FALSE(rv_dataWithHexString(QString()).has_value());
    EXPECT_EQ(rv_hexString(QByteArray("\x0a\xff", 2)), QStringLiteral("0AFF"));
    // All 256 byte values must round-trip through both the upper-case and lower-case hex forms.
    const QByteArray all = [] {
        QByteArray bytes;
        for (int i = 0; i < 256; ++i)
            bytes.append(static_cast<char>(i));
        return bytes;
    }();
    EXPECT_EQ(rv_dataWithHexString(rv_hexString(all)), all);
    EXPECT_EQ(rv_dataWithHexString(rv_APNSToken(all)), all);
}

TEST(RvJsonValueDecoded, AcceptsObjectsAndArraysOnly)
{
    const QVariant object = rv_jsonValueDecoded(QByteArray(R"({"a": [1, "x", null, true], "b": {"c": 2.5}})"));
    ASSERT_EQ(object.typeId(), QMetaType::QVariantMap);
    EXPECT_EQ(object.toMap().value(QStringLiteral("a")).toList().size(), 4);
    EXPECT_EQ(object.toMap().value(QStringLiteral("b")).toMap().value(QStringLiteral("c")).toDouble(), 2.5);
    EXPECT_EQ(rv_jsonValueDecoded(QByteArray("[]")).typeId(), QMetaType::QVariantList);

    // Scalars, empty input, truncated or trailing-comma text, trailing garbage and non-UTF-8 bytes
    // all give an invalid QVariant.
    for (const char *bad : {"1", "\"a\"", "null", "true", "", "{", "[1,]", "{\"a\":1} x", "\xff\xfe"})
        EXPECT_FALSE(rv_jsonValueDecoded(QByteArray(bad)).isValid()) << bad;
    // Nesting is read as deep as the writers take it, and refused beyond.
    const auto nested = [](int depth, const QByteArray &inner = QByteArray()) {
        return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
    };
    // 511 arrays around one object make 512 levels, the deepest accepted. The brackets and escaped
    // quote inside the string must not count as nesting.
    const QVariant deepest = rv_jsonValueDecoded(nested(511, R"({"k": "[[[\"]]"})"));
    ASSERT_EQ(deepest.typeId(), QMetaType::QVariantList);
    // Encoding the deepest value and decoding it again must give the same value.
    EXPECT_EQ(rv_jsonValueDecoded(rv_jsonStringEncoded(deepest.toList())->toUtf8()), deepest);
    // 513 arrays, or 512 arrays around an object (513 levels), are refused, and so is very deep
    // input.
    for (const QByteArray &refused : {nested(513), nested(512, "{}"), nested(100000)})
        EXPECT_FALSE(rv_jsonValueDecoded(refused).isValid());
}

TEST(RvCrypt, MatchesOpenSslNettleAndPublishedVectorsBothWays)
{
    const QJsonArray vectors = categoryVectors("hash.json", "ciphers");
    ASSERT_GT(vectors.size(), 100);
    for (const QJsonValue &value : vectors) {
        const QJsonObject entry = value.toObject();
        const auto algorithm = static_cast<quint32>(entry.value(QLatin1String("algorithm")).toInt());
        const QString key = entry.value(QLatin1String("key")).toString();
        // A null iv means no IV is passed at all.
        const std::optional<QByteArray> iv = optionalHex(entry.value(QLatin1String("iv")));
        const QByteArray data = hexField(entry, "data");
        const QByteArray sealed = hexField(entry, "sealed");
        SCOPED_TRACE(QStringLiteral("algorithm %1 key %2 iv %3 data %4")
                         .arg(algorithm)
                         .arg(key, iv ? QString::fromLatin1(iv->toHex()) : QStringLiteral("nil"),
                              QString::fromLatin1(data.toHex()))
                         .toStdString());
        const std::optional<QByteArray> encrypted = rv_CCCryptData(data, algorithm, RVCryptOperationEncrypt, key, iv);
        ASSERT_TRUE(encrypted.has_value());
        // Only the first block is compared, and decryption is not tried on such vectors: their 8
        // sealed bytes lack the padding block decryption would remove.
        if (algorithm == RVCryptAlgorithmCAST && data.size() == 8 && sealed.size() == 8) {
            // Published single-block vectors carry no padding block.
            EXPECT_EQ(encrypted->left(8), sealed);
            continue;
        }
        EXPECT_EQ(*encrypted, sealed);
        // Decrypting the expected sealed bytes must give the plaintext back, closing the round
        // trip.
        EXPECT_EQ(rv_CCCryptData(sealed, algorithm, RVCryptOperationDecrypt, key, iv), data);
    }
}

TEST(RvCrypt, NamedAndTextFormsAndEveryFailure)
{
    // ECB and CBC with an all-zero IV agree on one block.
    EXPECT_EQ(rv_encryptedWithAESUsingKey(QStringLiteral("abc"), QStringLiteral("key"), std::nullopt),
              QStringLiteral("218UmnyvDNJ1yhjCA6ISyQ=="));
    // Sixteen zero bytes are one AES block of zeros.
    EXPECT_EQ(rv_encryptedWithAESUsingKey(QStringLiteral("abc"), QStringLiteral("key"), QByteArray(16, '\0')),
              QStringLiteral("218UmnyvDNJ1yhjCA6ISyQ=="));
    // An empty IV is the zero IV once sized.
    EXPECT_EQ(rv_encryptedWithAESUsingKey(QStringLiteral("abc"), QStringLiteral("key"), QByteArray()),
              QStringLiteral("218UmnyvDNJ1yhjCA6ISyQ=="));

    // Accented, CJK and non-BMP characters make the UTF-8 form mix 1- to 4-byte sequences.
    const QString text = QStringLiteral("Grüße, 世界 \U0001F600");
    // The IV is 20 bytes, longer than an AES or DES block.
    const QByteArray iv("an IV of some length");
    // Each round runs once with no IV and once with the long one.
    for (const std::optional<QByteArray> &chain : {std::optional<QByteArray>(), std::optional<QByteArray>(iv)}) {
        const auto aes = rv_encryptedWithAESUsingKey(text, QStringLiteral("short"), chain);
        const auto des = rv_encryptedWithDESUsingKey(text, QStringLiteral("short"), chain);
        const auto tdes = rv_encryptedWith3DESUsingKey(text, QStringLiteral("short"), chain);
        ASSERT_TRUE(aes && des && tdes);
        EXPECT_EQ(rv_decryptedWithAESUsingKey(*aes, QStringLiteral("short"), chain), text);
        EXPECT_EQ(rv_decryptedWithDESUsingKey(*des, QStringLiteral("short"), chain), text);
        EXPECT_EQ(rv_decryptedWith3DESUsingKey(*tdes, QStringLiteral("short"), chain), text);
        EXPECT_EQ(rv_decryptedWithAESUsingKey(*rv_dataWithBase64EncodedString(*aes), QStringLiteral("short"), chain),
                  text.toUtf8());
        // The byte overload on the text's UTF-8 bytes must give exactly the bytes the text
        // overload Base64-encoded.
        EXPECT_EQ(rv_encryptedWithDESUsingKey(text.toUtf8(), QStringLiteral("short"), chain),
                  rv_dataWithBase64EncodedString(*des));
        EXPECT_EQ(rv_encryptedWith3DESUsingKey(text.toUtf8(), QStringLiteral("short"), chain),
                  rv_dataWithBase64EncodedString(*tdes));
        // A wrong key fails the padding check or gives bytes that are not
        // the text; the text form never hands back the original.
        EXPECT_NE(rv_decryptedWithAESUsingKey(*aes, QStringLiteral("other"), chain), text);
        // The same wrong-key check for DES.
        EXPECT_NE(rv_decryptedWithDESUsingKey(*des, QStringLiteral("other"), chain), text);
    }

    const QByteArray data("some bytes");
    // Unknown algorithms and operations.
    EXPECT_FALSE(rv_CCCryptData(data, 5, RVCryptOperationEncrypt, QStringLiteral("k"), std::nullopt).has_value());
    // Operation 2 is neither encrypt nor decrypt, so no value is returned.
    EXPECT_FALSE(rv_CCCryptData(data, RVCryptAlgorithmAES, 2, QStringLiteral("k"), std::nullopt).has_value());
    // An RC4 key of no bytes is refused rather than padded.
    EXPECT_FALSE(
        rv_CCCryptData(data, RVCryptAlgorithmRC4, RVCryptOperationEncrypt, QString(), std::nullopt).has_value());
    // Decrypting what no cipher made: wrong lengths, empty input, garbage text.
    EXPECT_FALSE(rv_decryptedWithAESUsingKey(QByteArray(15, 'x'), QStringLiteral("k"), std::nullopt).has_value());
    // Empty ciphertext and lengths that are not whole blocks (15 for AES, 7 for 3DES with an IV)
    // give no value.
    EXPECT_FALSE(rv_decryptedWithAESUsingKey(QByteArray(), QStringLiteral("k"), std::nullopt).has_value());
    EXPECT_FALSE(rv_decryptedWith3DESUsingKey(QByteArray(7, 'x'), QStringLiteral("k"), iv).has_value());
    EXPECT_FALSE(
        rv_decryptedWithAESUsingKey(QStringLiteral("not base64 !!"), QStringLiteral("k"), std::nullopt).has_value());
    // A null string is not valid ciphertext text.
    EXPECT_FALSE(rv_decryptedWithDESUsingKey(QString(), QStringLiteral("k"), std::nullopt).has_value());
    // Decrypted bytes that are not UTF-8 give no text.
    const QByteArray notText =
        *rv_encryptedWithAESUsingKey(QByteArray("\xff\xfe", 2), QStringLiteral("k"), std::nullopt);
    // The ciphertext is valid, but its plaintext bytes are not UTF-8, so the text form gives no
    // value.
    EXPECT_FALSE(
        rv_decryptedWithAESUsingKey(*rv_base64EncodedString(notText), QStringLiteral("k"), std::nullopt).has_value());
    // RC4 is its own inverse and keeps the length.
    const auto stream = rv_CCCryptData(data, RVCryptAlgorithmRC4, RVCryptOperationEncrypt, QStringLiteral("k"), iv);
    ASSERT_TRUE(stream.has_value());
    // A stream cipher output is as long as its input.
    EXPECT_EQ(stream->size(), data.size());
    // Decrypting without the IV used to encrypt still recovers the data, so the IV has no effect
    // on RC4.
    EXPECT_EQ(rv_CCCryptData(*stream, RVCryptAlgorithmRC4, RVCryptOperationDecrypt, QStringLiteral("k"), std::nullopt),
              data);
}
