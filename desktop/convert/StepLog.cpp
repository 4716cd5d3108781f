#include "desktop/convert/StepLog.h"

#include "common/KeptFile.h"
#include "desktop/core/StatusLog.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

namespace kestovan {

StepLog::StepLog(QString desktop) : m_desktop(std::move(desktop))
{
    if (m_desktop.isEmpty())
        m_desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QString StepLog::path() const
{
    return QDir(m_desktop).filePath(QLatin1String(FileName));
}

void StepLog::WriteLogStepfile(const QString& step, const QString& text) const
{
    // A machine without a Desktop folder keeps no step log; the switch-over
    // must not depend on one.
    if (m_desktop.isEmpty() || !QFileInfo(m_desktop).isDir())
        return;
    StatusLog& status = StatusLog::instance();
    status.Log(QLatin1String(Separator));
    status.Log(QStringLiteral("Convertlog.txt <-- ") + step + QLatin1Char(' ') + text);
    status.Log(QLatin1String(Separator));

    const QString time =
        QLocale::system().toString(platform::clock().now().time(), QLocale::LongFormat);
    const QByteArray line =
        (time + QStringLiteral(": ") + step + QStringLiteral(" - ") + text + QLatin1Char('\n'))
            .toUtf8();
    if (!appendToFile(path(), line, nullptr))
        status.Log(QStringLiteral("Error logging to Desktop Convertlog.txt"));
}

} // namespace kestovan
