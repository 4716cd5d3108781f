/*
 * Escapes and unescapes a path one character at a time; as the backslash itself is escaped,
 * fromShellForm restores exactly what toShellForm was given.
 */
#include "common/ShellForm.h"

namespace kestovan {
namespace {

bool plain(QChar c)
{
    if (c.unicode() >= 128)
        return true;
    if (c.isLetterOrNumber())
        return true;
    static const QString safe = QStringLiteral("/._-+,:@%^=~");
    return safe.contains(c);
}

} // namespace

QString toShellForm(const QString& path)
{
    QString out;
    out.reserve(path.size() + 8);
    for (const QChar c : path) {
        if (!plain(c))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

QString fromShellForm(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The character after a backslash is copied unexamined, so an escaped backslash yields one
        // backslash and does not escape what follows.
        if (text[i] == QLatin1Char('\\') && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

} // namespace kestovan
