/*
 * Counts and cuts text by code point, either straight from UTF-16 or through a UCS-4 copy in which
 * every position is one character.
 */
#include "common/CodePoints.h"

#include <algorithm>

namespace kestovan {

qsizetype codePointLength(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Only a complete pair skips a unit; a lone surrogate counts as one character.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

QString codePointMid(QStringView text, qsizetype position, qsizetype length)
{
    return CodePoints(text).mid(position, length < 0 ? text.size() : length);
}

qsizetype CodePoints::indexOf(char32_t c, qsizetype from) const
{
    for (qsizetype i = std::max<qsizetype>(from, 0); i < m_chars.size(); ++i) {
        if (m_chars[i] == c)
            return i;
    }
    return -1;
}

QString CodePoints::mid(qsizetype position, qsizetype length) const
{
    // The position is clamped first, so the length limit cannot go negative: position 5 in three
    // characters gives an empty text.
    position = std::clamp<qsizetype>(position, 0, m_chars.size());
    length = std::clamp<qsizetype>(length, 0, m_chars.size() - position);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(m_chars.constData()) + position,
                             length);
}

} // namespace kestovan
