// App: the installation driver, its three steps, the version file and the
// install log. The steps unpack the bundle's archives into the shared folder
// with the system's own tools; every command line goes to the install log.
#include "common/InstallPaths.h"
#include "common/KeptFile.h"
#include "common/LeadingNumber.h"
#include "desktop/core/App.h"
#include "desktop/core/BundleResources.h"
#include "desktop/core/Dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kestovan {
namespace {

constexpr QLatin1String ShortVersion(KESTOVAN_VERSION_SHORT);
constexpr int BuildNumber = KESTOVAN_BUILD_NUMBER;
constexpr QLatin1String ArchiveName("KestovanServer.zip");

// The programs that the components archive carries with ".txt" and that the
// rename operation gives their working names, in this order.
struct NodeComponent
{
    const char* folder;
    const char* name;
};
constexpr NodeComponent NodeComponents[] = {
    {"fio", "kestovan-fio"},     {"socket", "kestovan-socket"}, {"control", "kestovan-control"},
    {"proxy", "kestovan-proxy"}, {"api", "kestovan-api"},
};

QString writeProblem(const QString& root)
{
    return QStringLiteral("Please check writepermissions:  \n") + root;
}

} // namespace

QString App::VersionFolder() const
{
    return rootPath() + QStringLiteral("/Components/Postgres/120000");
}

QString App::VersionFile() const
{
    return VersionFolder() + QLatin1Char('/') + ShortVersion + QStringLiteral(".txt");
}

void App::LogError(const QString& place, int level, const QString& message)
{
    if (FolderMacShared.isEmpty())
        return;
    const QString logs = FolderMacShared + QStringLiteral("/KestovanServer/Logs");
    if (!QDir().mkpath(logs))
        return;
    // An install log that cannot take the line has nowhere else to say so.
    appendToFile(logs + QStringLiteral("/KestovanServer.txt"),
                 (place + QLatin1Char(' ') + QString::number(level) + QLatin1Char(' ') + message +
                  QLatin1Char('\n'))
                     .toUtf8(),
                 nullptr);
}

bool App::CheckVersion()
{
    const QString path = VersionFile();
    LogError({}, 0,
             QStringLiteral("Checking Shared Versionfile: (") + path + QStringLiteral(" ) ..."));
    if (!QFileInfo(path).isFile()) {
        LogError({}, 0, path + QStringLiteral(" Not exist!"));
        return false;
    }
    LogError({}, 0, path + QStringLiteral("... found."));
    const std::optional<QByteArray> content = readKeptFile(path);
    if (!content) {
        dialogs().Message(QStringLiteral("Error accessing versionfile."));
        return false;
    }
    const QString text = QString::fromUtf8(*content);
    const QString build = QString::number(BuildNumber);
    if (leadingNumber(text) == static_cast<double>(BuildNumber)) {
        LogError({}, 0, QStringLiteral("Build-Nr ") + build + QStringLiteral(" Up to Date... :-)"));
        return true;
    }
    LogError({}, 0,
             QStringLiteral("Build-Nr ") + build + QStringLiteral(" <> ") + text +
                 QStringLiteral(" ---> NOT Up to Date !"));
    return false;
}

