/*
 * Computes MD2 through SHA-512 digests, HMACs and CRC-32 checksums over byte arrays or texts,
 * returned either as raw bytes or as lowercase hex. Text overloads encode their input as UTF-8 and
 * hand it to the byte overloads, and each hex form wraps the matching raw form. OpenSSL's EVP
 * layer supplies the digests and MACs, rvMD2Digest supplies MD2, and zlib supplies the CRC. Every
 * fixed-algorithm HMAC wrapper goes through rv_hmacDataUsingAlg, which maps the algorithm constant
 * to a digest name and uses the shared crypto library context. Failures come back as nullopt from
 * the UsingAlg forms and as empty arrays or strings everywhere else.
 */
#include "Categories/RVHash.h"

#include "Categories/RVCryptoContext_p.h"
#include "Categories/RVMD2_p.h"

#include <openssl/evp.h>
#include <zlib.h>

namespace {

// Hashes the data in one call with the digest that rvFetchedDigest returns for the name. An
// unavailable digest or a failed EVP_Digest yields an empty array, which the hex wrappers then
// render as an empty string.
QByteArray evpDigest(const char *name, const QByteArray &data)
{
    const EVP_MD *digest = rvFetchedDigest(name);
    if (!digest)
        return QByteArray();
    // EVP_MAX_MD_SIZE is OpenSSL's bound on digest output, so the buffer holds SHA512's 64 bytes
    // as well as MD5's 16; length receives the count actually written.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), static_cast<size_t>(data.size()), out, &length, digest, nullptr) != 1)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(out), static_cast<qsizetype>(length));
}

// toHex writes two lowercase digits per byte, so the bytes 0x0f 0xa0 become "0fa0"; an empty array
// gives an empty string.
QString lowerHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// Any value not listed here gives nullptr, which rv_hmacDataUsingAlg reports as nullopt.
const char *hmacDigestName(quint32 algorithm)
{
    switch (algorithm) {
    case RVHmacAlgorithmSHA1: return "SHA1";
    case RVHmacAlgorithmMD5: return "MD5";
    case RVHmacAlgorithmSHA256: return "SHA256";
    case RVHmacAlgorithmSHA384: return "SHA384";
    case RVHmacAlgorithmSHA512: return "SHA512";
    case RVHmacAlgorithmSHA224: return "SHA224";
    default: return nullptr;
    }
}

QByteArray keyTextBytes(const QString &key)
{
    // The text form's key ends at the first NUL, as a C string would.
    QByteArray bytes = key.toUtf8();
    // For example, the key "ab", NUL, "cd" keeps only "ab", so it yields the same MAC as "ab".
    // Byte-array keys passed to the Data forms are not cut this way.
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return bytes;
}

// Collapses failure into an empty array. A successful HMAC has its digest's length and is never
// empty, so an empty result marks failure.
QByteArray hmacOf(const QByteArray &data, RVHmacAlgorithm algorithm, const QByteArray &key)
{
    return rv_hmacDataUsingAlg(data, algorithm, key).value_or(QByteArray());
}

// Same collapse for the hex form: an empty string marks failure.
QString hmacTextOf(const QByteArray &data, RVHmacAlgorithm algorithm, const QString &key)
{
    return rv_hmacStringUsingAlg(data, algorithm, key).value_or(QString());
}

} // namespace

// MD2 comes from rvMD2Digest rather than through evpDigest.
QByteArray rv_MD2Data(const QByteArray &data)
{
    return rvMD2Digest(data);
}
QByteArray rv_MD4Data(const QByteArray &data)
{
    return evpDigest("MD4", data);
}
QByteArray rv_MD5Data(const QByteArray &data)
{
    return evpDigest("MD5", data);
}
QByteArray rv_SHA1Data(const QByteArray &data)
{
    return evpDigest("SHA1", data);
}
QByteArray rv_SHA224Data(const QByteArray &data)
{
    return evpDigest("SHA224", data);
}
QByteArray rv_SHA256Data(const QByteArray &data)
{
    return evpDigest("SHA256", data);
}
QByteArray rv_SHA384Data(const QByteArray &data)
{
    return evpDigest("SHA384", data);
}
QByteArray rv_SHA512Data(const QByteArray &data)
{
    return evpDigest("SHA512", data);
}

// Hex forms of the raw digests; a failure in the raw form shows up here as an empty string.
QString rv_MD2String(const QByteArray &data)
{
    return lowerHex(rv_MD2Data(data));
}
QString rv_MD4String(const QByteArray &data)
{
    return lowerHex(rv_MD4Data(data));
}
QString rv_MD5String(const QByteArray &data)
{
    return lowerHex(rv_MD5Data(data));
}
QString rv_SHA1String(const QByteArray &data)
{
    return lowerHex(rv_SHA1Data(data));
}
QString rv_SHA224String(const QByteArray &data)
{
    return lowerHex(rv_SHA224Data(data));
}
QString rv_SHA256String(const QByteArray &data)
{
    return lowerHex(rv_SHA256Data(data));
}
QString rv_SHA384String(const QByteArray &data)
{
    return lowerHex(rv_SHA384Data(data));
}
QString rv_SHA512String(const QByteArray &data)
{
    return lowerHex(rv_SHA512Data(data));
}

