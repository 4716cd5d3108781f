#include "tests/support/ProgramEnds.h"

#include "platform/Process.h"
#include "platform/ProcessTree.h"
#include "tests/support/TestEnvironment.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kestovan::test {

namespace {

// Shown of a sanitizer report in the failure; the rest stays in the test's log
// only as far as this goes, which holds a whole stack of a report.
constexpr qsizetype ReportShown = 16 * 1024;

struct Watch
{
    QTemporaryDir reports;
    int crashes = -1; // read end of the reaper's pipe: one line per crash
    qint64 reaper = 0;
    int requests = 0;     // of the reaper's answer
    QSet<qint64> excused; // crashes a test caused on purpose
    QStringList held;     // crashes of the processes handed to watchProcess
};

Watch& watch()
{
    static Watch instance;
    return instance;
}

bool selfInflicted(int sig)
{
    switch (sig) {
    case SIGSEGV:
    case SIGABRT:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
    case SIGTRAP:
    case SIGSYS:
        return true;
    default:
        return false;
    }
}

// The name the kernel keeps for a process, also for a zombie. Plain calls
// only: this runs in the reaper, a fork of the test process.
void nameOf(pid_t pid, std::array<char, 64>& name)
{
    std::array<char, 32> path{};
    std::snprintf(path.data(), path.size(), "/proc/%d/comm", static_cast<int>(pid));
    name.fill('\0');
    const int fd = ::open(path.data(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    const ssize_t n = ::read(fd, name.data(), name.size() - 1);
    ::close(fd);
    if (n > 0 && name[static_cast<size_t>(n) - 1] == '\n')
        name[static_cast<size_t>(n) - 1] = '\0';
}

// What a test run leaves behind is ended with it: a worker, a control process
// or a cluster that outlives its run holds ports and files that the next run
// meets. Every orphan of the run is a child of a reaper (a subreaper), so the
// processes under that reaper are exactly the run's. Plain calls only: this
// runs in the reaper and in its guard, forks of the test process.
constexpr int EndGraceMs = 10000; // a cluster's immediate stop, at most
constexpr int EndKillMs = 5000;   // then killed; what still stands is not ours to end
constexpr int EndPollMs = 50;

struct ProcessEntry
{
    pid_t pid = 0;
    pid_t parent = 0;
    std::array<char, 32> name{};
};

// Every process of the machine with its parent and name, from /proc.
std::vector<ProcessEntry> processTable()
{
    std::vector<ProcessEntry> table;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return table;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0')
            continue;
        std::array<char, 64> path{};
        std::snprintf(path.data(), path.size(), "/proc/%ld/stat", pid);
        const int fd = ::open(path.data(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        std::array<char, 512> stat{};
        const ssize_t n = ::read(fd, stat.data(), stat.size() - 1);
        ::close(fd);
        // "pid (name) state parent ...": the name may hold blanks and parentheses.
        const char* open = n > 0 ? std::strchr(stat.data(), '(') : nullptr;
        const char* close = n > 0 ? std::strrchr(stat.data(), ')') : nullptr;
        if (!open || !close || close < open)
            continue;
        ProcessEntry process;
        process.pid = static_cast<pid_t>(pid);
        std::snprintf(process.name.data(), process.name.size(), "%.*s",
                      static_cast<int>(close - open - 1), open + 1);
        char state = 0;
        int parent = 0;
        if (std::sscanf(close + 1, " %c %d", &state, &parent) != 2)
            continue;
        process.parent = static_cast<pid_t>(parent);
        table.push_back(process);
    }
    ::closedir(proc);
    return table;
}

// The processes below `root`, parents before their children.
std::vector<ProcessEntry> processesUnder(pid_t root)
{
    const std::vector<ProcessEntry> table = processTable();
    std::vector<ProcessEntry> under;
    std::vector<pid_t> parents{root};
    for (size_t i = 0; i < parents.size(); ++i)
        for (const ProcessEntry& process : table)
            if (process.parent == parents[i]) {
                under.push_back(process);
                parents.push_back(process.pid);
            }
    return under;
}

bool isPostmaster(const ProcessEntry& process, const std::vector<ProcessEntry>& under)
{
    if (std::strcmp(process.name.data(), "postgres") != 0)
        return false;
    for (const ProcessEntry& parent : under)
        if (parent.pid == process.parent)
            return std::strcmp(parent.name.data(), "postgres") != 0;
    return true;
}

void say(const char* text)
{
    if (::write(STDERR_FILENO, text, std::strlen(text)) < 0)
        return;
}

// Ends every process under this one and collects them. A cluster's server
// gets an immediate stop (SIGQUIT, what "pg_ctl stop -m immediate" sends),
// which ends its backends and removes its pid file and shared memory; it is
// killed only when that did not end it in time. Everything else is killed.
void endEverythingLeft(const char* when)
{
    const pid_t self = ::getpid();
    bool named = false;
    QSet<pid_t> stopped;
    const QDeadlineTimer grace(EndGraceMs);
    const QDeadlineTimer giveUp(EndGraceMs + EndKillMs);
    for (;;) {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        const std::vector<ProcessEntry> under = processesUnder(self);
        if (under.empty())
            return;
        if (!named || giveUp.hasExpired()) {
            std::array<char, 128> line{};
            std::snprintf(line.data(), line.size(), "program ends: %s; %s:", when,
                          named ? "these could not be ended" : "ending what is left");
            say(line.data());
            for (const ProcessEntry& process : under) {
                std::snprintf(line.data(), line.size(), " %d %s", static_cast<int>(process.pid),
                              process.name.data());
                say(line.data());
            }
            say("\n");
            if (named)
                return;
            named = true;
        }
        for (const ProcessEntry& process : under) {
            if (!isPostmaster(process, under)) {
                // A cluster's backends go with their server.
                if (std::strcmp(process.name.data(), "postgres") != 0 || grace.hasExpired())
                    ::kill(process.pid, SIGKILL);
            } else if (grace.hasExpired()) {
                ::kill(process.pid, SIGKILL);
            } else if (!stopped.contains(process.pid)) {
                // Continued too, for a server stopped with SIGSTOP would
                // only be killed at the grace's end and leave its pid file.
                ::kill(process.pid, SIGQUIT);
                ::kill(process.pid, SIGCONT);
                stopped.insert(process.pid);
            }
        }
        ::poll(nullptr, 0, EndPollMs);
    }
}

// Asked by the test process at each test's end: everything that has ended by
// then is told before the reaper answers.
// Each request carries its number, which the answer repeats; a request that
// came just before the reaper began to wait is asked again.
volatile std::sig_atomic_t syncWanted = 0;
constexpr int SyncWaitMs = 5000;
constexpr int SyncRepeatMs = 100;

void wantSync(int /*signal*/, siginfo_t* info, void* /*context*/)
{
    syncWanted = info->si_value.sival_int;
}

// The signals with which a runner or a terminal ends a run: a timeout, Ctrl-C,
// Ctrl-\, a closed terminal. Sent to the run's process group they would end the
// guard and the reaper at once and leave every program of the run to init, so
// both take them and end the run's programs first. The reaper also takes
// SIGTERM as the loss of its guard.
constexpr std::array RunEndSignals{SIGHUP, SIGINT, SIGQUIT, SIGTERM};
using Dispositions = std::array<struct sigaction, RunEndSignals.size()>;

volatile std::sig_atomic_t endSignal = 0;
constexpr std::chrono::seconds GuardLook{1}; // a loss that came between two looks

void takeEnd(int signal)
{
    endSignal = signal;
}

// Without SA_RESTART, so that the signal ends a wait. A signal that the runner
// has the run ignore (a run in the background ignores Ctrl-C) stays ignored,
// but the reaper always hears its guard's loss.
void takeEndSignals(Dispositions& was)
{
    struct sigaction take = {};
    take.sa_handler = takeEnd;
    for (size_t i = 0; i < RunEndSignals.size(); ++i) {
        ::sigaction(RunEndSignals[i], nullptr, &was[i]);
        if (was[i].sa_handler != SIG_IGN || RunEndSignals[i] == SIGTERM)
            ::sigaction(RunEndSignals[i], &take, nullptr);
    }
}

// Ends this process as `signal` would have, or with a failure when none came.
[[noreturn]] void endBy(int signal)
{
    if (signal != 0) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        ::_exit(128 + signal);
    }
    ::_exit(1);
}

void wake(int /*signal*/) {}

// A runner that has gone (killed, or ended by the same signal) leaves our
// standard error a pipe nobody reads: the first line about what is being ended
// would end the guard or the reaper by SIGPIPE and leave the run's programs
// to init. Such a line is lost instead.
void keepWritingWithoutReader()
{
    ::signal(SIGPIPE, SIG_IGN);
}

// Collects one ended child: false when none was waiting (with WNOHANG) or the
// wait was interrupted. Writes a line for a crash before the child is gone.
bool collect(pid_t tests, int crashes, int flags)
{
    siginfo_t info{};
    if (::waitid(P_ALL, 0, &info, WEXITED | WNOWAIT | flags) != 0) {
        if (errno == EINTR)
            return false;
        ::_exit(1);
    }
    const pid_t pid = info.si_pid;
    if (pid == 0)
        return false;
    const bool bySignal = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
    if (pid != tests && bySignal && selfInflicted(info.si_status)) {
        std::array<char, 64> name{};
        nameOf(pid, name);
        std::array<char, 128> line{};
        const int n = std::snprintf(line.data(), line.size(), "%d %d %s\n", static_cast<int>(pid),
                                    info.si_status, name.data());
        if (n > 0 && ::write(crashes, line.data(), static_cast<size_t>(n)) < 0)
            ::_exit(1);
    }
    siginfo_t gone{};
    ::waitid(P_PID, static_cast<id_t>(pid), &gone, WEXITED);
    if (pid == tests) {
        endEverythingLeft("the test process has ended");
        if (!bySignal)
            ::_exit(info.si_status);
        // The test process's own crash stays a crash for the test runner.
        ::signal(info.si_status, SIG_DFL);
        ::raise(info.si_status);
        ::_exit(128 + info.si_status);
    }
    return true;
}

// The parent of the test process: it collects every orphan of the test's
// programs at once, as init would (a program that watches a pid, or pg_ctl,
// must see an ended process gone, not a zombie), and tells the test process
// of each that crashed. It ends as the test process ends.
[[noreturn]] void reap(pid_t tests, int crashes, pid_t guard)
{
    int answered = 0;
    for (;;) {
        if (const int signal = endSignal; signal != 0 || ::getppid() != guard) {
            endEverythingLeft("the test run was ended");
            endBy(signal);
        }
        if (const int wanted = syncWanted; wanted != answered) {
            while (collect(tests, crashes, WNOHANG)) {
            }
            std::array<char, 32> line{};
            const int n = std::snprintf(line.data(), line.size(), "sync %d\n", wanted);
            if (::write(crashes, line.data(), static_cast<size_t>(n)) < 0)
                ::_exit(1);
            answered = wanted;
        }
        collect(tests, crashes, 0);
    }
}

// The guard: waits for the reaper, ends whatever its loss left, and ends as
// the reaper ended. A signal that ends the run is handed on to the reaper,
// which ends the run's programs; the guard ends only after them.
[[noreturn]] void guardRun(pid_t reaper)
{
    Dispositions was{};
    takeEndSignals(was);
    keepWritingWithoutReader();
    int status = 0;
    while (::waitpid(reaper, &status, 0) < 0 && errno == EINTR) {
        if (const int signal = endSignal; signal != 0) {
            endSignal = 0;
            ::kill(reaper, signal);
        }
    }
    endEverythingLeft("the reaper of the test's programs has ended");
    if (WIFSIGNALED(status))
        endBy(WTERMSIG(status));
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

void checkCrashes()
{
    Watch& w = watch();
    for (const QString& crash : std::exchange(w.held, {}))
        ADD_FAILURE() << crash.toStdString();
    if (w.crashes < 0)
        return;
    // The reaper answers once it has collected everything that has ended.
    const QByteArray answer = "sync " + QByteArray::number(++w.requests) + '\n';
    QByteArray lines;
    QDeadlineTimer deadline(SyncWaitMs);
    while (!lines.contains(answer) && !deadline.hasExpired()) {
        ::sigqueue(static_cast<pid_t>(w.reaper), SIGUSR1, sigval{w.requests});
        pollfd readable{w.crashes, POLLIN, 0};
        if (::poll(&readable, 1, SyncRepeatMs) <= 0)
            continue;
        std::array<char, 4096> buffer{};
        const ssize_t n = ::read(w.crashes, buffer.data(), buffer.size());
        if (n > 0)
            lines.append(buffer.data(), n);
    }
    if (!lines.contains(answer))
        ADD_FAILURE() << "the reaper of the test's programs did not answer";
    for (const QByteArray& line : lines.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 3 || w.excused.contains(fields[0].toLongLong()))
            continue;
        const int sig = fields[1].toInt();
        ADD_FAILURE() << fields.mid(2).join(' ').toStdString() << " (pid "
                      << fields[0].toStdString() << ") ended by signal " << sig << " ("
                      << ::strsignal(sig) << ")";
    }
}

void checkReports()
{
    QDir folder(watch().reports.path());
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        QFile report(folder.filePath(name));
        QByteArray text;
        if (report.open(QIODevice::ReadOnly))
            text = report.readAll();
        report.remove();
        ADD_FAILURE() << "a sanitizer report of a program this test started (" << name.toStdString()
                      << "):\n"
                      << text.left(ReportShown).toStdString();
    }
}

void appendOption(const char* variable, const QByteArray& option)
{
    QByteArray value = qgetenv(variable);
    if (!value.isEmpty())
        value += ':';
    ::setenv(variable, (value + option).constData(), 1);
}

} // namespace

void watchProgramEnds()
{
    Watch& w = watch();
    // Read by the sanitizers of the programs started from here on; this
    // process's own read theirs before main and keep writing to stderr.
    const QByteArray logPath =
        "log_path=" + QFile::encodeName(QDir(w.reports.path()).filePath(QStringLiteral("report")));
    appendOption("ASAN_OPTIONS", logPath);
    appendOption("UBSAN_OPTIONS", logPath);

    std::array<int, 2> pipe{};
    if (::pipe2(pipe.data(), O_CLOEXEC) != 0) {
        std::perror("program ends: pipe");
        return;
    }
    // The process that the test runner started stays as a guard: should the
    // reaper be killed, its orphans come to the guard, which ends them; should
    // the guard be killed, the reaper ends everything under it.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t guard = ::getpid();
    if (const pid_t forked = ::fork(); forked < 0) {
        std::perror("program ends: fork");
        return;
    } else if (forked > 0) {
        ::close(pipe[0]);
        ::close(pipe[1]);
        guardRun(forked);
    }
    const pid_t reaper = ::getpid();
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Without SA_RESTART, so that each of these ends the reaper's wait.
    struct sigaction request = {};
    request.sa_sigaction = wantSync;
    request.sa_flags = SA_SIGINFO;
    ::sigaction(SIGUSR1, &request, nullptr);
    Dispositions inherited{};
    takeEndSignals(inherited);
    struct sigaction look = {};
    look.sa_handler = wake;
    ::sigaction(SIGALRM, &look, nullptr);
    const itimerval looks{{GuardLook.count(), 0}, {GuardLook.count(), 0}};
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const pid_t tests = ::fork();
    if (tests < 0) {
        std::perror("program ends: fork");
        return;
    }
    if (tests > 0) {
        ::close(pipe[0]);
        keepWritingWithoutReader();
        ::setitimer(ITIMER_REAL, &looks, nullptr);
        reap(tests, pipe[1], guard);
    }
    ::close(pipe[1]);
    ::signal(SIGUSR1, SIG_DFL);
    for (size_t i = 0; i < RunEndSignals.size(); ++i)
        ::sigaction(RunEndSignals[i], &inherited[i], nullptr);
    ::signal(SIGALRM, SIG_DFL);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != reaper)
        ::_exit(1);
    ::fcntl(pipe[0], F_SETFL, O_NONBLOCK);
    w.crashes = pipe[0];
    w.reaper = reaper;
}

