// An append-only log file that is cut back to its last bytes once per interval,
// and at once when it grows past its limit, so that a flood of lines cannot
// fill the disk before the hour is up. The per-server log and the balancer's
// log are both of this kind.
#pragma once

#include <QDateTime>
#include <QString>
#include <chrono>
#include <optional>

namespace kestovan {

class LogFile
{
public:
    static constexpr std::chrono::hours TrimInterval{1};
    // A file that grows past this many times what it keeps is cut when the
    // next line is appended, whenever that is.
    static constexpr qint64 GrowthLimit = 2;

    LogFile(QString path, qint64 keepBytes);

    const QString& path() const { return m_path; }

    // Appends the line and, when not empty, the extra text as a line of its own.
    // Trims first when the interval has passed, and afterwards when the file is
    // past its limit. The folder is not created; false when the file cannot be
    // opened.
    bool append(const QString& line, const QString& extra = {});

    // Cuts the file to its last keepBytes bytes unless it was examined within the
    // interval; true when it rewrote the file. The cut falls on a byte count.
    bool trimIfDue();

private:
    bool trim();

    QString m_path;
    qint64 m_keepBytes;
    std::optional<std::chrono::steady_clock::time_point> m_lastTrim;
};

// "[<time> <place>[ #<code>][ <level>]] <message>": the head and message of a log entry.
QString logLine(const QDateTime& time, const QString& place, qint64 code, int level,
                const QString& message);

} // namespace kestovan
