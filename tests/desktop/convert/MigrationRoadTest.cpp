// The whole migration with the bundle's control process, balancer and worker
// and a real cluster of the old layout: copy, dump, switch-over, hiding. The
// old server's data stays as it was, the converted server starts, the dump
// holds the old tables and the step log tells each step; also on a default
// installation, whose system.conf puts the assistant in supervisor mode, with
// other servers listed beside it. A copy broken while the assistant waits for
// it ends the run within the wait's deadline, leaves no database running and
// is named in the closing box; the next run removes it and migrates.
#include "common/InstallPaths.h"
#include "common/ShellForm.h"
#include "desktop/convert/CopyShell.h"
#include "desktop/core/Preferences.h"
#include "desktop/core/StatusLog.h"
#include "platform/Process.h"
#include "tests/desktop/convert/MigrationFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <csignal>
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

    QString copyCluster() const
    {
        return QDir(paths::root()).filePath(QStringLiteral("ABCD-32/Database"));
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

// How long each wait of the machine lasts here, and how much later than its
// deadline a run may end on a loaded machine.
constexpr auto WaitLimit = std::chrono::seconds(5);
constexpr qint64 LateMs = 15000;

struct BrokenCopy
{
    const char* what;
    // The step that is due when the copy is broken.
    Step due;
    // Breaks the copy; `held` keeps a port taken for the row.
    void (*breakIt)(KMonitor::ServerClass& copy, const QString& cluster, QTcpServer& held);
    const char* said; // in the failure's message
};

const BrokenCopy brokenCopies[] = {
    {"its control process killed before the dump", Step::ExtractAndDump,
     [](KMonitor::ServerClass& copy, const QString&, QTcpServer&) {
         ASSERT_TRUE(platform::process::signal(copy.LaunchedPid, SIGKILL));
         ASSERT_TRUE(platform::process::waitGone(copy.LaunchedPid, std::chrono::seconds(10)));
     },
     "Der Server ABCD-32"},
    {"its database stopped before the dump", Step::ExtractAndDump,
     [](KMonitor::ServerClass&, const QString& cluster, QTcpServer&) {
         ASSERT_TRUE(platform::process::signal(platform::process::postmasterPid(cluster), SIGSTOP));
     },
     "nicht fertig"},
    {"its database port taken", Step::StartCopy,
     [](KMonitor::ServerClass& copy, const QString&, QTcpServer& held) {
         ASSERT_TRUE(held.listen(QHostAddress::LocalHost, static_cast<quint16>(copy.BasePort)));
     },
     "ist nicht gestartet"},
};

void PrintTo(const BrokenCopy& broken, std::ostream* out)
{
    *out << broken.what;
}

class BrokenCopyTest : public MigrationRoadTest, public ::testing::WithParamInterface<BrokenCopy>
{
};

TEST_P(BrokenCopyTest, EndsInTimeLeavesNoDatabaseRunningAndTheRetryMigrates)
{
    makeOldCluster();
    makeMachine();
    machine->destination = machine->destinationIn(paths::root());
    machine->timing.copyStart = WaitLimit;
    machine->timing.dump = WaitLimit;
    machine->timing.copyDatabaseEnd = WaitLimit;
    QSignalSpy failed(machine.get(), &ConverterSteps::failed);
    ASSERT_TRUE(machine->Start());
    ASSERT_TRUE(tickUntil([&] { return machine->NextConverterStep == GetParam().due; }, 4000))
        << diagnosis();
    KMonitor::ServerClass* copy = byId(QStringLiteral("ABCD-32"));
    ASSERT_NE(copy, nullptr);
    QTcpServer held;
    GetParam().breakIt(*copy, copyCluster(), held);
    const qint64 stopped = platform::process::postmasterPid(copyCluster());

    QElapsedTimer clock;
    clock.start();
    tickUntil([&] { return !failed.isEmpty(); }, 4000);
    // The copy's database does not run on unattended: its control process
    // ends it, or, when that has gone, the assistant does. A control process
    // of another installation started for a server of the same name (another
    // test's, on this machine) may serve it: that one is never ended.
    const auto othersServe = [&] {
        for (const qint64 pid : platform::process::named(QStringLiteral("KControl"))) {
            if (!platform::process::executable(pid).startsWith(components) &&
                platform::process::commandLine(pid).contains(QStringLiteral("ABCD-32")))
                return true;
        }
        return false;
    };
    // Taken when the assistant decided, as such a process comes and goes.
    const bool othersServedThen = othersServe();
    ASSERT_EQ(failed.size(), 1) << machine->RunningConverterStep << "/"
                                << machine->NextConverterStep << "\n"
                                << diagnosis();
    EXPECT_LT(clock.elapsed(), std::chrono::milliseconds(WaitLimit).count() + LateMs);
    EXPECT_FALSE(machine->running()) << "nothing is left turning";
    ASSERT_FALSE(dialogs->messages.isEmpty());
    const QString told = dialogs->messages.last();
    EXPECT_TRUE(told.contains(QLatin1String(GetParam().said))) << told.toStdString();
    // The box says what is left of the copy, and where.
    EXPECT_TRUE(told.contains(QDir::toNativeSeparators(machine->destination)))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("ABCD-32.conf"))) << told.toStdString();

    if (stopped > 0)
        platform::process::signal(stopped, SIGCONT);
    held.close();
    const bool ended = waitFor(
        [&] {
            const qint64 pid = platform::process::postmasterPid(copyCluster());
            return pid <= 0 || !platform::process::alive(pid);
        },
        60000);
    EXPECT_TRUE(ended || othersServedThen) << diagnosis();

    // The next run asks before it removes the copy, and migrates.
    dialogs->messages.clear();
    dialogs->answers = {Answer::Action};
    QFile::remove(StepLog(desktop.path()).path());
    registry->SelectedServerNum = registry->ServerNum(QLatin1String(OldId));
    migrateAndExpectTheConvertedServer();
    ASSERT_EQ(dialogs->questions.size(), 1);
    EXPECT_TRUE(dialogs->questions[0].message.contains(QStringLiteral("ABCD-32")));
}

INSTANTIATE_TEST_SUITE_P(Waits, BrokenCopyTest, ::testing::ValuesIn(brokenCopies),
                         [](const ::testing::TestParamInfo<BrokenCopy>& param) {
                             return std::to_string(param.index);
                         });

// "abbrechen" while rsync copies: what it had copied goes, as a failed
// copy's does, and the next run copies afresh.
TEST_F(MigrationRoadTest, AnAbortedCopyIsRemovedAndTheRetryMigrates)
{
    makeOldCluster();
    makeMachine();
    machine->destination = machine->destinationIn(paths::root());
    ASSERT_TRUE(machine->Start());
    ASSERT_TRUE(tickUntil([&] { return machine->CopyInProgress; }, 4000)) << diagnosis();
    ASSERT_TRUE(machine->copyShell() && machine->copyShell()->IsRunning());
    machine->Halt();
    EXPECT_FALSE(QFileInfo::exists(machine->destination));
    EXPECT_EQ(byId(QStringLiteral("ABCD-32")), nullptr);
    EXPECT_TRUE(machine->leftBehind().isEmpty()) << machine->leftBehind().toStdString();
    migrateAndExpectTheConvertedServer();
    EXPECT_TRUE(dialogs->questions.isEmpty());
}

} // namespace
} // namespace kestovan::test