void App::InstallMacFiles()
{
    const QString place = QStringLiteral("App.InstallMacFiles");
    FolderMacShared = paths::shared();

    FolderResources = resources::folder();
    if (!QFileInfo(FolderResources).isDir()) {
        LogError(place, 1, QStringLiteral("FolderResources Error"));
        dialogs().Message(QStringLiteral("App.InstallMacFilesResources not found!"));
    }
    FolderResourcesApplicationSupport = FolderResources + QStringLiteral("/ApplicationSupport");
    if (!QFileInfo(FolderResourcesApplicationSupport).isDir()) {
        LogError(place, 1, QStringLiteral("FolderResourcesApplicationSupport Error"));
        dialogs().Message(
            QStringLiteral("App.InstallMacFilesFolderResourcesApplicationSupport not found!"));
    }
    FolderResourcesShared = FolderResources + QStringLiteral("/Shared");
    if (!QFileInfo(FolderResourcesShared).isDir()) {
        LogError(place, 1, QStringLiteral("FolderResourcesShared Error"));
        dialogs().Message(QStringLiteral("App.InstallMacFilesFolderResourcesShared not found!"));
    }

    if (CheckVersion()) {
        LogError(place, 0, QStringLiteral("Version ist schon installiert!"));
        return;
    }
    LogError(place, 0, QStringLiteral("Version wird installiert...."));
    LogError({}, 0, QStringLiteral("Installing mac files ..."));

    // All three run even when one fails, so that one broken part does not keep
    // the others from being brought up to date.
    const bool components = InstallMacFilesSharedComponents();
    const bool configurations = InstallMacFilesMoveConfs();
    const bool postgres = InstallMacFilesSharedPostgres();
    if (!(components && configurations && postgres)) {
        // Without the version file the next start tries the whole installation again.
        LogError(place, 1,
                 QStringLiteral("Installation incomplete, no Version-File written: ") +
                     VersionFile());
        return;
    }

    if (!QFileInfo(VersionFolder()).isDir()) {
        dialogs().Message(QStringLiteral("Fatal error: Can't write Version-File"));
        LogError(place, 1, QStringLiteral("can't write Version-File: ") + VersionFolder());
        return;
    }
    const QByteArray content = QByteArray::number(BuildNumber) + '\n';
    if (QString error; !replaceFile(VersionFile(), content, &error)) {
        LogError(place, 1,
                 QStringLiteral("can't write Version-File: ") + VersionFile() +
                     QStringLiteral(": ") + error);
        return;
    }
    LogError({}, 0, QStringLiteral("...done."));
}

bool App::InstallMacFilesSharedComponents()
{
    const QString place = QStringLiteral("App.InstallMacFilesSharedComponents");
    const QString root = rootPath();
    const QString components = root + QStringLiteral("/Components");
    LogError({}, 0, QStringLiteral("Installing Components..."));

    // The install log has normally made the root already, so this usually
    // fails, and that is no failure.
    const Command mkdir = run(QStringLiteral("mkdir"), {root});
    LogError(place, mkdir.code, mkdir.line);

    const Command unzip = run(QStringLiteral("unzip"),
                              {QStringLiteral("-o"),
                               FolderResourcesApplicationSupport + QLatin1Char('/') + ArchiveName,
                               QStringLiteral("-d"), FolderMacShared});
    LogError(place, unzip.code, unzip.line);

    // The log shows the sum of the exit codes; any one of them fails the step.
    int sum = unzip.code;
    bool unpacked = unzip.code == 0;
    for (const QString& folder : {QStringLiteral("mail"), QStringLiteral("kestovan-mail")}) {
        const QString dir = components + QLatin1Char('/') + folder;
        const Command mv = run(QStringLiteral("mv"), {dir + QStringLiteral("/kestovan-mail.txt"),
                                                      dir + QStringLiteral("/kestovan-mail")});
        LogError(place, mv.code, mv.line);
        sum += mv.code;
        unpacked = unpacked && mv.code == 0;
    }
    if (unpacked) {
        LogError({}, 0, QStringLiteral("...done."));
    } else {
        dialogs().Message(QStringLiteral("Fatal error: Can't install Components\n") +
                          writeProblem(root));
        LogError(place, sum, QStringLiteral("can't install Components\n") + writeProblem(root));
    }

    bool renamed = true;
    for (const NodeComponent& c : NodeComponents)
        renamed =
            RenameNodeFiles(QString::fromLatin1(c.folder), QString::fromLatin1(c.name)) && renamed;
    return unpacked && renamed;
}

