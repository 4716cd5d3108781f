#include "platform/SystemInfo.h"

#include <QFileInfo>
#include <QSysInfo>
#include <pwd.h>
#include <unistd.h>

namespace kestovan::platform {

QString osName()
{
    return QSysInfo::prettyProductName() + QStringLiteral(" (") + QSysInfo::kernelType() +
           QLatin1Char(' ') + QSysInfo::kernelVersion() + QLatin1Char(')');
}

int osVersionCode()
{
    return 0;
}

QString userName()
{
    if (const passwd* pw = getpwuid(geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(geteuid());
}

QString ownerName(const QString& path)
{
    return QFileInfo(path).owner();
}

} // namespace kestovan::platform
