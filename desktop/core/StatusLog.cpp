#include "desktop/core/StatusLog.h"

#include "platform/Clock.h"

namespace kestovan {

StatusLog& StatusLog::instance()
{
    static StatusLog log;
    return log;
}

QString StatusLog::Filtered(const QString& message)
{
    static const QString kept = QStringLiteral(":äöüÄÖÜ\\/<>.-");
    QString out = message;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        const bool ascii =
            (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
        if (!ascii && !kept.contains(c))
            c = QLatin1Char(' ');
    }
    return out;
}

void StatusLog::Log(const QString& message)
{
    const QString row = QLatin1Char('(') +
                        platform::clock().now().toString(QStringLiteral("HH:mm")) +
                        QStringLiteral(")  ") + Filtered(message);
    m_rows.append(row);
    m_messages.append(message);
    if (m_rows.size() > MaxRows) {
        m_rows.removeFirst();
        m_messages.removeFirst();
    }
    Q_EMIT rowAdded(row);
    Q_EMIT logged(row, message);
}

void StatusLog::clear()
{
    m_rows.clear();
    m_messages.clear();
}

} // namespace kestovan
