#include "platform/Process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <cerrno>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace kestovan::platform::process {
namespace {

// The effective id of a "Uid:" or "Gid:" line and the ids of the "Groups:"
// line of /proc/<pid>/status.
struct Ids
{
    qint64 uid = -1;
    qint64 gid = -1;
    QList<qint64> groups;
};

Ids idsOf(qint64 pid)
{
    Ids ids;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return ids;
    for (const QByteArray& line : status.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 3 && fields[0] == "Uid:")
            ids.uid = fields[2].toLongLong();
        else if (fields.size() >= 3 && fields[0] == "Gid:")
            ids.gid = fields[2].toLongLong();
        else if (fields.value(0) == "Groups:")
            for (const QByteArray& group : fields.mid(1))
                if (!group.isEmpty())
                    ids.groups.append(group.toLongLong());
    }
    return ids;
}

// The link of a process's executable, as the system shows it. A program
// replaced while it runs (as every package upgrade replaces it) keeps running
// from the old file, and its link then reads "<path> (deleted)": the path it
// was started from is what counts.
QString executableLink(qint64 pid)
{
    static const QString deleted = QStringLiteral(" (deleted)");
    QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    if (exe.endsWith(deleted))
        exe.chop(deleted.size());
    return exe;
}

// How long a process may take from its exec to showing its new arguments:
// a moment, unless the machine is very busy.
constexpr std::chrono::milliseconds ExecSetUp{250};

// Empty when the line cannot be read at all (a process that is gone or that
// the system hides from us), as against a line that reads empty.
std::optional<QByteArray> commandLineBytes(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Whether the kernel has yet to lay out the arguments of a process it is
// starting: until then the end of its environment in /proc/<pid>/stat (the
// 51st field) reads 0. The system shows that field only to whom it also shows
// the executable link; to anyone else it always reads 0, so another account's
// process, or a kernel thread, whose line reads empty is not waited for. Nor is
// a process whose line stays empty though its arguments were laid out long ago
// (it unmapped or overwrote them): nothing would come by waiting.
bool argumentsPending(qint64 pid)
{
    constexpr qsizetype EnvironmentEnd = 51 - 3; // counted from the state, the 3rd field
    if (executableLink(pid).isEmpty())
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > EnvironmentEnd && fields[EnvironmentEnd].trimmed().toULongLong() == 0;
}

} // namespace

qint64 startDetached(const Launch& launch, QString* error)
{
    QProcess process;
    process.setProgram(launch.program);
    process.setArguments(launch.arguments);
    if (!launch.workingDirectory.isEmpty())
        process.setWorkingDirectory(launch.workingDirectory);
    if (!launch.environment.isEmpty())
        process.setProcessEnvironment(launch.environment);
    process.setStandardInputFile(QProcess::nullDevice());
    if (launch.outputFile.isEmpty()) {
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
    } else {
        process.setStandardOutputFile(launch.outputFile, QIODevice::Append);
        process.setStandardErrorFile(launch.outputFile, QIODevice::Append);
    }
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        if (error)
            *error = process.errorString();
        return 0;
    }
    return pid;
}

QString joinedLine(const QString& program, const QStringList& arguments)
{
    return (QStringList{program} + arguments).join(QLatin1Char(' '));
}

bool alive(qint64 pid)
{
    if (pid <= 0)
        return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;
    // A zombie has ended; only its parent has not collected it yet. One that
    // is being collected reads X for that moment.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        // Collected between the two looks, or hidden from us: only the
        // kernel's answer tells the two apart.
        return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
    }
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    // Read empty: it went while the file was read.
    if (close < 0)
        return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
    const char state = close + 2 < line.size() ? line.at(close + 2) : '?';
    return state != 'Z' && state != 'X';
}

bool signal(qint64 pid, int sig)
{
    if (pid <= 1)
        return false;
    return ::kill(static_cast<pid_t>(pid), sig) == 0;
}

bool waitGone(qint64 pid, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (alive(pid)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QThread::msleep(20);
    }
    return true;
}

bool end(qint64 pid, std::chrono::milliseconds grace)
{
    if (!alive(pid))
        return true;
    if (!signal(pid, SIGTERM))
        return !alive(pid);
    if (waitGone(pid, grace))
        return true;
    signal(pid, SIGKILL);
    return waitGone(pid, std::chrono::seconds(2));
}

