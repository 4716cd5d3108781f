// The check that the tests' main makes at the end of each test: a program that
// crashed or wrote a sanitizer report fails the test, one that ended by an
// exit or was ended passes, whether it ran detached or as a QProcess.
#include "tests/support/ProgramEnds.h"

#include "platform/Process.h"
#include "tests/support/TempCluster.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <array>
#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace kestovan::test {
namespace {

struct Ending
{
    const char* what;
    const char* script; // run by sh, which ends itself so
    bool fails;
};

const Ending Endings[] = {
    {"a segfault", "kill -SEGV $$", true},
    {"an abort", "kill -ABRT $$", true},
    {"SIGPIPE", "kill -PIPE $$", false},
    {"an exit", "exit 3", false},
    {"SIGTERM", "kill -TERM $$", false},
    {"SIGKILL", "kill -KILL $$", false},
    // Where the sanitizers of a program started from the test write their report.
    {"a sanitizer report",
     "p=${ASAN_OPTIONS##*log_path=}; echo 'ERROR: AddressSanitizer: heap-use-after-free' > "
     "\"${p%%:*}.$$\"",
     true},
};

// The application object that QProcess wants, made once and kept, as the
// other suites keep theirs.
void needApplication()
{
    static int argc = 1;
    static char name[] = "program_ends";
    static char* argv[] = {name, nullptr};
    static auto* application = new QCoreApplication(argc, argv);
    Q_UNUSED(application);
}

// Runs the script detached, as our programs start one another, and waits until it has ended.
qint64 runDetached(const char* script)
{
    const qint64 pid = platform::process::startDetached(
        {QStringLiteral("sh"), {QStringLiteral("-c"), QString::fromLatin1(script)}});
    EXPECT_GT(pid, 1);
    EXPECT_TRUE(platform::process::waitGone(pid, 10s));
    return pid;
}

TEST(ProgramEnds, ADetachedProgramFailsTheTestOnlyWhenItCrashedOrReported)
{
    for (const Ending& ending : Endings) {
        SCOPED_TRACE(ending.what);
        runDetached(ending.script);
        if (ending.fails)
            EXPECT_NONFATAL_FAILURE(checkProgramEnds(), "");
        else
            checkProgramEnds();
    }
}

TEST(ProgramEnds, AProgramHeldAsAQProcessFailsTheTestWhenItCrashed)
{
    needApplication();
    for (const Ending& ending : Endings) {
        SCOPED_TRACE(ending.what);
        QProcess process;
        watchProcess(process);
        process.start(QStringLiteral("sh"),
                      {QStringLiteral("-c"), QString::fromLatin1(ending.script)});
        ASSERT_TRUE(process.waitForFinished(10000));
        if (ending.fails)
            EXPECT_NONFATAL_FAILURE(checkProgramEnds(), "");
        else
            checkProgramEnds();
    }
}

TEST(ProgramEnds, ACrashThatTheTestCausedOnPurposePasses)
{
    const qint64 pid = platform::process::startDetached(
        {QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 30")}});
    ASSERT_GT(pid, 1);
    expectCrash(pid);
    ASSERT_TRUE(platform::process::signal(pid, SIGSEGV));
    ASSERT_TRUE(platform::process::waitGone(pid, 10s));
    checkProgramEnds();
}

// A test run that is ended, or ends, while programs it started still run: it
// leaves none of them behind. The run is this test again, in a run of this
// executable of its own, told by this variable where to write what it started.
constexpr auto LeftFile = "KESTOVAN_PROGRAMS_LEFT";
constexpr auto LeftRunning = 300s;

struct RunEnd
{
    const char* what;
    const char* killed; // what of the run gets the signal (its whole process group?), or none
    int signal;
    bool clusterFrozen = false; // stopped with SIGSTOP before the run's end
    bool runnerGone = false;    // nobody reads the run's output any more when it is ended
};

const RunEnd RunEnds[] = {
    {"the run killed, as a test runner kills it", "runner's", SIGKILL},
    {"the run asked to end, as a test runner asks it", "runner's", SIGTERM},
    {"the reaper killed", "reaper", SIGKILL},
    {"the test process killed", "tests", SIGKILL},
    {"the run interrupted with Ctrl-C", "group", SIGINT},
    {"the run's terminal closed", "group", SIGHUP},
    {"the run's process group asked to end", "group", SIGTERM},
    {"the run interrupted while its cluster is frozen", "group", SIGINT, true},
    {"the run asked to end after its runner has gone", "runner's", SIGTERM, false, true},
    {"the test ends", "", 0},
};

// What the inner run left: its processes by role, and the cluster's folder.
struct Left
{
    qint64 tests = 0;
    qint64 reaper = 0;
    qint64 program = 0;
    qint64 postmaster = 0;
    QString cluster;
};

// The inner run: a detached program and a cluster, neither ended by the test.
void leavePrograms(const QString& file, const QString& end)
{
    const qint64 program = platform::process::startDetached(
        {QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 300")}});
    ASSERT_GT(program, 1);
    qint64 postmaster = 0;
    QString cluster;
    if (TempCluster::unavailableReason().isEmpty()) {
        // Never ended, nor leaked: the run's end must end it.
        static auto* left = new TempCluster;
        ASSERT_TRUE(left->ok()) << left->error().toStdString();
        postmaster = left->postmasterPid();
        cluster = left->dataFolder();
    }
    QFile out(file + QStringLiteral(".part"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QStringLiteral("%1 %2 %3 %4 %5")
                  .arg(::getpid())
                  .arg(programsRoot())
                  .arg(program)
                  .arg(postmaster)
                  .arg(cluster)
                  .toUtf8());
    out.close();
    ASSERT_TRUE(QFile::rename(out.fileName(), file));
    if (!end.isEmpty())
        std::this_thread::sleep_for(LeftRunning);
}

Left readLeft(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    const QStringList fields = QString::fromUtf8(in.readAll()).split(u' ');
    return {fields.value(0).toLongLong(), fields.value(1).toLongLong(),
            fields.value(2).toLongLong(), fields.value(3).toLongLong(), fields.value(4)};
}

// The processes whose environment holds `entry`: everything the run started inherits it.
QList<qint64> processesWith(const QByteArray& entry)
{
    QList<qint64> found;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& name : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile environment(proc.filePath(name + QStringLiteral("/environ")));
        if (name.toLongLong() > 0 && environment.open(QIODevice::ReadOnly) &&
            environment.readAll().split('\0').contains(entry))
            found.append(name.toLongLong());
    }
    return found;
}

TEST(ProgramEnds, ARunThatEndsOrIsKilledLeavesNoProgramOfItsOwn)
{
    if (const QString file = qEnvironmentVariable(LeftFile); !file.isEmpty()) {
        leavePrograms(file, qEnvironmentVariable("KESTOVAN_PROGRAMS_KILLED"));
        return;
    }
    needApplication();
    for (const RunEnd& end : RunEnds) {
        SCOPED_TRACE(end.what);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString file = folder.filePath(QStringLiteral("left"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(LeftFile), file);
        environment.insert(QStringLiteral("KESTOVAN_PROGRAMS_KILLED"),
                           QString::fromLatin1(end.killed));
        QProcess run;
        run.setProcessEnvironment(environment);
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        // Where the run writes when its runner is to go away: a pipe whose
        // reading end the test closes, as a runner's end closes it.
        std::array<int, 2> output{-1, -1};
        if (end.runnerGone) {
            ASSERT_EQ(::pipe2(output.data(), O_CLOEXEC), 0);
        }
        // A run of its own in the foreground: its own process group, which a
        // terminal signals as a whole, with Ctrl-C and the like not ignored.
        run.setChildProcessModifier([writing = output[1]] {
            ::setpgid(0, 0);
            for (const int sig : {SIGHUP, SIGINT, SIGQUIT})
                ::signal(sig, SIG_DFL);
            if (writing >= 0) {
                ::dup2(writing, STDOUT_FILENO);
                ::dup2(writing, STDERR_FILENO);
            }
        });
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        run.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                  {QStringLiteral("--gtest_filter=%1.%2")
                       .arg(QLatin1String(test->test_suite_name()), QLatin1String(test->name()))});
        ASSERT_TRUE(run.waitForStarted());
        if (end.runnerGone)
            ::close(output[1]);
        QDeadlineTimer started(120s);
        while (!QFile::exists(file) && !started.hasExpired() && run.state() == QProcess::Running)
            QThread::msleep(50);
        const Left left = readLeft(file);
        ASSERT_GT(left.program, 1) << "the run did not start its programs";
        const QString killed = QString::fromLatin1(end.killed);
        const qint64 victim = killed == QLatin1String("tests")    ? left.tests
                              : killed == QLatin1String("reaper") ? left.reaper
                              : killed == QLatin1String("group")  ? -run.processId()
                              : killed.isEmpty()                  ? 0
                                                                  : run.processId();
        if (end.runnerGone)
            ::close(output[0]);
        if (end.clusterFrozen && left.postmaster > 0) {
            ASSERT_TRUE(platform::process::signal(left.postmaster, SIGSTOP));
        }
        if (victim != 0) {
            ASSERT_EQ(::kill(static_cast<pid_t>(victim), end.signal), 0);
        }
        ASSERT_TRUE(run.waitForFinished(30000));
        if (victim == 0) {
            EXPECT_EQ(run.exitCode(), 0);
        } else {
            // The runner sees the run end as the signal ends it.
            EXPECT_EQ(run.exitStatus(), QProcess::CrashExit);
            EXPECT_EQ(run.exitCode(), end.signal);
        }

        for (const qint64 pid : {left.tests, left.reaper, left.program, left.postmaster}) {
            if (pid > 0) {
                EXPECT_TRUE(platform::process::waitGone(pid, 15s)) << pid << " still runs";
            }
        }
        const QByteArray marker = QByteArray(LeftFile) + '=' + QFile::encodeName(file);
        EXPECT_EQ(processesWith(marker), QList<qint64>{}) << "a process of the run is left";
        if (!left.cluster.isEmpty()) {
            EXPECT_FALSE(QFile::exists(left.cluster + QStringLiteral("/postmaster.pid")))
                << "the cluster was not stopped cleanly";
            QDir(QFileInfo(left.cluster).path()).removeRecursively();
        }
    }
}

} // namespace
} // namespace kestovan::test
