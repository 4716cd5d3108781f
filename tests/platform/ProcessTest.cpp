#include "platform/Process.h"

#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kestovan::platform;
using namespace std::chrono_literals;

namespace {

// A copy of sleep under a folder of our own, so that it counts as "ours".
QString installSleep(const QString& folder)
{
    QDir().mkpath(folder);
    QString target = QDir(folder).filePath(QStringLiteral("KServer"));
    QFile::copy(QStringLiteral("/bin/sleep"), target);
    return target;
}

// The page that the child of the empty-line test unmaps, and its pipe.
quintptr hiddenPage = 0;
quintptr hiddenPageSize = 0;
int hiddenReady = -1;

// Runs on a stack of its own: the page of the arguments may also hold the top
// of the main stack, which then is gone.
void hideArguments(int)
{
    ::munmap(reinterpret_cast<void*>(hiddenPage), hiddenPageSize);
    const char done = 1;
    (void)::write(hiddenReady, &done, 1);
    for (;;)
        ::pause();
}

} // namespace

TEST(Process, StartedProgramRunsOnItsOwnAndEnds)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.txt"));
    QString error;
    const qint64 pid =
        process::startDetached({QStringLiteral("/bin/sh"),
                                {QStringLiteral("-c"), QStringLiteral("echo \"$0\"; exec sleep 30"),
                                 QStringLiteral("a b;c")},
                                {},
                                {},
                                out},
                               &error);
    ASSERT_GT(pid, 1) << error.toStdString();
    EXPECT_TRUE(process::alive(pid));
    for (int i = 0; i < 100 && QFileInfo(out).size() == 0; ++i)
        QThread::msleep(20);
    EXPECT_TRUE(process::end(pid, 2s));
    EXPECT_FALSE(process::alive(pid));
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The argument reached the program as one word, shell syntax untouched.
    EXPECT_EQ(f.readAll(), QByteArray("a b;c\n"));
}

TEST(Process, StartFailureIsReported)
{
    QString error;
    EXPECT_EQ(process::startDetached({QStringLiteral("/no/such/program"), {}}, &error), 0);
    EXPECT_FALSE(error.isEmpty());
}

TEST(Process, OnlyProgramsUnderTheFolderAreFoundByName)
{
    QTemporaryDir dir;
    const QString ours = installSleep(dir.filePath(QStringLiteral("Components/KServer")));
    const QString theirs = installSleep(dir.filePath(QStringLiteral("elsewhere")));
    const qint64 a = process::startDetached({ours, {QStringLiteral("30")}});
    const qint64 b = process::startDetached({theirs, {QStringLiteral("30")}});
    ASSERT_GT(a, 1);
    ASSERT_GT(b, 1);
    // exec may take a moment to show the new executable.
    for (int i = 0;
         i < 50 && !process::under(dir.filePath(QStringLiteral("Components"))).contains(a); ++i)
        QThread::msleep(20);
    const auto found =
        process::under(dir.filePath(QStringLiteral("Components")), QStringLiteral("kserver"));
    EXPECT_TRUE(found.contains(a));
    EXPECT_FALSE(found.contains(b));
    EXPECT_TRUE(process::under(dir.filePath(QStringLiteral("Components")), QStringLiteral("other"))
                    .isEmpty());
    process::end(a, 1s);
    process::end(b, 1s);
}

TEST(Process, AProgramJustStartedShowsItsOwnWordsAtOnce)
{
    // A process is started and looked at at once, as the balancer looks at a
    // worker it has just started; the detached start often returns while the
    // new program's arguments are still being laid out.
    QTemporaryDir dir;
    const QString program = installSleep(dir.filePath(QStringLiteral("Components/KServer")));
    constexpr int Starts = 200;
    int wrong = 0;
    QString seen;
    for (int i = 0; i < Starts; ++i) {
        const QString word = QStringLiteral("30.%1").arg(i);
        const qint64 pid = process::startDetached({program, {word}});
        ASSERT_GT(pid, 1);
        const QStringList words = process::commandLine(pid);
        if (words != QStringList{program, word}) {
            ++wrong;
            seen = words.join(QLatin1Char(' '));
        }
        process::signal(pid, SIGKILL);
    }
    EXPECT_EQ(wrong, 0) << "of " << Starts << " starts; last seen: \"" << seen.toStdString() << '"';
}

