// Texts measured in characters (Unicode code points), not in UTF-16 units:
// lengths and positions that are stored in files or sent to peers count
// characters, so that a character outside the basic plane counts once.
#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace kestovan {

// The number of characters of a text; a surrogate pair counts once.
qsizetype codePointLength(QStringView text);
// Up to `length` characters from character `position` (0-based) on; fewer at the end.
QString codePointMid(QStringView text, qsizetype position, qsizetype length = -1);

// A text held as characters, for readers that cut it many times by position.
class CodePoints
{
public:
    explicit CodePoints(QStringView text) : m_chars(text.toUcs4()) {}

    qsizetype size() const { return m_chars.size(); }
    char32_t at(qsizetype position) const { return m_chars.at(position); }
    // The position of the first `c` at or after `from`, or -1.
    qsizetype indexOf(char32_t c, qsizetype from) const;
    // Up to `length` characters from `position` on, clipped to the text.
    QString mid(qsizetype position, qsizetype length) const;

private:
    QList<uint> m_chars;
};

} // namespace kestovan
