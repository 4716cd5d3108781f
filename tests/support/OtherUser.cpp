#include "tests/support/OtherUser.h"

#include "tests/support/ChildStep.h"

#include <QFile>
#include <QStandardPaths>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kestovan::test {

struct OtherUser::Task
{
    enum class Kind
    {
        Connect,
        ConnectHalfClosing,
        Hold,
        Run
    } kind = Kind::Connect;
    quint16 port = 0;
    quint16 borrowedPort = 0;
    QByteArray bytes;
    QByteArray path; // the file to lock, or the program to run
    Lock lock = Lock::Flock;
    std::vector<QByteArray> arguments; // the program's, its path first
    Groups groups = Groups::OwnOnly;
};

namespace {

using namespace std::chrono_literals;

// The ids in the child's namespace: 0 stands for our own, 1 for the other
// user, whom the first subordinate id plays.
constexpr uid_t OwnInside = 0;
constexpr uid_t OtherInside = 1;
constexpr auto StepWait = 10s;
// 127.0.0.2: loopback as well, and free for any account to bind.
constexpr in_addr_t BorrowingAddress = INADDR_LOOPBACK + 1;

// What the child tells of each step: once its namespace is made, and once it
// is connected; a failed step by its name and errno.
struct Report
{
    quint16 port = 0;
    int error = 0;
    char step[24] = {};
};

// The first of this account's subordinate ids in /etc/subuid or /etc/subgid,
// whose lines are "name-or-id:first:count".
std::optional<qint64> firstSubordinate(const char* path)
{
    const uid_t uid = ::geteuid();
    const passwd* account = ::getpwuid(uid);
    const QByteArray name = account ? QByteArray(account->pw_name) : QByteArray();
    QFile file{QString::fromLatin1(path)};
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(':');
        if (fields.size() != 3 || (fields[0] != name && fields[0] != QByteArray::number(uid)))
            continue;
        bool firstOk = false;
        bool countOk = false;
        const qint64 first = fields[1].toLongLong(&firstOk);
        if (firstOk && fields[2].toLongLong(&countOk) >= 1 && countOk)
            return first;
    }
    return std::nullopt;
}

bool readFully(int fd, void* into, size_t size, std::chrono::milliseconds timeout)
{
    auto* bytes = static_cast<char*>(into);
    size_t done = 0;
    while (done < size) {
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, static_cast<int>(timeout.count())) <= 0)
            return false;
        const ssize_t got = ::read(fd, bytes + done, size - done);
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

// Runs newuidmap or newgidmap for the child; the text of its failure, or empty.
QString map(const char* program, pid_t child, uid_t own, qint64 other)
{
    const QByteArray path = QStandardPaths::findExecutable(QString::fromLatin1(program)).toUtf8();
    QList<QByteArray> arguments{path,
                                QByteArray::number(child),
                                QByteArray::number(OwnInside),
                                QByteArray::number(own),
                                "1",
                                QByteArray::number(OtherInside),
                                QByteArray::number(other),
                                "1"};
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (const int error =
            ::posix_spawn(&pid, path.constData(), nullptr, nullptr, argv.data(), environ);
        error != 0)
        return QStringLiteral("%1 did not start: %2")
            .arg(QLatin1String(program), QString::fromLocal8Bit(std::strerror(error)));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("%1 %2 failed")
            .arg(QLatin1String(program), QString::fromUtf8(arguments.mid(1).join(' ')));
    return {};
}

// The child, between fork and its end: nothing but system calls, since the
// parent's other threads may have held locks at the fork.
[[noreturn]] void connectAndRead(int report, quint16 port, quint16 borrowedPort, const char* bytes,
                                 size_t size, bool halfClose);
[[noreturn]] void holdLock(int report, const char* path, OtherUser::Lock lock);
[[noreturn]] void run(int report, const char* program, char* const* argv);

