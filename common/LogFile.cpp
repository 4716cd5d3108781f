/*
 * An append runs in a fixed order: the hourly cut if due, the write, then a size check that may
 * cut again. Both cuts go through trim() and record their time in m_lastTrim, so a cut for size
 * also postpones the next hourly one.
 */
#include "common/LogFile.h"

#include "common/Errors.h"
#include "common/KeptFile.h"
#include "platform/Clock.h"

#include <QFile>
#include <QFileInfo>

namespace kestovan {

LogFile::LogFile(QString path, qint64 keepBytes) : m_path(std::move(path)), m_keepBytes(keepBytes)
{
}

bool LogFile::append(const QString& line, const QString& extra)
{
    trimIfDue();
    // Line and extra text go out in one appendToFile call, so they stay together when several
    // processes write.
    QByteArray bytes = line.toUtf8() + '\n';
    if (!extra.isEmpty())
        bytes += extra.toUtf8() + '\n';
    const bool written = appendToFile(m_path, bytes, nullptr);
    if (QFileInfo(m_path).size() > GrowthLimit * m_keepBytes) {
        m_lastTrim = platform::clock().ticks();
        trim();
    }
    return written;
}

bool LogFile::trimIfDue()
{
    const auto now = platform::clock().ticks();
    if (m_lastTrim && now - *m_lastTrim < TrimInterval)
        return false;
    QFile file(m_path);
    // A missing file leaves m_lastTrim as it was, so the next call looks again.
    if (!file.exists())
        return false;
    // Noted before reading, so that a failing cut is not retried within the hour.
    m_lastTrim = now;
    return trim();
}

bool LogFile::trim()
{
    return keepLastBytes(m_path, m_keepBytes, nullptr);
}

QString logLine(const QDateTime& time, const QString& place, qint64 code, int level,
                const QString& message)
{
    QString head = QLatin1Char('[') + sqlDateTime(time) + QLatin1Char(' ') + place;
    if (code > 0)
        head += QStringLiteral(" #") + QString::number(code);
    if (level > 0)
        head += QLatin1Char(' ') + QString::number(level);
    return head + QStringLiteral("] ") + message;
}

} // namespace kestovan