// Text overloads hash the UTF-8 bytes, so "é" is hashed as the two bytes C3 A9 and gives the same
// result as the byte overload fed those bytes.
QByteArray rv_MD2Data(const QString &text)
{
    return rv_MD2Data(text.toUtf8());
}
QByteArray rv_MD4Data(const QString &text)
{
    return rv_MD4Data(text.toUtf8());
}
QByteArray rv_MD5Data(const QString &text)
{
    return rv_MD5Data(text.toUtf8());
}
QByteArray rv_SHA1Data(const QString &text)
{
    return rv_SHA1Data(text.toUtf8());
}
QByteArray rv_SHA224Data(const QString &text)
{
    return rv_SHA224Data(text.toUtf8());
}
QByteArray rv_SHA256Data(const QString &text)
{
    return rv_SHA256Data(text.toUtf8());
}
QByteArray rv_SHA384Data(const QString &text)
{
    return rv_SHA384Data(text.toUtf8());
}
QByteArray rv_SHA512Data(const QString &text)
{
    return rv_SHA512Data(text.toUtf8());
}

QString rv_MD2String(const QString &text)
{
    return rv_MD2String(text.toUtf8());
}
QString rv_MD4String(const QString &text)
{
    return rv_MD4String(text.toUtf8());
}
QString rv_MD5String(const QString &text)
{
    return rv_MD5String(text.toUtf8());
}
QString rv_SHA1String(const QString &text)
{
    return rv_SHA1String(text.toUtf8());
}
QString rv_SHA224String(const QString &text)
{
    return rv_SHA224String(text.toUtf8());
}
QString rv_SHA256String(const QString &text)
{
    return rv_SHA256String(text.toUtf8());
}
QString rv_SHA384String(const QString &text)
{
    return rv_SHA384String(text.toUtf8());
}
QString rv_SHA512String(const QString &text)
{
    return rv_SHA512String(text.toUtf8());
}

std::optional<QByteArray> rv_hmacDataUsingAlg(const QByteArray &data, quint32 algorithm, const QByteArray &key)
{
    const char *digestName = hmacDigestName(algorithm);
    // An unknown algorithm or a missing library context returns nullopt before any OpenSSL call is
    // made.
    if (!digestName || !rvCryptoLibraryContext())
        return std::nullopt;
    // A key of no bytes is a valid HMAC key, but OpenSSL wants a pointer.
    static const unsigned char kNoKey = 0;
    const auto *keyBytes = key.isEmpty() ? &kNoKey : reinterpret_cast<const unsigned char *>(key.constData());
    unsigned char out[EVP_MAX_MD_SIZE];
    size_t length = 0;
    // Runs HMAC with digestName as its digest. The output size is passed as the buffer's size, and
    // length comes back as the real size, for example 32 for SHA256. A zero return from EVP_Q_mac
    // becomes nullopt.
    if (!EVP_Q_mac(rvCryptoLibraryContext(), "HMAC", nullptr, digestName, nullptr, keyBytes,
                   static_cast<size_t>(key.size()), reinterpret_cast<const unsigned char *>(data.constData()),
                   static_cast<size_t>(data.size()), out, sizeof out, &length))
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(out), static_cast<qsizetype>(length));
}

// The data bytes are used as given, while the text key goes through keyTextBytes and so ends at
// its first NUL. A SHA1 result comes back as 40 hex digits.
std::optional<QString> rv_hmacStringUsingAlg(const QByteArray &data, quint32 algorithm, const QString &key)
{
    const std::optional<QByteArray> mac = rv_hmacDataUsingAlg(data, algorithm, keyTextBytes(key));
    if (!mac)
        return std::nullopt;
    return lowerHex(*mac);
}

