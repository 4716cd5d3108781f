#include "desktop/core/KernelSettings.h"

#include "desktop/core/BundleResources.h"
#include "desktop/core/HandleModule.h"
#include "platform/AdminRights.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <limits>
#include <optional>

namespace kestovan::HandleModule {
namespace {

std::optional<quint64> readKernelFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return KernelNumber(QString::fromLatin1(file.readAll()));
}

QString bundleFile()
{
    const QString configured = kernelPaths().bundleFile;
    return configured.isEmpty() ? QDir(resources::folder()).filePath(QStringLiteral("sysctl.conf"))
                                : configured;
}

} // namespace

KernelPaths& kernelPaths()
{
    static KernelPaths paths;
    return paths;
}

std::optional<quint64> KernelNumber(const QString& text)
{
    const QString digits = text.trimmed();
    if (digits.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (const QChar c : digits) {
        if (!c.isDigit())
            return value;
        const quint64 digit = static_cast<quint64>(c.digitValue());
        if (value > (std::numeric_limits<quint64>::max() - digit) / 10)
            return std::numeric_limits<quint64>::max();
        value = value * 10 + digit;
    }
    return value;
}

bool CheckSysCtlGetValues()
{
    return guarded("HandleModule.CheckSysCtlGetValues", [] {
        const std::optional<quint64> shmmax = readKernelFile(kernelPaths().shmmax);
        return shmmax && *shmmax >= RequiredShmMax;
    });
}

void CheckSysCtlSetValues()
{
    guarded("HandleModule.CheckSysCtlSetValues", [] {
        QFile source(bundleFile());
        if (!source.open(QIODevice::ReadOnly))
            return;
        // Only the limits that the kernel has smaller than the file asks for
        // are kept: the file never lowers one, now or after a restart.
        const KernelPaths& paths = kernelPaths();
        QByteArray wanted;
        for (const QByteArray& raw : source.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            if (equals < 0)
                continue;
            const QString key = line.left(equals).trimmed();
            const std::optional<quint64> value = KernelNumber(line.mid(equals + 1));
            const QString current = key == QLatin1String("kernel.shmmax")   ? paths.shmmax
                                    : key == QLatin1String("kernel.shmall") ? paths.shmall
                                                                            : QString();
            if (current.isEmpty() || !value)
                continue;
            const std::optional<quint64> now = readKernelFile(current);
            if (!now || *now < *value)
                wanted += key.toUtf8() + " = " + QByteArray::number(*value) + '\n';
        }
        if (wanted.isEmpty())
            return;

        QTemporaryDir dir;
        QFile settings(dir.filePath(QStringLiteral("kestovan-server.conf")));
        if (!dir.isValid() || !settings.open(QIODevice::WriteOnly) ||
            settings.write(wanted) != wanted.size())
            return;
        settings.close();
        const QString sysctl = QStandardPaths::findExecutable(
            QStringLiteral("sysctl"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        // One authorisation for both commands. The paths reach the shell as
        // its arguments, never as part of the command text.
        platform::adminRights().run(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"),
             QStringLiteral("\"$1\" -q -p \"$2\"; install -m 0644 \"$2\" \"$3\""),
             QStringLiteral("sh"), sysctl.isEmpty() ? QStringLiteral("sysctl") : sysctl,
             settings.fileName(), paths.installed});
    });
}

void CheckSysCtl()
{
    guarded("HandleModule.CheckSysCtl", [] {
        if (!CheckSysCtlGetValues())
            CheckSysCtlSetValues();
    });
}

} // namespace kestovan::HandleModule
