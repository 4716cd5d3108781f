#include "common/LogFile.h"

#include "tests/support/ProgramEnds.h"
#include "tests/support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/file.h>

using namespace kestovan;
using namespace std::chrono_literals;

namespace {

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(LogLine, HeadShowsCodeAndLevelOnlyWhenPositive)
{
    const QDateTime t(QDate(2024, 3, 5), QTime(14, 7, 9));
    EXPECT_EQ(logLine(t, QStringLiteral("KServer.Start"), 0, 0, QStringLiteral("go")),
              QStringLiteral("[2024-03-05 14:07:09 KServer.Start] go"));
    EXPECT_EQ(logLine(t, QStringLiteral("P"), 7, 2, QStringLiteral("m")),
              QStringLiteral("[2024-03-05 14:07:09 P #7 2] m"));
    EXPECT_EQ(logLine(t, QString(), 0, 0, QStringLiteral("m")),
              QStringLiteral("[2024-03-05 14:07:09 ] m"));
}

TEST(LogFile, TrimsToTheLastBytesAtMostOncePerHour)
{
    test::ManualClock clock;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    LogFile log(path, 10);

    write(path, "0123456789"); // exactly the limit: untouched
    EXPECT_FALSE(log.trimIfDue());
    EXPECT_EQ(contents(path), QByteArray("0123456789"));

    write(path, "0123456789A"); // one byte over, but examined within the hour
    EXPECT_FALSE(log.trimIfDue());
    clock.advance(1h);
    EXPECT_TRUE(log.trimIfDue());
    EXPECT_EQ(contents(path), QByteArray("123456789A"));
}

TEST(LogFile, AFilePastItsLimitIsCutAtOnceWithinTheHour)
{
    test::ManualClock clock;
    QTemporaryDir dir;
    LogFile log(dir.filePath(QStringLiteral("flood.txt")), 100);
    // Line after line within one hour, as a flood writes them.
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(log.append(QStringLiteral("line %1 of a flood").arg(i)));
        ASSERT_LE(QFileInfo(log.path()).size(), 240) << i;
    }
    EXPECT_TRUE(contents(log.path()).endsWith("line 999 of a flood\n"));
}

TEST(LogFile, AppendsLineAndExtraAndNeverCreatesTheFolder)
{
    test::ManualClock clock;
    QTemporaryDir dir;
    LogFile log(dir.filePath(QStringLiteral("a.txt")), 1024);
    EXPECT_TRUE(log.append(QStringLiteral("one"), QStringLiteral("extra")));
    EXPECT_TRUE(log.append(QStringLiteral("two")));
    EXPECT_EQ(contents(log.path()), QByteArray("one\nextra\ntwo\n"));

    LogFile missing(dir.filePath(QStringLiteral("no/such/b.txt")), 1024);
    EXPECT_FALSE(missing.append(QStringLiteral("lost")));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("no"))));
}

// Another process appends line after line while the log is cut again and
// again: a cut drops only the oldest bytes, never a line appended between its
// read and its rename.
TEST(LogFile, ACutLosesNoLineThatAnotherProcessAppendsMeanwhile)
{
    test::ManualClock clock;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Kestovan_Server_Log.txt"));
    constexpr int Lines = 20000;
    constexpr qint64 Keep = 4096;
    QProcess other;
    other.setProcessChannelMode(QProcess::ForwardedChannels);
    test::watchProcess(other);
    other.start(test::builtProgram(QStringLiteral("append_lines")), {path, QString::number(Lines)});
    ASSERT_TRUE(other.waitForStarted());
    LogFile log(path, Keep);
    int cuts = 0;
    while (other.state() != QProcess::NotRunning) {
        clock.advance(LogFile::TrimInterval);
        cuts += log.trimIfDue() ? 1 : 0;
        other.waitForFinished(0);
    }
    ASSERT_EQ(other.exitCode(), 0);
    ASSERT_GT(cuts, 10) << "too few cuts while the other process wrote";

    // The first line may be the cut one; every line after it follows the last.
    QList<QByteArray> lines = contents(path).split('\n');
    ASSERT_GT(lines.size(), 2);
    ASSERT_TRUE(lines.takeLast().isEmpty());
    lines.removeFirst();
    int lost = 0;
    for (qsizetype i = 1; i < lines.size(); ++i)
        lost += lines[i].toInt() - lines[i - 1].toInt() - 1;
    EXPECT_EQ(lost, 0) << "after " << cuts << " cuts";
    EXPECT_EQ(lines.last().toInt(), Lines);
}

// A holder of the log's lock that is stuck (here the test itself, through a
// handle of its own): the lines still reach the file, and only the first of
// them waits for the lock, not every line, or a window that logs would stand
// still for the whole wait at each of its lines.
TEST(LogFile, ALockHolderThatIsStuckCostsOneWaitAndNotOneAtEveryLine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Kestovan_Server_Log.txt"));
    QFile holder(path);
    ASSERT_TRUE(holder.open(QIODevice::WriteOnly));
    ASSERT_EQ(::flock(holder.handle(), LOCK_EX | LOCK_NB), 0);

    LogFile log(path, 1024 * 1024);
    constexpr int Lines = 5;
    QElapsedTimer timer;
    timer.start();
    for (int line = 1; line <= Lines; ++line)
        EXPECT_TRUE(log.append(QString::number(line)));
    const qint64 first = timer.elapsed();
    EXPECT_EQ(contents(path), "1\n2\n3\n4\n5\n");
    // One wait is what a holder may take for a cut; five lines with a wait
    // each would take about five of them.
    EXPECT_LT(first, 3 * 2000) << "each line waited for the lock";

    ::flock(holder.handle(), LOCK_UN);
    EXPECT_TRUE(log.append(QStringLiteral("6")));
    EXPECT_EQ(contents(path), "1\n2\n3\n4\n5\n6\n");
}
