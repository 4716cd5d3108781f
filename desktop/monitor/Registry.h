// The server registry: the list of configured servers read from their
// configuration files, the supervisor entry read from system.conf, the
// lookups by identifier, the reconnect sweep and the closing of the control
// connections when the application quits.
//
// The registry never reaches a window. Where a window has to follow what
// happened, it emits a signal; the main window, the preferences window and the
// converters connect to them. One Registry exists per run of the application
// (App owns it); tests make their own.
#pragma once

#include "desktop/monitor/ServerClass.h"
#include "desktop/monitor/SystemControlClass.h"
#include "desktop/monitor/Tools.h"
#include "platform/LoopbackPeer.h"

#include <QByteArray>
#include <QFileInfo>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace kestovan::KMonitor {

// What the beta database converter needs to move a server's database into
// the shared cluster.
struct BetaConversion
{
    QString databasePath; // the shared cluster folder
    QString ID;
    QString LogsFolder;
    qint64 BasePort = 0;
    QString DataPath;             // shell form, as configured; may be empty
    bool registerMissing = false; // the shared "register" database must be created
    // Set by the converter when the database is in the shared cluster now.
    bool converted = false;
};

// The periods and pauses of the registry and the control channel; tests
// shorten them.
struct Timing
{
    std::chrono::milliseconds sweepPause{100};
    std::chrono::milliseconds disconnectPause{100};
    std::chrono::milliseconds repairPause{1000};
    std::chrono::milliseconds restoreInterval{5000};
    // How long the autostart waits for a control process that may already run.
    std::chrono::milliseconds probeTimeout{1000};
    // How often a launched control process that has not connected yet is
    // looked for.
    std::chrono::milliseconds launchWatch{1000};
    // How long a launched control process that lives may take to connect
    // and report, and one reached running to report, before it is taken for
    // hung.
    std::chrono::milliseconds launchDeadline{60000};
    // How long a control process may take to carry out a stop; a restore's
    // stop waits for the restore instead, which takes as long as the data.
    std::chrono::milliseconds stopDeadline{60000};
    // How long the fast shutdown of a database left without its control
    // process may take before the start that asked for it fails.
    std::chrono::milliseconds orphanShutdown{30000};
};

class Registry : public QObject
{
    Q_OBJECT

public:
    explicit Registry(QObject* parent = nullptr);
    ~Registry() override;
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // The registry of this run; nullptr when none exists.
    static Registry* instance();

    // The first server whose restore is under way; nullptr for none.
    ServerClass* restoring() const;

    // --- the list ---------------------------------------------------------

    // The number of configured servers: indexes 1 to lastIndex() hold entries.
    qint64 lastIndex() const { return static_cast<qint64>(m_servers.size()); }
    // The entry at an index; nullptr for 0 and beyond the list.
    ServerClass* server(qint64 index) const;
    // The same, raising an out-of-bounds error where no entry is.
    ServerClass& existingServer(qint64 index) const;
    // The supervisor entry; nullptr outside supervisor mode.
    SystemControlClass* SystemControl() const { return m_systemControl.get(); }
    // The entry a socket belongs to: the server at its index, else the supervisor.
    ControlEntry* owner(qint64 serverNum) const;
    // The base port of the supervisor that runs the shared cluster (at this
    // port + 90): system.conf's, else the application-wide one.
    qint64 sharedBasePort() const;
    // The entry whose fixed ports a server on `basePort` would share: another
    // server within its span, or the supervisor's block; nullptr for none.
    // The server `exceptId` is not compared with itself.
    ControlEntry* portNeighbour(qint64 basePort, const QString& exceptId = {}) const;

    // The index of the first server whose identifier is `id` without regard
    // to case; 0 for none.
    qint64 ServerNum(const QString& id) const;
    qint64 GetServerNumByID(const QString& id) const;

    // --- reading ----------------------------------------------------------

    // Reads every server configuration file of the shared configurations
    // folder and of the two older folders, and system.conf once per run.
    // Servers marked for autostart are started unless `noAutostart`. A server
    // that runs keeps its state across the reading.
    void ReadConfigurations(bool noAutostart);
    // Autostarts what waited for the system: servers whose conversion state
    // could not be told while the shared cluster was down. Runs once the
    // supervisor reports that it runs.
    void startWhenSystemRuns();
    // Forgets those autostarts: a kill-all ended every server on purpose, and
    // the system coming up later, or while it waits, must not undo that.
    void dropStartsWhenSystemRuns();

