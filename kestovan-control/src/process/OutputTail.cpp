#include "process/OutputTail.h"

namespace kestovan::control {

void OutputTail::append(const QByteArray& bytes)
{
    m_data += bytes;
    // Trimming only at twice the limit keeps the cost per byte constant.
    if (m_data.size() > 2 * m_limit)
        m_data.remove(0, m_data.size() - m_limit);
}

} // namespace kestovan::control
