/*
 * Builds the handshake port's three request strings and turns the receiver's replies into typed
 * HandshakeReply values. classify first tries a message as a JSON object, keyed by "name" or
 * "hasChanged", and otherwise applies ordered substring tests. The JSON helpers read server
 * information and a six-entry port table leniently, defaulting whatever is missing or malformed.
 * HandshakeReplyFramer::feed appends each chunk to m_pending, cuts out whole lines, brace-balanced
 * objects and complete reply words, classifies each one, and keeps only the unfinished tail. Its
 * scan position, object state and held word length carry over between feed calls, and reset clears
 * them.
 */
#include "MainControl/TLConnectPack/HandshakeCodec.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <array>
#include <cmath>

#include "Utils/TavlinGlobal/TavlinGlobal.h"

namespace HandshakeCodec {

namespace {

const QString kSuccess = QStringLiteral("success");
const QString kFailed = QStringLiteral("failed");
// This spelling is tested alongside kFailed, and both give the same refusal.
const QString kFalied = QStringLiteral("falied");
const QString kConfigured = QStringLiteral("configed password");
const QString kName = QStringLiteral("name");
const QString kHasChanged = QStringLiteral("hasChanged");

// Empty text, text that does not parse, and JSON whose top level is an array or a scalar all give
// no object, which sends callers to the substring tests.
std::optional<QJsonObject> parseObject(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QString textMember(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

// With no object the reply is still ServerInfo, with a null name, features 0 and an empty but
// non-null extraInfo; this happens when a message contains "name" but is not JSON.
HandshakeReply serverInfo(const std::optional<QJsonObject> &object)
{
    HandshakeReply reply;
    reply.kind = HandshakeReply::Kind::ServerInfo;
    reply.extraInfo = QStringLiteral("");
    if (!object)
        return reply;
    reply.name = textMember(*object, kName);
    const QJsonValue feature = object->value(QStringLiteral("feature"));
    // Only text goes to numberWithHexString; a number, for instance, is logged and leaves features
    // at 0, while a missing member leaves it at 0 without a log line.
    if (feature.isString())
        reply.features = TavlinGlobal::numberWithHexString(feature.toString());
    else if (!feature.isUndefined())
        qInfo("server information: \"feature\" is not text, taken as 0");
    if (object->value(QStringLiteral("extraInfo")).isString())
        reply.extraInfo = object->value(QStringLiteral("extraInfo")).toString();
    return reply;
}

// A port: a whole number or the text of one, within 1..65535; 0 otherwise.
qint64 portValue(const QJsonValue &value)
{
    // Worked cases: 51040.0 gives 51040, 51040.5 gives 0, " 8080 " gives 8080 after trimming,
    // "70000" parses but gives 0, and true gives 0.
    qint64 port = 0;
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (std::isfinite(number) && number == std::floor(number) && number >= 1 && number <= 65535)
            port = static_cast<qint64>(number);
    } else if (value.isString()) {
        bool ok = false;
        const qint64 number = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            port = number;
    }
    // The string branch stores any parsed number, so this range check is what rejects "0" or "-5".
    return port >= 1 && port <= 65535 ? port : 0;
}

// True for boolean true, any non-zero number, and "true" in any case or "1" after trimming; "yes",
// "0", null and objects give false.
bool truthValue(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0;
    if (value.isString()) {
        const QString text = value.toString().trimmed();
        return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1");
    }
    return false;
}

HandshakeReply ports(const std::optional<QJsonObject> &object)
{
    HandshakeReply reply;
    reply.kind = HandshakeReply::Kind::Ports;
    if (!object)
        return reply;
    reply.portsParsed = true;
    reply.hasChanged = truthValue(object->value(kHasChanged));
    // A missing or non-object "ports" reads as an empty object, so every entry falls back to 0
    // while portsParsed stays true.
    const QJsonObject table = object->value(QStringLiteral("ports")).toObject();
    // ports[i] pairs with kPortKeys[i]; both have six entries.
    for (size_t i = 0; i < kPortKeys.size(); ++i)
        reply.ports[i] = portValue(table.value(QLatin1String(kPortKeys[i])));
    return reply;
}

std::optional<HandshakeReply> bySubstring(const QString &message, const QString &wholeText)
{
    HandshakeReply reply;
    // The order decides overlapping text: "failed: success" is CodeAccepted, because "success" is
    // tested first.
    if (message.contains(kSuccess)) {
        reply.kind = HandshakeReply::Kind::CodeAccepted;
        return reply;
    }
    if (message.contains(kFailed) || message.contains(kFalied)) {
        reply.kind = HandshakeReply::Kind::CodeRefused;
        return reply;
    }
    if (message.contains(kConfigured)) {
        reply.kind = HandshakeReply::Kind::CodeConfigured;
        return reply;
    }
    // Reached by non-JSON text that merely contains "name", which yields an empty ServerInfo.
    if (message.contains(kName))
        return serverInfo(parseObject(message));
    if (message.contains(kHasChanged)) {
        std::optional<QJsonObject> object = parseObject(message);
        if (!object)
            object = parseObject(wholeText);
        return ports(object);
    }
    // Nothing matched, so feed drops the message.
    return std::nullopt;
}

// The replies that are plain words, as the receivers write them.
constexpr std::array<QByteArrayView, 4> kReplyWords = {"success", "failed", "falied", "configed password"};

// `text` is the beginning of a reply word, or the whole word.
bool beginsAReplyWord(QByteArrayView text)
{
    // An empty text begins every word; "fa" begins both "failed" and "falied".
    for (const QByteArrayView word : kReplyWords) {
        if (word.startsWith(text))
            return true;
    }
    return false;
}

// A complete word is taken at once instead of waiting for bytes that could only end it.
bool isAReplyWord(QByteArrayView text)
{
    for (const QByteArrayView word : kReplyWords) {
        if (word == text)
            return true;
    }
    return false;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Only one trailing carriage return is removed.
QByteArray withoutCarriageReturn(QByteArray line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

QByteArray passwordConfigRequest()
{
    // Each request is a command line, an argument line and an empty line, all ended by CRLF.
    return QByteArrayLiteral("GETPASSWORDCONFIG\r\ntavlin\r\n\r\n");
}

QByteArray serverInfoRequest()
{
    return QByteArrayLiteral("getServerInfo\r\n1\r\n\r\n");
}

QByteArray listenedPortRequest()
{
    return QByteArrayLiteral("getListenedPort\r\n1\r\n\r\n");
}

// An object with neither key falls through to the substring tests on its own text, so
// {"x":"success"} classifies as CodeAccepted.
std::optional<HandshakeReply> classify(const QString &message, const QString &wholeText)
{
    if (const std::optional<QJsonObject> object = parseObject(message)) {
        if (object->contains(kName))
            return serverInfo(object);
        if (object->contains(kHasChanged))
            return ports(object);
    }
    return bySubstring(message, wholeText);
}

// m_scannedBytes is kept, since it counts every byte looked at since construction.
void HandshakeReplyFramer::reset()
{
    m_pending.clear();
    m_scan = {};
    m_heldWord = 0;
}

// Resumes at scan.next, so bytes read in earlier feeds are not read again; braces and brackets
// share one depth count, and characters inside strings, including escaped quotes, are ignored. For
// {"a":1}, depth returns to 0 at the final brace and end is 7.
HandshakeReplyFramer::ScanResult HandshakeReplyFramer::continueObject(qsizetype &end)
{
    using Extent = ObjectScan::Extent;
    ObjectScan &scan = m_scan;
    const qsizetype size = m_pending.size();
    const char *bytes = m_pending.constData();
    for (; scan.next < size; ++scan.next) {
        ++m_scannedBytes;
        const char c = bytes[scan.next];
        // On a one-line object, a newline before the closing brace ends the scan with LineEnded at
        // that newline, and the text is taken as an ordinary line.
        if (c == '\n') {
            if (scan.extent == Extent::Undecided) {
                scan.extent = Extent::SeveralLines;
            } else if (scan.extent == Extent::OneLine) {
                end = scan.next;
                return ScanResult::LineEnded;
            }
        } else if (scan.extent == Extent::Undecided && c != ' ' && c != '\t' && c != '\r') {
            scan.extent = Extent::OneLine;
        }
        if (scan.inString) {
            if (scan.escaped)
                scan.escaped = false;
            else if (c == '\\')
                scan.escaped = true;
            else if (c == '"')
                scan.inString = false;
            continue;
        }
        if (c == '"') {
            scan.inString = true;
        } else if (c == '{' || c == '[') {
            ++scan.depth;
        } else if ((c == '}' || c == ']') && --scan.depth == 0) {
            end = scan.next + 1;
            return ScanResult::Complete;
        }
    }
    return ScanResult::Incomplete;
}

QList<HandshakeReply> HandshakeReplyFramer::feed(const QByteArray &chunk)
{
    QList<HandshakeReply> replies;
    m_pending.append(chunk);
    // Only the current chunk, not bytes held from earlier feeds, serves as the fallback for port
    // replies.
    const QString wholeText = QString::fromUtf8(chunk);
    auto take = [&](const QByteArray &bytes) {
        // A message that is not UTF-8 is read with replacement characters:
        // the protocol's words and JSON syntax are plain ASCII.
        const QString message = QString::fromUtf8(bytes);
        if (std::optional<HandshakeReply> reply = classify(message, wholeText))
            replies.append(*reply);
    };

    // Everything before `pos` has been taken.
    qsizetype pos = 0;
    const qsizetype size = m_pending.size();
    // The view stays valid because m_pending is not changed until the removal after the loop.
    const QByteArrayView pending(m_pending);
    if (m_heldWord > 0) {
        // The beginning of a word waits: it grows with every byte that
        // continues it, and ends at the first that cannot.
        qsizetype end = m_heldWord;
        // Example: "suc" is held (3), then "cess\n" arrives; end grows to 7, "success\n" begins no
        // word, and "success" is taken while the newline is skipped later as blank.
        while (end < size && beginsAReplyWord(pending.first(end + 1))) {
            ++m_scannedBytes;
            ++end;
        }
        // Still a strict prefix at the end of the data, so the longer length is kept and the next
        // feed resumes from there.
        if (end == size && !isAReplyWord(pending.first(end))) {
            m_heldWord = end;
            return replies;
        }
        m_heldWord = 0;
        take(m_pending.left(end));
        pos = end;
    }
    while (pos < size) {
        if (m_scan.active) {
            qsizetype end = 0;
            const ScanResult result = continueObject(end);
            if (result == ScanResult::Incomplete)
                break; // the rest of the object is still to come
            m_scan = {};
            if (result == ScanResult::Complete) {
                take(m_pending.mid(pos, end - pos));
                pos = end;
            } else {
                // Not a whole object within its line: an ordinary line.
                take(withoutCarriageReturn(m_pending.mid(pos, end - pos)));
                // Skips the newline that ended the line.
                pos = end + 1;
            }
            continue;
        }
        ++m_scannedBytes;
        // Skipping blanks one by one also drops empty lines between messages.
        if (isBlank(m_pending[pos])) {
            ++pos;
            continue;
        }
        // An object starts only where '{' is the first non-blank byte of a message; a '{' later in
        // a line stays ordinary text.
        if (m_pending[pos] == '{') {
            m_scan.active = true;
            m_scan.next = pos + 1;
            m_scan.depth = 1;
            continue;
        }
        const qsizetype newline = m_pending.indexOf('\n', pos);
        const qsizetype end = newline >= 0 ? newline : size;
        m_scannedBytes += end - pos;
        // Example: "confi" with no newline waits, while "configed password" with no newline is
        // taken at once.
        if (newline < 0 && beginsAReplyWord(pending.sliced(pos)) && !isAReplyWord(pending.sliced(pos))) {
            // Cut by the transport inside a word: the rest is still to come.
            m_heldWord = size - pos;
            break;
        }
        // Any other text without a line end is a line of its own: holding it
        // would glue it onto the next reply.
        take(withoutCarriageReturn(m_pending.mid(pos, end - pos)));
        pos = newline >= 0 ? newline + 1 : size;
    }
    m_pending.remove(0, pos);
    // The front moved by pos, so the resumed scan index is rebased to the shortened buffer.
    if (m_scan.active)
        m_scan.next -= pos;
    // An unclosed object or unended text above 64 KiB is discarded completely, together with the
    // scan state.
    if (m_pending.size() > kMaxPendingBytes) {
        qInfo("handshake reply longer than %lld bytes without an end: dropped",
              static_cast<long long>(kMaxPendingBytes));
        reset();
    }
    return replies;
}

} // namespace HandshakeCodec
