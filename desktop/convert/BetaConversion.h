// The move of one server's database from the server's own cluster into the
// shared cluster: a new database named by the server's identifier (and the
// shared "register" where it is missing), a dump of the old database restored
// into it, the new columns, bcrypt hashes of the stored passwords, record UUIDs
// throughout, and the users copied into "register".
//
// The steps run one after the other on a worker thread; each outside program is
// judged by its exit status. The converter window shows stepChanged() and
// progress() and has no part in the work. A failure, wherever it happens, ends
// in the error step, which takes back what this run made (the new database,
// the users it copied, the old cluster if it started it) and leaves the old
// cluster's data as it was, so that a second try starts from the same place.
//
// Before anything changes, the stored passwords are read from the old cluster:
// a key that decrypts none of them would leave every user locked out of the
// converted server, so the run ends there.
//
// The new database is filled under a working name and takes the server's name
// only as the last step. The registry converts a server whose name the shared
// cluster does not list, so a run that could not take itself back (the shared
// cluster gone in the middle) leaves no half-converted database for the server
// to start on; the next run drops the working database and starts afresh.
#pragma once

#include "common/LogFile.h"
#include "desktop/convert/UuidProgress.h"
#include "desktop/servers/ConnectionSettings.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

class QThread;

namespace kestovan {

class BetaConversion : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        QString ID;                 // the server's identifier
        int BasePort = 0;           // the port of the server's own cluster
        QString DataPath;           // the server's data folder, resolved
        QString LogsFolder;         // where the server's own cluster writes its log
        bool createRegister = true; // "register" is missing and is made by this run
        QString programs;           // the folder of psql, pg_ctl, pg_dump and pg_restore
        ConnectionSettings cluster; // the shared cluster; its database is not used
        QString appDef;             // the application definition's text
        QString passwordKey;        // the key of the stored passwords; never logged
        // Why the installation's key was not taken (a secrets file that others
        // may read); empty when nothing stood in the way.
        QString keyProblem;

        // The settings for a server of this installation, whose shared cluster
        // listens on `clusterPort`.
        static Settings installed(const QString& id, int basePort, int clusterPort,
                                  const QString& dataPath, bool createRegister,
                                  const QString& appDef);
    };

    enum class Step
    {
        None,
        Start,
        Search,
        Prepare,
        CreateDatabases,
        CreateTables,
        StartOldCluster,
        Dump,
        StopOldCluster,
        Restore,
        Hashes,
        UuidAppDef,
        UuidModules,
        Cleanup,
        Done,
        Failed,
    };

    explicit BetaConversion(Settings settings, QObject* parent = nullptr);
    // Stops a running conversion at the next step and waits for the error step.
    ~BetaConversion() override;

    // Starts the steps on the worker thread; false when it runs or ran already.
    bool start();
    void cancel();
    void wait();

    const Settings& settings() const { return m_settings; }
    Step runningStep() const { return m_step.load(); }
    bool succeeded() const { return m_step.load() == Step::Done; }
    QString failure() const;
    const UuidProgress& progress() const { return m_progress; }
    // Of the users whose passwords were re-hashed, those that kept no hash.
    int usersNotConverted() const { return m_notConverted.load(); }
    int users() const { return m_users.load(); }
    // The users that "register" did not take, each named in the server's log.
    int usersNotCopied() const { return m_notCopied.load(); }
    // The server's log, which receives the reasons of a failure and of the
    // users that were not converted.
    QString serverLogFile() const;

    // The label and the step value (10 to 130) that the window shows for a step.
    static QString label(Step step);
    static int value(Step step);

    // True for an identifier that the cluster's programs can only read as a
    // database name: letters, digits, "-" and "_", not beginning with "-".
    static bool acceptableIdentifier(const QString& id);

Q_SIGNALS:
    // Emitted from the worker thread; receivers on the event thread get them queued.
    void stepChanged(const QString& label, int value);
    void logLine(const QString& line);
    // The counters of progress() have moved; at most ten times a second.
    void progressChanged();
    void finished(bool succeeded);

private:
    void run();
    void runStep(Step step);
    void failStep();
    void log(const QString& line);
    void logOutput(const QString& output);
    // Also into the server's log, where it outlasts the application.
    void logToServer(const QString& line, const QString& extra = {});
    void checkPasswordKey();
    void startOldCluster();
    // Whether the restored database holds the table; a missing one is logged
    // and what needs it passed over.
    bool restoredTable(const ConnectionSettings& server, const QString& table);

    struct Command;
    // `output`, when given, gets what the program wrote.
    bool runCommand(const Command& command, bool logOutput, QString* output = nullptr);
    void require(const Command& command, bool logOutput = true);
    Command psql(const QString& database, const QString& statement) const;
    Command pgCtl(const QStringList& arguments) const;
    bool oldClusterRuns() const;

    QString database() const { return m_settings.ID.toLower(); }
    QString workDatabase() const { return database() + QStringLiteral("_converting"); }
    QString oldCluster() const;
    QString dumpFolder() const;
    QString dumpFile() const;

    Settings m_settings;
    UuidProgress m_progress;
    std::atomic<Step> m_step{Step::None};
    std::atomic<bool> m_cancel{false};
    std::unique_ptr<QThread> m_thread;
    mutable QMutex m_failureMutex;
    QString m_failure;
    QString m_lastFailedOutput; // of the command that failed last
    QString m_failedOutput;     // of the command that ended the run
    std::optional<LogFile> m_serverLog;
    std::atomic<int> m_users{0};
    std::atomic<int> m_notConverted{0};
    std::atomic<int> m_notCopied{0};

    // What this run made, for the error step to take back.
    bool m_createdDatabase = false;
    bool m_startedOldCluster = false;
    QList<qint64> m_copiedUsers;
};

} // namespace kestovan
