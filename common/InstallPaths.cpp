/*
 * Builds the installation's paths as text, nearly all of them from shared(), so a change there
 * moves the whole tree. The path functions create no folder. Only systemPostgresBin() and
 * childNoCase() look at the disk to choose their result.
 */
#include "common/InstallPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QVersionNumber>
#include <algorithm>

namespace kestovan::paths {

// The environment is read at every call, and a variable that is set but empty counts as not set.
QString shared()
{
    const QString setting = qEnvironmentVariable("KESTOVAN_SHARED_DIR");
    if (!setting.isEmpty())
        return QDir::cleanPath(setting);
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(data + QStringLiteral("/kestovan"));
}

QString root()
{
    return shared() + QStringLiteral("/KestovanServer");
}
QString olderRoot()
{
    return shared() + QStringLiteral("/Kestovan");
}
QString components()
{
    return root() + QStringLiteral("/Components");
}
QString configurations()
{
    return root() + QStringLiteral("/Configurations");
}
QString logs()
{
    return root() + QStringLiteral("/Logs");
}
QString backup()
{
    return root() + QStringLiteral("/Backup");
}
QString database()
{
    return root() + QStringLiteral("/Database");
}
QString postgresVersion()
{
    return components() + QStringLiteral("/Postgres/120000");
}
QString postgresBin()
{
    return postgresVersion() + QStringLiteral("/bin");
}
QString systemPostgresBin()
{
    // A folder counts only when its initdb can be executed, so a version folder without the server
    // programs is passed over.
    const auto holdsInitdb = [](const QString& folder) {
        return QFileInfo(QDir(folder).filePath(QStringLiteral("initdb"))).isExecutable();
    };
    const QString built = QStringLiteral(KESTOVAN_POSTGRES_BINDIR);
    if (!built.isEmpty() && holdsInitdb(built))
        return built;
    const QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList majors = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compared as version numbers, newest first: 16 comes before 9.6, while a comparison as text
    // would put 9.6 first.
    std::sort(majors.begin(), majors.end(), [](const QString& a, const QString& b) {
        return QVersionNumber::fromString(a) > QVersionNumber::fromString(b);
    });
    for (const QString& major : majors) {
        const QString bin = versions.filePath(major + QStringLiteral("/bin"));
        if (holdsInitdb(bin))
            return bin;
    }
    return {};
}
QString secrets()
{
    return root() + QStringLiteral("/secrets");
}
QString sharedLock()
{
    return shared() + QStringLiteral("/.kestovan-server.lock");
}
QString library()
{
    return shared() + QStringLiteral("/Library/Application Support/Kestovan");
}
QString libraryConfigurations()
{
    return library() + QStringLiteral("/Configurations");
}
QString olderConfigurations()
{
    return olderRoot() + QStringLiteral("/Configurations");
}

// An exact match wins over one that differs in case. Without it, the first entry in the folder's
// listing that matches is taken. A folder that does not exist lists nothing, so the plain path
// comes back.
QString childNoCase(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    if (entries.contains(name))
        return dir.filePath(name);
    for (const QString& entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    }
    return dir.filePath(name);
}

} // namespace kestovan::paths
