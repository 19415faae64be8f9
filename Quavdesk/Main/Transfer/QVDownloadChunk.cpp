/*
 * Checks a chunk answer's headers in a fixed order: status, MD5, chunk count, chunk size. The
 * first failure sets its error and returns, leaving the later header fields at their defaults.
 * headerValue finds repeated headers, and decimalValue and md5Value accept only strict forms.
 * describe turns each error into text.
 */
#include "QVDownloadChunk.h"

#include <limits>

namespace QVDownloadChunk {

namespace {

const QByteArray kFileMd5 = QByteArrayLiteral("File-MD5");
const QByteArray kTotalChunkNumber = QByteArrayLiteral("Total-Chunk-Number");
const QByteArray kCurrentChunkSize = QByteArrayLiteral("Current-Chunk-Size");

// The header's value, or none when absent. A header sent twice with
// different values is not trusted either way.
std::optional<QByteArray> headerValue(const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &name,
                                      bool *conflicting)
{
    std::optional<QByteArray> value;
    for (const auto &header : headers) {
        // Names match in any case; values must match exactly.
        if (header.first.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // For example, "5" sent twice is fine, but "5" and "6" set the flag. The last value is
        // returned either way.
        if (value && *value != header.second)
            *conflicting = true;
        value = header.second;
    }
    return value;
}

bool isBlank(char c)
{
    // Only space and tab are blanks here; any other white space makes the number malformed.
    return c == ' ' || c == '\t';
}

} // namespace

std::optional<qint64> decimalValue(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    if (begin == end)
        return std::nullopt;
    qint64 value = 0;
    for (qsizetype i = begin; i < end; ++i) {
        const char c = text.at(i);
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        // "9223372036854775807" is accepted. For "9223372036854775808", the value
        // 922337203685477580 exceeds (max - 8) / 10 = 922337203685477579, so it is rejected.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<QByteArray> md5Value(QByteArrayView text)
{
    // trimmed() strips all ASCII white space, not just blanks.
    const QByteArray trimmed = text.toByteArray().trimmed();
    if (trimmed.size() != 32)
        return std::nullopt;
    for (const char c : trimmed) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex)
            return std::nullopt;
    }
    return trimmed.toLower();
}

Result readHeaders(int httpStatus, const QList<QPair<QByteArray, QByteArray>> &headers, const Expectation &expectation)
{
    Result result;
    if (httpStatus < 200 || httpStatus > 299) {
        result.error = Error::HttpStatus;
        return result;
    }

    bool conflicting = false;
    const auto md5Text = headerValue(headers, kFileMd5, &conflicting);
    if (!md5Text) {
        result.error = Error::Md5Missing;
        return result;
    }
    const auto md5 = md5Value(*md5Text);
    // A missing header is reported first. A malformed value and duplicates that disagree both
    // count as malformed.
    if (!md5 || conflicting) {
        result.error = Error::Md5Malformed;
        return result;
    }
    result.header.md5 = *md5;

    // The flag must be reset because headerValue only ever sets it.
    conflicting = false;
    const auto totalText = headerValue(headers, kTotalChunkNumber, &conflicting);
    if (!totalText) {
        result.error = Error::TotalMissing;
        return result;
    }
    const auto total = decimalValue(*totalText);
    if (!total || conflicting) {
        result.error = Error::TotalMalformed;
        return result;
    }
    // Every chunk brings at least one byte, so a file has no more chunks than
    // bytes; a count at or below the index would never end.
    if (*total < 1 || *total > qMax<qint64>(1, expectation.fileSize) || *total <= expectation.chunkIndex) {
        result.error = Error::TotalOutOfRange;
        return result;
    }
    // While knownTotalChunks is 0, any total in range passes.
    if (expectation.knownTotalChunks > 0 && *total != expectation.knownTotalChunks) {
        result.error = Error::TotalChanged;
        return result;
    }
    result.header.totalChunks = *total;

    conflicting = false;
    const auto sizeText = headerValue(headers, kCurrentChunkSize, &conflicting);
    if (!sizeText) {
        result.error = Error::SizeMissing;
        return result;
    }
    const auto size = decimalValue(*sizeText);
    if (!size || conflicting) {
        result.error = Error::SizeMalformed;
        return result;
    }
    // For example, fileSize 100 with 90 verified leaves room for 10, so a size of 11 is refused.
    // If more is verified than listed, room is negative and every size is refused.
    const qint64 room = expectation.fileSize - expectation.verifiedBytes;
    if (*size < 1 || *size > expectation.maxChunkBytes || *size > room) {
        result.error = Error::SizeOutOfRange;
        return result;
    }
    result.header.chunkSize = *size;
    return result;
}

QString describe(Error error)
{
    switch (error) {
    case Error::None: return QStringLiteral("no error");
    case Error::HttpStatus: return QStringLiteral("the answer's HTTP status is not a success");
    case Error::Md5Missing: return QStringLiteral("no File-MD5");
    case Error::Md5Malformed: return QStringLiteral("File-MD5 is not 32 hexadecimal digits");
    case Error::TotalMissing: return QStringLiteral("no Total-Chunk-Number");
    case Error::TotalMalformed: return QStringLiteral("Total-Chunk-Number is not a decimal number");
    case Error::TotalOutOfRange: return QStringLiteral("Total-Chunk-Number does not fit the file");
    case Error::TotalChanged: return QStringLiteral("Total-Chunk-Number changed within the file");
    case Error::SizeMissing: return QStringLiteral("no Current-Chunk-Size");
    case Error::SizeMalformed: return QStringLiteral("Current-Chunk-Size is not a decimal number");
    case Error::SizeOutOfRange: return QStringLiteral("Current-Chunk-Size does not fit the file");
    }
    // Reached only for a value outside the enumerators.
    return QString();
}

} // namespace QVDownloadChunk
