#include "desktop/convert/RandomUuids.h"

#include <QRandomGenerator>
#include <cstring>

namespace kestovan {

QUuid RandomUuids::next()
{
    if (m_used == Batch) {
        QRandomGenerator::system()->fillRange(m_words.data(), m_words.size());
        m_used = 0;
    }
    std::array<char, 16> bytes{};
    std::memcpy(bytes.data(), m_words.data() + m_used * WordsPerUuid, bytes.size());
    ++m_used;
    // The version digit 4 and the variant bits 10 of a random UUID.
    bytes[6] = static_cast<char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<char>((bytes[8] & 0x3f) | 0x80);
    return QUuid::fromRfc4122(QByteArrayView(bytes.data(), bytes.size()));
}

} // namespace kestovan
