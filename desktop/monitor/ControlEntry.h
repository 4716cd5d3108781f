// What a server entry and the supervisor entry have in common: the run state
// that the control channel reports, the two control sockets, the routing of
// outgoing messages over them, the per-server log and the ending of this
// installation's processes. ServerClass and SystemControlClass add their own
// start, database check and folders.
#pragma once

#include "common/LogFile.h"
#include "desktop/monitor/ConnectorClass.h"
#include "desktop/monitor/Status.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

namespace kestovan::KMonitor {

class Registry;

// Sockets are released at the next turn of the event loop: the one being
// released may be the socket whose handler is running.
struct ReleaseLater
{
    void operator()(ConnectorClass* socket) const;
};
using Socket = std::unique_ptr<ConnectorClass, ReleaseLater>;

class ControlEntry
{
public:
    // The per-server log keeps its last 10240 bytes.
    static constexpr qint64 LogKeepBytes = 10240;
    static constexpr auto LogFileName = "Kestovan_Server_Log.txt";
    // The ports a control process is reached on, as offsets from the base port.
    static constexpr int MonitorPortOffset = 2;
    static constexpr int ControlReconnectPortOffset = 3;
    // The stop mode that precedes a restore.
    static constexpr auto RestoreStopMode = "short";

    virtual ~ControlEntry();
    ControlEntry(const ControlEntry&) = delete;
    ControlEntry& operator=(const ControlEntry&) = delete;

    QString ID;
    QString Name;
    qint64 BasePort = 0;
    QString DataPath; // shell form, as the configuration file holds it
    Status status = Status::None;
    QString Userlist;
    QString LogsFolder; // empty: none
    QString ModulesFolder;
    Socket Connector; // listens for the control process that Start launched
    qint64 KControlPID = 0;
    qint64 ServerNum = 0; // index in the registry's list; 0 for the supervisor
    Socket Reconnector;   // reaches a control process that already runs
    bool KControlReconnected = false;
    QString BackupStatus;
    bool RestoreInProgress = false;
    bool RestoreStarted = false; // the restore request has gone out
    QString RestorePath;
    qint64 LaunchedPid = 0; // of the control process this entry launched
    bool autostart = false;
    bool IsSpecial = false;
    bool IsConverted = false;
    // The server's making was cut off; it never starts until it is completed.
    bool Incomplete = false;
    QString PgVersion = QStringLiteral("...");
    // How long the kill-all waits for what it signalled to end before it
    // ends the rest hard.
    std::chrono::milliseconds killGrace = std::chrono::seconds(20);

    bool isSupervisor() const { return m_supervisor; }
    Registry& registry() const { return m_registry; }

    // Sends one message to the control process over the socket the routing
    // prefers; true when it went to a socket that had a connection. A keyword
    // or value holding a frame byte (0 or 1) is refused and logged.
    bool Send(const QString& keyword, const QString& value);
    // Asks the control process to stop; the mode travels as the value. A stop
    // that reaches no control process leaves the entry stopped at once.
    void Stop(const QString& mode);
    // Starts the control process, or reaches one that already runs. False when
    // nothing runs or was launched afterwards.
    virtual bool Start() = 0;
    virtual bool IsActive(bool warn) = 0;

    // A new Reconnector towards a control process that may already run; none
    // while the ports do not fit.
    void TryToConnect();
    // Closes both sockets.
    void TryToDisConnect();
    // A Reconnector reached a running control process of a server shown
    // stopped: the entry waits for its report, until the deadline, rather
    // than offer a start beside it.
    void reachedRunning();

    // One record in the per-server log, echoed to the status log.
    void LogError(const QString& location, qint64 code, const QString& message,
                  const QString& extra = {}, qint64 level = 0);

    // The process id of a running program of this installation; "" for none.
    QString GetPid(const QString& name);
    void KillProcess(qint64 pid);
    void KillOtherProcesses();
    void KillServerprocesses(const QString& names);
    void KillAllServerprocesses();

