#include "stand-ins/kcontrol/ServerConfig.h"

#include "common/InstallPaths.h"
#include "common/KeptFile.h"
#include "common/LeadingNumber.h"
#include "common/ShellForm.h"

#include <QDir>
#include <QFileInfo>

namespace kestovan::kcontrol {

ServerConfig parseServerConfig(const QByteArray& text)
{
    ServerConfig config;
    for (const QByteArray& rawLine : text.split('\n')) {
        QString line = QString::fromUtf8(rawLine);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        const QString key = line.left(colon).toLower();
        const QString value = line.mid(colon + 1);
        if (key == QLatin1String("id"))
            config.id = value;
        else if (key == QLatin1String("name"))
            config.name = value;
        else if (key == QLatin1String("baseport"))
            config.basePort = static_cast<int>(leadingInteger(value));
        else if (key == QLatin1String("datapath"))
            config.dataPath = fromShellForm(value);
    }
    return config;
}

std::optional<ServerConfig> readServerConfig(const QString& id)
{
    const QStringList folders{paths::configurations(), paths::libraryConfigurations(),
                              paths::olderConfigurations()};
    for (const QString& folder : folders) {
        const QString path = paths::childNoCase(folder, id + QStringLiteral(".conf"));
        const std::optional<QByteArray> content = readKeptFile(path);
        if (!content)
            continue;
        ServerConfig config = parseServerConfig(*content);
        config.file = path;
        if (config.id.isEmpty())
            config.id = id;
        return config;
    }
    return std::nullopt;
}

QString dataFolder(const ServerConfig& config)
{
    if (!config.dataPath.isEmpty())
        return QDir::cleanPath(config.dataPath);
    for (const QString& root : {paths::root(), paths::olderRoot()}) {
        const QString own = paths::childNoCase(root, config.id);
        if (!QFileInfo(own).isDir())
            continue;
        const QString data = paths::childNoCase(own, QStringLiteral("Data"));
        return QFileInfo(data).isDir() ? data : own;
    }
    return QDir(paths::root()).filePath(config.id);
}

QStringList createDataFolders(const QString& folder)
{
    QStringList failed;
    const QString logs = paths::childNoCase(folder, QStringLiteral("Logs"));
    const QString modules = paths::childNoCase(folder, QStringLiteral("Modules"));
    const QString files = paths::childNoCase(folder, QStringLiteral("Files"));
    const QStringList wanted{logs, modules, paths::childNoCase(files, QStringLiteral("Mail")),
                             paths::childNoCase(files, QStringLiteral("Global"))};
    for (const QString& path : wanted) {
        if (!QDir().mkpath(path))
            failed.append(path);
    }
    return failed;
}

} // namespace kestovan::kcontrol
