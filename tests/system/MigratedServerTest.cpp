// A server of the older layout migrated on a default installation, where the
// supervisor runs the shared cluster: the assistant copies, dumps and switches
// over and asks to finish; the application starts again on the same shared
// folder, the system starts, the migrated server is activated (its fresh
// database is moved into the shared cluster first) and the dump that the
// assistant left in Oldbackup is restored from the window's Backup menu.
#include "common/InstallPaths.h"
#include "common/ShellForm.h"
#include "desktop/Startup.h"
#include "desktop/convert/Converterwindow.h"
#include "desktop/core/Loc.h"
#include "desktop/core/Preferences.h"
#include "desktop/monitor/ServerClass.h"
#include "desktop/ui/main/MenuBar1.h"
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
constexpr auto Psql = "/usr/lib/postgresql/15/bin/psql";
constexpr int MigrationTimeoutMs = 600000;

class MigratedServerTest : public SystemTest
{
protected:
    void SetUp() override
    {
        SystemTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        installHere();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(desktop.isValid());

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
        psql.start(QLatin1String(Psql),
                   {"-X", "-w", "-h", "localhost", "-p", QString::number(oldBase), "-U",
                    "kestovanserver", "-d", "data", "-v", "ON_ERROR_STOP=1", "-c", statement});
        return psql.waitForFinished(30000) && psql.exitCode() == 0;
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

TEST_F(MigratedServerTest, StartsAfterTheRestartAndItsDumpIsRestoredFromTheWindow)
{
    const QString converted = QDir(paths::root()).filePath(QLatin1String(OldId));
    const QString dump = QDir(converted).filePath(QStringLiteral("Oldbackup/database.dump"));
    {
        Application application;
        ASSERT_TRUE(Preferences::Betafunction) << "system.conf puts the window in supervisor mode";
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
    }

    // The application again, on the same shared folder.
    Application again;
    ASSERT_TRUE(startSystem(again)) << Application::statusLog().toStdString();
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
    EXPECT_EQ(sql(QLatin1String(OldId), QStringLiteral("SELECT name FROM kunden ORDER BY name")),
              QStringLiteral("Müller|Schmidt"));

    // Nothing of the system outlives the test.
    again.window->SystemStartButton_Action();
    EXPECT_TRUE(waitFor(
        [&] {
            return again.supervisor().status == Status::Stopped &&
                   processesUnder(shared.path()).isEmpty();
        },
        60000))
        << processesUnder(shared.path()).join(u'\n').toStdString();
}

} // namespace
} // namespace kestovan::test
