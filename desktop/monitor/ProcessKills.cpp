// Ending processes, for the kill-all of the tools page and the migration
// assistant. Only this installation's processes are reached: programs whose
// executable lies in our Components folder, and the postmasters that our own
// clusters' pid files name. Another user's PostgreSQL server, or a program
// that merely bears one of our names, is never touched.
#include "common/InstallPaths.h"
#include "desktop/core/HandleModule.h"
#include "desktop/monitor/ControlEntry.h"
#include "desktop/monitor/Registry.h"
#include "platform/Process.h"
#include "platform/ProcessTree.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <optional>

namespace kestovan::KMonitor {
namespace {

constexpr auto Postgres = "postgres";
// The process title of a server process serving the role kestovanserver on
// the database "data" through the local socket.
constexpr auto LocalConnection = "kestovanserver data [local]";
// killall's exit status when no process had the name.
constexpr int NoProcessFound = 1;
// After the hard end, what is left is only waited for this long more.
constexpr auto HardEndWait = std::chrono::seconds(5);
constexpr auto PollInterval = std::chrono::milliseconds(20);

bool isPostgres(const QString& name)
{
    return name.compare(QLatin1String(Postgres), Qt::CaseInsensitive) == 0;
}

// The database cluster folder of a data folder.
QString clusterOf(const QString& dataFolder)
{
    return paths::childNoCase(dataFolder, QStringLiteral("Database"));
}

// "KServer (Pid 812), postgres (Pid 790)"
QString describe(const QList<qint64>& pids)
{
    QStringList named;
    for (const qint64 pid : pids) {
        const QString program = QFileInfo(platform::process::commandLine(pid).value(0)).fileName();
        named.append((program.isEmpty() ? QStringLiteral("?") : program) +
                     QStringLiteral(" (Pid ") + QString::number(pid) + QLatin1Char(')'));
    }
    return named.join(QStringLiteral(", "));
}

// While the kill-all waits, no window closes, neither by its close box nor
// otherwise: the window or dialog that asked for the kill-all would be
// deleted under its own handler.
class HoldCloses : public QObject
{
public:
    HoldCloses()
    {
        if (QCoreApplication* application = QCoreApplication::instance())
            application->installEventFilter(this);
    }
    ~HoldCloses() override
    {
        if (QCoreApplication* application = QCoreApplication::instance())
            application->removeEventFilter(this);
    }
    HoldCloses(const HoldCloses&) = delete;
    HoldCloses& operator=(const HoldCloses&) = delete;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Close)
            return false;
        event->ignore();
        return true;
    }
};

// The window goes on painting while the kill-all waits, and sockets and
// timers are served; no click or key reaches it, so that nothing is started
// while its processes are being ended.
void pause(std::chrono::milliseconds period)
{
    QEventLoop loop;
    QTimer::singleShot(period, &loop, &QEventLoop::quit);
    // An application that is quitting runs no more loops: the wait still
    // must not turn into a busy one.
    if (loop.exec(QEventLoop::ExcludeUserInputEvents) != 0)
        QThread::msleep(static_cast<unsigned long>(period.count()));
}

} // namespace

QList<ControlEntry::Cluster> ControlEntry::clusters() const
{
    QList<Cluster> found{{paths::database(), {}}};
    for (qint64 i = 1; i <= m_registry.lastIndex(); ++i) {
        if (ServerClass* entry = m_registry.server(i)) {
            const QString data = entry->GetDataPath();
            if (!data.isEmpty())
                found.append({clusterOf(data), entry->ID});
        }
    }
    return found;
}

QList<qint64> ControlEntry::foreignControls()
{
    // Another installation (another shared folder) may hold a configuration
    // of the same data folder, and run that server: its database is ended by
    // its own control process, never by this installation's kills.
    const QList<qint64> ours = platform::process::under(
        paths::childNoCase(paths::components(), QStringLiteral("KControl")));
    QList<qint64> foreign = platform::process::named(QStringLiteral("KControl"));
    foreign.removeIf([&](qint64 pid) { return ours.contains(pid); });
    return foreign;
}

QList<qint64> ControlEntry::servedElsewhere(const Cluster& cluster, qint64 postmaster,
                                            const QList<qint64>& foreign)
{
    QList<qint64> serving;
    if (cluster.serverId.isEmpty())
        return serving;
    // A database runs under the account that started it: another account's
    // process, whatever it is named and started with, does not serve it.
    const qint64 owner = platform::process::account(postmaster);
    for (const qint64 pid : foreign) {
        if (owner >= 0 && platform::process::account(pid) == owner &&
            startedFor(pid, cluster.serverId))
            serving.append(pid);
    }
    return serving;
}

