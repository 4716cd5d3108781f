/*
 * Cuts a byte stream into frames that end with a zero byte, and splits or joins their fields.
 * append() adds what was received, and next() is then called until it gives nothing, since one
 * piece can complete several frames. Both share the positions in the buffer, which clear() resets
 * together.
 */
#include "common/Frames.h"

#include <algorithm>

namespace kestovan::frames {

bool FrameReader::append(const QByteArray& bytes)
{
    if (m_start > 0 && m_start == m_buffer.size())
        clear();
    m_buffer += bytes;
    // Only the bytes after the last frame end can still grow without bound.
    const qsizetype lastEnd = bytes.lastIndexOf(End);
    // With 10 open bytes, a piece of 4 without an end makes 14; a piece with 3 bytes after its
    // last end makes 3.
    m_open = lastEnd >= 0 ? bytes.size() - lastEnd - 1 : m_open + bytes.size();
    if (m_open > m_limit) {
        clear();
        return false;
    }
    return true;
}

std::optional<QByteArray> FrameReader::next()
{
    const qsizetype end = m_buffer.indexOf(End, std::max(m_start, m_searchFrom));
    if (end < 0) {
        m_searchFrom = m_buffer.size();
        // Drop what was taken, so the buffer does not grow with the stream.
        if (m_start > 0) {
            m_buffer.remove(0, m_start);
            m_searchFrom -= m_start;
            m_start = 0;
        }
        return std::nullopt;
    }
    QByteArray frame = m_buffer.mid(m_start, end - m_start);
    // Taking a frame only moves the start; the bytes are removed together once no whole frame is
    // left, not moved for every frame.
    m_start = end + 1;
    m_searchFrom = m_start;
    return frame;
}

void FrameReader::clear()
{
    m_buffer.clear();
    m_start = 0;
    m_searchFrom = 0;
    m_open = 0;
}

QList<QByteArray> fields(const QByteArray& frame, qsizetype count, char separator)
{
    QList<QByteArray> parts = frame.split(separator);
    if (parts.size() > count)
        parts.resize(count);
    // Padding lets callers index up to count - 1 without a check, as parse() does.
    while (parts.size() < count)
        parts.append(QByteArray());
    return parts;
}

QByteArray encode(const QList<QByteArray>& list, char separator)
{
    QByteArray out;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0)
            out += separator;
        out += list[i];
    }
    out += End;
    return out;
}

KeywordMessage KeywordMessage::parse(const QByteArray& frame)
{
    const QList<QByteArray> parts = fields(frame, 2);
    return {parts[0], parts[1]};
}

QByteArray KeywordMessage::encode() const
{
    return frames::encode({keyword, value});
}

} // namespace kestovan::frames
