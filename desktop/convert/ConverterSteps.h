// The step machine of the migration assistant, without widgets. A repeating
// timer drives two step numbers: a step starts only while no step runs, and a
// step hands over by clearing the running step and naming the next one.
//
//   11  copy the old server's data folder into the destination (rsync)
//   12  register the copy as the temporary server "<id>-32" and select it
//   21  start the temporary server and wait until it is active
//   22  have its control process dump the old database; wait for its report
//    3  once the copy's database has stopped: switch over, start the
//       converted server, hide the old one
//    5  finish
//
// The old server's own folder and configuration are only read until the very
// end, where its configuration gets its hide mark: whatever fails before, the
// old server is still there and can be started.
//
// Nothing waits for ever: every failure of every step (a refused or broken
// copy, a configuration that can't be written, a copy that does not come up,
// a control process that ends, a dump reported as failed, a switch-over that
// stops) ends the run on one error road, which stops the timer and the copy
// and tells the reason. Every failure's reason also goes to the old server's
// log, which outlasts the application.
#pragma once

#include "desktop/convert/StepLog.h"
#include "desktop/convert/SwitchOver.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <chrono>
#include <functional>
#include <memory>

namespace kestovan {

class CopyShell;
namespace KMonitor {
class Registry;
class ServerClass;
} // namespace KMonitor

class ConverterSteps : public QObject
{
    Q_OBJECT

public:
    enum Step : qint64
    {
        NoStep = 0,
        Copy = 11,
        Register = 12,
        StartCopy = 21,
        ExtractAndDump = 22,
        SwitchOverStep = 3,
        Finish = 5,
    };
    enum Bar
    {
        CopyBar = 0,
        ConvertBar = 1,
        RestoreBar = 2,
    };
    static constexpr int BarMaximum = 1000;

    struct Timing
    {
        std::chrono::milliseconds tick{1000};
        // From the start of the temporary server on, the machine mostly waits.
        std::chrono::milliseconds slowTick{20000};
        // Lets the converted server come up before the final dialog.
        std::chrono::milliseconds finishPause{15000};
        // How long each wait lasts before the run ends on its error road: a
        // process that is stopped, or silent for good, must not keep the
        // assistant turning. The dump of a large database takes long.
        std::chrono::milliseconds oldDatabaseEnd{std::chrono::minutes(2)};
        std::chrono::milliseconds copyStart{std::chrono::minutes(10)};
        std::chrono::milliseconds dump{std::chrono::hours(4)};
        std::chrono::milliseconds copyDatabaseEnd{std::chrono::minutes(2)};
    };

    ConverterSteps(KMonitor::Registry& registry, StepLog stepLog, QObject* parent = nullptr);
    ~ConverterSteps() override;

    qint64 RunningConverterStep = NoStep;
    qint64 NextConverterStep = NoStep;
    // The folder that receives the copy; empty: none chosen.
    QString destination;
    bool CopyInProgress = false;
    Timing timing;

    // The destination for a parent folder: "<parent>/<id>-32".
    QString destinationIn(const QString& parent) const;
    // The selected server's identifier; empty when none is selected.
    QString selectedId() const;

    // Records the selected server as the one to migrate, ends this
    // installation's server processes and schedules the copy. False, with the
    // reason told, when no server is selected, or when a copy that an earlier
    // run left is to stay.
    bool Start();
    // Stops the timer; the copy, when running, is ended with the machine and
    // what it had copied is removed.
    void Halt();
    // What the run left of its copy (configuration and folder), for the
    // administrator; empty when nothing is left.
    QString leftBehind() const;
    bool running() const { return m_timer.isActive(); }
    // The last run ended on its error road.
    bool hasFailed() const { return m_failed; }
    // After the window's kill-all: the servers it stopped can be started again.
    void settleAfterKillAll() { settleStopped(QStringLiteral("die Konvertierung wurde beendet")); }

    void Tick();
    // The control process of `serverId` reports its dump complete. Counted
    // only from the temporary server while its dump is awaited.
    void BackupFinished(const QString& serverId);

    void ConvertStep11();
    void ConvertStep12();
    void ConvertStep21StartCopy8();
    void ConvertStep22ExtractAndDump();
    void ConvertStep3DumpRestoreToPG11();

    int progress(Bar bar) const { return m_progress.at(bar); }
    const MigratedServer& server() const { return m_server; }
    // The server that the switch-over made of the copy: the entry of the
    // migrated server's identifier that is not read from the old server's
    // configuration; nullptr before the switch-over.
    KMonitor::ServerClass* convertedServer() const;
    // The log of the server being migrated.
    QString serverLogFile() const;
    CopyShell* copyShell() const { return m_copy.get(); }
    const StepLog& stepLog() const { return m_stepLog; }
    std::chrono::milliseconds period() const
    {
        return std::chrono::milliseconds(m_timer.interval());
    }

Q_SIGNALS:
    // Step numbers or progress moved.
    void changed();
    // The status log should be in sight.
    void statusLogWanted();
    // The converted server has had its pause: the assistant can finish.
    void readyToFinish();
    // The run ended on its error road; the reason has been told.
    void failed(const QString& reason);

private:
    void setProgress(Bar bar, int value);
    void advance(Bar bar, int by);
    KMonitor::ServerClass* entry(const QString& id) const;
    [[noreturn]] static void failCopy(const QString& message);
    // Runs a step's work; what it throws ends the run on the error road.
    void step(const char* place, const std::function<void()>& work);
    // The error road of every step: timer stopped, steps and `converting`
    // cleared, the copy stopped, and, unless the step `told` them itself,
    // the reason in a message box and in the server's log.
    void failMigration(const QString& place, const QString& reason, bool told = false);
    // Marks stopped the servers that were asked to stop and whose processes
    // are gone.
    void settleStopped(const QString& reason);
    void logFailure(const QString& place, const QString& reason);
    void checkDumpReport();
    QString refusedDestination() const;
    bool copyDatabaseStopped();
    // True once `waiting` has been waited for longer than `limit`; the clock
    // starts at the first call for that step.
    bool overdue(qint64 waiting, std::chrono::milliseconds limit);
    // Ends the copy's database when no control process serves it any more:
    // nobody else would. True when it still runs.
    bool endCopyDatabaseLeftAlone();
    void onCopyCompleted(bool succeeded);
    void dropOwnCopy();
    // The copy "<id>-32" that an earlier run registered; nullptr when none is.
    KMonitor::ServerClass* leftCopy() const;
    // Asks whether the copy that an earlier run left may go; true when none
    // was left or it may.
    bool acceptLeftCopy();
    // Removes that copy's configuration and folder once nothing runs on it.
    void removeLeftCopy();

    KMonitor::Registry& m_registry;
    StepLog m_stepLog;
    MigratedServer m_server;
    std::unique_ptr<CopyShell> m_copy;
    bool m_copyFailed = false;
    bool m_failed = false;
    // The destination did not exist before this run's copy made it.
    bool m_madeDestination = false;
    bool m_dumpReported = false;
    // The administrator let a copy of an earlier run go.
    bool m_replaceLeftover = false;
    qint64 m_waitStep = NoStep;
    std::chrono::steady_clock::time_point m_waitSince;
    std::array<int, 3> m_progress{};
    QTimer m_timer;
    QTimer m_finishPause;
};

} // namespace kestovan