TEST(Process, ALineThatStaysEmptyIsNotWaitedFor)
{
    // A child that unmaps the page of its own arguments, as a program that
    // hides them may: its line reads empty for as long as it lives, and no
    // wait for a starting program's arguments may be spent on it, since every
    // scan of the processes would pay that wait for each such process.
    QFile self(QStringLiteral("/proc/self/stat"));
    ASSERT_TRUE(self.open(QIODevice::ReadOnly));
    const QByteArray line = self.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    ASSERT_GT(fields.size(), 45);
    hiddenPageSize = static_cast<quintptr>(::sysconf(_SC_PAGESIZE));
    hiddenPage = static_cast<quintptr>(fields[45].toULongLong()) & ~(hiddenPageSize - 1);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    hiddenReady = ready[1];
    static char ownStack[64 * 1024];
    const pid_t child = ::fork();
    if (child == 0) {
        stack_t alternate{};
        alternate.ss_sp = ownStack;
        alternate.ss_size = sizeof ownStack;
        ::sigaltstack(&alternate, nullptr);
        struct sigaction action = {};
        action.sa_handler = hideArguments;
        action.sa_flags = SA_ONSTACK;
        ::sigaction(SIGUSR1, &action, nullptr);
        sigset_t only;
        ::sigemptyset(&only);
        ::sigaddset(&only, SIGUSR1);
        ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(SIGUSR1);
        ::_exit(1);
    }
    ::close(ready[1]);
    char done = 0;
    ASSERT_EQ(::read(ready[0], &done, 1), 1);
    ::close(ready[0]);
    ASSERT_TRUE(process::alive(child));

    constexpr int Looks = 10;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < Looks; ++i)
        EXPECT_TRUE(process::commandLine(child).isEmpty());
    const qint64 spent = clock.elapsed();
    EXPECT_TRUE(process::alive(child));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // One wait for a starting program is 250 ms; ten looks must not add up to one.
    EXPECT_LT(spent, 250) << Looks << " looks took " << spent << " ms";
}

TEST(Process, AProcessThatHasEndedIsNeverAlive)
{
    // An ended child stays as a zombie until it is collected, and is gone
    // after: neither is alive, also when the collecting comes in the middle
    // of the look.
    int seenAlive = 0;
    constexpr int Children = 300;
    for (int i = 0; i < Children; ++i) {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(0);
        ASSERT_GT(child, 0);
        siginfo_t ended{};
        // Waited for without collecting it: the zombie stays.
        ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT), 0);
        std::atomic<bool> collected{false};
        std::thread collector([&] {
            ::usleep(static_cast<useconds_t>(i % 50) * 10);
            ::waitpid(child, nullptr, 0);
            collected = true;
        });
        while (!collected) {
            if (process::alive(child))
                ++seenAlive;
        }
        collector.join();
    }
    EXPECT_EQ(seenAlive, 0);
}

TEST(Process, NeverSignalsInitOrNothing)
{
    EXPECT_FALSE(process::signal(1));
    EXPECT_FALSE(process::signal(0));
    EXPECT_FALSE(process::signal(-5));
    EXPECT_FALSE(process::alive(0));
}

TEST(Process, PostmasterPidIsTheFirstLineOfThePidFile)
{
    QTemporaryDir dir;
    EXPECT_EQ(process::postmasterPid(dir.path()), 0);
    QFile f(dir.filePath(QStringLiteral("postmaster.pid")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("4242\n/data\n");
    f.close();
    EXPECT_EQ(process::postmasterPid(dir.path()), 4242);
}
