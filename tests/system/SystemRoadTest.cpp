// The whole system from an empty shared folder, as an administrator meets it:
// the first start installs; the window starts the system, adds two servers
// and starts them; clients log in by redirect and, once a preference has
// opened the relay port, by relay; a backup is made, rows change, the restore
// brings them back; the application quits and starts again and finds the
// servers running; the window stops everything, and nothing is left behind.
#include "common/InstallPaths.h"
#include "common/ShellForm.h"
#include "desktop/core/Loc.h"
#include "desktop/monitor/ServerClass.h"
#include "desktop/monitor/SystemControlClass.h"
#include "desktop/preferences/PrefPanel.h"
#include "desktop/preferences/PrefServerClass.h"
#include "desktop/ui/controls/Button.h"
#include "desktop/ui/controls/MediumList.h"
#include "platform/Process.h"
#include "tests/system/SystemFixture.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <iostream>

namespace kestovan::test {
namespace {

using KMonitor::Status;

class SystemRoadTest : public SystemTest
{
};

std::string portList(const QSet<quint16>& ports)
{
    QStringList texts;
    for (const quint16 port : ports)
        texts.append(QString::number(port));
    return texts.join(u',').toStdString();
}

quint16 clientPort(const KMonitor::ServerClass& entry, int offset)
{
    return static_cast<quint16>(entry.BasePort + offset);
}

// Opens the relay port on the server's access page and saves it, as the
// administrator does in the preferences window.
void openRelayPort(Application& application, const QString& id)
{
    application.select(id);
    application.window->MenuFilePreferences();
    PrefPanel* panel = PrefPanel::instance();
    ASSERT_NE(panel, nullptr);
    auto* navigation = panel->findChild<MediumList*>(QStringLiteral("NavigationList"));
    ASSERT_NE(navigation, nullptr);
    constexpr int ServerAccessRow = 2;
    QTest::mouseClick(navigation->viewport(), Qt::LeftButton, {},
                      navigation->visualItemRect(navigation->row(ServerAccessRow)).center());
    ASSERT_EQ(panel->shownPage(), PrefPanel::ServerPage);
    ASSERT_TRUE(waitFor([&] { return panel->PrefServer()->Loaded; }, 10000));
    auto* external = panel->findChild<QCheckBox*>(QStringLiteral("ServerExternalAccessCheck"));
    ASSERT_NE(external, nullptr);
    ASSERT_FALSE(external->isChecked());
    external->setChecked(true);
    // The page offers the server's own relay port.
    EXPECT_EQ(panel->findChild<QLineEdit*>(QStringLiteral("ServerExternalPortEdit"))->text(),
              QString::number(clientPort(*application.server(id), 6)));
    auto* save = panel->findChild<Button*>(QStringLiteral("ServerSaveButton"));
    ASSERT_NE(save, nullptr);
    ASSERT_FALSE(save->Disabled());
    save->Action();
    delete panel;
}

TEST_F(SystemRoadTest, InstallsRunsTwoServersBacksUpRestoresAndLeavesNothingBehind)
{
    QElapsedTimer took;
    took.start();
    install();
    const int descriptorsBefore = openSocketsAndPipes();
    QString first;
    QString second;
    {
        Application application;
        ASSERT_FALSE(application.app.QuitRequested()) << Application::statusLog().toStdString();
        ASSERT_TRUE(startSystem(application)) << Application::statusLog().toStdString();
        EXPECT_EQ(application.window->SystemStartButton()->Caption(), Loc::MainWindowStopSystem());

        first = addServer(application, QStringLiteral("Lager"));
        second = addServer(application, QStringLiteral("Büro Nord"));
        ASSERT_FALSE(first.isEmpty());
        ASSERT_FALSE(second.isEmpty());
        ASSERT_NE(application.server(first)->BasePort, application.server(second)->BasePort);
        // The stopped server that kept the new ones off other installations'
        // ports goes, through the window.
        application.select(QLatin1String(SeedServer));
        dialogs->answers = {Answer::Action};
        ASSERT_TRUE(application.window->MenuFileRemoveServer());
        EXPECT_EQ(application.server(QLatin1String(SeedServer)), nullptr);
        EXPECT_EQ(application.registry.lastIndex(), 2);
        ASSERT_TRUE(startServer(application, first)) << Application::statusLog().toStdString();
        ASSERT_TRUE(startServer(application, second)) << Application::statusLog().toStdString();
        EXPECT_EQ(application.shownStatus(), QStringLiteral("ACTIVE"));

        // Both servers take clients at once, each on its own port.
        std::unique_ptr<Client> atFirst =
            Client::redirected(clientPort(*application.server(first), 5), 7);
        std::unique_ptr<Client> atSecond =
            Client::redirected(clientPort(*application.server(second), 5), 8);
        EXPECT_TRUE(atFirst->echoes("Lager 7")) << atFirst->failure.toStdString();
        EXPECT_TRUE(atSecond->echoes("Büro 8")) << atSecond->failure.toStdString();
        application.select(second);
        EXPECT_TRUE(waitFor([&] { return application.window->UserList()->rowCount() == 1; }));

        // A preference that takes effect at the next start: the relay port.
        openRelayPort(application, first);
        atFirst->close();
        application.select(first);
        dialogs->answers = {Answer::Action};
        application.window->StartButton_Action();
        const qint64 stoppedControl = application.server(first)->KControlPID;
        ASSERT_TRUE(waitFor(
            [&] {
                const Status status = application.server(first)->status;
                return (status == Status::None || status == Status::Stopped) &&
                       !platform::process::alive(stoppedControl);
            },
            30000))
            << KMonitor::statusWord(application.server(first)->status).toStdString();
        ASSERT_TRUE(startServer(application, first)) << Application::statusLog().toStdString();
        std::unique_ptr<Client> relayed =
            Client::relayed(clientPort(*application.server(first), 6), 9);
        EXPECT_TRUE(relayed->echoes("relayed 9")) << relayed->failure.toStdString();
        relayed->close();

        // A backup, then changed rows, then the restore.
        EXPECT_EQ(sql(first, QStringLiteral("CREATE TABLE ledger (entry text); INSERT INTO "
                                            "ledger VALUES ('committed before the backup')")),
                  QString());
        application.select(first);
        ASSERT_TRUE(application.window->MenuBackupCreate());
        KMonitor::ServerClass* entry = application.server(first);
        ASSERT_TRUE(waitFor(
            [&] {
                return entry->BackupStatus.startsWith(QStringLiteral("Backup completed: ")) ||
                       entry->BackupStatus.startsWith(QStringLiteral("Backup failed"));
            },
            60000));
        const QString backup = entry->BackupStatus.mid(QStringLiteral("Backup completed: ").size());
        ASSERT_TRUE(QFileInfo(backup).isFile()) << entry->BackupStatus.toStdString();
        EXPECT_EQ(sql(first, QStringLiteral("UPDATE ledger SET entry = 'changed later'; INSERT "
                                            "INTO ledger VALUES ('added later'); SELECT entry "
                                            "FROM ledger ORDER BY entry")),
                  QStringLiteral("added later|changed later"));

        dialogs->chosenPaths = {backup};
        dialogs->answers = {Answer::Action};
        ASSERT_TRUE(application.window->MenuBackupRestoreFrom());
        ASSERT_TRUE(waitFor(
            [&] {
                KMonitor::ServerClass* restored = application.server(first);
                return restored->BackupStatus == Loc::RestoreRestartCompleted() &&
                       restored->status == Status::Active;
            },
            StartTimeoutMs))
            << application.server(first)->BackupStatus.toStdString() << "\n"
            << Application::statusLog().toStdString();
        EXPECT_EQ(sql(first, QStringLiteral("SELECT entry FROM ledger ORDER BY entry")),
                  QStringLiteral("committed before the backup"));
        // The other server's client never noticed.
        EXPECT_TRUE(atSecond->echoes("still there"));
        atSecond->close();
    }

    // The application has quit; the servers run on. The program itself
    // starts, reaches every control process, and is killed.
    const std::unique_ptr<ApplicationRun> program = startProgram();
    const qint64 programPid = program->processId();
    const auto reconnectPort = [&](const QString& id) {
        const QString conf =
            paths::configurations() + QLatin1Char('/') + id + QStringLiteral(".conf");
        QFile file(conf);
        file.open(QIODevice::ReadOnly);
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.startsWith("baseport:"))
                return static_cast<quint16>(line.mid(9).toUInt() + 3);
        return quint16(0);
    };
    const QSet<quint16> controls{systemBase, reconnectPort(first), reconnectPort(second)};
    EXPECT_TRUE(
        waitFor([&] { return connectedPorts(programPid).contains(controls); }, StartTimeoutMs))
        << "the started program holds connections to " << portList(connectedPorts(programPid));
    endProgram(*program);

