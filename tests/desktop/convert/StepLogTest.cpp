// The step log on a desktop folder: entries appended as given, echoed in the
// status log, and failures that never stop the caller.
#include "desktop/convert/StepLog.h"

#include "desktop/core/StatusLog.h"
#include "tests/desktop/convert/MigrationFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kestovan::test {
namespace {

QStringList lines(const QString& path)
{
    return QString::fromUtf8(readFile(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(StepLogTest, AppendsEntriesAsGivenAndEchoesThem)
{
    QTemporaryDir desktop;
    StatusLog::instance().clear();
    const StepLog log(desktop.path());
    log.WriteLogStepfile(QStringLiteral("5-1"),
                         QStringLiteral("Hide Old conf /Konfigurationen/Müller.conf "));
    log.WriteLogStepfile(QStringLiteral("4-1"), QStringLiteral("Reload Conf"));

    const QStringList written = lines(log.path());
    ASSERT_EQ(written.size(), 2);
    // UTF-8, and the trailing blank stays.
    EXPECT_TRUE(
        written[0].endsWith(QStringLiteral(": 5-1 - Hide Old conf /Konfigurationen/Müller.conf ")))
        << written[0].toStdString();
    EXPECT_TRUE(written[1].endsWith(QStringLiteral(": 4-1 - Reload Conf")));
    EXPECT_TRUE(readFile(log.path()).contains("M\xc3\xbcller"));

    // A second conversion appends below the first.
    StepLog(desktop.path()).WriteLogStepfile(QStringLiteral("3-0"), QStringLiteral("again"));
    EXPECT_EQ(lines(log.path()).size(), 3);

    const QStringList rows = StatusLog::instance().rows();
    ASSERT_GE(rows.size(), 3);
    EXPECT_TRUE(rows[0].endsWith(QLatin1String(StepLog::Separator)));
    EXPECT_TRUE(rows[1].contains(QStringLiteral("Convertlog.txt <-- 5-1 Hide Old conf")));
    EXPECT_TRUE(rows[2].endsWith(QLatin1String(StepLog::Separator)));
}

TEST(StepLogTest, FailuresAreToldAndNeverStopTheCaller)
{
    // Without a Desktop folder the entry is dropped: no echo, no file.
    QTemporaryDir parent;
    const QString missing = QDir(parent.path()).filePath(QStringLiteral("Desktop"));
    StatusLog::instance().clear();
    StepLog(missing).WriteLogStepfile(QStringLiteral("3-0"), QStringLiteral("x"));
    EXPECT_TRUE(StatusLog::instance().rows().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(missing));

    // A file that cannot be written: the echo stays and the failure is told.
    QTemporaryDir desktop;
    const StepLog log(desktop.path());
    if (::geteuid() == 0)
        QDir().mkpath(log.path()); // root writes into read-only files, not into folders
    else
        writeFile(log.path(), {}), QFile(log.path()).setPermissions(QFile::ReadOwner);
    log.WriteLogStepfile(QStringLiteral("5-2"), QStringLiteral("ERROR!"));
    const QStringList rows = StatusLog::instance().rows();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_TRUE(rows[1].contains(QStringLiteral("5-2 ERROR")));
    EXPECT_TRUE(rows[3].contains(QStringLiteral("Error logging to Desktop Convertlog.txt")));
}

} // namespace
} // namespace kestovan::test
