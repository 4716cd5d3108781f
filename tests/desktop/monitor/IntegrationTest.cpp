// The whole road with the real control process, balancer and worker programs
// of the bundle and a real database cluster: a server starts and becomes
// ACTIVE, a restart of the application reaches the same control process, a
// backup is restored and the server comes back by itself, and a stop leaves
// no process behind.
#include "common/InstallPaths.h"
#include "common/ShellForm.h"
#include "desktop/core/Keyword.h"
#include "desktop/core/Loc.h"
#include "platform/Process.h"
#include "tests/desktop/monitor/MonitorFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <unistd.h>

namespace kestovan::test {
namespace {

using KMonitor::Status;

class IntegrationTest : public MonitorTest
{
protected:
    void SetUp() override
    {
        if (::geteuid() == 0)
            GTEST_SKIP()
                << "PostgreSQL refuses to run as root; scripts/test runs this as kestovan-ci";
        MonitorTest::SetUp();
        for (const char* name : {"KControl", "KBalancer", "KServer"}) {
            const QString folder = QDir(components).filePath(QLatin1String(name));
            QDir().mkpath(folder);
            ASSERT_TRUE(QFile::copy(builtProgram(QLatin1String(name)),
                                    QDir(folder).filePath(QLatin1String(name))))
                << name;
        }
        data = QDir(shared.path()).filePath(QStringLiteral("server data/SRV1"));
        writeServer(QStringLiteral("SRV1"), "datapath:" + toShellForm(data).toUtf8() + "\n");
    }

    void TearDown() override
    {
        if (::geteuid() == 0)
            return;
        MonitorTest::TearDown();
        const qint64 postmaster =
            platform::process::postmasterPid(QDir(data).filePath(QStringLiteral("Database")));
        if (postmaster > 0)
            platform::process::end(postmaster);
    }

    std::optional<QByteArray> sql(const QString& statement)
    {
        QProcess psql;
        psql.start(QStringLiteral("/usr/lib/postgresql/15/bin/psql"),
                   {"-X", "-w", "-A", "-t", "-h", "localhost", "-p", QString::number(base), "-U",
                    "kestovanserver", "-d", "data", "-c", statement});
        if (!psql.waitForFinished(30000) || psql.exitCode() != 0)
            return std::nullopt;
        return psql.readAllStandardOutput().trimmed();
    }

    KMonitor::ServerClass& entry() { return registry->existingServer(1); }

    QString data;
};

TEST_F(IntegrationTest, StartRestartRestoreAndStopWithTheRealPrograms)
{
    registry->ReadConfigurations(true);
    ASSERT_TRUE(entry().Start());
    ASSERT_TRUE(waitFor([&] { return entry().status == Status::Active; }, 60000));
    const qint64 control = entry().KControlPID;
    ASSERT_GT(control, 0);

    // The application quits and starts again: the same control process answers.
    registry->CloseConnections();
    registry = std::make_unique<KMonitor::Registry>();
    registry->pause = [](std::chrono::milliseconds) {};
    registry->timing.restoreInterval = std::chrono::milliseconds(200);
    registry->ReadConfigurations(false);
    registry->TryKControlConnection();
    ASSERT_TRUE(waitFor([&] { return entry().status == Status::Active; }, 20000));
    EXPECT_EQ(entry().KControlPID, control);

    // A row written after the backup is gone after the restore.
    ASSERT_TRUE(sql(QStringLiteral("CREATE TABLE kept (n int); INSERT INTO kept VALUES (1)")));
    const QString backups = QDir(shared.path()).filePath(QStringLiteral("backups"));
    ASSERT_TRUE(entry().Send(Keyword::CreateBackup, toShellForm(backups)));
    ASSERT_TRUE(waitFor(
        [&] { return entry().BackupStatus.startsWith(QStringLiteral("Backup completed: ")); },
        60000))
        << entry().BackupStatus.toStdString();
    const QString file = entry().BackupStatus.mid(QStringLiteral("Backup completed: ").size());
    ASSERT_TRUE(sql(QStringLiteral("INSERT INTO kept VALUES (2)")));

    entry().RestorePath = toShellForm(file);
    entry().RestoreInProgress = true;
    entry().Stop(QStringLiteral("short"));
    ASSERT_TRUE(
        waitFor([&] { return entry().BackupStatus == Loc::RestoreRestartCompleted(); }, 120000))
        << entry().BackupStatus.toStdString();
    ASSERT_TRUE(waitFor([&] { return entry().status == Status::Active; }, 60000));
    EXPECT_NE(entry().KControlPID, control);
    EXPECT_EQ(sql(QStringLiteral("SELECT string_agg(n::text, ',') FROM kept")), QByteArray("1"));

    // A stop leaves no process of the server behind.
    const qint64 relaunched = entry().KControlPID;
    entry().Stop({});
    // The stop report empties the status; the connection that ends with the
    // process then marks it stopped.
    ASSERT_TRUE(waitFor([&] { return entry().status == Status::Stopped; }, 60000))
        << KMonitor::statusWord(entry().status).toStdString();
    EXPECT_TRUE(platform::process::waitGone(relaunched, std::chrono::seconds(30)));
    EXPECT_TRUE(waitFor([&] { return platform::process::under(components).isEmpty(); }, 30000));
    EXPECT_EQ(platform::process::postmasterPid(QDir(data).filePath(QStringLiteral("Database"))), 0);
}

} // namespace
} // namespace kestovan::test