void ownGroup(QProcess& process)
{
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

bool endGroup(qint64 leader, std::chrono::milliseconds timeout)
{
    if (leader <= 1)
        return false;
    const auto group = static_cast<pid_t>(-leader);
    ::kill(group, SIGKILL);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Members that have ended but wait to be collected still count: a zombie
    // writes nothing, so a short wait for them is enough.
    while (::kill(group, 0) == 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QThread::msleep(10);
    }
    return true;
}

QString executable(qint64 pid)
{
    const QString exe = executableLink(pid);
    if (!exe.isEmpty())
        return exe;
    // Another user's process hides its executable link; its first argument remains.
    const QString first = commandLine(pid).value(0);
    return first.startsWith(QLatin1Char('/')) ? first : QString();
}

QStringList commandLine(qint64 pid)
{
    if (pid <= 0)
        return {};
    std::optional<QByteArray> read = commandLineBytes(pid);
    // A process in the middle of exec already runs its new program but shows
    // no words until the kernel has laid out its arguments; QProcess's
    // detached start returns inside that moment about a third of the time. A
    // caller that took the empty line for another program would drop a
    // worker it has just started.
    const QDeadlineTimer deadline(ExecSetUp);
    while (read && read->isEmpty() && alive(pid) && !deadline.hasExpired()) {
        // The line is read once more after the look at the kernel's fields:
        // the arguments may have been laid out between the two.
        const bool pending = argumentsPending(pid);
        if (pending)
            QThread::usleep(200);
        read = commandLineBytes(pid);
        if (!pending)
            break;
    }
    QByteArray bytes = read.value_or(QByteArray());
    if (bytes.endsWith('\0'))
        bytes.chop(1);
    QStringList words;
    if (bytes.isEmpty())
        return words;
    for (const QByteArray& word : bytes.split('\0'))
        words.append(QString::fromLocal8Bit(word));
    return words;
}

namespace {

// Every process under `folder` when `names` is null.
QList<qint64> walkUnder(const QString& folder, const QStringList* names)
{
    QList<qint64> found;
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        return found;
    const QString prefix = root + QLatin1Char('/');
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid <= 1 || pid == static_cast<qint64>(::getpid()))
            continue;
        const QString exe = executable(pid);
        if (!exe.startsWith(prefix))
            continue;
        if (names && !names->contains(QFileInfo(exe).fileName(), Qt::CaseInsensitive))
            continue;
        if (alive(pid))
            found.append(pid);
    }
    return found;
}

} // namespace

QList<qint64> under(const QString& folder, const QString& name)
{
    const QStringList names{name};
    return walkUnder(folder, name.isEmpty() ? nullptr : &names);
}

QList<qint64> underAny(const QString& folder, const QStringList& names)
{
    return names.isEmpty() ? QList<qint64>() : walkUnder(folder, &names);
}

QList<qint64> named(const QString& name)
{
    QList<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || pid <= 1 || pid == static_cast<qint64>(::getpid()))
            continue;
        if (QFileInfo(executable(pid)).fileName().compare(name, Qt::CaseInsensitive) == 0 &&
            alive(pid))
            found.append(pid);
    }
    return found;
}

qint64 account(qint64 pid)
{
    return idsOf(pid).uid;
}

QString accountName(qint64 uid)
{
    if (uid < 0)
        return {};
    const passwd* entry = ::getpwuid(static_cast<uid_t>(uid));
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
}

bool mayWriteFolder(qint64 pid, const QString& folder)
{
    const Ids ids = idsOf(pid);
    struct stat info = {};
    if (ids.uid < 0 || ::stat(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    if (ids.uid == 0)
        return true;
    // The first class that the process belongs to decides, as the system's
    // own check does: an owner without write rights gains none as a member
    // of the group.
    constexpr mode_t WriteAndEnter[] = {S_IWUSR | S_IXUSR, S_IWGRP | S_IXGRP, S_IWOTH | S_IXOTH};
    const int rights = ids.uid == info.st_uid                                       ? 0
                       : ids.gid == info.st_gid || ids.groups.contains(info.st_gid) ? 1
                                                                                    : 2;
    return (info.st_mode & WriteAndEnter[rights]) == WriteAndEnter[rights];
}

qint64 postmasterPid(const QString& clusterFolder)
{
    QFile file(QDir(clusterFolder).filePath(QStringLiteral("postmaster.pid")));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const qint64 pid = file.readLine().trimmed().toLongLong(&ok);
    return ok && pid > 1 ? pid : 0;
}

QString workingFolder(qint64 pid)
{
    if (pid <= 0)
        return {};
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/cwd").arg(pid));
}

bool inspectable(qint64 pid)
{
    return pid > 0 && !executableLink(pid).isEmpty();
}

bool postmasterOf(qint64 pid, const QString& clusterFolder)
{
    if (pid <= 1 || pid == static_cast<qint64>(::getpid()) || !alive(pid))
        return false;
    const QString cluster = QFileInfo(clusterFolder).canonicalFilePath();
    // Only the executable link itself counts: a first argument is the
    // process's own say.
    const QString exe = executableLink(pid);
    return !cluster.isEmpty() && QFileInfo(exe).fileName() == QLatin1String("postgres") &&
           workingFolder(pid) == cluster;
}

} // namespace kestovan::platform::process
