// The stand-in for a server's control process. It runs the server for real:
// its data folders, its own database cluster outside the shared-cluster mode,
// its balancer, its preference records, backups and restores. Everything else
// that the application may ask of a control process is logged as not done.
#pragma once

#include "common/LogFile.h"
#include "stand-ins/kcontrol/BalancerLink.h"
#include "stand-ins/kcontrol/ControlChannel.h"
#include "stand-ins/kcontrol/OwnCluster.h"
#include "stand-ins/kcontrol/PostgresTools.h"
#include "stand-ins/kcontrol/PreferenceStore.h"
#include "stand-ins/kcontrol/ServerConfig.h"

#include <QByteArrayList>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>

namespace kestovan::kcontrol {

// The command line: the server identifier, the caller's version stamp, and the
// system base port in shared-cluster mode, else "1" during a conversion or "0".
struct StartArguments
{
    QString id;
    QString versionStamp;
    int systemBasePort = 0; // 0: the server runs its own cluster
    bool conversion = false;

    static std::optional<StartArguments> parse(const QStringList& arguments);
};

class ControlProcess : public QObject
{
    Q_OBJECT

public:
    explicit ControlProcess(StartArguments arguments, QObject* parent = nullptr);
    ~ControlProcess() override;

    // Reads the server's settings and brings the server up; false when it cannot
    // run at all (the reason is in the system log).
    bool start();
    // SIGTERM: stop the balancer and the cluster, then end.
    void terminate();

private:
    enum class Job
    {
        None,
        Backup,
        Restore
    };
    enum class DumpKind
    {
        Backup,
        Complete,
        Converter
    };

    void log(const QString& message);
    void backupLog(const QString& message);
    // Drops, with a line in the log, what a restore cut short left behind.
    void dropCutRestoreOnce();
    void greet(const ControlChannel::Peer& peer);
    void handle(const ControlChannel::Peer& peer, const frames::KeywordMessage& message);
    void notDone(const QByteArray& keyword);
    void countNotDone();
    void readPreference(const ControlChannel::Peer& peer, const QByteArray& name);
    void writePreference(const QByteArray& value);
    void startBalancer();
    void passUserList(const QByteArray& records);
    void passBalancerFailure(const QByteArray& failure);
    void dump(const ControlChannel::Peer& peer, DumpKind kind, const QByteArray& folder);
    void restore(const ControlChannel::Peer& peer, const QByteArray& path);
    void quit(const ControlChannel::Peer& peer, const QByteArray& mode);
    // After a short stop the balancer stays stopped only for the restore that
    // the stop was asked for; without one it serves again.
    void awaitRestore(const ControlChannel::Peer& peer);
    void resumeWithoutRestore(const QString& why);
    void endServer(bool answer);
    void runChain(QList<ToolStep> steps, ToolChain::Done done);
    // Sends a restore's outcome, or keeps it for the next connection.
    void tellRestoreEnded(const ControlChannel::Peer& peer, const QString& file,
                          const QByteArray& outcome);
    QString backupFolder(const QByteArray& requested) const;
    bool busyWith(const QString& what);

    StartArguments m_arguments;
    ServerConfig m_config;
    QString m_dataFolder;
    std::unique_ptr<LogFile> m_log;
    std::unique_ptr<LogFile> m_backupLog;
    std::unique_ptr<PreferenceStore> m_preferences;
    std::unique_ptr<ControlChannel> m_channel;
    std::unique_ptr<BalancerLink> m_balancer;
    std::unique_ptr<OwnCluster> m_cluster; // none in shared-cluster mode
    DatabaseTarget m_database;
    QByteArray m_userList;
    QByteArrayList m_balancerFailures;

    Job m_job = Job::None;
    std::unique_ptr<ToolChain> m_chain;
    QString m_restoring; // the file of the running restore
    // The end of a restore that no connection took: the next one is told.
    QString m_untoldRestore;
    QByteArray m_untoldOutcome; // "kBAC" or "kBAF"
    QString m_partial;          // the file that the running backup writes
    bool m_stopping = false;
    bool m_awaitingRestore = false; // a short stop answered, no restore asked for yet
    QTimer m_restoreWait;
    bool m_ending = false;
    bool m_databaseFailed = false;
    int m_exitCode = 0;
    QTimer m_notDonePeriod;
    int m_notDoneLogged = 0;
    qint64 m_notDoneUnlogged = 0;
};

} // namespace kestovan::kcontrol
