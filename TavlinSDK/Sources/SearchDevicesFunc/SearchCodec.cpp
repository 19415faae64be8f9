/*
 * Builds and reads the receiver-search datagrams: a fixed 50-byte binary probe, and
 * colon-separated UTF-8 text replies that become Device values. intTobyteArray lays out the
 * probe's big-endian header. isSearchProbe recognises probes arriving on the shared port so they
 * are not parsed as replies. parseSearchReply validates the sender and the text, then fills the
 * port with the lenient decimal reader and the feature and frame-rate fields with the hex reader.
 * Nothing here keeps state between calls.
 */
#include "SearchCodec.h"

#include <QStringDecoder>
#include <QStringList>
#include <limits>

#include "Utils/TavlinGlobal/TavlinGlobal.h"

namespace SearchCodec {

namespace {

const char kProbeText[] = "FindMorvelant:";
// The length leaves out the terminating NUL, so it is 14. The probe is then 20 header bytes, 14
// text bytes and 16 zero bytes, 50 in all.
constexpr int kProbeTextLength = sizeof(kProbeText) - 1;
// Only the first three header words (12 bytes) are compared. The fourth word holds the text
// length, so it is not zero.
constexpr int kProbeZeroHead = 12;

bool isAsciiSpace(char16_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

int intTobyteArray(quint32 value, QByteArray &buffer, int position)
{
    // A negative position is passed straight back without writing, so a chain of calls stays
    // negative.
    if (position < 0)
        return position;
    // The buffer grows when it is too short. For example, size 2 at position 0 is resized to 4
    // before the bytes are stored.
    if (buffer.size() < position + 4)
        buffer.resize(position + 4, '\0');
    buffer[position] = char((value >> 24) & 0xff);
    buffer[position + 1] = char((value >> 16) & 0xff);
    buffer[position + 2] = char((value >> 8) & 0xff);
    buffer[position + 3] = char(value & 0xff);
    return position + 4;
}

QByteArray buildSearchDevicesMessage()
{
    QByteArray message(kProbeSize, '\0');
    int position = 0;
    position = intTobyteArray(0, message, position);
    position = intTobyteArray(0, message, position);
    position = intTobyteArray(0, message, position);
    // The fourth word is the text length, 14, stored as 00 00 00 0E. After the five words the
    // position is 20.
    position = intTobyteArray(kProbeTextLength, message, position);
    position = intTobyteArray(0, message, position);
    // The text fills bytes 20 to 33. Replacing the same number of bytes keeps the message at 50
    // bytes.
    message.replace(position, kProbeTextLength, kProbeText, kProbeTextLength);
    // The remaining sixteen bytes stay zero.
    return message;
}

bool isSearchProbe(const QByteArray &datagram)
{
    // Any other size is not a probe, whatever its content.
    if (datagram.size() != kProbeSize)
        return false;
    for (int i = 0; i < kProbeZeroHead; ++i) {
        if (datagram.at(i) != '\0')
            return false;
    }
    return true;
}

qint64 replyHexValue(QStringView field)
{
    // This check runs over the whole field before parsing. A non-ASCII character anywhere, even
    // after valid digits, gives 0.
    for (const QChar ch : field) {
        if (ch.unicode() > 0x7f)
            return 0;
    }
    quint32 value = 0;
    for (const QChar ch : field) {
        const char16_t c = ch.unicode();
        quint32 digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        // For example, "1FFFFFFFF" has nine digits and wraps to 0xFFFFFFFF, which the cast below
        // turns into -1.
        value = value * 16u + digit; // unsigned: wraps by definition
    }
    // The signed 32-bit cast gives the sign extension: "FFFFFFFE" reads as -2, and "7FFFFFFF"
    // reads as 2147483647.
    return static_cast<qint64>(static_cast<qint32>(value));
}

qint64 replyDecimalValue(QStringView field)
{
    qsizetype i = 0;
    const qsizetype n = field.size();
    // Leading white space is skipped first, so " -12x" reads as -12.
    while (i < n && isAsciiSpace(field.at(i).unicode()))
        ++i;
    bool negative = false;
    if (i < n && (field.at(i) == u'+' || field.at(i) == u'-')) {
        negative = field.at(i) == u'-';
        ++i;
    }
    constexpr quint64 limit = quint64(std::numeric_limits<qint64>::max());
    quint64 magnitude = 0;
    bool saturated = false;
    for (; i < n; ++i) {
        const char16_t c = field.at(i).unicode();
        if (c < '0' || c > '9')
            break;
        if (!saturated) {
            magnitude = magnitude * 10 + (c - '0');
            if (magnitude > limit)
                saturated = true;
        }
    }
    // A saturated value takes the qint64 end of its sign. For example, "-9223372036854775808"
    // reaches limit + 1 and returns the qint64 minimum.
    if (saturated)
        return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    return negative ? -static_cast<qint64>(magnitude) : static_cast<qint64>(magnitude);
}

ParsedReply parseSearchReply(const QByteArray &datagram, const QString &sourceIp)
{
    ParsedReply result;
    // The sender text is validated before the payload is decoded at all.
    if (!TavlinGlobal::isValidIPAddress(sourceIp)) {
        result.status = ReplyStatus::NotIPv4Source;
        return result;
    }
    // Stateless: a character cut off at the end is an error, not pending input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(datagram);
    if (decoder.hasError()) {
        result.status = ReplyStatus::NotUtf8;
        return result;
    }
    // For example, "X:Cam:8000:a:b:1F:19" gives the name "Cam", port 8000, features 0x1F = 31 and
    // frame rate 0x19 = 25.
    const QStringList fields = text.split(u':');
    // The port is field 2, so at least three fields are needed; "a:b" is refused.
    if (fields.size() <= 2) {
        result.status = ReplyStatus::TooFewFields;
        return result;
    }
    Device &device = result.device;
    device.mDevicename = fields.at(1);
    device.mHostIp = sourceIp;
    device.mPort = replyDecimalValue(fields.at(2));
    // Fields 5 and 6 are optional. When they are absent, the Device keeps its own values for them.
    if (fields.size() > 5)
        device.mServer_features = replyHexValue(fields.at(5));
    if (fields.size() > 6)
        device.mFps = replyHexValue(fields.at(6));
    result.status = ReplyStatus::Accepted;
    return result;
}

const char *replyStatusText(ReplyStatus status)
{
    switch (status) {
    case ReplyStatus::Accepted: return "accepted";
    case ReplyStatus::NotIPv4Source: return "sender is not an IPv4 address";
    case ReplyStatus::NotUtf8: return "text is not UTF-8";
    case ReplyStatus::TooFewFields: return "too few fields";
    }
    // Only reached for a value outside the four enumerators, such as one cast from an integer.
    return "unknown";
}

} // namespace SearchCodec
