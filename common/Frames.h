// Byte frames on our TCP connections. Every frame ends with the byte 0; its
// fields are separated by the byte 1 (or ":" in a worker's reports). A frame has
// no header, length or escape. A frame leaves the buffer before it is handled,
// and a buffer that outgrows its limit without a frame end means a broken or
// hostile peer: the connection is dropped.
#pragma once

#include <QByteArray>
#include <QList>
#include <optional>

namespace kestovan::frames {

inline constexpr char End = '\0';
inline constexpr char FieldSeparator = '\1';

// The default limit of a receive buffer: far above any frame we exchange.
inline constexpr qsizetype DefaultLimit = qsizetype{16} * 1024 * 1024;
// Module writes travel whole in one frame between the workers, the balancer and
// the control process, and a module can be large.
inline constexpr qsizetype ModuleFrameLimit = qsizetype{64} * 1024 * 1024;

class FrameReader
{
public:
    explicit FrameReader(qsizetype limit = DefaultLimit) : m_limit(limit) {}

    // Adds received bytes; false when the buffer now holds more than the limit
    // without a frame end. The buffer is then emptied.
    bool append(const QByteArray& bytes);
    // The next whole frame, without its end byte, taken out of the buffer.
    std::optional<QByteArray> next();
    qsizetype pending() const { return m_buffer.size() - m_start; }
    // A peer may earn a larger buffer once it has shown who it is.
    void setLimit(qsizetype limit) { m_limit = limit; }
    void clear();

private:
    // Each received byte is looked at a bounded number of times, so that a peer
    // that sends a long unended frame in small pieces costs time in proportion
    // to what it sent, not to its square.
    QByteArray m_buffer;
    qsizetype m_start = 0;      // bytes before this have been taken
    qsizetype m_searchFrom = 0; // no frame end lies between m_start and this
    qsizetype m_open = 0;       // bytes after the last frame end
    qsizetype m_limit;
};

// The first `count` fields of a frame; missing fields are empty, later ones dropped.
QList<QByteArray> fields(const QByteArray& frame, qsizetype count, char separator = FieldSeparator);

// Fields joined by the separator, followed by the end byte.
QByteArray encode(const QList<QByteArray>& fields, char separator = FieldSeparator);

// A control-channel message: keyword, byte 1, value, byte 0.
struct KeywordMessage
{
    QByteArray keyword;
    QByteArray value;

    static KeywordMessage parse(const QByteArray& frame);
    QByteArray encode() const;
};

} // namespace kestovan::frames