    // Whether a control connection of this entry is up.
    bool connected() const;
    // Whether the control process this entry launched still runs: its pid,
    // reused since, may name another program, which is neither waited for
    // nor ended.
    bool launchedControlRuns() const;
    // The folder of this entry's control program under Components.
    QString controlProgramFolder() const;
    // Forgets a restore that was asked for, with the reason in the status log:
    // no later stop report may start it.
    void cancelRestore(const QString& reason);
    // Nothing reaches the control process any more: the entry is stopped, its
    // users have gone and no restore waits for it.
    void markStopped(const QString& reason);

    // Takes over what a running server has from the entry of an earlier
    // reading: its status, sockets, restore and reports.
    void adoptRunState(ControlEntry& earlier);

    // The processes that may make this entry's control connections: the one
    // its start launched and, with `running`, this installation's control
    // programs that run already for this very server.
    QList<qint64> controlProcesses(bool running) const;

    // Whether a control process was started for the server `id`: it is
    // given the identifier as its first argument.
    static bool startedFor(qint64 pid, const QString& id);

    // The port the Reconnector connects to.
    virtual quint16 reconnectPort() const = 0;
    // True when the base port and every port derived from it are valid.
    virtual bool validBasePort() const = 0;

protected:
    ControlEntry(Registry& registry, bool supervisor);

    // "KMonitor.ServerClass.<operation>" or "KMonitor.SystemControlClass.<operation>".
    QByteArray place(const char* operation) const;
    // The entry that Send reads its flag from and logs through.
    ControlEntry& registered();
    virtual QStringList killAllNames() const = 0;
    void setStatus(Status newStatus);
    // A new Connector listening on the monitor port; false, with the reason
    // logged, when it cannot listen.
    bool listenForControl();
    // Connects at once to a control process that already runs; true when it
    // answered, which makes it the Reconnector.
    bool reachRunningControl();
    Socket makeReconnector();
    // False, with a log line, when something other than this installation's
    // control process listens on the reconnect port: no word goes to it.
    bool reconnectPortIsOurs() const;
    // True when every port of the entry fits; says once when they do not.
    bool portsFit();
    // What an entry in Starting or Closing waits for.
    enum class Awaited
    {
        Launch, // the control process just launched: its connection and its pid
        Reply,  // the pid of a control process that was reached running
        Stop,   // the stop report
    };
    // Follows the wait until the control process has answered: one that
    // ends before, hangs, or connects and stays silent would leave the entry
    // starting or closing for ever.
    void watchLaunch() { watchWait(Awaited::Launch); }
    void watchWait(Awaited awaited);
    // The wait being followed is over: its watch would otherwise judge a
    // later start by a process that has long gone.
    void endLaunchWatch();

private:
    void waitWatchTick();
    // The deadline of the wait has passed: the launched process is ended
    // where it is ours, both sockets close, so that nothing connects late,
    // and the entry shows the server stopped.
    void giveUpWaiting();

    struct KillResult
    {
        int status = 0;
        QString output;
    };
    KillResult killByName(const QString& name, int sig);
    void killNames(const QStringList& names, const QString& location);
    // This installation's processes of those names and its postmasters.
    QList<qint64> stillRunning(const QStringList& names) const;
    void waitUntilEnded(const QStringList& names, const QString& location);
    struct Cluster
    {
        QString folder;
        QString serverId; // empty for the shared cluster
    };
    // The cluster folders of the shared database and of every server.
    QList<Cluster> clusters() const;
    // The control processes of other installations: every one is a
    // candidate for every cluster, since /proc does not tell which folder
    // each serves.
    static QList<qint64> foreignControls();
    // Those of `foreign` started for this cluster's server under the account
    // of its `postmaster`; none when nothing else may serve it.
    static QList<qint64> servedElsewhere(const Cluster& cluster, qint64 postmaster,
                                         const QList<qint64>& foreign);
    // The postmasters of our clusters, but for those that another
    // installation's control process serves.
    QList<qint64> postmasters() const;
    // Logs each database that the kills leave to another installation.
    void reportSpared(const QString& location);

    Registry& m_registry;
    bool m_supervisor;
    std::optional<LogFile> m_log;
    QTimer m_launchWatch;
    Awaited m_awaited = Awaited::Launch;
    std::chrono::steady_clock::time_point m_launchedAt;
    bool m_portsReported = false;
};

} // namespace kestovan::KMonitor
