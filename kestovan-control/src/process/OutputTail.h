// The last part of a component's output, kept in memory to be printed once
// more when the component ends. A component may run for months, so only the
// tail is kept.
#pragma once

#include <QByteArray>

namespace kestovan::control {

inline constexpr qsizetype OutputTailLimit = qsizetype{1024} * 1024;

class OutputTail
{
public:
    explicit OutputTail(qsizetype limit = OutputTailLimit) : m_limit(limit) {}

    void append(const QByteArray& bytes);
    // The last `limit` bytes received.
    QByteArray bytes() const { return m_data.right(m_limit); }

private:
    QByteArray m_data;
    qsizetype m_limit;
};

} // namespace kestovan::control
