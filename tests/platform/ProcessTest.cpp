#include "platform/Process.h"

#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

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