// Fixed-algorithm hex wrappers; each one returns an empty string where rv_hmacStringUsingAlg would
// return nullopt.
QString rv_hmacMD5StringWithKey(const QByteArray &data, const QString &key)
{
    return hmacTextOf(data, RVHmacAlgorithmMD5, key);
}
QString rv_hmacSHA1StringWithKey(const QByteArray &data, const QString &key)
{
    return hmacTextOf(data, RVHmacAlgorithmSHA1, key);
}
QString rv_hmacSHA224StringWithKey(const QByteArray &data, const QString &key)
{
    return hmacTextOf(data, RVHmacAlgorithmSHA224, key);
}
QString rv_hmacSHA256StringWithKey(const QByteArray &data, const QString &key)
{
    return hmacTextOf(data, RVHmacAlgorithmSHA256, key);
}
QString rv_hmacSHA384StringWithKey(const QByteArray &data, const QString &key)
{
    return hmacTextOf(data, RVHmacAlgorithmSHA384, key);
}
QString rv_hmacSHA512StringWithKey(const QByteArray &data, const QString &key)
{
    return hmacTextOf(data, RVHmacAlgorithmSHA512, key);
}
// Raw forms take the key as bytes and use all of them, NULs included.
QByteArray rv_hmacMD5DataWithKey(const QByteArray &data, const QByteArray &key)
{
    return hmacOf(data, RVHmacAlgorithmMD5, key);
}
QByteArray rv_hmacSHA1DataWithKey(const QByteArray &data, const QByteArray &key)
{
    return hmacOf(data, RVHmacAlgorithmSHA1, key);
}
QByteArray rv_hmacSHA224DataWithKey(const QByteArray &data, const QByteArray &key)
{
    return hmacOf(data, RVHmacAlgorithmSHA224, key);
}
QByteArray rv_hmacSHA256DataWithKey(const QByteArray &data, const QByteArray &key)
{
    return hmacOf(data, RVHmacAlgorithmSHA256, key);
}
QByteArray rv_hmacSHA384DataWithKey(const QByteArray &data, const QByteArray &key)
{
    return hmacOf(data, RVHmacAlgorithmSHA384, key);
}
QByteArray rv_hmacSHA512DataWithKey(const QByteArray &data, const QByteArray &key)
{
    return hmacOf(data, RVHmacAlgorithmSHA512, key);
}

// The message text is encoded as UTF-8 before delegating; the key is still cut at its first NUL by
// the hex path.
QString rv_hmacMD5StringWithKey(const QString &text, const QString &key)
{
    return rv_hmacMD5StringWithKey(text.toUtf8(), key);
}
QString rv_hmacSHA1StringWithKey(const QString &text, const QString &key)
{
    return rv_hmacSHA1StringWithKey(text.toUtf8(), key);
}
QString rv_hmacSHA224StringWithKey(const QString &text, const QString &key)
{
    return rv_hmacSHA224StringWithKey(text.toUtf8(), key);
}
QString rv_hmacSHA256StringWithKey(const QString &text, const QString &key)
{
    return rv_hmacSHA256StringWithKey(text.toUtf8(), key);
}
QString rv_hmacSHA384StringWithKey(const QString &text, const QString &key)
{
    return rv_hmacSHA384StringWithKey(text.toUtf8(), key);
}
QString rv_hmacSHA512StringWithKey(const QString &text, const QString &key)
{
    return rv_hmacSHA512StringWithKey(text.toUtf8(), key);
}
QByteArray rv_hmacMD5DataWithKey(const QString &text, const QByteArray &key)
{
    return rv_hmacMD5DataWithKey(text.toUtf8(), key);
}
QByteArray rv_hmacSHA1DataWithKey(const QString &text, const QByteArray &key)
{
    return rv_hmacSHA1DataWithKey(text.toUtf8(), key);
}
QByteArray rv_hmacSHA224DataWithKey(const QString &text, const QByteArray &key)
{
    return rv_hmacSHA224DataWithKey(text.toUtf8(), key);
}
QByteArray rv_hmacSHA256DataWithKey(const QString &text, const QByteArray &key)
{
    return rv_hmacSHA256DataWithKey(text.toUtf8(), key);
}
QByteArray rv_hmacSHA384DataWithKey(const QString &text, const QByteArray &key)
{
    return rv_hmacSHA384DataWithKey(text.toUtf8(), key);
}
QByteArray rv_hmacSHA512DataWithKey(const QString &text, const QByteArray &key)
{
    return rv_hmacSHA512DataWithKey(text.toUtf8(), key);
}

// crc32_z started from 0 gives zlib's standard CRC-32, so empty data gives 0 and "123456789" gives
// 0xcbf43926. The z_size_t length carries the full size through.
quint32 rv_crc32(const QByteArray &data)
{
    return static_cast<quint32>(
        crc32_z(0, reinterpret_cast<const Bytef *>(data.constData()), static_cast<z_size_t>(data.size())));
}

// Pads the value to eight lowercase hex digits, so 0x1a2b becomes "00001a2b".
QString rv_crc32String(const QByteArray &data)
{
    return QStringLiteral("%1").arg(rv_crc32(data), 8, 16, QLatin1Char('0'));
}

// Text is checksummed as its UTF-8 bytes.
quint32 rv_crc32(const QString &text)
{
    return rv_crc32(text.toUtf8());
}
QString rv_crc32String(const QString &text)
{
    return rv_crc32String(text.toUtf8());
}
