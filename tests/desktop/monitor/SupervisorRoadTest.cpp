// The whole road in supervisor mode, with the bundle installed as the
// application installs it: the supervisor entry starts kestovan-control, which
// creates and runs the shared cluster and the components and reports ACTIVE; a
// server whose database lies in that cluster starts and works with it; and
// quitting the supervisor leaves no process of the installation behind.
#include "common/InstallPaths.h"
#include "common/ShellForm.h"
#include "desktop/core/App.h"
#include "desktop/core/BundleResources.h"
#include "desktop/core/Keyword.h"
#include "desktop/servers/SchemaBuilder.h"
#include "platform/Process.h"
#include "tests/desktop/monitor/MonitorFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <unistd.h>

namespace kestovan::test {
namespace {

using KMonitor::Status;

// The supervisor's ports run from its base port to the shared cluster's at
// base + 90; the server's block lies above them.
constexpr int SupervisorPorts = 100;
constexpr int ServerPorts = 40;

class SupervisorRoadTest : public MonitorTest
{
protected:
    void SetUp() override
    {
        if (::geteuid() == 0)
            GTEST_SKIP()
                << "PostgreSQL refuses to run as root; scripts/test runs this as kestovan-ci";
        MonitorTest::SetUp();
        systemBase = freePortBlock(SupervisorPorts + ServerPorts);
        ASSERT_NE(systemBase, 0);
        base = static_cast<quint16>(systemBase + SupervisorPorts);

        // The application's own installation from the bundle's archives.
        resources::setFolder(resourcesFolder());
        {
            App app;
            app.InstallMacFiles();
        }
        resources::setFolder({});
        ASSERT_TRUE(dialogs->messages.isEmpty()) << dialogs->messages.join(u'|').toStdString();
        ASSERT_TRUE(QFileInfo(QDir(components).filePath(QStringLiteral("control/kestovan-control")))
                        .isExecutable());

        writeConf(QStringLiteral("system.conf"),
                  "baseport:" + QByteArray::number(systemBase) + "\n");
        data = QDir(shared.path()).filePath(QStringLiteral("server data/SRV2"));
        writeServer(QStringLiteral("SRV2"), "datapath:" + toShellForm(data).toUtf8() + "\n");
    }

    void TearDown() override
    {
        if (::geteuid() == 0)
            return;
        expectRunningControlsServe();
        MonitorTest::TearDown();
        const qint64 postmaster = platform::process::postmasterPid(paths::database());
        if (postmaster > 1 && platform::process::alive(postmaster))
            platform::process::end(postmaster);
    }

    KMonitor::ServerClass& entry() { return registry->existingServer(1); }

    quint16 systemBase = 0;
    QString data;
};

TEST_F(SupervisorRoadTest, TheSupervisorRunsTheSharedClusterForAServerAndLeavesNothingBehind)
{
    registry->ReadConfigurations(true);
    KMonitor::SystemControlClass* supervisor = registry->SystemControl();
    ASSERT_NE(supervisor, nullptr);
    ASSERT_TRUE(supervisor->Start());
    ASSERT_TRUE(waitFor([&] { return supervisor->status == Status::Active; }, 60000))
        << KMonitor::statusWord(supervisor->status).toStdString();
    const qint64 control = supervisor->LaunchedPid;
    ASSERT_GT(control, 0);
    EXPECT_EQ(platform::process::executable(control),
              QFileInfo(QDir(components).filePath(QStringLiteral("control/kestovan-control")))
                  .canonicalFilePath());
    const qint64 cluster = platform::process::postmasterPid(paths::database());
    ASSERT_GT(cluster, 0);

    // The server's database, made as adding a server makes it.
    ASSERT_TRUE(SchemaBuilder(QStringLiteral("SRV2"), {},
                              ConnectionSettings::forDatabase({}, systemBase + 90))
                    .newDB());

    ASSERT_TRUE(startsAndRuns(entry()));
    const qint64 server = entry().KControlPID;
    ASSERT_GT(server, 0);
    // The server keeps no cluster of its own: a backup reaches its database
    // in the shared one.
    EXPECT_FALSE(QFileInfo::exists(QDir(data).filePath(QStringLiteral("Database"))));
    const QString backups = QDir(shared.path()).filePath(QStringLiteral("backups"));
    ASSERT_TRUE(entry().Send(Keyword::CreateBackup, toShellForm(backups)));
    waitFor(
        [&] {
            return entry().BackupStatus.startsWith(QStringLiteral("Backup completed: ")) ||
                   entry().BackupStatus.startsWith(QStringLiteral("Backup failed"));
        },
        60000);
    EXPECT_TRUE(entry().BackupStatus.startsWith(QStringLiteral("Backup completed: ")))
        << entry().BackupStatus.toStdString();

    entry().Stop({});
    EXPECT_TRUE(platform::process::waitGone(server, std::chrono::seconds(30)));

    supervisor->Stop({});
    EXPECT_TRUE(waitFor([&] { return supervisor->status == Status::Stopped; }, 30000))
        << KMonitor::statusWord(supervisor->status).toStdString();
    EXPECT_TRUE(platform::process::waitGone(control, std::chrono::seconds(30)));
    EXPECT_TRUE(waitFor([&] { return platform::process::under(components).isEmpty(); }, 30000));
    EXPECT_TRUE(platform::process::waitGone(cluster, std::chrono::seconds(30)));
}

} // namespace
} // namespace kestovan::test