qint64 programsRoot()
{
    return watch().reaper > 0 ? watch().reaper : ::getpid();
}

void checkProgramEnds()
{
    checkCrashes();
    checkReports();
}

void checkListeners()
{
    QList<qint64> programs{programsRoot()};
    for (qsizetype i = 0; i < programs.size(); ++i)
        programs += platform::process::children(programs[i]);
    for (const qint64 pid : programs) {
        const QList<quint16> outside = listenersOutsideHeldBlocks({pid});
        if (!outside.isEmpty())
            ADD_FAILURE()
                << "process " << pid << " ("
                << platform::process::commandLine(pid).join(QLatin1Char(' ')).toStdString()
                << ") listens on port " << outside.first() << " outside the ports this test holds";
    }
}

void expectCrash(qint64 pid)
{
    watch().excused.insert(pid);
}

void watchProcess(QProcess& process)
{
    QObject::connect(&process, &QProcess::finished, &process,
                     [&process](int exitCode, QProcess::ExitStatus status) {
                         // After a crash QProcess keeps the signal's number as the exit code.
                         if (status == QProcess::CrashExit && selfInflicted(exitCode))
                             watch().held.append(
                                 QStringLiteral("%1 ended by signal %2 (%3)")
                                     .arg(process.program())
                                     .arg(exitCode)
                                     .arg(QString::fromLocal8Bit(::strsignal(exitCode))));
                     });
}

} // namespace kestovan::test