bool App::RenameNodeFiles(const QString& folder, const QString& name)
{
    const QString place = QStringLiteral("App.RenameNodeFiles");
    LogError({}, 0, QStringLiteral("Renaming Node Components..."));
    const QString dir = rootPath() + QStringLiteral("/Components/") + folder;
    const Command mv =
        run(QStringLiteral("mv"), {dir + QLatin1Char('/') + name + QStringLiteral(".txt"),
                                   dir + QLatin1Char('/') + name});
    LogError(place, mv.code, mv.line);
    if (mv.code == 0) {
        LogError({}, 0, QStringLiteral("...done."));
        return true;
    }
    dialogs().Message(QStringLiteral("Fatal error: Can't install Components\n") +
                      writeProblem(rootPath()));
    LogError(place, mv.code,
             QStringLiteral("can't install Components\n") + writeProblem(rootPath()));
    return false;
}

bool App::InstallMacFilesMoveConfs()
{
    const QString place = QStringLiteral("App.InstallMacFilesMoveConfs");
    LogError({}, 0, QStringLiteral("Searching Old Configs..."));
    const QString old =
        paths::childNoCase(paths::childNoCase(FolderMacShared, QStringLiteral("kestovan-data")),
                           QStringLiteral("Configurations"));
    if (!QFileInfo(old).isDir())
        return true;

    const QString problem =
        QStringLiteral("Fatal error: Can't move Old-Configurations\nPlease check ") + old +
        QStringLiteral(":  ");
    const QString target = rootPath() + QStringLiteral("/Configurations");
    QDir().mkpath(target);
    const Command copy =
        run(QStringLiteral("cp"), {QStringLiteral("-R"), old + QStringLiteral("/."), target});
    LogError({}, 0, copy.line);
    // The old folder keeps its name until its files are safely across, so a
    // failed copy is found and tried again at the next installation.
    if (copy.code != 0) {
        dialogs().Message(problem);
        LogError(place, copy.code, problem);
        return false;
    }

    const QString renamed = old + QStringLiteral("_old");
    const Command mv = run(QStringLiteral("mv"), {old, renamed});
    LogError({}, 0, mv.line);
    if (mv.code == 0) {
        LogError({}, 0, QStringLiteral("...done."));
        return true;
    }
    dialogs().Message(problem);
    LogError(place, mv.code, problem);
    return false;
}

bool App::InstallMacFilesSharedPostgres()
{
    const QString place = QStringLiteral("App.InstallMacFilesSharedPostgres");
    LogError({}, 0, QStringLiteral("Installing Postgres..."));
    const QString copied = FolderMacShared + QLatin1Char('/') + ArchiveName;

    // Copy the bundle's Shared folder across, unpack the archive there, and
    // remove the copied archive. Each runs whatever the one before returned;
    // any failure fails the step.
    const Command copy =
        run(QStringLiteral("cp"),
            {QStringLiteral("-R"), FolderResourcesShared + QStringLiteral("/."), FolderMacShared});
    const Command unzip = run(QStringLiteral("unzip"), {QStringLiteral("-o"), copied,
                                                        QStringLiteral("-d"), FolderMacShared});
    const Command remove = run(QStringLiteral("rm"), {copied});
    LogError({}, 0,
             copy.line + QStringLiteral("; ") + unzip.line + QStringLiteral("; ") + remove.line);

    int failed = 0;
    for (const Command* c : {&copy, &unzip, &remove}) {
        if (c->code != 0 && failed == 0)
            failed = c->code;
    }
    if (failed == 0) {
        LogError({}, 0, QStringLiteral("...done."));
        return true;
    }
    const QString problem = QStringLiteral("Please check writepermissions:  \n") + FolderMacShared;
    dialogs().Message(QStringLiteral("Fatal error: Can't install PostgreSQL\n") + problem);
    LogError(place, failed, QStringLiteral("can't install postgresql\n") + problem);
    return false;
}

} // namespace kestovan