[[noreturn]] void runChild(int report, int go, OtherUser::Task::Kind kind, quint16 port,
                           quint16 borrowedPort, const char* bytes, size_t size, const char* path,
                           OtherUser::Lock lock, OtherUser::Groups groups, char* const* argv)
{
    const auto fail = [report](const char* step) { failStep<Report>(report, step); };
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The other user holds nothing of ours, no listener and no connection.
    const int low = std::min(report, go);
    const int high = std::max(report, go);
    if (low > 3)
        ::close_range(3, static_cast<unsigned>(low - 1), 0);
    if (high > low + 1)
        ::close_range(static_cast<unsigned>(low + 1), static_cast<unsigned>(high - 1), 0);
    ::close_range(static_cast<unsigned>(high + 1), UINT_MAX, 0);

    if (::unshare(CLONE_NEWUSER) != 0)
        fail("unshare");
    const Report unshared;
    if (::write(report, &unshared, sizeof unshared) != sizeof unshared)
        ::_exit(1);
    char mapped = 0;
    if (::read(go, &mapped, 1) != 1)
        ::_exit(1); // the parent could not map us
    const gid_t ours = OwnInside;
    if (groups == OtherUser::Groups::AlsoOurs ? ::setgroups(1, &ours) != 0
                                              : ::setgroups(0, nullptr) != 0)
        fail("setgroups");
    if (::setresgid(OtherInside, OtherInside, OtherInside) != 0)
        fail("setresgid");
    if (::setresuid(OtherInside, OtherInside, OtherInside) != 0)
        fail("setresuid");
    switch (kind) {
    case OtherUser::Task::Kind::Connect:
        connectAndRead(report, port, borrowedPort, bytes, size, false);
    case OtherUser::Task::Kind::ConnectHalfClosing:
        connectAndRead(report, port, borrowedPort, bytes, size, true);
    case OtherUser::Task::Kind::Hold:
        holdLock(report, path, lock);
    case OtherUser::Task::Kind::Run:
        run(report, path, argv);
    }
    ::_exit(1);
}

[[noreturn]] void failStep(int report, const char* step)
{
    Report failed;
    failed.error = errno;
    std::strncpy(failed.step, step, sizeof failed.step - 1);
    (void)!::write(report, &failed, sizeof failed);
    ::_exit(1);
}

[[noreturn]] void connectAndRead(int report, quint16 port, quint16 borrowedPort, const char* bytes,
                                 size_t size, bool halfClose)
{
    const auto fail = [report](const char* step) { failStep(report, step); };
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (borrowedPort != 0) {
        address.sin_port = htons(borrowedPort);
        address.sin_addr.s_addr = htonl(BorrowingAddress);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            fail("bind");
    }
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        fail("connect");
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        fail("getsockname");
    Report connected;
    connected.port = ntohs(address.sin_port);
    const auto sendAll = [&] {
        // A listener that refuses at once may reset the connection before
        // every byte is out: that, too, is the end the parent waits for.
        for (size_t sent = 0; sent < size;) {
            const ssize_t n = ::send(fd, bytes + sent, size - sent, MSG_NOSIGNAL);
            if (n <= 0)
                ::_exit(0);
            sent += static_cast<size_t>(n);
        }
    };
    // One that half-closes has done so once the parent hears of it, so that a
    // listener held stopped meanwhile finds the end of its stream there.
    if (halfClose) {
        sendAll();
        if (::shutdown(fd, SHUT_WR) != 0)
            fail("shutdown");
    }
    if (::write(report, &connected, sizeof connected) != sizeof connected)
        ::_exit(1);
    if (!halfClose)
        sendAll();
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0 || ::write(report, buffer, static_cast<size_t>(n)) != n)
            ::_exit(0);
    }
}

[[noreturn]] void holdLock(int report, const char* path, OtherUser::Lock lock)
{
    const bool write = lock == OtherUser::Lock::Write;
    const int fd = ::open(path, write ? O_RDWR : O_RDONLY);
    if (fd < 0)
        failStep(report, "open");
    struct flock whole = {};
    whole.l_type = write ? F_WRLCK : F_RDLCK;
    whole.l_whence = SEEK_SET;
    if (lock == OtherUser::Lock::Flock ? ::flock(fd, LOCK_EX | LOCK_NB) != 0
                                       : ::fcntl(fd, F_SETLK, &whole) != 0)
        failStep(report, lock == OtherUser::Lock::Flock ? "flock" : "fcntl");
    const Report held;
    if (::write(report, &held, sizeof held) != sizeof held)
        ::_exit(1);
    for (;;)
        ::pause();
}

[[noreturn]] void run(int report, const char* program, char* const* argv)
{
    const Report started;
    if (::write(report, &started, sizeof started) != sizeof started)
        ::_exit(1);
    if (::dup2(report, STDOUT_FILENO) < 0 || ::dup2(report, STDERR_FILENO) < 0)
        ::_exit(1);
    ::execve(program, argv, environ);
    ::_exit(127);
}

