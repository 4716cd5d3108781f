#include "tests/support/SmallDisk.h"

#include "tests/support/ChildStep.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace kestovan::test {
namespace {

// Set in the run on the small disk to the folder it is mounted on.
constexpr auto PathVariable = "KESTOVAN_SMALL_DISK";
// fill() writes only to a tmpfs no larger than this, so that a mount that
// did not happen can never make it fill a real disk.
constexpr qint64 LargestDisk = 64 * 1024 * 1024;
constexpr auto FillerName = ".filler";

// What the child tells of a failed step before it executes the test: the
// step's name and errno. A child that reached execve() tells nothing, its end
// of the pipe closing with the execution.
struct Report
{
    int error = 0;
    char step[24] = {};
};

// Everything the child needs, made before the fork: after it, the child calls
// nothing but the system, since other threads may have held locks.
struct Plan
{
    QByteArray folder;
    QByteArray options;
    QByteArray uidMap;
    QByteArray gidMap;
    std::vector<QByteArray> arguments; // none for a probe, which ends after the mount
    std::vector<QByteArray> environment;
};

bool writeWhole(const char* path, const QByteArray& text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.constData(), static_cast<size_t>(text.size())) ==
                         static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

[[noreturn]] void runChild(const Plan& plan, char* const* argv, char* const* envp, int report)
{
    const auto fail = [report](const char* step) { failStep<Report>(report, step); };
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        fail("unshare");
    // The account keeps its own ids: a user namespace may map its maker's.
    if (!writeWhole("/proc/self/setgroups", "deny"))
        fail("setgroups");
    if (!writeWhole("/proc/self/uid_map", plan.uidMap))
        fail("uid_map");
    if (!writeWhole("/proc/self/gid_map", plan.gidMap))
        fail("gid_map");
    // Nothing mounted here may reach the machine's own mounts.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        fail("private mounts");
    if (::mount("kestovan-small-disk", plan.folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                plan.options.constData()) != 0)
        fail("mount");
    if (argv == nullptr)
        ::_exit(0);
    ::execve(argv[0], argv, envp);
    fail("execve");
    ::_exit(1); // fail() does not return; the compiler cannot see that
}

// Runs the plan in a child; the failure of a step before the test, or empty.
// `status` receives the child's wait status.
QString runPlan(const Plan& plan, int* status)
{
    std::vector<QByteArray> arguments = plan.arguments;
    std::vector<QByteArray> environment = plan.environment;
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (QByteArray& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return QStringLiteral("pipe: ") + QString::fromLocal8Bit(std::strerror(errno));
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(pipe[0]);
        ::close(pipe[1]);
        return QStringLiteral("fork: ") + QString::fromLocal8Bit(std::strerror(errno));
    }
    if (child == 0) {
        ::close(pipe[0]);
        runChild(plan, arguments.empty() ? nullptr : argv.data(), envp.data(), pipe[1]);
    }
    ::close(pipe[1]);
    Report report;
    ssize_t got = 0;
    do
        got = ::read(pipe[0], &report, sizeof report);
    while (got < 0 && errno == EINTR);
    ::close(pipe[0]);
    while (::waitpid(child, status, 0) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof report))
        return QStringLiteral("%1: %2").arg(QLatin1String(report.step),
                                            QString::fromLocal8Bit(std::strerror(report.error)));
    return {};
}

Plan basePlan(const QString& folder, qint64 bytes)
{
    Plan plan;
    plan.folder = QFile::encodeName(folder);
    plan.options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    plan.uidMap = QByteArray::number(::geteuid()) + ' ' + QByteArray::number(::geteuid()) + " 1\n";
    plan.gidMap = QByteArray::number(::getegid()) + ' ' + QByteArray::number(::getegid()) + " 1\n";
    return plan;
}

bool isSmallDisk(const QString& folder)
{
    struct statfs disk
    {
    };
    if (::statfs(QFile::encodeName(folder).constData(), &disk) != 0)
        return false;
    return disk.f_type == TMPFS_MAGIC &&
           static_cast<qint64>(disk.f_blocks) * static_cast<qint64>(disk.f_bsize) <= LargestDisk;
}

} // namespace

QString SmallDisk::unavailableReason()
{
    if (!path().isEmpty())
        return {};
    static const QString reason = [] {
        QTemporaryDir folder;
        if (!folder.isValid())
            return QStringLiteral("no temporary folder for the mount");
        int status = 0;
        const QString failed = runPlan(basePlan(folder.path(), 64 * 1024), &status);
        if (!failed.isEmpty())
            return QStringLiteral("a tmpfs cannot be mounted in a namespace of this account "
                                  "(%1)")
                .arg(failed);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0
                   ? QString()
                   : QStringLiteral("the mount probe ended with status %1").arg(status);
    }();
    return reason;
}

bool SmallDisk::enter(qint64 bytes)
{
    if (!path().isEmpty())
        return true;
    QTemporaryDir folder;
    if (!folder.isValid()) {
        ADD_FAILURE() << "no temporary folder for the small disk";
        return false;
    }
    Plan plan = basePlan(folder.path(), bytes);
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    plan.arguments = {QFile::encodeName(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))),
                      QByteArray("--gtest_filter=") + test->test_suite_name() + '.' + test->name()};
    for (char** variable = environ; *variable; ++variable) {
        if (std::strncmp(*variable, PathVariable, std::strlen(PathVariable)) != 0)
            plan.environment.emplace_back(*variable);
    }
    plan.environment.push_back(QByteArray(PathVariable) + '=' + plan.folder);
    int status = 0;
    const QString failed = runPlan(plan, &status);
    if (!failed.isEmpty())
        ADD_FAILURE() << "the small disk could not be made: " << failed.toStdString();
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        ADD_FAILURE() << "the test failed on the small disk (wait status " << status << ")";
    return false;
}

QString SmallDisk::path()
{
    return qEnvironmentVariable(PathVariable);
}

void SmallDisk::fill()
{
    const QString folder = path();
    if (folder.isEmpty() || !isSmallDisk(folder)) {
        ADD_FAILURE() << "fill() writes only to the small disk, and " << folder.toStdString()
                      << " is none";
        return;
    }
    const QByteArray file = QFile::encodeName(QDir(folder).filePath(QLatin1String(FillerName)));
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const QByteArray page(4096, 'f');
    // A write that takes only part of its bytes is followed by one that fails:
    // the loop ends at the last byte of the last page.
    for (qint64 written = 0; written <= LargestDisk;) {
        const ssize_t n = ::write(fd, page.constData(), static_cast<size_t>(page.size()));
        if (n <= 0)
            break;
        written += n;
    }
    const int error = errno;
    ::close(fd);
    EXPECT_EQ(error, ENOSPC) << "the small disk did not fill: " << std::strerror(error);
}

void SmallDisk::release()
{
    QFile::remove(QDir(path()).filePath(QLatin1String(FillerName)));
}

} // namespace kestovan::test
