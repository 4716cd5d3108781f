// The whole migration with the bundle's control process, balancer and worker
// and a real cluster of the old layout: copy, dump, switch-over, hiding. The
// old server's data stays as it was, the converted server starts, the dump
// holds the old tables and the step log tells each step; also on a default
// installation, whose system.conf puts the assistant in supervisor mode, with
// other servers listed beside it.
#include "common/InstallPaths.h"
#include "common/ShellForm.h"
#include "desktop/core/Preferences.h"
#include "desktop/core/StatusLog.h"
#include "platform/Process.h"
#include "tests/desktop/convert/MigrationFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <unistd.h>

namespace kestovan::test {
namespace {

using KMonitor::Status;
using Step = ConverterSteps::Step;

class MigrationRoadTest : public MigrationTest
{
protected:
    void SetUp() override
    {
        if (::geteuid() == 0)
            GTEST_SKIP()
                << "PostgreSQL refuses to run as root; scripts/test runs this as kestovan-ci";
        MigrationTest::SetUp();
        for (const char* name : {"KControl", "KBalancer", "KServer"}) {
            const QString folder = QDir(components).filePath(QLatin1String(name));
            QDir().mkpath(folder);
            ASSERT_TRUE(QFile::copy(builtProgram(QLatin1String(name)),
                                    QDir(folder).filePath(QLatin1String(name))))
                << name;
        }
        // A conversion runs each server on its own cluster.
        Preferences::ConvertInProgress = true;
    }

    void TearDown() override
    {
        if (::geteuid() == 0)
            return;
        MigrationTest::TearDown();
        for (const QString& data : {oldData, QDir(paths::root()).filePath(QStringLiteral("ABCD")),
                                    QDir(paths::root()).filePath(QStringLiteral("ABCD-32"))}) {
            const qint64 postmaster =
                platform::process::postmasterPid(QDir(data).filePath(QStringLiteral("Database")));
            if (postmaster > 0)
                platform::process::end(postmaster);
        }
        Preferences::ConvertInProgress = false;
    }

    std::optional<QByteArray> sql(quint16 port, const QString& statement)
    {
        QProcess psql;
        psql.start(QDir(paths::systemPostgresBin()).filePath(QStringLiteral("psql")),
                   {"-X", "-w", "-A", "-t", "-h", "127.0.0.1", "-p", QString::number(port), "-U",
                    "kestovanserver", "-d", "data", "-c", statement});
        if (!psql.waitForFinished(30000) || psql.exitCode() != 0)
            return std::nullopt;
        return psql.readAllStandardOutput().trimmed();
    }

    // The old server once run by its own control process, so that its data
    // folder holds a cluster with a table, then stopped.
    void makeOldCluster()
    {
        makeOldServer();
        QDir(QDir(oldData).filePath(QStringLiteral("Database"))).removeRecursively();
        KMonitor::ServerClass* old = byId(QLatin1String(OldId));
        ASSERT_TRUE(old->Start());
        // A start that failed ends the wait at once.
        waitFor([&] { return old->status != Status::Pending; }, 120000);
        ASSERT_EQ(old->status, Status::Active) << diagnosis();
        ASSERT_TRUE(
            sql(oldBase, QStringLiteral("CREATE TABLE kunden (name text); "
                                        "INSERT INTO kunden VALUES ('Müller'), ('Schmidt')")));
        const qint64 control = old->LaunchedPid;
        old->Stop({});
        ASSERT_TRUE(platform::process::waitGone(control, std::chrono::seconds(60)));
        ASSERT_TRUE(waitFor(
            [&] {
                return platform::process::postmasterPid(
                           QDir(oldData).filePath(QStringLiteral("Database"))) == 0;
            },
            60000));
        for (qint64 pid : platform::process::under(components))
            platform::process::end(pid, std::chrono::seconds(5));
        registry->ReadConfigurations(true);
        registry->SelectedServerNum = registry->ServerNum(QLatin1String(OldId));
    }

