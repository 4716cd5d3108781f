// App: finding the shared data root, its Components and Configurations
// folders, and repairing folder permissions.
#include "common/InstallPaths.h"
#include "desktop/core/App.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Loc.h"
#include "desktop/core/StatusLog.h"
#include "platform/AdminRights.h"
#include "platform/SystemInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace kestovan {
namespace {

// How long the system gets to apply a permission change before it is tested.
constexpr std::chrono::milliseconds PermissionSettle{1000};

// A symbolic link to a folder counts as present, since QFileInfo follows it.
bool present(const QString& folder)
{
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

// False for a missing folder as well as a locked one, so a caller that must tell them apart asks
// for existence too. Each call builds a fresh QFileInfo, so a test after a repair sees the new
// permissions.
bool writable(const QString& folder)
{
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable();
}

// An owner that cannot be named counts as the user: the repair then goes by chmod, and no message
// about the owner appears.
bool ownedByUser(const QString& folder)
{
    const QString owner = platform::ownerName(folder);
    return owner.isEmpty() || owner.compare(platform::userName(), Qt::CaseInsensitive) == 0;
}

QString ownerMessage(const QString& folder)
{
    return QStringLiteral("Bitte Ordner-Besitzer: ") + platform::ownerName(folder) +
           QLatin1Char('\n') + QStringLiteral(" ändern in ") + QLatin1Char('\n') +
           platform::userName() + QStringLiteral(" oder neu anlegen.");
}

} // namespace

// Worked out anew at each call, because FolderMacShared is empty until the installation driver has
// run and takes precedence once set. With FolderMacShared at /srv/data the root is
// /srv/data/KestovanServer.
QString App::rootPath() const
{
    return (FolderMacShared.isEmpty() ? paths::shared() : FolderMacShared) +
           QStringLiteral("/KestovanServer");
}

// Gives the current user read, write and search permission on one folder, with
// administrator rights, widening nothing for the group or other users. A
// symbolic link is refused: the change would land on whatever it points to.
void App::repairPermissions(const QString& folder)
{
    // FindFolders calls this method directly, so the link test in InstallMacChmodFolder does not
    // cover that path.
    if (QFileInfo(folder).isSymLink()) {
        LogError(QStringLiteral("App.InstallMacChmodFolder"), 1,
                 QStringLiteral("Symbolischer Link, Rechte werden nicht geändert: ") + folder);
        return;
    }
    platform::AdminRights::Result result;
    // The u bits count only for the folder's owner, so chmod helps only where that is the current
    // user.
    if (ownedByUser(folder)) {
        result = platform::adminRights().run(QStringLiteral("/bin/chmod"),
                                             {QStringLiteral("u+rwx"), folder});
    } else {
        // Another user's folder: an access entry for us alone.
        const QString setfacl = QStandardPaths::findExecutable(QStringLiteral("setfacl"));
        // Leaves m_lastAdminResult as it was; callers learn the effect by testing the folder
        // again.
        if (setfacl.isEmpty())
            return;
        result = platform::adminRights().run(
            setfacl,
            {QStringLiteral("-m"),
             QStringLiteral("u:") + platform::userName() + QStringLiteral(":rwx"), folder});
    }
    m_lastAdminResult = result;
}

void App::FindFolders(bool flag)
{
    guarded("App.FindFolders", [&] {
        // Has to come first, since the installation may set FolderMacShared, which the root's path
        // is built from.
        InstallMacFiles();

        QString root;
        if (flag) {
            root = rootPath();
            if (!writable(root)) {
                repairPermissions(root);
                m_pause(PermissionSettle);
                // A root that stays read-only brings messages and opens the folder, but start-up
                // goes on; a missing root ends it further down.
                if (!writable(root)) {
                    dialogs().Message(QStringLiteral("Schreibrechteprobleme in dem Ordner ") +
                                      root + QStringLiteral(" !"));
                    if (!ownedByUser(root))
                        dialogs().Message(ownerMessage(root));
                    dialogs().OpenFolder(root);
                }
            }
        } else {
            root = (FolderMacShared.isEmpty() ? paths::shared() : FolderMacShared) +
                   QStringLiteral("/Kestovan");
            QDir().mkpath(root);
        }

        if (!present(root)) {
            dialogs().Message(
                QStringLiteral("Kestovaninstallation not found! Please reinstall 883 and 89x. "
                               "Kestovan Server must quit now."));
            // Quit() records the request and asks the event loop to exit, but does not stop this
            // code. The return keeps the later folders from being set up, and App::Open checks the
            // flag before its next step.
            Quit(0);
            return;
        }

        BuilderModule::ComponentsFolder = root + QStringLiteral("/Components");
        // The contents of Components come from the installation, so an empty folder made here
        // would not help. Configurations, below, may start empty and is created.
        if (!present(BuilderModule::ComponentsFolder)) {
            dialogs().Message(
                BuilderModule::ComponentsFolder +
                QStringLiteral(
                    "  folder not found. Please reinstall. Kestovan Server must quit now."));
            Quit(0);
            return;
        }

        BuilderModule::ConfigurationsFolder = root + QStringLiteral("/Configurations");
        if (!present(BuilderModule::ConfigurationsFolder)) {
            QDir().mkpath(BuilderModule::ConfigurationsFolder);
            // The result of mkpath is not looked at; whether the folder is there afterwards
            // decides.
            if (!present(BuilderModule::ConfigurationsFolder)) {
                StatusLog::instance().Log(BuilderModule::ConfigurationsFolder +
                                          QStringLiteral("  NOT found!"));
                dialogs().Message(QStringLiteral("Could not create folder ") +
                                  BuilderModule::ConfigurationsFolder +
                                  QStringLiteral(". Kestovan Server must quit now."));
                Quit(0);
                return;
            }
        }
    });
}

// Tests only that the folder is there, not that it can be written to. On failure it does not quit
// as FindFolders does; the caller has to handle the empty path.
QString App::DefaultDataFolder(bool flag)
{
    return guarded("App.DefaultDataFolder", [&]() -> QString {
        const QString shared = FolderMacShared.isEmpty() ? paths::shared() : FolderMacShared;
        QString candidate =
            shared + (flag ? QStringLiteral("/KestovanServer") : QStringLiteral("/Kestovan"));
        if (present(candidate))
            return candidate;
        if (!QDir().mkpath(candidate) || !present(candidate)) {
            StatusLog::instance().Log(Loc::AppDefaultFolderCreationFailed());
            dialogs().Message(Loc::AppDefaultFolderCreationFailed());
            return {};
        }
        StatusLog::instance().Log(QStringLiteral("Creating... ") + candidate);
        return candidate;
    });
}

// Tries the user's own rights first, then a repair with administrator rights, then mkdir for a
// missing folder, and last a second repair followed by a pause. The folder comes back whatever the
// outcome, so the return value says nothing about success.
QString App::InstallMacChmodFolder(const QString& folder)
{
    if (folder.isEmpty())
        throw Error(ErrorKind::NilObject,
                    QStringLiteral("App.InstallMacChmodFolder without a folder"));
    const QString place = QStringLiteral("App.InstallMacChmodFolder");
    if (QFileInfo(folder).isSymLink()) {
        LogError(place, 1,
                 QStringLiteral("Symbolischer Link, Rechte werden nicht geändert: ") + folder);
        return folder;
    }

    // Added to the bits already set, so nothing is taken away: 0555 becomes 0755. A failure shows
    // in the test that follows.
    QFile::setPermissions(folder, QFile::permissions(folder) | QFile::ReadOwner |
                                      QFile::WriteOwner | QFile::ExeOwner);

    if (!writable(folder) && QFileInfo::exists(folder)) {
        // Cleared because repairPermissions can return without running a command; an earlier
        // folder's result would then be reported for this one.
        m_lastAdminResult = {};
        repairPermissions(folder);
        if (m_lastAdminResult.granted)
            dialogs().Message(QStringLiteral("Executed:") +
                              QString::number(m_lastAdminResult.exitCode));
    }

    if (!QFileInfo::exists(folder)) {
        // Without -p, mkdir makes just the last part of the path, so the parent folder must
        // already exist.
        const platform::AdminRights::Result made =
            platform::adminRights().run(QStringLiteral("/bin/mkdir"), {folder});
        if (made.granted) {
            dialogs().Message(folder + QStringLiteral(" Executed:") +
                              QString::number(made.exitCode));
            LogError(place, 1,
                     QStringLiteral("Ordner ") + folder + QStringLiteral(" wird mit /bin/mkdir ") +
                         folder + QStringLiteral(" angelegt"));
        }
    }

    if (writable(folder))
        return folder;
    LogError(place, 1,
             QStringLiteral("Schreibrechteprobleme in dem Ordner ") + folder +
                 QStringLiteral(" werden angepasst!"));
    // Reached for a new folder, which may belong to the administrator, and for an old one that the
    // first repair did not open. This time the system gets a moment to apply the change before the
    // test.
    repairPermissions(folder);
    m_pause(PermissionSettle);
    if (!writable(folder)) {
        LogError(place, 1,
                 QStringLiteral("Schreibrechteprobleme in dem Ordner ") + folder +
                     QStringLiteral(" !"));
        if (!ownedByUser(folder))
            LogError(place, 1, ownerMessage(folder));
    }
    return folder;
}

} // namespace kestovan
