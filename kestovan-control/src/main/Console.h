// The supervisor's log is its two standard streams, which the administration
// application appends to one file. Lines are written whole and at once, so that
// the output of the components, copied in between, never splits one.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace kestovan::control::console {

// A line on the standard output, with its line end.
void out(const QByteArray& line);
inline void out(const QString& line)
{
    out(line.toUtf8());
}
// Bytes on the standard output as they are, for copied component output.
void outRaw(const QByteArray& bytes);

// A line on the standard error, with its line end.
void err(const QByteArray& line);
inline void err(const QString& line)
{
    err(line.toUtf8());
}
void errRaw(const QByteArray& bytes);

// A fatal line on the standard error: "yyyy/MM/dd HH:mm:ss message".
void fatal(const QString& message);
QString fatalLine(const QDateTime& time, const QString& message);

// The text in double quotes, with backslash escapes for quotes, backslashes and
// everything that does not print, so that a peer's bytes cannot forge log lines.
QByteArray quoted(const QByteArray& text);

} // namespace kestovan::control::console