    // Runs the assistant's machine from the start to its final dialog and
    // looks at what it left.
    void migrateAndExpectTheConvertedServer()
    {
        const FolderPicture before = pictureOf(oldData);
        makeMachine();
        machine->destination = machine->destinationIn(paths::root());
        QSignalSpy finished(machine.get(), &ConverterSteps::readyToFinish);
        QSignalSpy failed(machine.get(), &ConverterSteps::failed);

        ASSERT_TRUE(machine->Start());
        // The assistant's failure ends the wait as soon as it tells it.
        tickUntil([&] { return finished.size() == 1 || !failed.isEmpty(); }, 4000);
        ASSERT_TRUE(finished.size() == 1 && failed.isEmpty())
            << machine->RunningConverterStep << "/" << machine->NextConverterStep << "\n"
            << diagnosis();
        EXPECT_TRUE(dialogs->messages.isEmpty())
            << dialogs->messages.join(QLatin1Char('|')).toStdString();

        const QString converted = QDir(paths::root()).filePath(QLatin1String(OldId));
        const QString dump = QDir(converted).filePath(QStringLiteral("Oldbackup/database.dump"));
        QProcess list;
        list.start(QDir(paths::systemPostgresBin()).filePath(QStringLiteral("pg_restore")),
                   {"-l", dump});
        ASSERT_TRUE(list.waitForFinished(30000));
        EXPECT_EQ(list.exitCode(), 0);
        EXPECT_TRUE(list.readAllStandardOutput().contains("TABLE public kunden"));
        EXPECT_TRUE(QFileInfo(QDir(converted).filePath(QStringLiteral("Database_old/PG_VERSION")))
                        .isFile());

        KMonitor::ServerClass* now = registry->server(registry->SelectedServerNum);
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now->ID, QLatin1String(OldId));
        EXPECT_EQ(fromShellForm(now->DataPath), converted);
        EXPECT_EQ(now->RestorePath, dump);
        waitFor([&] { return now->status == Status::Active || now->status == Status::Stopped; },
                120000);
        EXPECT_EQ(now->status, Status::Active) << diagnosis();
        EXPECT_TRUE(readFile(QDir(configurations).filePath(QStringLiteral("ABCD.conf")))
                        .contains("dbversion:120000"));

        EXPECT_EQ(pictureOf(oldData), before);
        EXPECT_EQ(readFile(oldConf), oldConfContent + "\nhide:true");
        EXPECT_EQ(stepCodes(), (QStringList{"3-0", "3-1", "3-2", "3-3", "3-4", "4-1", "4-2",
                                            "4-2-1", "4-3", "4-3-1", "4-3-2", "5-1"}));
    }
};

TEST_F(MigrationRoadTest, AnOldServerIsCopiedDumpedSwitchedOverAndHidden)
{
    makeOldCluster();
    migrateAndExpectTheConvertedServer();
}

TEST_F(MigrationRoadTest, InSupervisorModeBesideTwoOtherServers)
{
    makeOldCluster();
    // The first run of a default installation wrote system.conf; nothing
    // runs the shared cluster, as after the assistant's kill-all.
    const quint16 systemBase = freePortBlock(Preferences::DatabasePortOffset + 1);
    writeConf(QStringLiteral("system.conf"), "baseport:" + QByteArray::number(systemBase) + "\n");
    const QByteArray werk =
        "id:Werk-32\nname:Werk-32\nbaseport:" + QByteArray::number(oldBase - 200) +
        "\nautostart:False\n";
    const QByteArray kunde =
        "id:KUNDE\nname:Kunde GmbH\nbaseport:" + QByteArray::number(oldBase - 400) +
        "\nautostart:False\n";
    const QString werkConf = writeConf(QStringLiteral("Werk-32.conf"), werk);
    const QString kundeConf = writeConf(QStringLiteral("KUNDE.conf"), kunde);
    registry->ReadConfigurations(true);
    ASSERT_TRUE(Preferences::Betafunction);
    ASSERT_NE(registry->SystemControl(), nullptr);
    registry->SelectedServerNum = registry->ServerNum(QLatin1String(OldId));
    ASSERT_EQ(registry->SelectedServerNum, 3);

    migrateAndExpectTheConvertedServer();
    EXPECT_EQ(readFile(werkConf), werk);
    EXPECT_EQ(readFile(kundeConf), kunde);
    EXPECT_NE(byId(QStringLiteral("Werk-32")), nullptr);
    EXPECT_NE(byId(QStringLiteral("KUNDE")), nullptr);
}

} // namespace
} // namespace kestovan::test
