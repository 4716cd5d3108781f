// One configured server: the values of its configuration file, its data
// folders, the start of its control process KControl, the check whether its
// own database runs, and the shared-cluster check before a start.
#pragma once

#include "desktop/monitor/ControlEntry.h"

#include <chrono>

namespace kestovan::KMonitor {

class ServerClass final : public ControlEntry
{
public:
    // The build stamp that KControl is given.
    static constexpr auto VersionStamp = "8100100";
    // The highest port a server's processes use, above its base port.
    static constexpr int HighestPortOffset = 4010;
    // The ports that a server's own processes listen on (its database, the
    // control channel, the balancer's uplink, client and worker listeners)
    // lie below this offset: two servers whose base ports are nearer would
    // reach each other's processes. New servers get ports 1000 apart.
    static constexpr int OwnPortSpan = 10;

    explicit ServerClass(Registry& registry);

    QString ConfPath; // the folder the configuration file was read from, shell form
    // The configuration file itself: its name need not be the identifier's.
    QString ConfFile;
    bool dbrestart = false;

    // The data folder: the configured one, else the identifier's folder in
    // the shared data root or the older root (its Data child when present).
    // Empty when none exists.
    QString GetDataPath();
    // Records the Logs and Modules folders and repairs an unwritable data folder.
    void FindFolders();

    // The status the window shows. The database of a server in the shared
    // cluster is the supervisor's: while the supervisor is not up, the
    // server serves nobody, whatever its control process last reported; it
    // is shown waiting for the system while that process runs.
    Status shownStatus() const;

    bool Start() override;
    // Whether the server's own database server runs, judged by its pid file.
    // A pid file is deleted only when its process has certainly gone.
    bool IsActive(bool warn) override;

    // Offers the beta converter when the server's database is not in the
    // shared cluster yet and its old data folder holds a database. False when
    // that conversion did not succeed, or when it cannot be told whether the
    // shared cluster has the database (`unknown` then): the server must not
    // be started then.
    bool checkbeta(bool* unknown = nullptr);
    // Asks the server for its VAT record.
    bool LoadVatSettings();

    quint16 reconnectPort() const override;
    bool validBasePort() const override;

    // Whether a control process serves this server: one of this
    // installation, or a KControl of another one started for the same server.
    bool controlProcessRuns() const;
    // Whether a control process of this installation serves this server:
    // another installation's, started for a server of the same ID, is not
    // this server at all.
    bool ownControlProcessRuns() const;

    // Reaches a KControl that already serves this server; used before an
    // automatic start, so that a running server is not launched twice.
    bool ReachRunning() { return reachRunningControl(); }
    // Takes over what the same server read before is doing, a start that
    // waits for its database to end included.
    void adoptRunState(ServerClass& earlier);
    // Asks this server's database for a fast shutdown when it runs and no
    // control process serves it any more: the pid asked, else 0.
    qint64 EndDatabaseWithoutControl();

private:
    // How often a database being ended for a start is looked for.
    static constexpr std::chrono::milliseconds OrphanWatchInterval{20};

    QStringList killAllNames() const override;
    // The folder of the server's own database cluster; empty when there is none.
    QString clusterFolder();
    // Begins a fast shutdown of this server's database when it runs without
    // any control process; true when the start must wait for its end.
    bool endOrphanedDatabase();
    // Goes on with the start once the database has ended, or fails it when
    // the database outlives its time.
    void orphanWatchTick();
    bool repairable(const QString& folder) const;
    void repair(const QString& folder);

    // Runs while a start waits for the end of a database left behind; the
    // window's thread serves its events meanwhile.
    QTimer m_orphanWatch;
    qint64 m_orphanPid = 0;
    std::chrono::steady_clock::time_point m_orphanDeadline;
    // The conversion flag at the start that waits: the launch goes on as
    // that start would have launched.
    bool m_orphanConverting = false;
};

} // namespace kestovan::KMonitor