QString probe()
{
    const std::optional<qint64> uid = firstSubordinate("/etc/subuid");
    const std::optional<qint64> gid = firstSubordinate("/etc/subgid");
    if (!uid || !gid)
        return QStringLiteral("this account has no subordinate ids in /etc/subuid and "
                              "/etc/subgid (scripts/setup gives them)");
    for (const char* program : {"newuidmap", "newgidmap"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            return QStringLiteral("%1 is missing (scripts/setup installs the package uidmap)")
                .arg(QLatin1String(program));
    // Some systems allow no user namespaces to unprivileged users.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(::unshare(CLONE_NEWUSER) == 0 ? 0 : errno);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return QStringLiteral("no process to try a user namespace in");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("no user namespace may be made here: %1")
            .arg(QString::fromLocal8Bit(std::strerror(WEXITSTATUS(status))));
    return {};
}

} // namespace

QString OtherUser::unavailableReason()
{
    static const QString reason = probe();
    return reason;
}

uid_t OtherUser::kernelUid()
{
    return static_cast<uid_t>(firstSubordinate("/etc/subuid").value_or(-1));
}

OtherUser::OtherUser(quint16 port, const QByteArray& bytes, quint16 borrowedPort)
    : OtherUser(Task{
          Task::Kind::Connect, port, borrowedPort, bytes, {}, Lock::Flock, {}, Groups::OwnOnly})
{
}

std::unique_ptr<OtherUser> OtherUser::halfClosing(quint16 port, const QByteArray& bytes)
{
    return std::unique_ptr<OtherUser>(new OtherUser(Task{
        Task::Kind::ConnectHalfClosing, port, 0, bytes, {}, Lock::Flock, {}, Groups::OwnOnly}));
}

std::unique_ptr<OtherUser> OtherUser::holding(const QString& path, Lock lock)
{
    return std::unique_ptr<OtherUser>(new OtherUser(
        Task{Task::Kind::Hold, 0, 0, {}, QFile::encodeName(path), lock, {}, Groups::OwnOnly}));
}

std::unique_ptr<OtherUser> OtherUser::running(const QString& program, const QStringList& arguments,
                                              Groups groups)
{
    Task task{Task::Kind::Run, 0, 0, {}, QFile::encodeName(program), Lock::Flock, {}, groups};
    task.arguments.push_back(task.path);
    for (const QString& argument : arguments)
        task.arguments.push_back(argument.toLocal8Bit());
    return std::unique_ptr<OtherUser>(new OtherUser(task));
}

OtherUser::OtherUser(const Task& task)
{
    m_failure = unavailableReason();
    if (!m_failure.isEmpty())
        return;
    int report[2];
    int go[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        m_failure = QStringLiteral("no pipe");
        return;
    }
    if (::pipe2(go, O_CLOEXEC) != 0) {
        ::close(report[0]);
        ::close(report[1]);
        m_failure = QStringLiteral("no pipe");
        return;
    }
    // Built before the fork: the child may not allocate.
    std::vector<QByteArray> arguments = task.arguments;
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    m_child = ::fork();
    if (m_child == 0)
        runChild(report[1], go[0], task.kind, task.port, task.borrowedPort, task.bytes.constData(),
                 static_cast<size_t>(task.bytes.size()), task.path.constData(), task.lock,
                 task.groups, argv.data());
    ::close(report[1]);
    ::close(go[0]);
    m_report = report[0];
    if (m_child < 0) {
        ::close(go[1]);
        m_failure = QStringLiteral("no child process");
        return;
    }

    const auto step = [this](Report* into) {
        if (!readFully(m_report, into, sizeof *into, StepWait)) {
            m_failure = QStringLiteral("the child did not report");
            return false;
        }
        if (into->step[0] != '\0') {
            m_failure = QStringLiteral("%1 failed in the child: %2")
                            .arg(QString::fromLatin1(into->step),
                                 QString::fromLocal8Bit(std::strerror(into->error)));
            return false;
        }
        return true;
    };
    Report unshared;
    if (step(&unshared)) {
        m_failure = map("newuidmap", m_child, ::getuid(), firstSubordinate("/etc/subuid").value());
        if (m_failure.isEmpty())
            m_failure =
                map("newgidmap", m_child, ::getgid(), firstSubordinate("/etc/subgid").value());
        if (m_failure.isEmpty() && ::write(go[1], "g", 1) != 1)
            m_failure = QStringLiteral("the child went away");
    }
    ::close(go[1]);
    Report connected;
    if (m_failure.isEmpty() && step(&connected))
        m_localPort = connected.port;
    if (!m_failure.isEmpty())
        finish();
}

OtherUser::~OtherUser()
{
    finish();
}

bool OtherUser::waitEnded(std::chrono::milliseconds timeout)
{
    if (m_report < 0 || !m_failure.isEmpty())
        return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wait{m_report, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char buffer[4096];
        const ssize_t got = ::read(m_report, buffer, sizeof buffer);
        if (got <= 0)
            return true; // the child ends with the connection
        m_received.append(buffer, got);
    }
}

void OtherUser::finish()
{
    if (m_child > 0) {
        ::kill(m_child, SIGKILL);
        while (::waitpid(m_child, nullptr, 0) < 0 && errno == EINTR) {
        }
        m_child = -1;
    }
    if (m_report >= 0) {
        ::close(m_report);
        m_report = -1;
    }
}

} // namespace kestovan::test
