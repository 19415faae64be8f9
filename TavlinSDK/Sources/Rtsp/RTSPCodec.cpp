/*
 * Builds the text heads of cast requests and cuts the receiver's reply stream into replies.
 * `ReplyFramer` keeps two pieces of state between calls: `m_buffer` holds bytes not yet handed
 * out, and `m_skip` counts bytes of an oversized body still to discard. `append` adds bytes, and
 * `next` is called until it returns nothing, each call removing one reply's bytes from the front
 * of the buffer. `takePartial` and `clear` end a wait early. `parseEncoderChange` is independent
 * of the framer and reads a finished body.
 */
#include "Rtsp/RTSPCodec.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <cmath>
#include <limits>

#include "Utils/IntegerValue.h"

namespace RTSPCodec {

namespace {

const QByteArray kHeadEnd = QByteArrayLiteral("\r\n\r\n");
const QByteArray kContentLength = QByteArrayLiteral("Content-Length: ");
constexpr qint64 kInt64Max = std::numeric_limits<qint64>::max();

// Leading decimal digits of `text` from `pos`, saturating instead of wrapping.
qint64 leadingDigits(QByteArrayView text, qsizetype pos, bool negative = false)
{
    // Digits stop at the first non-digit, so "12abc" gives 12 and text with no digits gives 0.
    qint64 value = 0;
    bool saturated = false;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c < '0' || c > '9')
            break;
        const int digit = c - '0';
        // Overflow is tested before multiplying: with value 922337203685477580 and digit 8, (max −
        // 8) / 10 is 922337203685477579, so it saturates; with digit 7 the bound is ...580, and
        // the value becomes exactly the maximum.
        if (!saturated && value > (kInt64Max - digit) / 10)
            saturated = true;
        if (!saturated)
            value = value * 10 + digit;
    }
    if (saturated)
        return negative ? std::numeric_limits<qint64>::min() : kInt64Max;
    return negative ? -value : value;
}

} // namespace

QByteArray requestHead(const QString &method, const QString &host, quint16 cseq, std::optional<qint64> aspectRatio,
                       qsizetype bodyLength, const QList<QPair<QString, QString>> &headers)
{
    QByteArray head;
    // Line order is request line, CSeq, optional AspectRatio, optional Content-Length, User-Agent,
    // then the caller's headers in list order, and a blank line ends the head.
    head += method.toUtf8() + ' ' + QStringLiteral("rtsp://%1").arg(host).toUtf8() + " RTSP/1.0\r\n";
    head += "CSeq: " + QByteArray::number(cseq) + "\r\n";
    if (aspectRatio)
        head += "AspectRatio: " + QByteArray::number(*aspectRatio) + "\r\n";
    if (bodyLength > 0)
        head += "Content-Length: " + QByteArray::number(bodyLength) + "\r\n";
    head += "User-Agent: Tavlin (Tavlin 1.0)\r\n";
    for (const auto &[name, value] : headers)
        head += name.toUtf8() + ": " + value.toUtf8() + "\r\n";
    head += "\r\n";
    return head;
}

qint64 contentLength(const QByteArray &head)
{
    // Only this exact spelling and single space match, and only the first occurrence counts; any
    // other spelling reads as no body.
    const qsizetype at = head.indexOf(kContentLength);
    if (at < 0)
        return 0;
    return leadingDigits(head, at + kContentLength.size());
}

void ReplyFramer::append(const QByteArray &bytes)
{
    m_buffer.append(bytes);
    skipBuffered();
}

void ReplyFramer::skipBuffered()
{
    if (m_skip <= 0 || m_buffer.isEmpty())
        return;
    // Drops at most what is buffered: with 10000 to skip and 3000 buffered, 3000 go and 7000 stay
    // pending for later appends.
    const qint64 drop = std::min<qint64>(m_skip, m_buffer.size());
    m_buffer.remove(0, drop);
    m_skip -= drop;
}

