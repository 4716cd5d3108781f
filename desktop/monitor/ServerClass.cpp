#include "desktop/monitor/ServerClass.h"

#include "common/InstallPaths.h"
#include "common/KeptFile.h"
#include "common/LeadingNumber.h"
#include "common/Loopback.h"
#include "common/ShellForm.h"
#include "desktop/core/App.h"
#include "desktop/core/ComponentPaths.h"
#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/KShell.h"
#include "desktop/core/Loc.h"
#include "desktop/core/Preferences.h"
#include "desktop/core/StatusLog.h"
#include "desktop/monitor/Registry.h"
#include "desktop/monitor/dbModule.h"
#include "desktop/store/DataModule.h"
#include "platform/AdminRights.h"
#include "platform/Process.h"
#include "platform/SystemInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <csignal>
#include <utility>

namespace kestovan::KMonitor {
namespace {

const QString PidFile = QStringLiteral("postmaster.pid");
const QString DatabaseRole = QStringLiteral("kestovanserver");
const QString RegisterDatabase = QStringLiteral("register");
// The database list is read on the window's thread, also when the supervisor
// reports the system up: a cluster that takes the connection and never
// answers (stopped, or hung) must not hold the window for good.
constexpr std::chrono::seconds ListingConnectTimeout{10};

void log(const QString& line)
{
    StatusLog::instance().Log(line);
}

bool isFolder(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QString defaultDataRoot()
{
    if (App* app = App::instance())
        return app->DefaultDataFolder(true);
    return paths::root();
}

// The identifier folder's Data child when it has one, else the folder itself.
QString dataOrSelf(const QString& folder)
{
    const QString data = paths::childNoCase(folder, QStringLiteral("Data"));
    return isFolder(data) ? data : folder;
}

// The names of the databases that "psql -l" lists, one per line of its
// unaligned-free table: the first column, trimmed.
QStringList databaseNames(const QString& listing)
{
    QStringList names;
    for (const QString& line : listing.split(QLatin1Char('\n'))) {
        const QString name = line.section(QLatin1Char('|'), 0, 0).trimmed();
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

} // namespace

ServerClass::ServerClass(Registry& registry) : ControlEntry(registry, false)
{
    QObject::connect(&m_orphanWatch, &QTimer::timeout, [this] { orphanWatchTick(); });
}

void ServerClass::adoptRunState(ServerClass& earlier)
{
    ControlEntry::adoptRunState(earlier);
    if (earlier.m_orphanWatch.isActive()) {
        m_orphanPid = earlier.m_orphanPid;
        m_orphanDeadline = earlier.m_orphanDeadline;
        m_orphanConverting = earlier.m_orphanConverting;
        m_orphanWatch.start(OrphanWatchInterval);
        earlier.m_orphanWatch.stop();
    }
}

quint16 ServerClass::reconnectPort() const
{
    return static_cast<quint16>(BasePort + ControlReconnectPortOffset);
}

bool ServerClass::validBasePort() const
{
    return BasePort >= 1 && BasePort + HighestPortOffset <= 65535;
}

QStringList ServerClass::killAllNames() const
{
    return {QStringLiteral("postgres"),         QStringLiteral("KServer"),
            QStringLiteral("kestovan-mail"),    QStringLiteral("KBalancer"),
            QStringLiteral("KControl"),         QStringLiteral("postgres"),
            QStringLiteral("kestovan-socket"),  QStringLiteral("kestovan-fio"),
            QStringLiteral("kestovan-control"), QStringLiteral("kestovan-api"),
            QStringLiteral("kestovan-proxy")};
}

QString ServerClass::GetDataPath()
{
    return guarded("KMonitor.ServerClass.GetDataPath", [&]() -> QString {
        if (!DataPath.isEmpty()) {
            const QString configured = fromShellForm(DataPath);
            return isFolder(configured) ? configured : QString();
        }
        const QString root = defaultDataRoot();
        if (!root.isEmpty()) {
            const QString own = QDir(root).filePath(ID);
            if (!ID.isEmpty() && isFolder(own))
                return dataOrSelf(own);
        }
        const QString older = QDir(paths::olderRoot()).filePath(ID);
        if (!ID.isEmpty() && isFolder(older))
            return dataOrSelf(older);
        return {};
    });
}

void ServerClass::FindFolders()
{
    guarded("KMonitor.ServerClass.FindFolders", [&] {
        QString candidate;
        if (!DataPath.isEmpty()) {
            candidate = fromShellForm(DataPath);
        } else if (!ID.isEmpty()) {
            const QString own = QDir(defaultDataRoot()).filePath(ID);
            if (isFolder(own))
                candidate = paths::childNoCase(own, QStringLiteral("Data"));
        }
        if (!isFolder(candidate))
            return; // nothing to record and nothing whose rights could be repaired
        LogsFolder = paths::childNoCase(candidate, QStringLiteral("Logs"));
        ModulesFolder = paths::childNoCase(candidate, QStringLiteral("Modules"));
        if (QFileInfo(candidate).isWritable())
            return;
        if (repairable(candidate)) {
            repair(candidate);
            registry().pause(registry().timing.repairPause);
            if (QFileInfo(candidate).isWritable())
                return;
        }
        const QString shown = QDir::toNativeSeparators(QFileInfo(candidate).absoluteFilePath());
        dialogs().Message(QStringLiteral("Schreibrechteprobleme in dem Ordner ") + shown +
                          QStringLiteral(" !"));
        const QString owner = platform::ownerName(candidate);
        const QString user = platform::userName();
        if (owner.compare(user, Qt::CaseInsensitive) != 0)
            dialogs().Message(QStringLiteral("Bitte Ordner-Besitzer: ") + owner +
                              QStringLiteral("\n ändern in \n") + user +
                              QStringLiteral(" oder neu anlegen."));
        dialogs().OpenFolder(candidate);
    });
}

bool ServerClass::repairable(const QString& folder) const
{
    // Administrator rights change only an ordinary folder of ours: never
    // through a symbolic link, never a folder of the system itself.
    const QFileInfo info(folder);
    if (!info.exists() || !info.isDir() || info.isSymLink())
        return false;
    const QString path = info.canonicalFilePath();
    if (path.split(QLatin1Char('/'), Qt::SkipEmptyParts).size() < 2)
        return false;
    static const QStringList system{"/bin",    "/boot", "/dev", "/etc",  "/lib", "/lib32", "/lib64",
                                    "/libx32", "/proc", "/run", "/sbin", "/sys", "/usr"};
    for (const QString& top : system) {
        if (path == top || path.startsWith(top + QLatin1Char('/')))
            return false;
    }
    return true;
}

void ServerClass::repair(const QString& folder)
{
    const QString target = QFileInfo(folder).canonicalFilePath();
    platform::AdminRights& rights = platform::adminRights();
    const platform::AdminRights::Result owner =
        rights.run(QStringLiteral("/bin/chown"), {platform::userName(), target});
    if (owner.granted)
        rights.run(QStringLiteral("/bin/chmod"), {QStringLiteral("u+rwx"), target});
}

QString ServerClass::clusterFolder()
{
    const QString data = GetDataPath();
    if (!DataModule::Valid(data))
        return {};
    const QString cluster = paths::childNoCase(data, QStringLiteral("database"));
    return isFolder(cluster) ? cluster : QString();
}

bool ServerClass::IsActive(bool warn)
{
    return guarded("KMonitor.ServerClass.IsActive", [&] {
        const QString cluster = clusterFolder();
        if (cluster.isEmpty())
            return false;
        const QString pidPath = QDir(cluster).filePath(PidFile);
        const std::optional<QByteArray> pidText = readKeptFile(pidPath);
        if (!pidText)
            return false;
        const qint64 pid = leadingInteger(QString::fromUtf8(pidText->left(pidText->indexOf('\n'))));
        // The pid file outlives a crash, and its pid may name any program by
        // now: only a PostgreSQL server of this very cluster counts.
        const bool running = platform::process::postmasterOf(pid, cluster);
        log(QStringLiteral("Datenbank-Pid=") + QString::number(pid) +
            QStringLiteral(" -> Postgres läuft=") +
            (running ? QStringLiteral("True") : QStringLiteral("False")));
        if (running) {
            if (warn && !autostart)
                dialogs().Message(Loc::DatabaseAlreadyRunning());
            return true;
        }
        // Only a pid file whose pid names no server of this cluster is stale;
        // one without a usable pid may belong to a server that is starting.
        // A live process that we cannot look into (another account's) may be
        // that very server: its file stays, or the server would shut down.
        if (pid > 1 && (!platform::process::alive(pid) || platform::process::inspectable(pid)))
            QFile::remove(pidPath);
        return false;
    });
}

bool ServerClass::controlProcessRuns() const
{
    // Another installation (another shared folder) may serve a server of this
    // data folder with a control process of its own: a database that any
    // control process serves is not left behind, whoever runs it.
    const QList<qint64> others = platform::process::named(QStringLiteral("KControl"));
    return ownControlProcessRuns() || std::any_of(others.begin(), others.end(),
                                                  [&](qint64 pid) { return startedFor(pid, ID); });
}

bool ServerClass::ownControlProcessRuns() const
{
    const QList<qint64> ours = platform::process::under(
        paths::childNoCase(paths::components(), QStringLiteral("KControl")));
    return std::any_of(ours.begin(), ours.end(), [&](qint64 pid) { return startedFor(pid, ID); });
}

qint64 ServerClass::EndDatabaseWithoutControl()
{
    return guarded("KMonitor.ServerClass.EndDatabaseWithoutControl", [&]() -> qint64 {
        const QString cluster = clusterFolder();
        if (cluster.isEmpty())
            return 0;
        const qint64 pid = platform::process::postmasterPid(cluster);
        if (!platform::process::postmasterOf(pid, cluster) || controlProcessRuns())
            return 0;
        // The control process that ran this database has gone (killed, or
        // crashed) and left it running: nothing else may use this server's
        // cluster, and nothing else would end it.
        log(QStringLiteral("Server ") + QString::number(ServerNum) + QStringLiteral(" (") + ID +
            QStringLiteral("): die Datenbank läuft ohne KControl (Pid=") + QString::number(pid) +
            QStringLiteral("), sie wird schnell beendet."));
        platform::process::signal(pid, SIGINT);
        return pid;
    });
}

bool ServerClass::endOrphanedDatabase()
{
    // A new control process could not start a database left running.
    const qint64 pid = EndDatabaseWithoutControl();
    if (pid == 0)
        return false;
    // What the gone control process left is over: a late error on its
    // sockets, or the watch of its launch, would show this start stopped
    // while it waits, and the start would be lost.
    Connector.reset();
    Reconnector.reset();
    KControlReconnected = false;
    endLaunchWatch();
    // Its end may take many seconds, which the window must not hang for.
    m_orphanPid = pid;
    m_orphanDeadline = std::chrono::steady_clock::now() + registry().timing.orphanShutdown;
    m_orphanConverting = registry().converting;
    m_orphanWatch.start(OrphanWatchInterval);
    return true;
}

void ServerClass::orphanWatchTick()
{
    guarded("KMonitor.ServerClass.Start", [&] {
        // A stop, or the kill-all, has taken the entry over meanwhile; the
        // window says that the start it showed will not come.
        if (status != Status::Pending) {
            m_orphanWatch.stop();
            log(QStringLiteral("Server ") + QString::number(ServerNum) + QStringLiteral(" (") + ID +
                QStringLiteral(") wird nicht gestartet: der Start wurde abgebrochen."));
            return;
        }
        if (platform::process::alive(m_orphanPid)) {
            if (std::chrono::steady_clock::now() < m_orphanDeadline)
                return;
            m_orphanWatch.stop();
            log(QStringLiteral("Server ") + QString::number(ServerNum) + QStringLiteral(" (") + ID +
                QStringLiteral(") wird nicht gestartet: die Datenbank hat sich nicht beendet."));
            setStatus(Status::Stopped);
            Q_EMIT registry().statusChanged();
            return;
        }
        m_orphanWatch.stop();
        const bool converting = std::exchange(registry().converting, m_orphanConverting);
        Start();
        registry().converting = converting;
    });
}

Status ServerClass::shownStatus() const
{
    const SystemControlClass* supervisor = registry().SystemControl();
    if (status != Status::Active || !supervisor || supervisor->status == Status::Active)
        return status;
    // Its control process still runs and waits for the shared cluster, which
    // comes back with the system: the server is on its way, not stopped, and
    // it can still be deactivated. With no control process reached, nothing
    // of it runs.
    return connected() ? Status::Pending : Status::Stopped;
}

bool ServerClass::Start()
{
    return guarded("KMonitor.ServerClass.Start", [&] {
        const auto fail = [&](const QString& reason) {
            log(QStringLiteral("Server ") + QString::number(ServerNum) + QStringLiteral(" (") + ID +
                QStringLiteral(") wird nicht gestartet: ") + reason);
            setStatus(Status::Stopped);
            Q_EMIT registry().statusChanged();
            return false;
        };
        // A start that waits for its database to end goes on by itself: a
        // second one would launch the server twice. One that was stopped
        // meanwhile is over, and this start begins anew.
        if (m_orphanWatch.isActive()) {
            if (status == Status::Pending)
                return true;
            m_orphanWatch.stop();
        }
        cancelRestore(QStringLiteral("der Server wird neu gestartet"));
        // How an earlier restore ended belongs to the run it ended.
        if (BackupStatus == Loc::RestoreFailed() ||
            BackupStatus == Loc::RestoreRestartCompleted() ||
            BackupStatus == Loc::MenuBackupRestoreCancelled()) {
            BackupStatus.clear();
            Q_EMIT registry().backupChanged();
        }
        if (!validBasePort())
            return fail(QStringLiteral("Basisport ") + QString::number(BasePort) +
                        QStringLiteral(" ist ungültig."));
        // Its database may lack tables or indexes that every client relies on.
        if (Incomplete)
            return fail(QStringLiteral("er wurde nicht vollständig angelegt."));
        // A control process that has ended (killed, or done after a failed
        // restore) may have closed its end before the event loop read that.
        // Its connection serves nobody: taken as one that has not reported
        // yet, it would hold this start until the deadline, and its close,
        // read later, would stop the start that follows. Its end is taken
        // now, as it would be once read.
        bool ended = false;
        for (Socket* socket : {&Connector, &Reconnector}) {
            if (*socket && (*socket)->PeerHasLeft()) {
                log(QStringLiteral("ServerNummer ") + QString::number(ServerNum) +
                    QStringLiteral(": KControl-Verbindung beendet auf  (") + (*socket)->kindWord() +
                    QStringLiteral(")-Port: ") + QString::number((*socket)->Port()));
                socket->reset();
                ended = true;
            }
        }
        if (ended)
            markStopped(QStringLiteral("die Verbindung zum KControl ist beendet"));
        // A control process of ours whose connection was lost still serves
        // the server: it is reached again, a second one could not listen.
        // It shows running once it has reported: one that restores, or
        // hangs, serves nobody, whether or not its database runs.
        if (!connected() && reachRunningControl())
            return true;
        // Reached already (at the application's start, or by a later reading
        // of the list) and not yet reported: that process serves the server,
        // and a second one launched now could not listen. It answers or the
        // wait ends at its deadline.
        if (connected()) {
            setStatus(Status::Pending);
            watchWait(Awaited::Reply);
            log(QStringLiteral("KControl von Server ") + QString::number(ServerNum) +
                QStringLiteral(" ist schon verbunden und hat sich noch nicht gemeldet, es wird "
                               "kein zweiter gestartet."));
            Q_EMIT registry().statusChanged();
            return true;
        }
        if (endOrphanedDatabase()) {
            setStatus(Status::Pending);
            Q_EMIT registry().statusChanged();
            return true;
        }
        if (IsActive(true)) {
            setStatus(Status::Active);
            // Its control process runs with it; reach it, so that the entry
            // does not show a running server that nothing talks to.
            if (!(Reconnector && Reconnector->IsConnected()) &&
                !(Connector && Connector->IsConnected()))
                TryToConnect();
            return true;
        }
        setStatus(Status::Pending);
        Q_EMIT registry().statusChanged();

        const QString program =
            KShell::Unmasked(HandleModule::GetMaskComponentItem(QStringLiteral("KControl")));
        if (program.isEmpty())
            return fail(QStringLiteral("KControl wurde nicht gefunden."));
        Connector.reset();
        // The process launched now is reached through the new Connector; an
        // earlier Reconnector led to a process that has gone, and its refusal,
        // arriving now, would show this start stopped.
        Reconnector.reset();
        KControlReconnected = false;
        if (!listenForControl())
            return fail(QStringLiteral("Port ") + QString::number(BasePort + MonitorPortOffset) +
                        QStringLiteral(" ist belegt."));
        log(QStringLiteral("Monitor hört auf Port ") + QString::number(Connector->Port()) +
            QStringLiteral(" für den KControl."));

        // The servers that the migration assistant starts hold the older
        // version's data in their own cluster, which the shared one knows
        // nothing of: in supervisor mode too they run on it.
        const QString mode =
            registry().converting ? QStringLiteral("1")
            : Preferences::Betafunction
                ? QString::number(registry().sharedBasePort())
                : (Preferences::ConvertInProgress ? QStringLiteral("1") : QStringLiteral("0"));
        const QStringList arguments{ID, QLatin1String(VersionStamp), mode};
        QString error;
        LaunchedPid = platform::process::startDetached({program, arguments}, &error);
        log(QStringLiteral("Starte: ") + platform::process::joinedLine(program, arguments));
        if (LaunchedPid <= 0) {
            log(QStringLiteral("Schellfehler ") + QString::number(KShell::NotStarted) +
                QLatin1Char(' ') + error);
            Connector.reset();
            return fail(QStringLiteral("KControl konnte nicht gestartet werden."));
        }
        watchLaunch();
        return true;
    });
}

bool ServerClass::checkbeta(bool* unknown)
{
    // The check fails closed: a server whose old folder holds a database is
    // started only once the shared cluster is seen to hold its database, or
    // its conversion succeeded. Started otherwise, it would run on a cluster
    // without its data and show itself active.
    bool startable = false;
    bool known = false;
    const auto decide = [&](bool canStart) {
        known = true;
        startable = canStart;
    };
    guarded("KMonitor.ServerClass.checkbeta", [&] {
        if (!Preferences::Betafunction)
            return decide(true);
        QString old;
        if (!DataPath.isEmpty()) {
            old = fromShellForm(DataPath);
        } else {
            const QString own = QDir(defaultDataRoot()).filePath(ID);
            if (!ID.isEmpty() && isFolder(own))
                old = paths::childNoCase(own, QStringLiteral("Data"));
        }
        // Only a folder that holds an old database has something to convert.
        if (!isFolder(old) || !isFolder(paths::childNoCase(old, QStringLiteral("Database"))))
            return decide(true);
        const QString psql = QDir(paths::postgresBin()).filePath(QStringLiteral("psql"));
        const QStringList words{
            HandleModule::MaskPath(psql),
            QStringLiteral("-X"),
            QStringLiteral("-w"),
            QStringLiteral("-h"),
            QLatin1String(loopback::Address),
            QStringLiteral("-U"),
            DatabaseRole,
            QStringLiteral("-p"),
            QString::number(registry().sharedBasePort() + Preferences::DatabasePortOffset),
            QStringLiteral("-lqt"),
            QStringLiteral("-d"),
            QStringLiteral("dbname=postgres connect_timeout=") +
                QString::number(ListingConnectTimeout.count())};
        const KShell listing(words, KShell::Mode::Synchronous);
        if (listing.ErrorCode() != 0) {
            log(QStringLiteral("Datenbankliste nicht lesbar (") +
                QString::number(listing.ErrorCode()) + QStringLiteral("): ") +
                listing.Result().trimmed());
            log(QStringLiteral("Server ") + QString::number(ServerNum) + QStringLiteral(" (") + ID +
                QStringLiteral(") wird nicht gestartet: es steht nicht fest, ob seine Datenbank "
                               "konvertiert ist."));
            return;
        }
        const QStringList names = databaseNames(listing.Result());
        if (names.contains(ID.toLower()))
            return decide(true);

        BetaConversion conversion;
        conversion.databasePath = paths::database();
        conversion.ID = ID;
        conversion.LogsFolder = LogsFolder;
        conversion.BasePort = BasePort;
        conversion.DataPath = DataPath;
        conversion.registerMissing = !names.contains(RegisterDatabase);
        Q_EMIT registry().betaConversionRequested(conversion);
        decide(conversion.converted);
    });
    if (unknown)
        *unknown = !known;
    return startable;
}

bool ServerClass::LoadVatSettings()
{
    return guarded("KMonitor.ServerClass.LoadVatSettings", [&] {
        dbModule::ReadPrefs(ID.toLower(), QStringLiteral("%invoice"));
        return true;
    });
}

} // namespace kestovan::KMonitor