    {
        Application again;
        KMonitor::ServerClass* one = again.server(first);
        KMonitor::ServerClass* two = again.server(second);
        ASSERT_TRUE(one && two);
        EXPECT_TRUE(waitFor(
            [&] {
                return again.supervisor().status == Status::Active &&
                       one->status == Status::Active && two->status == Status::Active;
            },
            30000))
            << Application::statusLog().toStdString();
        again.select(first);
        EXPECT_EQ(again.shownStatus(), QStringLiteral("ACTIVE"));
        EXPECT_EQ(sql(first, QStringLiteral("SELECT entry FROM ledger")),
                  QStringLiteral("committed before the backup"));

        const QList<qint64> controlsRunning{one->KControlPID, two->KControlPID,
                                            again.supervisor().LaunchedPid};
        again.window->SystemStartButton_Action();
        // A process that is ending no longer names its program before it has
        // gone, so it drops out of the folder's processes a moment before
        // its end: the wait is for both.
        const auto controlRuns = [&] {
            return std::any_of(controlsRunning.begin(), controlsRunning.end(),
                               [](qint64 pid) { return pid > 1 && platform::process::alive(pid); });
        };
        EXPECT_TRUE(waitFor(
            [&] {
                return again.supervisor().status == Status::Stopped &&
                       processesUnder(shared.path()).isEmpty() && !controlRuns();
            },
            60000))
            << KMonitor::statusWord(again.supervisor().status).toStdString() << "\n"
            << processesUnder(shared.path()).join(u'\n').toStdString();
        for (const qint64 pid : controlsRunning)
            EXPECT_FALSE(pid > 1 && platform::process::alive(pid)) << pid;
    }

    EXPECT_EQ(processesUnder(shared.path()), QStringList());
    const QSet<quint16> listening = listeningPortsOfOurs();
    for (int port = systemBase; port < systemBase + SystemPorts; ++port)
        EXPECT_FALSE(listening.contains(static_cast<quint16>(port))) << port;
    for (const quint16 control : controls)
        for (int offset = -3; offset <= 7; ++offset)
            EXPECT_FALSE(listening.contains(static_cast<quint16>(control + offset)))
                << control + offset;
    EXPECT_EQ(openSocketsAndPipes(), descriptorsBefore);
    std::cout << "[ system   ] the whole road took " << took.elapsed() << " ms" << std::endl;
}

} // namespace
} // namespace kestovan::test
