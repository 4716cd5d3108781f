// A server of the older layout migrated, on a default installation, where the
// supervisor runs the shared cluster, and on an older one, where each server
// runs its own cluster: the assistant copies, dumps and switches over and asks
// to finish; the application starts again on the same shared folder, the
// system starts where there is one, the migrated server is activated (on a
// default installation its fresh database is moved into the shared cluster
// first) and the dump that the assistant left in Oldbackup is restored from
// the window's Backup menu.
#include "common/InstallPaths.h"
#include "common/ShellForm.h"
#include "desktop/Startup.h"
#include "desktop/convert/Converterwindow.h"
#include "desktop/core/Loc.h"
#include "desktop/core/Preferences.h"
#include "desktop/monitor/ServerClass.h"
#include "desktop/ui/main/MenuBar1.h"
#include "desktop/ui/main/MonitorConf.h"
#include "platform/Process.h"
#include "tests/system/SystemFixture.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QSaveFile>
#include <QTemporaryDir>

namespace kestovan::test {
namespace {

using namespace std::chrono_literals;
using KMonitor::Status;

constexpr auto OldId = "ABCD";
constexpr int MigrationTimeoutMs = 600000;

struct Installation
{
    const char* name;
    // With system.conf the supervisor runs one cluster for every server;
    // without it, as on an installation made before there was one, its
    // Monitor.conf keeps the first start from writing it.
    bool supervisor;
};

void PrintTo(const Installation& installation, std::ostream* out)
{
    *out << installation.name;
}

class MigratedServerTest : public SystemTest, public ::testing::WithParamInterface<Installation>
{
protected:
    void SetUp() override
    {
        SystemTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Reading system.conf switches the mode on; nothing switches it off.
        Preferences::Betafunction = false;
        installHere();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(desktop.isValid());
        if (!GetParam().supervisor) {
            ASSERT_TRUE(QFile::remove(paths::configurations() + QStringLiteral("/system.conf")));
            ASSERT_TRUE(MonitorConf::write(MonitorConf::path(paths::configurations()), {}));
        }

        // The old server, in the older layout's folders: the copy's base port
        // is 1000 above the highest one, a free block of this test's own.
        oldBase = freePortBlocks(20, 2, 1000);
        ASSERT_NE(oldBase, 0);
        oldData = QDir(paths::olderRoot()).filePath(QStringLiteral("ABCD/Data"));
        for (const char* folder : {"Logs", "Modules"})
            ASSERT_TRUE(QDir().mkpath(QDir(oldData).filePath(QLatin1String(folder))));
        QDir().mkpath(paths::olderConfigurations());
        QSaveFile conf(paths::olderConfigurations() + QStringLiteral("/ABCD.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("id:ABCD\nname:Firma-32 GmbH\nbaseport:" + QByteArray::number(oldBase) +
                   "\ndatapath:" + toShellForm(oldData).toUtf8() +
                   "\nautostart:False\ndbversion:080422\nhide:False\n");
        ASSERT_TRUE(conf.commit());
    }

    // A statement in the old server's database on its own cluster.
    bool oldSql(const QString& statement)
    {
        QProcess psql;
        psql.start(QDir(paths::systemPostgresBin()).filePath(QStringLiteral("psql")),
                   {"-X", "-w", "-h", "127.0.0.1", "-p", QString::number(oldBase), "-U",
                    "kestovanserver", "-d", "data", "-v", "ON_ERROR_STOP=1", "-c", statement});
        return psql.waitForFinished(30000) && psql.exitCode() == 0;
    }

    // The names in the migrated server's table, from the cluster it runs on:
    // the shared one, or its own on its base port.
    QString customers(const KMonitor::ServerClass& entry)
    {
        const QString statement = QStringLiteral("SELECT name FROM kunden ORDER BY name");
        if (GetParam().supervisor)
            return sql(entry.ID, statement);
        QProcess psql;
        psql.start(QDir(paths::systemPostgresBin()).filePath(QStringLiteral("psql")),
                   {"-X", "-w", "-A", "-t", "-h", "127.0.0.1", "-p",
                    QString::number(entry.BasePort), "-U", "kestovanserver", "-d", "data", "-c",
                    statement});
        if (!psql.waitForFinished(30000) || psql.exitCode() != 0)
            return QStringLiteral("(failed: ") + QString::fromUtf8(psql.readAllStandardError()) +
                   QLatin1Char(')');
        return QString::fromUtf8(psql.readAllStandardOutput()).trimmed().replace(u'\n', u'|');
    }

    // The old server once run by its own control process, so that its data
    // folder holds a cluster with rows, then stopped. While the assistant
    // converts, a server runs on its own cluster in supervisor mode too.
    void makeOldCluster(Application& application)
    {
        application.registry.converting = true;
        KMonitor::ServerClass* old = application.server(QLatin1String(OldId));
        ASSERT_NE(old, nullptr) << Application::statusLog().toStdString();
        ASSERT_TRUE(old->Start());
        waitFor([&] { return old->status != Status::Pending; }, StartTimeoutMs);
        ASSERT_EQ(old->status, Status::Active) << Application::statusLog().toStdString();
        ASSERT_TRUE(oldSql(QStringLiteral("CREATE TABLE kunden (name text); "
                                          "INSERT INTO kunden VALUES ('Müller'), ('Schmidt')")));
        const qint64 control = old->LaunchedPid;
        old->Stop({});
        ASSERT_TRUE(platform::process::waitGone(control, 60s));
        ASSERT_TRUE(waitFor(
            [&] {
                return platform::process::postmasterPid(
                           QDir(oldData).filePath(QStringLiteral("Database"))) == 0;
            },
            60000));
        application.registry.converting = false;
    }

    quint16 oldBase = 0;
    QString oldData;
    QTemporaryDir desktop; // where the assistant writes its step log
};

TEST_P(MigratedServerTest, StartsAfterTheRestartAndItsDumpIsRestoredFromTheWindow)
{
    const QString converted = QDir(paths::root()).filePath(QLatin1String(OldId));
    const QString dump = QDir(converted).filePath(QStringLiteral("Oldbackup/database.dump"));
    {
        Application application;
        ASSERT_EQ(Preferences::Betafunction, GetParam().supervisor)
            << "system.conf, and only it, puts the window in supervisor mode";
        application.registry.firstBasePort = oldBase;
        makeOldCluster(application);
        if (HasFatalFailure())
            return;

        // Convert and Start, then the final dialog's "fertig stellen".
        application.select(QLatin1String(OldId));
        Converterwindow assistant(application.registry, StepLog(desktop.path()));
        bool quit = false;
        assistant.quitApplication = [&quit] { quit = true; };
        assistant.steps().timing.tick = 10ms;
        assistant.steps().timing.slowTick = 20ms;
        assistant.steps().timing.finishPause = 0ms;
        assistant.show();
        dialogs->answers = {Answer::Action};
        assistant.RadioButton1()->setChecked(true);
        assistant.BevelButton1Start_Action();
        // The assistant's failure ends the wait as soon as it tells it.
        waitFor([&] { return quit || assistant.steps().hasFailed(); }, MigrationTimeoutMs);
        ASSERT_TRUE(quit && !assistant.steps().hasFailed())
            << "steps " << assistant.steps().RunningConverterStep << "/"
            << assistant.steps().NextConverterStep
            << "\n--- messages: " << dialogs->messages.join(u'|').toStdString() << "\n"
            << Application::statusLog().toStdString() << "\n"
            << serverLogs(QLatin1String(OldId)).toStdString();
        ASSERT_TRUE(QFileInfo(dump).isFile());
        // The finish ended every server process: nothing is left that the
        // next start could take for its running server.
        EXPECT_TRUE(processesUnder(shared.path()).isEmpty())
            << processesUnder(shared.path()).join(u'\n').toStdString();
    }

    // The application again, on the same shared folder.
    Application again;
    if (GetParam().supervisor) {
        ASSERT_TRUE(startSystem(again)) << Application::statusLog().toStdString();
    }
    KMonitor::ServerClass* entry = again.server(QLatin1String(OldId));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(fromShellForm(entry->DataPath), converted);
    ASSERT_TRUE(startServer(again, QLatin1String(OldId))) << Application::statusLog().toStdString();
    EXPECT_EQ(again.shownStatus(), QStringLiteral("ACTIVE"));

    // Backup > Restore From... is offered and brings the old rows.
    again.select(QLatin1String(OldId));
    again.window->EnableMenuItems();
    EXPECT_TRUE(MenuBar1::instance().item(QStringLiteral("MenuBackupRestoreFrom"))->isEnabled());
    dialogs->chosenPaths = {dump};
    dialogs->answers = {Answer::Action};
    ASSERT_TRUE(again.window->MenuBackupRestoreFrom());
    ASSERT_TRUE(waitFor(
        [&] {
            KMonitor::ServerClass* restored = again.server(QLatin1String(OldId));
            return restored->BackupStatus == Loc::RestoreRestartCompleted() &&
                   restored->status == Status::Active;
        },
        StartTimeoutMs))
        << again.server(QLatin1String(OldId))->BackupStatus.toStdString() << "\n"
        << Application::statusLog().toStdString() << "\n"
        << serverLogs(QLatin1String(OldId)).toStdString();
    EXPECT_EQ(customers(*again.server(QLatin1String(OldId))), QStringLiteral("Müller|Schmidt"));

    // Nothing of the system outlives the test.
    if (GetParam().supervisor)
        again.window->SystemStartButton_Action();
    else
        again.window->StartButton_Action();
    EXPECT_TRUE(waitFor(
        [&] {
            const Status stopped = GetParam().supervisor
                                       ? again.supervisor().status
                                       : again.server(QLatin1String(OldId))->status;
            return stopped == Status::Stopped && processesUnder(shared.path()).isEmpty();
        },
        60000))
        << processesUnder(shared.path()).join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Installations, MigratedServerTest,
                         ::testing::Values(Installation{"Supervisor", true},
                                           Installation{"PerServer", false}),
                         [](const ::testing::TestParamInfo<Installation>& param) {
                             return std::string(param.param.name);
                         });

} // namespace
} // namespace kestovan::test
