#include "tests/support/ProgramEnds.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace kestovan::test {

namespace {

// Shown of a sanitizer report in the failure; the rest stays in the test's log
// only as far as this goes, which holds a whole stack of a report.
constexpr qsizetype ReportShown = 16 * 1024;

struct Watch
{
    QTemporaryDir reports;
    QSet<qint64> judged;  // zombies already looked at: they keep their pid until we exit
    QSet<qint64> excused; // crashes a test caused on purpose
    QStringList crashes;  // of the processes handed to watchProcess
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

// The zombies among our children, with the name the kernel keeps for each.
QList<std::pair<qint64, QString>> zombieChildren()
{
    QList<std::pair<qint64, QString>> found;
    const qint64 self = ::getpid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        // After the name: state, then the parent's pid.
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (rest.size() < 2 || rest[0] != "Z" || rest[1].toLongLong() != self)
            continue;
        found.append({pid, QString::fromUtf8(line.mid(open + 1, close - open - 1))});
    }
    return found;
}

void checkZombies()
{
    Watch& w = watch();
    for (const auto& [pid, name] : zombieChildren()) {
        if (w.judged.contains(pid))
            continue;
        siginfo_t info{};
        // WNOWAIT: a child that Qt started is Qt's to reap; we only look.
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            info.si_pid != pid)
            continue;
        w.judged.insert(pid);
        const bool bySignal = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
        if (bySignal && selfInflicted(info.si_status) && !w.excused.contains(pid))
            ADD_FAILURE() << name.toStdString() << " (pid " << pid << ") ended by signal "
                          << info.si_status << " (" << ::strsignal(info.si_status) << ")";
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
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Read by the sanitizers of the programs started from here on; this
    // process's own read theirs before main and keep writing to stderr.
    const QByteArray logPath =
        "log_path=" +
        QFile::encodeName(QDir(watch().reports.path()).filePath(QStringLiteral("report")));
    appendOption("ASAN_OPTIONS", logPath);
    appendOption("UBSAN_OPTIONS", logPath);
}

void checkProgramEnds()
{
    for (const QString& crash : std::exchange(watch().crashes, {}))
        ADD_FAILURE() << crash.toStdString();
    checkZombies();
    checkReports();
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
                             watch().crashes.append(
                                 QStringLiteral("%1 ended by signal %2 (%3)")
                                     .arg(process.program())
                                     .arg(exitCode)
                                     .arg(QString::fromLocal8Bit(::strsignal(exitCode))));
                     });
}

} // namespace kestovan::test