    // The reconnect sweep: every entry that is neither starting nor running
    // is disconnected and reconnected, so that control processes that kept
    // running while the application was closed are reached again.
    void TryKControlConnection();

    // The quit: disconnects every server's Connector. Nothing is sent; the
    // control processes keep running.
    void CloseConnections();

    // --- state the main window shares ----------------------------------------

    qint64 SelectedServerNum = 0; // 0: none
    bool converting = false;      // the migration assistant converts the selected server

    Timing timing;
    // The base port of the first new server, and the least one that a new
    // server gets: 40000. Tests move it onto ports of their own, below the
    // range from which the kernel takes the ports of outgoing connections.
    qint64 firstBasePort = Tools::FirstBasePort;
    // Processes that count as control processes of every entry, besides the
    // one an entry's start launched and this installation's running control
    // programs: none in the application. A test that plays a control process
    // from its own process names itself here.
    QList<qint64> trustedControlProcesses;
    // Pauses the event thread; tests replace it.
    std::function<void(std::chrono::milliseconds)> pause;

    // What the reconnect checks read of the process and socket tables, taken
    // once for a whole sweep: read for each server, they cost servers times
    // processes. Null outside a sweep.
    struct SweepTables
    {
        QList<qint64> controls;    // this installation's running KControl programs
        QList<qint64> supervisors; // and its running supervisor programs
        platform::sockets::SocketTables sockets;
    };
    const SweepTables* sweepTables() const { return m_sweepTables.get(); }

Q_SIGNALS:
    // The selected server's status display should be refreshed.
    void statusChanged();
    // The selected server's user list changed.
    void userListChanged();
    // The selected server's backup status changed.
    void backupChanged();
    // The server list should be redrawn (statuses, counts), or was rebuilt.
    void serverListChanged();
    // The connected-user count of a server; -1 hides it.
    void userCountChanged(qint64 serverNum, int count);
    // A control connection of this server failed.
    void connectionFailed(qint64 serverNum);
    // system.conf was read: the supervisor's controls appear and the server
    // start button waits for the supervisor.
    void supervisorModeEntered();
    // The supervisor reported a new status.
    void supervisorStatusChanged();
    // A server answered a preference read: name, byte 2, record.
    void preferenceReply(const QString& serverId, const QByteArray& reply);
    // A server's database is not in the shared cluster yet; the connected
    // slot shows the converter, returns when it has closed, and sets
    // `converted` when the conversion succeeded. Connect it directly.
    void betaConversionRequested(kestovan::KMonitor::BetaConversion& conversion);
    // The migration assistant's backup of server `serverId` has finished: it
    // goes on with this step.
    void converterStepRequested(const QString& serverId, int nextStep);
    // A server was added by a temporary configuration: the main window
    // rebuilds its list and selects it.
    void serverSelectionRequested(const QString& id);
    // The kill-all waits for the processes it signalled, or has ended: what
    // it waits for, then what it could not end; empty when all have gone.
    void killAllWaiting(const QString& text);

private:
    void readFolder(const QString& folder, bool noAutostart,
                    std::vector<std::unique_ptr<ServerClass>>& earlier);
    std::unique_ptr<ServerClass> readServerFile(const QFileInfo& file, const QString& folder,
                                                QString* autostartValue, bool* hidden);
    void readSystemFile(const QFileInfo& file);
    // The autostart of one server: reached when it runs, started once its
    // database is known to be converted, left for the system's start when
    // that cannot be told yet.
    void autostart(const QString& id);
    // False, with the reason in the status log, for a file whose server is
    // listed already from the same folder. A base port that is out of range or reaches another
    // listed server's ports is refused: it becomes 0, which nothing connects
    // to and no start accepts.
    bool admit(ServerClass& entry, const QFileInfo& file);

    std::vector<std::unique_ptr<ServerClass>> m_servers; // index i at position i - 1
    std::unique_ptr<SystemControlClass> m_systemControl;
    std::unique_ptr<SweepTables> m_sweepTables;
    // By identifier: the list may be read again before the system runs.
    QStringList m_startWhenSystemRuns;
    // Set once the list has been read: an entry that a later reading makes
    // anew may belong to a server that runs.
    bool m_readBefore = false;
};

// The first record written in a run of the application carries a block with
// the system's version.
inline bool SystemInfoLogged = false;

} // namespace kestovan::KMonitor