QList<qint64> ControlEntry::postmasters() const
{
    // A pid file left by a crash may name any program by now, this one too:
    // only a PostgreSQL server of that very cluster counts. The kill-all's
    // wait looks here between two pauses of the window, and a walk over /proc
    // takes a noticeable while on a machine of thousands of processes: the
    // other installations' control processes are walked for once, not once a
    // running cluster.
    QList<qint64> found;
    std::optional<QList<qint64>> foreign;
    for (const Cluster& cluster : clusters()) {
        const qint64 pid = platform::process::postmasterPid(cluster.folder);
        if (!platform::process::postmasterOf(pid, cluster.folder) || found.contains(pid))
            continue;
        if (!cluster.serverId.isEmpty() && !foreign)
            foreign = foreignControls();
        if (servedElsewhere(cluster, pid, foreign.value_or(QList<qint64>())).isEmpty())
            found.append(pid);
    }
    return found;
}

void ControlEntry::reportSpared(const QString& location)
{
    const QList<qint64> foreign = foreignControls();
    for (const Cluster& cluster : clusters()) {
        const qint64 pid = platform::process::postmasterPid(cluster.folder);
        if (!platform::process::postmasterOf(pid, cluster.folder))
            continue;
        const QList<qint64> serving = servedElsewhere(cluster, pid, foreign);
        if (serving.isEmpty())
            continue;
        QStringList pids;
        for (const qint64 control : serving)
            pids.append(QString::number(control));
        LogError(location, 1,
                 QStringLiteral("Die Datenbank in ") + QDir::toNativeSeparators(cluster.folder) +
                     QStringLiteral(" (Pid=") + QString::number(pid) +
                     QStringLiteral(") bleibt: der KControl einer anderen Installation bedient "
                                    "sie (Pid=") +
                     pids.join(QLatin1Char(' ')) + QStringLiteral(")."));
    }
}

ControlEntry::KillResult ControlEntry::killByName(const QString& name, int sig)
{
    // A postmaster is asked for a fast shutdown, or an immediate one on the
    // second try; both end its server processes with it.
    const bool postgres = isPostgres(name);
    const QList<qint64> pids =
        postgres ? postmasters() : platform::process::under(paths::components(), name);
    const int effective = postgres ? (sig == SIGKILL ? SIGQUIT : SIGINT) : sig;
    bool any = false;
    for (qint64 pid : pids)
        any = platform::process::signal(pid, effective) || any;
    if (any)
        return {0, {}};
    return {NoProcessFound, name + QStringLiteral(": no process found")};
}

void ControlEntry::killNames(const QStringList& names, const QString& location)
{
    for (const QString& name : names) {
        const KillResult first = killByName(name, SIGTERM);
        LogError(location + name, 1,
                 first.output + QLatin1Char(' ') + QString::number(first.status));
        if (first.status == 0)
            continue;
        const KillResult second = killByName(name, SIGKILL);
        if (second.status != 0)
            LogError(QStringLiteral("killall ") + name + QStringLiteral(" -9"), 1,
                     second.output + QLatin1Char(' ') + QString::number(second.status));
    }
}

QString ControlEntry::GetPid(const QString& name)
{
    return guarded(place("GetPid").constData(), [&]() -> QString {
        const QList<qint64> pids = platform::process::under(paths::components(), name);
        return pids.isEmpty() ? QString() : QString::number(pids.first());
    });
}

void ControlEntry::KillProcess(qint64 pid)
{
    guarded(place("KillProcess").constData(), [&] {
        if (pid == 0)
            return;
        const QString location = QString::fromLatin1(place("KillProcess"));
        const bool ours = platform::process::under(paths::components()).contains(pid) ||
                          postmasters().contains(pid);
        if (!ours) {
            LogError(location, 1,
                     QStringLiteral("Prozess ") + QString::number(pid) +
                         QStringLiteral(" gehört nicht zu dieser Installation und bleibt."));
            return;
        }
        if (!platform::process::signal(pid, SIGTERM))
            LogError(location, 1,
                     QStringLiteral("kill ") + QString::number(pid) +
                         QStringLiteral(" fehlgeschlagen"));
    });
}

void ControlEntry::KillOtherProcesses()
{
    guarded(place("KillOtherProcesses").constData(), [&] {
        const QString location = QString::fromLatin1(place("KillOtherProcesses"));
        const QList<qint64> ours = postmasters();
        if (ours.isEmpty()) {
            LogError(location, NoProcessFound, {});
            return;
        }
        for (qint64 postmaster : ours) {
            for (qint64 child : platform::process::children(postmaster)) {
                if (!platform::process::commandLine(child)
                         .join(QLatin1Char(' '))
                         .contains(QLatin1String(LocalConnection)))
                    continue;
                platform::process::signal(postmaster, SIGINT);
                LogError(location, 0, QStringLiteral("killall postgres"));
            }
        }
    });
}