std::optional<Reply> ReplyFramer::next()
{
    skipBuffered();
    // While a skip is pending the buffer is empty, because every append drains it first.
    if (m_skip > 0 || m_buffer.isEmpty())
        return std::nullopt;

    const qsizetype separator = m_buffer.indexOf(kHeadEnd);
    if (separator < 0) {
        // An unfinished head is waited for until the buffer grows past the limit.
        if (m_buffer.size() <= kReplyHeadLimit)
            return std::nullopt;
        // Not a reply head: give it up in one piece so that memory stays
        // bounded and the session still sees the receiver talking.
        Reply reply{m_buffer, std::nullopt, true};
        m_buffer.clear();
        return reply;
    }

    const qsizetype headEnd = separator + kHeadEnd.size();
    const QByteArray head = m_buffer.left(headEnd);
    if (head.count('\n') > kReplyHeadLines) {
        // Only the head is removed; any bytes after it stay for the next call and are read as a
        // new reply.
        m_buffer.remove(0, headEnd);
        return Reply{head, std::nullopt, true};
    }
    const qint64 length = contentLength(head);

    if (length <= 0) {
        m_buffer.remove(0, headEnd);
        return Reply{head, std::nullopt};
    }
    if (length > kReplyBodyLimit) {
        // Too large to use: the reply counts without its body, and the body
        // is dropped as it arrives.
        m_buffer.remove(0, headEnd);
        m_skip = length;
        skipBuffered();
        return Reply{head, std::nullopt};
    }
    // Waits for the whole body. With a 100-byte head and length 20, a 110-byte buffer waits; at
    // 125 bytes the reply takes 120 bytes and 5 stay buffered.
    if (m_buffer.size() - headEnd < length)
        return std::nullopt;

    Reply reply{m_buffer.left(headEnd + length), m_buffer.mid(headEnd, length)};
    m_buffer.remove(0, headEnd + length);
    return reply;
}

bool ReplyFramer::hasPartial() const
{
    // Bytes count as partial only when no oversized body is being discarded.
    return !m_buffer.isEmpty() && m_skip <= 0;
}

std::optional<Reply> ReplyFramer::takePartial()
{
    if (!hasPartial())
        return std::nullopt;
    Reply reply{m_buffer, std::nullopt};
    m_buffer.clear();
    return reply;
}

void ReplyFramer::clear()
{
    m_buffer.clear();
    m_skip = 0;
}

bool isValidUtf8(const QByteArray &bytes)
{
    // Decodes the whole buffer in one call and keeps only the error flag; the decoded text is
    // thrown away.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    Q_UNUSED(text);
    return !decoder.hasError();
}

std::optional<EncoderSizeRequest> parseEncoderChange(const QByteArray &body)
{
    if (body.isEmpty())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    const qint64 width = integerValueOfJson(object.value(QLatin1String("casting_win_width")));
    const qint64 height = integerValueOfJson(object.value(QLatin1String("casting_win_height")));
    qint64 fps = integerValueOfJson(object.value(QLatin1String("Framerate")));
    const qint64 feature = integerValueOfJson(object.value(QLatin1String("feature")));
    // The zero test comes before the negative-rate fallback, so a frame rate of 0 refuses the
    // request while -5 is accepted with the fallback rate.
    if (width == 0 || height == 0 || fps == 0 || feature == 0)
        return std::nullopt;
    if (fps < 0)
        fps = EncoderSizeRequest::kFallbackFps;
    // Bit 0 decides: a feature of 2 is refused, and 3 is accepted.
    if ((feature & 1) == 0)
        return std::nullopt;
    if (!EncoderSizeRequest::sideInRange(width) || !EncoderSizeRequest::sideInRange(height))
        return std::nullopt;
    fps = std::clamp<qint64>(fps, EncoderSizeRequest::kMinFps, EncoderSizeRequest::kMaxFps);
    return EncoderSizeRequest{int(width), int(height), int(fps)};
}

} // namespace RTSPCodec
