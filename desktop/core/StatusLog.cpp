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
    // One blank for each character, also for one outside the 16-bit range
    // (an emoji), which a QString holds as two units.
    QString out;
    out.reserve(message.size());
    for (const char32_t u : message.toUcs4()) {
        const bool ascii =
            (u >= U'a' && u <= U'z') || (u >= U'A' && u <= U'Z') || (u >= U'0' && u <= U'9');
        if (ascii || (u <= 0xFFFF && kept.contains(QChar(char16_t(u)))))
            out.append(QChar(char16_t(u)));
        else
            out.append(QLatin1Char(' '));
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