void ControlEntry::KillServerprocesses(const QString& names)
{
    guarded(place("KillServerprocesses").constData(), [&] {
        const QString location = QString::fromLatin1(place("KillServerprocesses"));
        reportSpared(location);
        killNames(names.split(QLatin1Char(',')), location + QStringLiteral(" killall "));
        KillOtherProcesses();
    });
}

QList<qint64> ControlEntry::stillRunning(const QStringList& names) const
{
    // The database's own server processes end with their postmaster.
    QList<qint64> pids = postmasters();
    QStringList programs = names;
    programs.removeIf(isPostgres);
    // The window is served only between two looks: a look is one walk over
    // /proc, not one a name.
    for (const qint64 pid : platform::process::underAny(paths::components(), programs)) {
        if (!pids.contains(pid))
            pids.append(pid);
    }
    return pids;
}

void ControlEntry::waitUntilEnded(const QStringList& names, const QString& location)
{
    // A control process signalled in the middle of a step (creating its
    // cluster, say) finishes that step before it stops, and may open its
    // ports meanwhile. Were the kill-all to return before it has gone, the
    // next start of its server would reach it and take it for a running one,
    // and the migration's copy would read a cluster that is still written.
    const HoldCloses holdCloses;
    QList<qint64> shown;
    const auto waitFor = [&](std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        QList<qint64> left = stillRunning(names);
        while (!left.isEmpty() && std::chrono::steady_clock::now() < deadline) {
            if (left != shown) {
                shown = left;
                Q_EMIT m_registry.killAllWaiting(QStringLiteral("Warte auf das Ende von ") +
                                                 describe(left) + QStringLiteral("..."));
            }
            pause(PollInterval);
            left = stillRunning(names);
        }
        return left;
    };
    QList<qint64> left = waitFor(killGrace);
    if (left.isEmpty()) {
        Q_EMIT m_registry.killAllWaiting({});
        return;
    }
    const QList<qint64> ours = postmasters();
    for (const qint64 pid : left)
        platform::process::signal(pid, ours.contains(pid) ? SIGQUIT : SIGKILL);
    left = waitFor(HardEndWait);
    QStringList pids;
    for (const qint64 pid : left)
        pids.append(QString::number(pid));
    LogError(location, left.isEmpty() ? 0 : 1,
             left.isEmpty() ? QStringLiteral("ended hard after %1 ms").arg(killGrace.count())
                            : QStringLiteral("still running: ") + pids.join(QLatin1Char(' ')));
    Q_EMIT m_registry.killAllWaiting(left.isEmpty() ? QString()
                                                    : QStringLiteral("Nicht beendet: ") +
                                                          describe(left) + QLatin1Char('.'));
}

void ControlEntry::KillAllServerprocesses()
{
    guarded(place("KillAllServerprocesses").constData(), [&] {
        const QString location = QString::fromLatin1(place("KillAllServerprocesses"));
        const qint64 count = m_registry.lastIndex();
        LogError(location, 0,
                 QStringLiteral("Found ") + QString::number(count) +
                     QStringLiteral(" Server, trying to stop them..."));
        // Before the wait below serves the event loop: a report of the system
        // coming up meanwhile would start a server that is being ended.
        m_registry.dropStartsWhenSystemRuns();
        // The stop messages leave before any process is signalled.
        for (qint64 i = 1; i <= count; ++i) {
            if (ServerClass* entry = m_registry.server(i))
                entry->Stop({});
            else if (m_supervisor)
                LogError(location, 1,
                         QStringLiteral("Server(") + QString::number(i) +
                             QStringLiteral(").Stop = NIL! "));
        }
        reportSpared(location);
        killNames(killAllNames(), location + QStringLiteral(" killall "));
        waitUntilEnded(killAllNames(), location);
        // A pid file whose pid has gone, or names a program of ours that is
        // no server of its cluster, would hold up the next start of that
        // cluster. One of a process we cannot look into stays.
        for (const Cluster& cluster : clusters()) {
            const qint64 pid = platform::process::postmasterPid(cluster.folder);
            if (pid > 1 && !platform::process::postmasterOf(pid, cluster.folder) &&
                (!platform::process::alive(pid) || platform::process::inspectable(pid)))
                QFile::remove(QDir(cluster.folder).filePath(QStringLiteral("postmaster.pid")));
        }
    });
}

} // namespace kestovan::KMonitor
