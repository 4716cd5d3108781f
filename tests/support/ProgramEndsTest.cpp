// The check that the tests' main makes at the end of each test: a program that
// crashed or wrote a sanitizer report fails the test, one that ended by an
// exit or was ended passes, whether it ran detached or as a QProcess.
#include "tests/support/ProgramEnds.h"

#include "platform/Process.h"

#include <QCoreApplication>
#include <QProcess>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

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
    int argc = 1;
    char name[] = "program_ends";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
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

} // namespace
} // namespace kestovan::test
