/*
 * Converts the selected server by way of a temporary copy: its processes are stopped, its data
 * folder is copied, the copy is registered, started and told to dump itself, and then the
 * switch-over runs. Start() sets a timer going and Tick() is a state machine over two numbers.
 * While RunningConverterStep is set, a tick only moves the bars and watches for an end or a time
 * limit; once it is NoStep, a tick launches NextConverterStep. The copy program and the dump
 * report through signals between ticks. Steps that throw and waits that run out end in
 * failMigration(), which stops the timer and shuts the copy down.
 */
#include "desktop/convert/ConverterSteps.h"

#include "common/Errors.h"
#include "common/InstallPaths.h"
#include "common/ShellForm.h"
#include "desktop/convert/CopyShell.h"
#include "desktop/core/App.h"
#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Keyword.h"
#include "desktop/core/StatusLog.h"
#include "desktop/monitor/Registry.h"
#include "desktop/monitor/Tools.h"
#include "platform/Process.h"

#include <QDir>
#include <QFileInfo>
#include <csignal>
#include <exception>

namespace kestovan {
namespace {

// The first two are amounts added by advance(), the last two positions given to setProgress().
constexpr int TickProgress = 10;
constexpr int StepProgress = 100;
constexpr int AlmostDone = 990;
constexpr int Halfway = 500;
// How the copy's control process reports a dump that it could not make.
constexpr auto CopyBackupFailed = "Backup failed";

void log(const QString& line)
{
    StatusLog::instance().Log(line);
}

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// An empty folder counts as not running. The wait before the copy therefore lets a server without
// a data folder through, and ConvertStep11() refuses it.
bool clusterRuns(const QString& dataFolder)
{
    if (dataFolder.isEmpty())
        return false;
    const qint64 pid = platform::process::postmasterPid(
        paths::childNoCase(dataFolder, QStringLiteral("Database")));
    return pid > 1 && platform::process::alive(pid);
}

// The folder as it stands on disk, or as it will once created.
QString resolved(const QString& folder)
{
    const QFileInfo info(folder);
    // canonicalFilePath() is empty for a path that does not exist, which is the usual case for a
    // destination not yet made; the cleaned absolute path then stands in, with links left
    // unresolved.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// The added slash keeps siblings apart: "/srv/abc2" is not within "/srv/abc", although it begins
// with the same text. Both paths must come from resolved(), or links and ".." would defeat the
// comparison.
bool within(const QString& inner, const QString& outer)
{
    return inner == outer || inner.startsWith(outer + QLatin1Char('/'));
}

QString reasonOf(const std::exception_ptr& error)
{
    // Rethrowing is the way to get at the type behind an exception_ptr. The pointer must not be
    // null.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unbekannter Fehler");
    }
}

bool controlProcessRuns(const KMonitor::ServerClass& entry)
{
    // The pid the peer reported is only its say, and may name any process:
    // only the one we launched, still our program, counts.
    return entry.launchedControlRuns();
}

// A control process is known to have gone only when one was launched at all.
bool controlProcessGone(const KMonitor::ServerClass& entry)
{
    return entry.LaunchedPid > 1 && !entry.launchedControlRuns();
}

bool processesGone(const KMonitor::ServerClass& entry)
{
    // Both signs are needed, since a control process that this application did not launch can
    // still be connected.
    return !controlProcessRuns(entry) && !entry.connected();
}

QString minutes(std::chrono::milliseconds limit)
{
    // Both divisions cut off the remainder: 90 seconds give "1 min", 59 seconds give "59 s".
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    return seconds >= 60 ? QString::number(seconds / 60) + QStringLiteral(" min")
                         : QString::number(seconds) + QStringLiteral(" s");
}

} // namespace

ConverterSteps::ConverterSteps(KMonitor::Registry& registry, StepLog stepLog, QObject* parent)
    : QObject(parent), m_registry(registry), m_stepLog(std::move(stepLog))
{
    connect(&m_timer, &QTimer::timeout, this, &ConverterSteps::Tick);
    // The registry forwards the dump's report only from the selected server
    // during a conversion; the machine checks once more that it is the copy.
    connect(&m_registry, &KMonitor::Registry::converterStepRequested, this,
            [this](const QString& serverId, int) { BackupFinished(serverId); });
    // A dump reported as failed ends the wait at once, not at the next
    // slow tick.
    connect(&m_registry, &KMonitor::Registry::backupChanged, this,
            &ConverterSteps::checkDumpReport);
    // The timer keeps running through the pause. With both step numbers at NoStep its ticks launch
    // nothing, and it stops when the pause is over.
    m_finishPause.setSingleShot(true);
    connect(&m_finishPause, &QTimer::timeout, this, [this] {
        m_timer.stop();
        Q_EMIT readyToFinish();
    });
}

ConverterSteps::~ConverterSteps() = default;

QString ConverterSteps::destinationIn(const QString& parent) const
{
    const QString id = selectedId();
    if (parent.isEmpty() || id.isEmpty())
        return {};
    return QDir(parent).filePath(id + QLatin1String(MigratedServer::TempSuffix));
}

QString ConverterSteps::selectedId() const
{
    const KMonitor::ServerClass* selected = m_registry.server(m_registry.SelectedServerNum);
    return selected ? selected->ID : QString();
}

KMonitor::ServerClass* ConverterSteps::entry(const QString& id) const
{
    // Null for an empty identifier, which is the state before the first Start(). The steps look a
    // server up anew instead of keeping the pointer between ticks, because the list may be read
    // again meanwhile.
    return id.isEmpty() ? nullptr : m_registry.server(m_registry.ServerNum(id));
}

KMonitor::ServerClass* ConverterSteps::convertedServer() const
{
    // Null also before Start() has recorded a server. Afterwards the configuration file recorded
    // there is what tells the old entry from the new one, as both carry the same identifier.
    if (m_server.id.isEmpty())
        return nullptr;
    // The old server is listed under the same identifier until the next
    // reading leaves it out.
    for (qint64 i = 1; i <= m_registry.lastIndex(); ++i) {
        KMonitor::ServerClass* candidate = m_registry.server(i);
        if (candidate && candidate->ID.compare(m_server.id, Qt::CaseInsensitive) == 0 &&
            candidate->ConfFile != m_server.confFile)
            return candidate;
    }
    return nullptr;
}

QString ConverterSteps::serverLogFile() const
{
    // This is the log of the server being converted, not of its copy. The result is empty when
    // that server is not listed or has no logs folder, and failMigration() then leaves the pointer
    // to the log out of its message.
    const KMonitor::ServerClass* server = entry(m_server.id);
    if (!server || server->LogsFolder.isEmpty())
        return {};
    return native(
        QDir(server->LogsFolder).filePath(QLatin1String(KMonitor::ControlEntry::LogFileName)));
}

void ConverterSteps::logFailure(const QString& place, const QString& reason)
{
    // The status log is gone when the application quits; the server's log stays.
    if (KMonitor::ServerClass* server = entry(m_server.id); server && !server->LogsFolder.isEmpty())
        server->LogError(place, 0, reason);
    else
        log(reason);
}

// Code inside a step either throws or calls failMigration() and returns normally. Doing both would
// run the error road twice, with two messages for one failure.
void ConverterSteps::step(const char* place, const std::function<void()>& work)
{
    // Whatever a step throws ends the run on the error road: a step that
    // merely returned would leave the timer turning with no step to run.
    guardedWith([this](const std::exception_ptr& error,
                       const QString& where) { failMigration(where, reasonOf(error)); },
                place, work);
}

void ConverterSteps::settleStopped(const QString& reason)
{
    // The kill-all asked every server to stop; one whose processes are gone
    // now is stopped, so that the main window offers its start again.
    for (qint64 i = 1; i <= m_registry.lastIndex(); ++i) {
        KMonitor::ServerClass* entry = m_registry.server(i);
        // A server that still has a process or a connection keeps the status Closing.
        if (entry && entry->status == KMonitor::Status::Closing && processesGone(*entry))
            entry->markStopped(reason);
    }
    Q_EMIT m_registry.statusChanged();
}

// `told` is true when the administrator has already been informed: the log entry and the message
// are left out, but the copy is still shut down and failed() is still emitted.
void ConverterSteps::failMigration(const QString& place, const QString& reason, bool told)
{
    m_failed = true;
    // Both numbers and the timer are cleared before the message is shown. Ticks or a dump report
    // that arrive while it is open then find no step to act on.
    RunningConverterStep = NoStep;
    NextConverterStep = NoStep;
    m_timer.stop();
    m_registry.converting = false;
    // The copy's database must not run on unattended.
    if (KMonitor::ServerClass* copy = entry(m_server.tempId())) {
        if (copy->status != KMonitor::Status::None && copy->status != KMonitor::Status::Stopped)
            copy->Stop({});
        // A control process that never connected took no stop, and would
        // start the copy's database later with nobody attending: it is asked
        // to end as on a shutdown of the machine. Only one of this
        // installation's programs: the pid may have been reused.
        const qint64 launched = copy->LaunchedPid;
        // The status is read again because Stop() may have changed it. The signal goes only to a
        // copy that counts as stopped while the program launched for it still stands.
        if (copy->status == KMonitor::Status::Stopped && launched > 1 &&
            platform::process::under(paths::components()).contains(launched))
            platform::process::signal(launched, SIGTERM);
    }
    endCopyDatabaseLeftAlone();
    settleStopped(QStringLiteral("die Konvertierung wurde abgebrochen"));
    if (!told) {
        logFailure(place, reason);
        const QString logFile = serverLogFile();
        const QString left = leftBehind();
        dialogs().Message(QStringLiteral("Die Konvertierung wurde abgebrochen: ") + reason +
                          QStringLiteral("\nDer alte Server ist unverändert.") +
                          (logFile.isEmpty() ? QString()
                                             : QStringLiteral(" Näheres steht in ") + logFile +
                                                   QLatin1Char('.')) +
                          (left.isEmpty() ? QString() : QLatin1Char('\n') + left));
    }
    Q_EMIT failed(reason);
    Q_EMIT changed();
}

// Called by each tick of the dump step and also whenever the registry reports a change of backup
// state. Once failMigration() has cleared the step number, a further call returns at the first
// line, so one failed dump is reported once. The causes are tested from the most specific to the
// time limit, which is asked only when nothing else explains the delay.
void ConverterSteps::checkDumpReport()
{
    if (RunningConverterStep != ExtractAndDump)
        return;
    const QString place = QStringLiteral("Converterwindow.ConvertStep22ExtractAndDump");
    const KMonitor::ServerClass* copy = entry(m_server.tempId());
    if (!copy) {
        failMigration(place, QStringLiteral("Die Kopie ") + m_server.tempId() +
                                 QStringLiteral(" ist nicht mehr in der Serverliste."));
    } else if (copy->BackupStatus.startsWith(QLatin1String(CopyBackupFailed),
                                             Qt::CaseInsensitive)) {
        failMigration(place, QStringLiteral("Die Sicherung der Kopie ist fehlgeschlagen (") +
                                 copy->BackupStatus + QStringLiteral(")."));
    } else if (copy->status == KMonitor::Status::None ||
               copy->status == KMonitor::Status::Stopped || controlProcessGone(*copy)) {
        failMigration(place, QStringLiteral("Der Server ") + m_server.tempId() +
                                 QStringLiteral(" hat sich beendet, bevor seine Sicherung "
                                                "fertig war."));
    } else if (overdue(ExtractAndDump, timing.dump)) {
        failMigration(place, QStringLiteral("Die Sicherung der Kopie ") + m_server.tempId() +
                                 QStringLiteral(" ist nach ") + minutes(timing.dump) +
                                 QStringLiteral(" nicht fertig."));
    }
}

// The first call for a step starts its clock and returns false; later calls measure from there.
// With a limit of two minutes, a call exactly two minutes after the first is still false and the
// next one after that is true. One pair of members serves all the waits because only one step
// waits at a time.
bool ConverterSteps::overdue(qint64 waiting, std::chrono::milliseconds limit)
{
    const auto now = std::chrono::steady_clock::now();
    if (m_waitStep != waiting) {
        m_waitStep = waiting;
        m_waitSince = now;
    }
    return now - m_waitSince > limit;
}

// Returns whether the copy's database still runs after the attempt to end it, so a caller that
// gets true has to ask again on a later tick. A copy that is not listed has nothing to wait for
// and gives false.
bool ConverterSteps::endCopyDatabaseLeftAlone()
{
    KMonitor::ServerClass* copy = entry(m_server.tempId());
    if (!copy)
        return false;
    // Ended only when no live control process serves it, of this
    // installation or of another one.
    copy->EndDatabaseWithoutControl();
    return clusterRuns(fromShellForm(copy->DataPath));
}

void ConverterSteps::setProgress(Bar bar, int value)
{
    // The clamp lets the ticks call advance() for as long as a step lasts: in a long wait the bar
    // fills up and then stays at BarMaximum.
    m_progress.at(bar) = std::clamp(value, 0, BarMaximum);
}

void ConverterSteps::advance(Bar bar, int by)
{
    setProgress(bar, m_progress.at(bar) + by);
}

bool ConverterSteps::Start()
{
    return guarded("Converterwindow.BevelButton1Start.Action", [&] {
        KMonitor::ServerClass* selected = m_registry.server(m_registry.SelectedServerNum);
        if (!selected) {
            dialogs().Message(QStringLiteral("Bitte wählen Sie zuerst einen Server aus."));
            return false;
        }
        // Recorded before acceptLeftCopy(), which finds an earlier copy by the temporary
        // identifier made from these values. The later steps work from this record, as the
        // selection moves to the copy in ConvertStep12().
        m_server.id = selected->ID;
        m_server.name = selected->Name;
        m_server.dataFolder = selected->GetDataPath();
        m_server.confFile = selected->ConfFile;
        if (!acceptLeftCopy())
            return false;
        m_copy.reset();
        m_copyFailed = false;
        m_failed = false;
        m_dumpReported = false;
        // Without this, a second run that waits in the same step as the last one would inherit its
        // start time and could be overdue on its first check.
        m_waitStep = NoStep;
        CopyInProgress = false;
        m_progress = {};
        selected->KillAllServerprocesses();
        // Nothing is copied in this call. The first tick finds no running step and takes up Copy,
        // where it waits until the old cluster has ended.
        NextConverterStep = Copy;
        RunningConverterStep = NoStep;
        log(QStringLiteral("Alte Prozesse beendet..."));
        log(QStringLiteral("Konvertierungstimer wird gestartet..."));
        m_timer.start(timing.tick);
        log(QStringLiteral("Kopiervorgang wird gestartet..."));
        Q_EMIT statusLogWanted();
        Q_EMIT changed();
        return true;
    });
}

void ConverterSteps::Halt()
{
    m_timer.stop();
    m_finishPause.stop();
    // A copy ended here is no failure to report; what it had copied is no
    // server either, and would refuse the next run's copy.
    const bool copying = m_copy && m_copy->IsRunning();
    // Disconnected first, so that a Completed signal sent while the object is ended cannot reach
    // onCopyCompleted() and start the error road.
    if (m_copy)
        disconnect(m_copy.get(), nullptr, this, nullptr);
    m_copy.reset();
    CopyInProgress = false;
    if (copying)
        dropOwnCopy();
}

// Gives the closing sentence of the failure message, or nothing when neither a configuration nor a
// folder remains. The advice depends on what was found: a listed copy can be replaced by the next
// run, while a folder with a database in it blocks that run. A folder without a database gets no
// advice, because refusedDestination() does not object to it.
QString ConverterSteps::leftBehind() const
{
    if (m_server.id.isEmpty())
        return {};
    QStringList left;
    const KMonitor::ServerClass* copy = entry(m_server.tempId());
    if (copy)
        left.append(QStringLiteral("die Konfiguration ") + native(copy->ConfFile));
    if (!destination.isEmpty() && QFileInfo::exists(destination))
        left.append(QStringLiteral("der Ordner ") + native(destination));
    if (left.isEmpty())
        return {};
    // A new run offers to remove only a copy it finds listed; a folder alone
    // that holds a database it refuses as a destination.
    QString next;
    if (copy)
        next = QStringLiteral(" Ein neuer Versuch bietet an, sie zu entfernen.");
    else if (QFileInfo::exists(paths::childNoCase(destination, QStringLiteral("Database"))))
        next = QStringLiteral(" Ein neuer Versuch ist erst möglich, wenn dieser Ordner entfernt "
                              "ist.");
    return QStringLiteral("Von der Kopie ") + m_server.tempId() + QStringLiteral(" blieben ") +
           left.join(QStringLiteral(" und ")) + QLatin1Char('.') + next;
}

KMonitor::ServerClass* ConverterSteps::leftCopy() const
{
    return m_server.id.isEmpty() ? nullptr : entry(m_server.tempId());
}

// Asks only, and notes the answer in m_replaceLeftover. The removal waits for ConvertStep11(),
// because at this point the processes have not yet been told to stop and the earlier copy may
// still be running. Any answer but the removal ends Start() with nothing changed.
bool ConverterSteps::acceptLeftCopy()
{
    m_replaceLeftover = false;
    const KMonitor::ServerClass* copy = leftCopy();
    if (!copy)
        return true;
    const QString folder = fromShellForm(copy->DataPath);
    Question question;
    question.message = QStringLiteral("Eine frühere Konvertierung hat die Kopie ") +
                       m_server.tempId() + QStringLiteral(" hinterlassen.");
    question.explanation = QStringLiteral("Konfiguration: ") + native(copy->ConfFile) +
                           QStringLiteral("\nOrdner: ") + native(folder) +
                           QStringLiteral("\nSie wird entfernt und neu angelegt.");
    question.action = QStringLiteral("entfernen");
    question.cancel = QStringLiteral("abbrechen");
    question.caution = true;
    if (dialogs().Ask(question) != Answer::Action) {
        log(QStringLiteral("Die Kopie ") + m_server.tempId() +
            QStringLiteral(" bleibt; die Konvertierung wird nicht gestartet."));
        return false;
    }
    m_replaceLeftover = true;
    return true;
}

void ConverterSteps::removeLeftCopy()
{
    // Timers ran behind the question: the copy is found again by its name.
    m_replaceLeftover = false;
    KMonitor::ServerClass* copy = leftCopy();
    if (!copy)
        return;
    const QString folder = fromShellForm(copy->DataPath);
    const QString conf = copy->ConfFile;
    // Deleting the folder under a live database or control process would pull the files away from
    // it, so the run ends here with both folder and configuration still in place.
    if (controlProcessRuns(*copy) || clusterRuns(folder))
        failCopy(QStringLiteral("Backup failed.  The copy left by an earlier run still runs: ") +
                 native(folder));
    // Only a folder of the copy's own name goes: the configuration may have
    // been edited to name any folder.
    const bool ownFolder =
        QFileInfo(folder).fileName().compare(m_server.tempId(), Qt::CaseInsensitive) == 0;
    // remove() also returns false for a file that is already gone. Only a file that still exists
    // afterwards is a failure.
    if (!QFile::remove(conf) && QFileInfo::exists(conf))
        failCopy(QStringLiteral("Backup failed.  The copy's configuration cannot be removed: ") +
                 native(conf));
    if (ownFolder && QFileInfo::exists(folder) && !QDir(folder).removeRecursively())
        failCopy(QStringLiteral("Backup failed.  The copy's folder cannot be removed: ") +
                 native(folder));
    log(QStringLiteral("Die Kopie einer früheren Konvertierung wurde entfernt: ") + native(conf) +
        (ownFolder ? QStringLiteral(", ") + native(folder) : QString()));
    m_registry.ReadConfigurations(true);
    // The selection is a position in the list, and the list has just lost an entry. If the copy
    // stood at 2 and the server at 3, the server may now be at 2, so it is looked up again by its
    // identifier.
    m_registry.SelectedServerNum = m_registry.ServerNum(m_server.id);
}

void ConverterSteps::Tick()
{
    guarded("Converterwindow.myConvertTimer.Action", [&] {
        log(QStringLiteral("-RunningConverterStep = ") + QString::number(RunningConverterStep));
        log(QStringLiteral("-NextConverterStep = ") + QString::number(NextConverterStep));
        // While a step is marked as running, the tick only watches it and returns. The next step
        // is launched by a later tick, after the number has gone back to NoStep.
        if (RunningConverterStep != NoStep) {
            switch (RunningConverterStep) {
            case Copy:
                advance(CopyBar, TickProgress);
                break;
            case StartCopy: {
                setProgress(CopyBar, BarMaximum);
                advance(ConvertBar, TickProgress);
                const KMonitor::ServerClass* copy = entry(m_server.tempId());
                // Start() of the copy only sets it going; Active is what shows that it can take
                // the dump request. The states in between fall through to the time limit, whose
                // clock starts with the first such tick.
                if (copy && copy->status == KMonitor::Status::Active) {
                    setProgress(ConvertBar, Halfway);
                    RunningConverterStep = NoStep;
                    NextConverterStep = ExtractAndDump;
                } else if (!copy || copy->status == KMonitor::Status::None ||
                           copy->status == KMonitor::Status::Stopped) {
                    failMigration(QStringLiteral("Converterwindow.ConvertStep21StartCopy8"),
                                  QStringLiteral("Der Server ") + m_server.tempId() +
                                      QStringLiteral(" ist nicht gestartet."));
                } else if (overdue(StartCopy, timing.copyStart)) {
                    failMigration(QStringLiteral("Converterwindow.ConvertStep21StartCopy8"),
                                  QStringLiteral("Der Server ") + m_server.tempId() +
                                      QStringLiteral(" ist nach ") + minutes(timing.copyStart) +
                                      QStringLiteral(" nicht aktiv."));
                }
                break;
            }
            case ExtractAndDump:
                advance(ConvertBar, TickProgress);
                checkDumpReport();
                break;
            case SwitchOverStep:
                // Seen only by a tick that arrives while the switch-over is still at work, since
                // that step sets the number to NoStep on success and on failure alike.
                setProgress(ConvertBar, BarMaximum);
                advance(RestoreBar, TickProgress);
                break;
            default:
                break;
            }
            Q_EMIT changed();
            return;
        }
        switch (NextConverterStep) {
        case Copy:
            // The old cluster's files are copied only once it has stopped:
            // a copy of a running cluster is no database.
            if (clusterRuns(m_server.dataFolder)) {
                // The clock starts with the first tick that finds the old database running. On
                // failure nothing has been written yet, so there is no copy to take back.
                if (overdue(Copy, timing.oldDatabaseEnd)) {
                    failMigration(QStringLiteral("Converterwindow.ConvertStep11"),
                                  QStringLiteral("Die alte Datenbank hat sich nach ") +
                                      minutes(timing.oldDatabaseEnd) +
                                      QStringLiteral(" nicht beendet; es wurde nichts kopiert."));
                    return;
                }
                log(QStringLiteral("Warte auf das Ende der alten Datenbank..."));
                break;
            }
            RunningConverterStep = Copy;
            log(QStringLiteral("Kopiervorgang gestartet..."));
            ConvertStep11();
            break;
        case Register:
            // The copy runs in the background with Register already set as the next step, so this
            // is where its end is awaited. There is no time limit, as the duration depends on the
            // size of the data folder. A copy that failed has normally ended the run through
            // onCopyCompleted() before a tick gets here.
            if (m_copy && m_copy->IsRunning())
                break;
            CopyInProgress = false;
            RunningConverterStep = Register;
            ConvertStep12();
            break;
        case StartCopy:
            // The slower rhythm stays for the rest of the run; the next Start() sets the faster
            // one again.
            m_timer.setInterval(timing.slowTick);
            RunningConverterStep = StartCopy;
            ConvertStep21StartCopy8();
            break;
        case ExtractAndDump:
            RunningConverterStep = ExtractAndDump;
            ConvertStep22ExtractAndDump();
            break;
        case SwitchOverStep:
            // Nothing is renamed while the copy's database or its control
            // process still run on the folder.
            if (!copyDatabaseStopped()) {
                if (overdue(SwitchOverStep, timing.copyDatabaseEnd)) {
                    failMigration(QStringLiteral("Converterwindow.ConvertStep3DumpRestoreToPG11"),
                                  QStringLiteral("Die Datenbank der Kopie ") + m_server.tempId() +
                                      QStringLiteral(" hat sich nach ") +
                                      minutes(timing.copyDatabaseEnd) +
                                      QStringLiteral(" nicht beendet."));
                    return;
                }
                log(QStringLiteral("Warte auf das Ende der Datenbank der Kopie..."));
                break;
            }
            RunningConverterStep = SwitchOverStep;
            ConvertStep3DumpRestoreToPG11();
            setProgress(ConvertBar, AlmostDone);
            break;
        case Finish:
            // Both numbers are cleared before the pause begins. Were Finish still the next step,
            // each tick would start the single-shot timer afresh, and with ticks shorter than the
            // pause it would never fire.
            RunningConverterStep = NoStep;
            NextConverterStep = NoStep;
            m_finishPause.start(timing.finishPause);
            break;
        default:
            break;
        }
        Q_EMIT changed();
    });
}

void ConverterSteps::BackupFinished(const QString& serverId)
{
    // A report counts only from the copy and only while its dump is awaited. One that comes late,
    // after a failure or a time limit has cleared the step, must not bring the ended run back to
    // the switch-over.
    if (RunningConverterStep != ExtractAndDump || m_server.id.isEmpty() ||
        serverId.compare(m_server.tempId(), Qt::CaseInsensitive) != 0) {
        log(QStringLiteral("ConveterBackupFinished von ") + serverId +
            QStringLiteral(" wird nicht beachtet."));
        return;
    }
    m_dumpReported = true;
    RunningConverterStep = NoStep;
    // Only the number is set here; the switch-over itself starts from a tick, which first waits
    // for the copy's processes to end.
    NextConverterStep = SwitchOverStep;
    Q_EMIT changed();
}

bool ConverterSteps::copyDatabaseStopped()
{
    const KMonitor::ServerClass* copy = entry(m_server.tempId());
    if (!copy)
        return true;
    // While the control process lives, the database is left to it. Only after that process has
    // gone is a database that still runs ended from here, and the answer stays false until it has
    // stopped.
    if (controlProcessRuns(*copy))
        return false;
    return !endCopyDatabaseLeftAlone();
}

// Throws, so it may be called only from within step(), which turns the exception into
// failMigration(). removeLeftCopy() keeps to this because ConvertStep11() calls it.
void ConverterSteps::failCopy(const QString& message)
{
    throw Error(ErrorKind::NilObject, message);
}

// Returns the reason for a refusal, or an empty text when the destination can be used. It has to
// run after removeLeftCopy(), or the database of a copy that is about to be replaced would count
// against the destination.
QString ConverterSteps::refusedDestination() const
{
    const QString source = resolved(m_server.dataFolder);
    const QString target = resolved(destination);
    // Both directions matter. A destination inside the source, such as "/srv/a/b" for "/srv/a",
    // would be copied into itself, and a destination around the source would put the copy's files
    // beside or over the original.
    if (within(target, source) || within(source, target))
        return QStringLiteral("Backup failed.  The destination must lie outside the server's "
                              "data folder: ") +
               native(destination);
    // The copy later takes the old identifier as its folder name; a folder
    // of that name beside it would stop the switch-over after all the work.
    const QString converted = QDir(QFileInfo(destination).absolutePath()).filePath(m_server.id);
    if (QFileInfo::exists(converted))
        return QStringLiteral("Backup failed.  The converted server's folder exists already: ") +
               native(converted);
    if (QFileInfo::exists(paths::childNoCase(destination, QStringLiteral("Database"))))
        return QStringLiteral("Backup failed.  The destination already holds a database: ") +
               native(destination);
    return {};
}

void ConverterSteps::ConvertStep11()
{
    step("Converterwindow.ConvertStep11", [&] {
        RunningConverterStep = Copy;
        advance(CopyBar, StepProgress);
        const QString source = m_server.dataFolder;
        if (source.isEmpty() || !QFileInfo(source).isDir())
            failCopy(QStringLiteral("Backup failed.  source is nil."));
        log(QStringLiteral("Kopiere Datenbank ") + QString::number(m_registry.SelectedServerNum) +
            QStringLiteral(" von ") + toShellForm(native(source)) + QStringLiteral(" nach -->"));
        if (destination.isEmpty())
            failCopy(QStringLiteral("Backup failed.  destination is nil!"));
        if (m_replaceLeftover)
            removeLeftCopy();
        if (const QString refused = refusedDestination(); !refused.isEmpty())
            failCopy(refused);
        // Noted before mkpath(), after which the folder exists in any case. dropOwnCopy() deletes
        // the folder on the strength of this flag, so a folder that was there before the run must
        // leave it false.
        m_madeDestination = !QFileInfo::exists(destination);
        QDir().mkpath(destination);
        if (!QFileInfo(destination).isDir())
            failCopy(QStringLiteral("Backup failed.  Unable to create destination directory: ") +
                     native(destination));
        log(QStringLiteral("--> ") + native(destination));

        m_copy = std::make_unique<CopyShell>();
        // Connected before Execute(), so that output or a failure at the very start is not missed.
        connect(m_copy.get(), &CopyShell::DataAvailable, this,
                [](const QString& text) { log(text); });
        connect(m_copy.get(), &CopyShell::Completed, this, &ConverterSteps::onCopyCompleted);
        CopyInProgress = true;
        m_copyFailed = false;
        log(QStringLiteral("Kopiervorgang gestartet..."));
        advance(CopyBar, StepProgress);
        m_copy->Execute(source, destination);
        log(m_copy->CommandLine());
        RunningConverterStep = NoStep;
        NextConverterStep = Register;
    });
}

// A successful end changes no step: the next tick sees that the program has stopped and goes on to
// Register. A failure acts at once, without waiting for a tick.
void ConverterSteps::onCopyCompleted(bool succeeded)
{
    CopyInProgress = false;
    if (!succeeded) {
        // A copy that failed is no server: nothing is registered, so the
        // later steps never touch a half-copied folder.
        m_copyFailed = true;
        // Fetched before the error road starts, as the message needs it. The object may be
        // missing, and then the reason is empty.
        const QString reason = m_copy ? m_copy->Reason() : QString();
        dropOwnCopy();
        // These two states mean that the run is still waiting for this copy. In other states the
        // run has ended or moved on, so the failure is only logged and no second message appears.
        if (NextConverterStep == Register || RunningConverterStep == Copy) {
            failMigration(QStringLiteral("Converterwindow.ConvertStep11"),
                          QStringLiteral("Backup failed.  ") + reason);
            return;
        }
        logFailure(QStringLiteral("Converterwindow.ConvertStep11"),
                   QStringLiteral("Backup failed.  ") + reason);
    }
    Q_EMIT changed();
}

void ConverterSteps::dropOwnCopy()
{
    // A half-made copy holds a Database folder, for which the next start
    // would refuse the destination; only a folder that this run made goes.
    if (!m_madeDestination || destination.isEmpty())
        return;
    // Cleared before the attempt, so that a second call does nothing. ConvertStep12() may call
    // this again after onCopyCompleted() already has.
    m_madeDestination = false;
    if (QDir(destination).removeRecursively())
        log(QStringLiteral("Die unvollständige Kopie wurde entfernt: ") + native(destination));
    else
        log(QStringLiteral("Die unvollständige Kopie konnte nicht entfernt werden: ") +
            native(destination));
}

void ConverterSteps::ConvertStep12()
{
    step("Converterwindow.ConvertStep12", [&] {
        RunningConverterStep = Register;
        // Checked once more although a failed copy normally stops the timer: registering a
        // half-copied folder would make it a server that the later steps start.
        if (m_copyFailed || !m_copy || !m_copy->Succeeded()) {
            dropOwnCopy();
            throw Error(ErrorKind::Other, QStringLiteral("The copy has not succeeded."));
        }
        log(QStringLiteral("Kopiervorgang der Datenbank beendet!"));
        advance(CopyBar, StepProgress);
        if (App* app = App::instance())
            app->FindFolders(true);
        advance(CopyBar, StepProgress);
        const QString tempId = m_server.tempId();
        // Marks where the lines of this call begin. With 40 messages before it and 43 after,
        // mid(40) gives the three new ones, and reasons logged by earlier runs stay out of the
        // error.
        const qsizetype logged = StatusLog::instance().messages().size();
        if (!Tools::CreateTempServerConf(m_server.name, tempId, destination)) {
            dropOwnCopy();
            // Why it was not written is in the lines that the writer logged.
            QStringList why;
            for (const QString& line : StatusLog::instance().messages().mid(logged)) {
                if (line.startsWith(QLatin1String("Tools.CreateTempServerConf")))
                    why.append(line);
            }
            throw Error(ErrorKind::Other, QStringLiteral("Die Konfiguration der Kopie konnte "
                                                         "nicht geschrieben werden. ") +
                                              why.join(QLatin1Char(' ')));
        }
        advance(CopyBar, StepProgress);
        m_registry.ReadConfigurations(false);
        // The copy has to be the selected server, because the registry passes the report of the
        // dump on only from the selection.
        m_registry.SelectedServerNum = m_registry.ServerNum(tempId);
        // Position 0 means that the list holds no such server. The selection goes back to the old
        // server before the throw, so that it does not stay on nothing.
        if (m_registry.SelectedServerNum == 0) {
            m_registry.SelectedServerNum = m_registry.ServerNum(m_server.id);
            dropOwnCopy();
            throw Error(ErrorKind::NilObject, QStringLiteral("Die Konfiguration der Kopie ") +
                                                  tempId + QStringLiteral(" ist nicht lesbar."));
        }
        Q_EMIT m_registry.serverSelectionRequested(tempId);
        setProgress(CopyBar, AlmostDone);
        // From here on the copy is a registered server. A later failure stops it but no longer
        // removes it; leftBehind() names it, and the next Start() offers to replace it.
        RunningConverterStep = NoStep;
        NextConverterStep = StartCopy;
    });
}

void ConverterSteps::ConvertStep21StartCopy8()
{
    step("Converterwindow.ConvertStep21StartCopy8", [&] {
        log(QStringLiteral("0. Starte Konvertierung...."));
        // Set before the start and withdrawn by failMigration(), since the registry forwards the
        // dump's report only during a conversion.
        m_registry.converting = true;
        const QString tempId = m_server.tempId();
        log(QStringLiteral("Datenbank (") + tempId +
            QStringLiteral(") für die Konvertierung starten..."));
        KMonitor::ServerClass* copy = entry(tempId);
        if (!copy || !copy->Start()) {
            failMigration(QStringLiteral("Converterwindow.ConvertStep21StartCopy8"),
                          QStringLiteral("Der Server ") + tempId +
                              QStringLiteral(" konnte nicht gestartet werden."));
            return;
        }
        // The running number stays at StartCopy on purpose: the following ticks wait for the copy
        // to become active and then set the next step.
        log({});
    });
}

void ConverterSteps::ConvertStep22ExtractAndDump()
{
    step("Converterwindow.ConvertStep22ExtractAndDump", [&] {
        log(QStringLiteral("0. Starte Konvertierung...."));
        m_registry.converting = true;
        KMonitor::ServerClass* copy = entry(m_server.tempId());
        // Only a report that follows this request counts.
        if (copy)
            copy->BackupStatus.clear();
        // Success means only that the request was sent. The step stays marked as running until
        // BackupFinished() moves it on or checkDumpReport() finds a reason to give up.
        if (!copy || !copy->Send(Keyword::ExtractorStartFast, {})) {
            failMigration(QStringLiteral("Converterwindow.ConvertStep22ExtractAndDump"),
                          QStringLiteral("Der Server ") + m_server.tempId() +
                              QStringLiteral(" hat den Auftrag zur Sicherung nicht erhalten."));
            return;
        }
        log(QStringLiteral("Konvertierung läuft..."));
    });
}

void ConverterSteps::ConvertStep3DumpRestoreToPG11()
{
    step("Converterwindow.ConvertStep3DumpRestoreToPG11", [&] {
        SwitchOver switchOver(m_registry, m_server, m_stepLog);
        // Run() does the whole switch-over before it returns. An outcome other than Done counts as
        // a failure, and an exception takes the same road through step(), but with a message of
        // its own.
        if (switchOver.Run() == SwitchOver::Outcome::Done) {
            RunningConverterStep = NoStep;
            NextConverterStep = Finish;
            return;
        }
        // The switch-over told the administrator and the server's log itself.
        failMigration(QStringLiteral("Converterwindow.ConvertStep3DumpRestoreToPG11"),
                      QStringLiteral("Die Umstellung wurde angehalten."), true);
    });
}

} // namespace kestovan
