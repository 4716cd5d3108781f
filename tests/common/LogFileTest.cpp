#include "common/LogFile.h"

#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
