/*
 * Frames the byte stream into 16-byte big-endian records and turns each record into an action by
 * pairing it with the record before it. append buffers bytes; takeRecord and dropWholeRecords
 * advance an offset, and compact removes the consumed bytes in one move. handle keeps m_previous,
 * so two-record gestures (an X then a Y move, a horizontal then a vertical scroll) combine into
 * one action.
 */
#include "RemoteControl/RemoteInputDecoder.h"

#include <QtEndian>

RemoteInputRecord RemoteInputDecoder::decodeRecord(const char *bytes)
{
    RemoteInputRecord record;
    // Type, value and the two time fields, 4 bytes each, at offsets 0, 4, 8 and 12.
    record.type = qFromBigEndian<quint32>(bytes);
    record.value = qFromBigEndian<qint32>(bytes + 4);
    record.tvSec = qFromBigEndian<quint32>(bytes + 8);
    record.tvNsec = qFromBigEndian<quint32>(bytes + 12);
    return record;
}

void RemoteInputDecoder::append(QByteArrayView bytes)
{
    // Consumed bytes are removed before appending, so the buffer holds only unread bytes plus the
    // new ones.
    compact();
    m_buffer.append(bytes);
}

std::optional<RemoteInputRecord> RemoteInputDecoder::takeRecord()
{
    // A partial record stays buffered until more bytes arrive.
    if (pendingBytes() < kRecordSize) {
        compact();
        return std::nullopt;
    }
    const RemoteInputRecord record = decodeRecord(m_buffer.constData() + m_consumed);
    m_consumed += kRecordSize;
    return record;
}

qsizetype RemoteInputDecoder::dropWholeRecords()
{
    const qsizetype count = pendingBytes() / kRecordSize;
    if (count > 0) {
        // Example: 40 pending bytes give 2 records; the one at offset 16 becomes the previous
        // record, and 8 bytes stay for the next read.
        m_previous = decodeRecord(m_buffer.constData() + m_consumed + (count - 1) * kRecordSize);
        m_consumed += count * kRecordSize;
    }
    compact();
    return count;
}

void RemoteInputDecoder::compact()
{
    // Consumed records leave in one move, not one move per record.
    if (m_consumed > 0) {
        m_buffer.remove(0, m_consumed);
        m_consumed = 0;
    }
}

RemoteInputAction RemoteInputDecoder::handle(const RemoteInputRecord &record, bool paused)
{
    using Kind = RemoteInputAction::Kind;
    const RemoteInputRecord previous = m_previous;
    // The record becomes the previous one before the pause check, so pairing stays right after a
    // pause.
    m_previous = record;
    if (paused)
        return {};

    const qint32 value = record.value;
    switch (record.type) {
    case RemoteInputType::KeyUp:
        if (value == kKeyboardViewerKey)
            return {Kind::ToggleKeyboardViewer};
        return {Kind::KeyUp, value};
    case RemoteInputType::KeyDown: return {Kind::KeyDown, value};
    case RemoteInputType::MouseUp: return {Kind::MouseUp, value};
    case RemoteInputType::MouseDown: return {Kind::MouseDown, value};
    case RemoteInputType::RelativeMoveY:
        // A Y move without an X move just before it does nothing.
        if (previous.type == RemoteInputType::RelativeMoveX)
            return {Kind::RelativeMove, previous.value, value};
        return {};
    case RemoteInputType::AbsoluteMoveX:
        // A receiver's key release comes as this record right after the press.
        if (previous.type == RemoteInputType::KeyDown)
            return {Kind::KeyUp, value};
        return {};
    case RemoteInputType::AbsoluteMoveY:
        if (previous.type == RemoteInputType::AbsoluteMoveX)
            return {Kind::AbsoluteMove, previous.value, value};
        return {};
    case RemoteInputType::Scroll:
        if (previous.type == RemoteInputType::ScrollHorizontal)
            return {Kind::Scroll, previous.value, value};
        // A vertical scroll without a horizontal record before it scrolls 0 horizontally.
        return {Kind::Scroll, 0, value};
    case RemoteInputType::Character: return {Kind::Character, value};
    default:
        // 3, 6, 11, 12, 14 act only as the first half of a pair; others are unknown.
        return {};
    }
}
