#include "desktop/Startup.h"

#include "common/InstallPaths.h"
#include "common/KeptFile.h"
#include "desktop/core/App.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Preferences.h"
#include "desktop/core/StatusLog.h"
#include "desktop/monitor/Registry.h"
#include "desktop/ui/controls/MediumStatic.h"
#include "desktop/ui/main/MainWindow.h"
#include "desktop/ui/main/MonitorConf.h"
#include "platform/FileLock.h"
#include "platform/Process.h"
#include "platform/SystemLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <sys/stat.h>

namespace kestovan {
namespace {

// A process that holds one of the shared folder's locks, as a message names it.
QString holderText(qint64 pid)
{
    const QString account = platform::process::accountName(platform::process::account(pid));
    return QStringLiteral("process %1 of the account %2")
        .arg(pid)
        .arg(account.isEmpty() ? QStringLiteral("unknown") : account);
}

bool runsThisProgram(qint64 pid)
{
    return QFileInfo(platform::process::executable(pid)).fileName() ==
           QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

// Why this start ends because `pid` holds a lock of the folder `shown`. Only
// a process of this program is called a running application: any other
// holder is named as the process it is.
QString heldBy(const QString& shown, qint64 pid)
{
    if (pid <= 0)
        return QStringLiteral("Another process, which this account may not see, holds the lock "
                              "of the shared folder ") +
               shown + QStringLiteral(". This start ends now.");
    // With /proc hiding other accounts' processes, what the holder runs is
    // unknown: it is then called neither ours nor foreign.
    const QString program = QFileInfo(platform::process::executable(pid)).fileName();
    if (program.isEmpty())
        return QStringLiteral("The shared folder ") + shown + QStringLiteral(" is locked by ") +
               holderText(pid) +
               QStringLiteral(", whose program this account may not see. This start ends now.");
    if (runsThisProgram(pid))
        return QStringLiteral("Kestovan Server already runs for the shared folder ") + shown +
               QStringLiteral(", as ") + holderText(pid) +
               QStringLiteral(". This second start ends now.");
    return QStringLiteral("The shared folder ") + shown + QStringLiteral(" is locked by ") +
           holderText(pid) + QStringLiteral(" (") + program +
           QStringLiteral("), which is no Kestovan Server. This start ends now.");
}

QString cannotLock(const QString& shown, const QString& error)
{
    return QStringLiteral("Kestovan Server cannot lock the shared folder ") + shown +
           QStringLiteral(" (") + error +
           QStringLiteral("), so it cannot tell whether another one runs for it. This start "
                          "ends now.");
}

} // namespace

std::unique_ptr<SharedFolderClaim> claimSharedFolder()
{
    using platform::FileLock;
    const QString folder = paths::shared();
    QDir().mkpath(folder);
    const QString shown = QDir::toNativeSeparators(folder);
    auto claim = std::make_unique<SharedFolderClaim>();
    QString refusal;
    // The folder itself is locked as well: no clean-up deletes it while the
    // application runs, as it may delete the lock file. But every account
    // that may read the folder can lock it, so its holder counts only when
    // it could run this installation, that is, write the folder.
    claim->folder = std::make_unique<FileLock>(folder, FileLock::Kind::Folder);
    if (!claim->folder->held() && !claim->folder->busy())
        refusal = cannotLock(shown, claim->folder->error());
    if (!claim->folder->held() && claim->folder->busy()) {
        QStringList strangers;
        for (const qint64 pid : FileLock::holders(folder, FileLock::Kind::Folder)) {
            if (pid > 0 && platform::process::mayWriteFolder(pid, folder))
                refusal = heldBy(shown, pid);
            // With /proc hiding other accounts' processes, a holder's rights
            // are unknown: it is not said to lack them.
            else if (pid > 0 && platform::process::account(pid) >= 0)
                strangers.append(holderText(pid) + QStringLiteral(", which may not write it"));
            else
                strangers.append(
                    pid > 0 ? QStringLiteral("process %1, whose account this account may not see")
                                  .arg(pid)
                            : QStringLiteral("a process this account may not see"));
        }
        if (refusal.isEmpty())
            platform::systemlog::write(QStringLiteral("The shared folder ") + shown +
                                       QStringLiteral(" is locked by ") +
                                       strangers.join(QStringLiteral("; ")) +
                                       QStringLiteral("; the start goes on under the lock of its "
                                                      "lock file."));
        claim->folder.reset();
    }
    if (refusal.isEmpty()) {
        // Only an account that may open the file can hold this lock; it gets
        // the folder's write rights, so that every account that may run this
        // installation can take it, and no other.
        const QFileDevice::Permissions rights = QFileInfo(folder).permissions();
        // No one else may read it either: a read lock, which any reader may
        // take, would keep the write lock out as well.
        const unsigned mode = S_IRUSR | S_IWUSR |
                              (rights & QFileDevice::WriteGroup ? S_IRGRP | S_IWGRP : 0) |
                              (rights & QFileDevice::WriteOther ? S_IROTH | S_IWOTH : 0);
        const QString lockFile = paths::sharedLock();
        claim->file = std::make_unique<FileLock>(lockFile, FileLock::Kind::Write, mode);
        if (!claim->file->held()) {
            const QList<qint64> holders = FileLock::holders(lockFile, FileLock::Kind::Write);
            refusal = holders.isEmpty() ? cannotLock(shown, claim->file->error())
                                        : heldBy(shown, holders.first());
        }
    }
    if (refusal.isEmpty())
        return claim;
    platform::systemlog::write(refusal);
    dialogs().Message(refusal);
    return nullptr;
}

bool writeFirstRunSystemConf(const QString& configurationsFolder, QString* error)
{
    const QDir folder(configurationsFolder);
    if (configurationsFolder.isEmpty() || !folder.exists()) {
        if (error)
            *error = QStringLiteral("the configurations folder is missing");
        return false;
    }
    const QString systemConf = folder.filePath(QStringLiteral("system.conf"));
    if (QFileInfo::exists(systemConf) || QFileInfo::exists(MonitorConf::path(configurationsFolder)))
        return true;
    QByteArray text = "baseport:" + QByteArray::number(Preferences::BasePort) + '\n';
    for (const char* flag : {"startmail", "startsocket", "startweb", "startproxy", "startapi",
                             "startcontrol", "startfiles"})
        text += QByteArray(flag) + ":True\n";
    return replaceFile(systemConf, text, error);
}

std::function<void()> registrySteps(KMonitor::Registry& registry)
{
    return [&registry] {
        if (QString error; !writeFirstRunSystemConf(BuilderModule::ConfigurationsFolder, &error))
            StatusLog::instance().Log(
                QStringLiteral("system.conf konnte nicht geschrieben werden: ") + error);
        guarded("App.Open", [&] { registry.ReadConfigurations(false); });
        guarded("App.Open", [&] { registry.TryKControlConnection(); });
    };
}

std::unique_ptr<MainWindow> openMainWindow(App& app, KMonitor::Registry& registry,
                                           const std::function<void(MainWindow&)>& beforeOpening)
{
    auto window = std::make_unique<MainWindow>(registry);
    window->setContentHeight(MainWindow::DesignSize.height());
    window->DbVersionState()->hide();
    if (beforeOpening)
        beforeOpening(*window);
    app.InitFinished = true;
    window->Open();
    window->show();
    return window;
}

} // namespace kestovan
