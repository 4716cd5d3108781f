/*
 * Keeps the control channel of one entry: two sockets, a status and a wait with a deadline.
 * Outgoing messages pass through Send, which picks the socket by the KControlReconnected flag. A
 * Reconnector is made only after the ports fit and the process behind the reconnect port has been
 * checked, while a Connector listens for a process that comes to us. Where the entry turns Pending
 * or Closing here, watchWait starts a timer whose ticks end the wait once the status has moved on,
 * the launched process has died or the deadline has passed. Failed waits meet in markStopped, and
 * changes are announced through signals of the shared registry.
 */
#include "desktop/monitor/ControlEntry.h"

#include "common/Errors.h"
#include "common/InstallPaths.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Keyword.h"
#include "desktop/core/Loc.h"
#include "desktop/core/StatusLog.h"
#include "desktop/monitor/Registry.h"
#include "desktop/monitor/RestoreRestartTimerClass.h"
#include "platform/Clock.h"
#include "platform/LoopbackPeer.h"
#include "platform/Process.h"
#include "platform/SystemInfo.h"

#include <QCoreApplication>
#include <QDir>

namespace kestovan::KMonitor {
namespace {

// The version the first record of a run names.
constexpr auto VersionText = "8.10.1";
// Stands in brackets behind the version, so the first record of a run ends in 8.10.1(1).
constexpr int BuildNumber = 1;

// An empty string passes, while "a" followed by QChar(1) fails. Send applies this to keyword and
// value before it looks at a socket, so a refused message changes no connection.
bool framable(const QString& text)
{
    return !text.contains(QChar(0)) && !text.contains(QChar(1));
}

void log(const QString& line)
{
    StatusLog::instance().Log(line);
}

} // namespace

// Runs on each reset() of a Connector or Reconnector and when another socket is moved into it. The
// object lives on until the event loop handles the deferred delete, so retire() has to come first.
// A unique_ptr does not call its deleter for null, hence no check.
void ReleaseLater::operator()(ConnectorClass* socket) const
{
    socket->retire();
    socket->deleteLater();
}

ControlEntry::ControlEntry(Registry& registry, bool supervisor)
    : m_registry(registry), m_supervisor(supervisor)
{
    // The lambda captures this without a context object. That holds because the timer is a member
    // and its connections end with it, and because the entry can be neither copied nor moved;
    // adoptRunState passes on the state instead.
    QObject::connect(&m_launchWatch, &QTimer::timeout, [this] { waitWatchTick(); });
}

ControlEntry::~ControlEntry() = default;

// Returns the bytes by value. A caller may pass constData() of the temporary straight to guarded,
// since it lives until that full expression ends; Send keeps a local because its body reads the
// text too.
QByteArray ControlEntry::place(const char* operation) const
{
    return QByteArray(m_supervisor ? "KMonitor.SystemControlClass." : "KMonitor.ServerClass.") +
           operation;
}

// Looks the entry up anew on each call: the supervisor through the registry, a server by its
// ServerNum. A supervisor that is not registered raises NilObject instead of handing out a null
// reference.
ControlEntry& ControlEntry::registered()
{
    if (m_supervisor) {
        if (!m_registry.SystemControl())
            throw Error(ErrorKind::NilObject, QStringLiteral("KMonitor.SystemControl"));
        return *m_registry.SystemControl();
    }
    return m_registry.existingServer(ServerNum);
}

// Emits nothing; announcing the change is left to the caller.
void ControlEntry::setStatus(Status newStatus)
{
    status = newStatus;
}

bool ControlEntry::Send(const QString& keyword, const QString& value)
{
    const QByteArray where = place("Send");
    return guarded(where.constData(), [&] {
        const QString location = QString::fromLatin1(where);
        if (!framable(keyword) || !framable(value)) {
            log(QStringLiteral("Nicht gesendet: ") + keyword +
                QStringLiteral(" enthält ein Rahmen-Byte (0 oder 1) im Wert."));
            return false;
        }
        ControlEntry& entry = registered();
        const bool quit = Keyword::Matches(keyword, Keyword::Quit_);
        const QString shown = keyword + QLatin1Char(' ') + value;
        bool delivered = false;
        // True once a control process that was already running has been reached; from then on the
        // Reconnector is the first route and the Connector only an addition.
        if (entry.KControlReconnected) {
            if (!Reconnector) {
                entry.LogError(location, 1, QStringLiteral("First Reconnector=Nil !"));
                entry.TryToConnect();
            }
            // TryToConnect leaves the Reconnector empty when the ports do not fit or a foreign
            // process listens, so one more attempt is made before the error. A Reconnector that
            // exists need not be connected yet: it is Send on the socket that tells whether the
            // message went out.
            if (!Reconnector) {
                entry.LogError(location, 1, QStringLiteral("Second Reconnector=Nil !"));
                entry.TryToConnect();
            }
            if (!Reconnector)
                throw Error(ErrorKind::NilObject, QStringLiteral("Reconnector"));
            delivered = Reconnector->Send(keyword, value);
            entry.LogError(location, 0, QStringLiteral("Reconnector.Send ") + shown);
            if (quit && Connector) {
                // The call stands left of the || on purpose: with delivered first, a success on
                // the Reconnector would short-circuit and the quit would never go over the
                // Connector. If the first returns true and the second false, the result stays
                // true.
                delivered = Connector->Send(keyword, value) || delivered;
            } else if (m_supervisor) {
                // The supervisor reports its stop on a connection of its own
                // making, so it finds a listener once it has been reached
                // through the Reconnector.
                Connector.reset();
                if (listenForControl())
                    Connector->Send(keyword, value);
            }
        } else {
            if (Connector) {
                delivered = Connector->Send(keyword, value);
                entry.LogError(location, 0, QStringLiteral("Connector.Send ") + shown);
            } else {
                // Without a Connector this branch only tries to connect. The message itself is not
                // queued, and delivered stays false unless the quit below gets through.
                entry.LogError(location, 1,
                               QStringLiteral("Connector=Nil ! ServerNum(") +
                                   QString::number(ServerNum) +
                                   QStringLiteral(") trying to reconnect..."));
                entry.TryToConnect();
            }
            // A server's quit takes the second socket as well, again with the call ahead of the ||
            // so that it is always made.
            if (quit && Reconnector && !m_supervisor)
                delivered = Reconnector->Send(keyword, value) || delivered;
        }
        entry.LogError(location, 0, shown);
        return delivered;
    });
}

// The order matters: a restore that this stop does not belong to is cancelled before the quit goes
// out, and the status turns to Closing only after a socket has taken the message.
void ControlEntry::Stop(const QString& mode)
{
    guarded(place("Stop").constData(), [&] {
        log(QStringLiteral("Server Stop: Sending Keyword.Quit(") + Keyword::Quit_ +
            (m_supervisor ? QStringLiteral(" to SystemControl") : QStringLiteral(" to KControl")));
        // Only the stop of the restore itself may lead to it; any other stop
        // would otherwise restore that backup over the data of later days.
        const bool forRestore = RestoreInProgress && mode.compare(QLatin1String(RestoreStopMode),
                                                                  Qt::CaseInsensitive) == 0;
        // With a restore in progress, the mode "SHORT" keeps it, as case is ignored, while a
        // different mode cancels it. With none in progress the call only clears the marks on the
        // sockets.
        if (!forRestore)
            cancelRestore(QStringLiteral("der Server wird gewöhnlich gestoppt"));
        if (!Send(Keyword::Quit_, mode)) {
            // Nothing will report a stop that nothing received.
            log(QStringLiteral("Server ") + QString::number(ServerNum) +
                QStringLiteral(": Stop nicht zugestellt, kein Steuerprozess erreichbar."));
            markStopped(QStringLiteral("der Stop wurde nicht zugestellt"));
            return;
        }
        // Marks the sockets that are connected at this moment. One that exists without a
        // connection is set to false, which also removes a mark left from before.
        if (forRestore) {
            RestoreStarted = false;
            for (ConnectorClass* socket : {Connector.get(), Reconnector.get()}) {
                if (socket)
                    socket->CarriesRestore = socket->IsConnected();
            }
        }
        // Status and watch belong together: a tick that waits for a stop and finds a status other
        // than Closing takes the wait as over.
        setStatus(Status::Closing);
        watchWait(Awaited::Stop);
        Q_EMIT m_registry.statusChanged();
    });
}

// Collects the registry's trusted pids and the launched one, then, with running set, those found
// by program folder. A launched process that is also found running appears twice, so the length is
// no count of processes.
QList<qint64> ControlEntry::controlProcesses(bool running) const
{
    QList<qint64> pids = m_registry.trustedControlProcesses;
    if (LaunchedPid > 0)
        pids.append(LaunchedPid);
    if (!running)
        return pids;
    // During a sweep the registry offers tables read once for all entries; a null pointer means
    // that the processes are looked up afresh.
    const Registry::SweepTables* tables = m_registry.sweepTables();
    const QList<qint64> runningNow = tables
                                         ? (m_supervisor ? tables->supervisors : tables->controls)
                                         : platform::process::under(controlProgramFolder());
    if (m_supervisor)
        return pids + runningNow;
    // Every server's control process runs the same program: another server's,
    // on the same or a neighbouring port, is not this one's.
    for (const qint64 pid : runningNow) {
        if (startedFor(pid, ID))
            pids.append(pid);
    }
    return pids;
}

// The check for an empty id is needed: value(1) yields an empty string for a process without a
// first argument, and that would match an entry that has no identifier.
bool ControlEntry::startedFor(qint64 pid, const QString& id)
{
    return !id.isEmpty() &&
           platform::process::commandLine(pid).value(1).compare(id, Qt::CaseInsensitive) == 0;
}

// Only the answer Others refuses. A true result therefore does not prove that our process listens
// there, and the caller still has to find out by connecting.
bool ControlEntry::reconnectPortIsOurs() const
{
    const quint16 port = reconnectPort();
    const QList<qint64> candidates = controlProcesses(true);
    const Registry::SweepTables* tables = m_registry.sweepTables();
    const platform::sockets::Listener listener =
        tables ? tables->sockets.listenerOn(port, candidates)
               : platform::sockets::listenerOn(port, candidates);
    if (listener != platform::sockets::Listener::Others)
        return true;
    log(QStringLiteral("ServerNummer ") + QString::number(ServerNum) +
        QStringLiteral(": auf Port ") + QString::number(port) +
        (m_supervisor ? QStringLiteral(" hört nicht das SystemControl dieser Installation")
                      : QStringLiteral(" hört kein KControl dieser Installation")) +
        QStringLiteral(", keine Verbindung."));
    return false;
}

bool ControlEntry::connected() const
{
    return (Connector && Connector->IsConnected()) || (Reconnector && Reconnector->IsConnected());
}

// Pid 0 means that nothing was launched, and 1 is the init process on Unix systems, so both are
// ruled out before the lookups. giveUpWaiting ends a process only when this returns true.
bool ControlEntry::launchedControlRuns() const
{
    // The pid, reused since, may name another of our programs (a balancer, a
    // worker, a database): only the control program itself counts.
    return LaunchedPid > 1 && platform::process::alive(LaunchedPid) &&
           platform::process::under(controlProgramFolder()).contains(LaunchedPid);
}

QString ControlEntry::controlProgramFolder() const
{
    return paths::childNoCase(paths::components(), m_supervisor ? QStringLiteral("control")
                                                                : QStringLiteral("KControl"));
}

void ControlEntry::cancelRestore(const QString& reason)
{
    // The marks go before the early return, so a socket loses its mark even if the entry has no
    // restore in progress.
    for (ConnectorClass* socket : {Connector.get(), Reconnector.get()}) {
        if (socket)
            socket->CarriesRestore = false;
    }
    if (!RestoreInProgress)
        return;
    RestoreInProgress = false;
    RestoreStarted = false;
    log(QStringLiteral("Server ") + QString::number(ServerNum) +
        QStringLiteral(": Wiederherstellung von ") + RestorePath +
        QStringLiteral(" abgebrochen, ") + reason + QLatin1Char('.'));
    // The backup line would go on saying that a restore runs.
    if (BackupStatus == Loc::RestoreProgress() ||
        BackupStatus == Loc::MenuBackupRestoreDisconnect()) {
        // Replaced only when the line shows one of the two restore texts; the result of an
        // ordinary backup stays visible.
        BackupStatus = Loc::MenuBackupRestoreCancelled();
        Q_EMIT m_registry.backupChanged();
    }
}

// Leaves the sockets and KControlReconnected as they are. A caller that wants them gone drops them
// first, as giveUpWaiting does.
void ControlEntry::markStopped(const QString& reason)
{
    cancelRestore(reason);
    endLaunchWatch();
    setStatus(Status::Stopped);
    if (m_supervisor) {
        Q_EMIT m_registry.supervisorStatusChanged();
        return;
    }
    Userlist.clear();
    Q_EMIT m_registry.userCountChanged(ServerNum, -1);
    // The user list is announced only for the selected server; the user count goes out for
    // whichever server stopped.
    if (m_registry.SelectedServerNum == ServerNum)
        Q_EMIT m_registry.userListChanged();
    Q_EMIT m_registry.statusChanged();
    Q_EMIT m_registry.serverListChanged();
}

// With a base port of 65533, an offset of 3 gives 65536, one above the highest port. The flag is
// never cleared here, so the line appears once per entry object, however often a connection is
// tried.
bool ControlEntry::portsFit()
{
    if (validBasePort())
        return true;
    if (!m_portsReported) {
        m_portsReported = true;
        log((m_supervisor ? QStringLiteral("SystemControl") : QStringLiteral("Server ") + ID) +
            QStringLiteral(": die Ports zum Basisport ") + QString::number(BasePort) +
            QStringLiteral(" passen nicht unter 65536, es wird keine Verbindung aufgebaut."));
    }
    return false;
}

// Only builds the socket. The port must have passed portsFit, and the caller chooses between
// Connect and the probe with a timeout.
Socket ControlEntry::makeReconnector()
{
    return Socket(new ConnectorClass(m_registry, ConnectorClass::Role::Reconnector, ServerNum,
                                     reconnectPort()));
}

void ControlEntry::TryToConnect()
{
    guarded(place("TryToConnect").constData(), [&] {
        if (!portsFit() || !reconnectPortIsOurs())
            return;
        // Replaces an earlier Reconnector at once, whether or not the new one gets through.
        // KControlReconnected is not touched, so this call alone does not change the route that
        // Send takes.
        Reconnector = makeReconnector();
        const QString port = QString::number(Reconnector->Port());
        log((m_supervisor
                 ? QStringLiteral("Versuche Wiederverbindung zum SystemControl des Servers ")
                 : QStringLiteral("Versuche Wiederverbindung zum KControl des Servers ")) +
            QString::number(ServerNum) + QStringLiteral(" auf Port ") + port +
            QStringLiteral("..."));
        Reconnector->Connect();
        if (Reconnector->IsConnected())
            log(QStringLiteral("Reconnector...verbunden auf Port ") + port);
        Q_EMIT m_registry.serverListChanged();
    });
}

bool ControlEntry::reachRunningControl()
{
    return guarded(place("TryToConnect").constData(), [&] {
        if (!portsFit() || !reconnectPortIsOurs())
            return false;
        // The probe stays local until it has connected: on failure it is released here and the
        // present Reconnector and status remain as they were.
        Socket probe = makeReconnector();
        if (!probe->ConnectNow(m_registry.timing.probeTimeout))
            return false;
        Reconnector = std::move(probe);
        // From here on Send prefers the Reconnector, so the flag is set only once a connected
        // socket is in place.
        KControlReconnected = true;
        setStatus(Status::Pending);
        // A process that accepts and never answers (stopped, or hung) ends
        // this wait at its deadline.
        watchWait(Awaited::Reply);
        log((m_supervisor ? QStringLiteral("SystemControl") : QStringLiteral("KControl")) +
            QStringLiteral(" von Server ") + QString::number(ServerNum) +
            QStringLiteral(" läuft bereits, wiederverbunden auf Port ") +
            QString::number(Reconnector->Port()));
        Q_EMIT m_registry.statusChanged();
        return true;
    });
}

// Only None and Stopped move to Pending. An entry that is already starting or closing keeps its
// own wait, whose start time watchWait would reset.
void ControlEntry::reachedRunning()
{
    // The supervisor reports its own progress once connected.
    if (m_supervisor || (status != Status::None && status != Status::Stopped))
        return;
    setStatus(Status::Pending);
    watchWait(Awaited::Reply);
}

bool ControlEntry::listenForControl()
{
    // The sum must fit into 16 bits: the cast would turn 65534 + 2 = 65536 into 0, and listening
    // on port 0 means a port chosen by the system.
    Connector = Socket(new ConnectorClass(m_registry, ConnectorClass::Role::Connector, ServerNum,
                                          static_cast<quint16>(BasePort + MonitorPortOffset)));
    QString error;
    if (!Connector->Listen(&error)) {
        log(QStringLiteral("Monitor kann nicht auf Port ") + QString::number(Connector->Port()) +
            QStringLiteral(" hören: ") + error);
        // A Connector that cannot listen is dropped, so that a null pointer tells Send there is
        // nothing to send on.
        Connector.reset();
        return false;
    }
    return true;
}

// Starts the wait over, including its time. timing.launchWatch is the interval between ticks, not
// the deadline, and the steady clock keeps changes of the system time out of the measurement.
void ControlEntry::watchWait(Awaited awaited)
{
    m_awaited = awaited;
    m_launchedAt = std::chrono::steady_clock::now();
    m_launchWatch.start(m_registry.timing.launchWatch);
}

void ControlEntry::endLaunchWatch()
{
    m_launchWatch.stop();
}

void ControlEntry::waitWatchTick()
{
    guarded(place("Start").constData(), [&] {
        // Launch and Reply wait in Pending, Stop in Closing. An answer shows itself only as a
        // status that has changed, for example Closing to Stopped, and the next tick then ends the
        // watch.
        const Status waitedIn = m_awaited == Awaited::Stop ? Status::Closing : Status::Pending;
        if (status != waitedIn) {
            m_launchWatch.stop();
            return;
        }
        // The supervisor reports its own progress once connected, and may
        // take long to bring the shared cluster up.
        if (m_supervisor && (m_awaited != Awaited::Launch || connected())) {
            m_launchWatch.stop();
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        // While a restore runs, each tick moves the start of the wait forward. If the flag clears
        // after an hour, the stop still has its full deadline, counted from the last such tick.
        if (m_awaited == Awaited::Stop && RestoreInProgress) {
            m_launchedAt = now;
            return;
        }
        // Gone before it connected; a process that lives on, ours or not
        // (its executable replaced, its pid reused), waits for the deadline.
        if (m_awaited == Awaited::Launch && !connected() &&
            !platform::process::alive(LaunchedPid)) {
            m_launchWatch.stop();
            log((m_supervisor ? QStringLiteral("SystemControl") : QStringLiteral("KControl")) +
                QStringLiteral(" von Server ") + QString::number(ServerNum) +
                QStringLiteral(" hat sich beendet, bevor er sich verbunden hat."));
            markStopped(QStringLiteral("der KControl hat sich beendet"));
            return;
        }
        const std::chrono::milliseconds deadline = m_awaited == Awaited::Stop
                                                       ? m_registry.timing.stopDeadline
                                                       : m_registry.timing.launchDeadline;
        // Checked on ticks only, so the wait may run past the deadline by about one interval.
        if (now - m_launchedAt >= deadline)
            giveUpWaiting();
    });
}

void ControlEntry::giveUpWaiting()
{
    m_launchWatch.stop();
    const QString program =
        m_supervisor ? QStringLiteral("SystemControl") : QStringLiteral("KControl");
    const Awaited awaited = m_awaited;
    // The cast cuts off fractions: a deadline of 1500 ms is reported as 1 s.
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(
                               awaited == Awaited::Stop ? m_registry.timing.stopDeadline
                                                        : m_registry.timing.launchDeadline)
                               .count();
    const QString lead = program + QStringLiteral(" von Server ") + QString::number(ServerNum);
    QString what;
    // Only a Launch wait may end a process. connected() chooses the wording: a process that
    // connected but stayed silent has not reported, any other has not connected.
    if (awaited == Awaited::Launch) {
        const QString pid =
            QStringLiteral(" (Pid=") + QString::number(LaunchedPid) + QStringLiteral(").");
        what = lead + QStringLiteral(" hat sich in ") + QString::number(seconds) +
               (connected() ? QStringLiteral(" s nicht gemeldet")
                            : QStringLiteral(" s nicht verbunden"));
        // It hangs: ended, it cannot come up late behind an entry that shows
        // the server stopped and offers to start it again. Only the process
        // we launched is ended, and only while it is still ours; what the
        // log says is what was done.
        if (!platform::process::alive(LaunchedPid))
            what += QStringLiteral(" und hat sich beendet") + pid;
        else if (!launchedControlRuns())
            what += QStringLiteral(", er ist nicht der ") + program +
                    QStringLiteral(" dieser Installation und läuft weiter") + pid;
        else if (platform::process::end(LaunchedPid, std::chrono::seconds(2)))
            what += QStringLiteral(" und wurde beendet") + pid;
        else
            what += QStringLiteral(", er ließ sich nicht beenden und läuft weiter") + pid;
    } else {
        // A control process that was not launched by this start may serve
        // users still: it is left running, and only the connection goes.
        what = lead +
               (awaited == Awaited::Stop ? QStringLiteral(" hat den Stop in ")
                                         : QStringLiteral(" antwortet seit ")) +
               QString::number(seconds) +
               (awaited == Awaited::Stop ? QStringLiteral(" s nicht ausgeführt")
                                         : QStringLiteral(" s nicht")) +
               QStringLiteral(", die Verbindung wird getrennt; er läuft womöglich weiter.");
    }
    log(what);
    // The listener of this start closes with the sockets: a process that
    // connects after the deadline would otherwise turn the stopped server
    // running by itself, and a second start could not listen.
    Connector.reset();
    Reconnector.reset();
    // Cleared along with the socket, or the next Send would look for a Reconnector first.
    KControlReconnected = false;
    // Comes last, so that whoever handles its signals already finds connected() false.
    markStopped(QStringLiteral("die Wartezeit ist abgelaufen"));
}

// Closes the sockets but keeps the objects, unlike giveUpWaiting, so Connector and Reconnector may
// be non-null afterwards without a connection.
void ControlEntry::TryToDisConnect()
{
    guarded(place("TryToDisConnect").constData(), [&] {
        struct Side
        {
            ConnectorClass* socket;
            const char* connectedLine;
        };
        const Side sides[] = {{Connector.get(), "Connector ist noch verbunden auf Port "},
                              {Reconnector.get(), "Re-connector ist noch verbunden auf Port "}};
        for (const Side& side : sides) {
            if (!side.socket)
                continue;
            if (side.socket->IsConnected())
                log(QLatin1String(side.connectedLine) + QString::number(side.socket->Port()) +
                    QStringLiteral(" und wird getrennt."));
            side.socket->Disconnect();
            // Disconnect may return before the connection is down, so the state is polled with a
            // pause between looks, and Close follows only after that.
            while (side.socket->IsConnected()) {
                log(QStringLiteral("disconnecting... "));
                m_registry.pause(m_registry.timing.disconnectPause);
            }
            side.socket->Close();
        }
        m_registry.pause(m_registry.timing.disconnectPause);
        Q_EMIT m_registry.serverListChanged();
    });
}

void ControlEntry::LogError(const QString& location, qint64 code, const QString& message,
                            const QString& extra, qint64 level)
{
    Q_UNUSED(level);
    guarded(place("LogError").constData(), [&] {
        // Without a logs folder the record is dropped altogether, the echo in the status log
        // included.
        if (LogsFolder.isEmpty())
            return;
        if (!SystemInfoLogged) {
            // Set before the nested calls, which would otherwise enter this block again without
            // end. They finish first, so the system line stands ahead of the record that caused
            // it.
            SystemInfoLogged = true;
            LogError({}, 0, QStringLiteral("\n\n"));
            LogError(QStringLiteral("System"), 0,
                     platform::osName() + QStringLiteral(" - ") + QLatin1String(VersionText) +
                         QLatin1Char('(') + QString::number(BuildNumber) + QLatin1Char(')'));
        }
        log(location + QLatin1Char(' ') + QString::number(code) + QLatin1Char(' ') + message);
        // The log is opened on first use and again when LogsFolder has changed, so records follow
        // the entry to its new folder.
        if (!m_log || m_log->path() != QDir(LogsFolder).filePath(QLatin1String(LogFileName)))
            m_log.emplace(QDir(LogsFolder).filePath(QLatin1String(LogFileName)), LogKeepBytes);
        // A folder that does not exist drops the line; the status log has it.
        m_log->append(logLine(platform::clock().now(), location, code, 0, message), extra);
    });
}

// ServerNum must already be set on this entry. The sockets are moved, which leaves the earlier
// entry without any, while the other values are copied.
void ControlEntry::adoptRunState(ControlEntry& earlier)
{
    status = earlier.status;
    Userlist = earlier.Userlist;
    KControlPID = earlier.KControlPID;
    KControlReconnected = earlier.KControlReconnected;
    BackupStatus = earlier.BackupStatus;
    RestoreInProgress = earlier.RestoreInProgress;
    RestoreStarted = earlier.RestoreStarted;
    RestorePath = earlier.RestorePath;
    LaunchedPid = earlier.LaunchedPid;
    Connector = std::move(earlier.Connector);
    Reconnector = std::move(earlier.Reconnector);
    if (earlier.m_launchWatch.isActive()) {
        watchWait(earlier.m_awaited);
        // Must follow watchWait, which sets the start to now. A wait that is 40 seconds old stays
        // 40 seconds old; otherwise each new reading of the configuration would extend the
        // deadline.
        m_launchedAt = earlier.m_launchedAt;
    }
    for (ConnectorClass* socket : {Connector.get(), Reconnector.get()}) {
        if (!socket)
            continue;
        // Sockets and their restore timers hold the number themselves. If the server moved from
        // index 3 to 2, they would go on naming 3, which may by then be another server.
        socket->ServerNum = ServerNum;
        if (socket->RestoreRestartTimer)
            socket->RestoreRestartTimer->ServerNum = ServerNum;
    }
}

} // namespace kestovan::KMonitor
