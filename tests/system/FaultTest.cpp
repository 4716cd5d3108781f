// The running system under faults. A worker, a server's control process and
// balancer, a component, the database server and the supervisor are killed in
// turn, a client port is taken and a configuration write fails. Each time the
// window must tell the truth, no committed row may be lost, and the window's
// own buttons must bring the system back.
#include "common/InstallPaths.h"
#include "desktop/Startup.h"
#include "desktop/core/Loc.h"
#include "desktop/core/StatusLog.h"
#include "desktop/monitor/ServerClass.h"
#include "desktop/monitor/SystemControlClass.h"
#include "desktop/servers/AddServerDialog.h"
#include "desktop/ui/controls/Button.h"
#include "desktop/ui/controls/MediumEdit.h"
#include "platform/Process.h"
#include "tests/system/SystemFixture.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>
#include <algorithm>
#include <csignal>

namespace kestovan::test {
namespace {

using KMonitor::Status;

class FaultTest : public SystemTest
{
protected:
    void SetUp() override
    {
        SystemTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        installHere();
    }

    // A system with one server that holds a committed row.
    void runSystem(Application& application)
    {
        ASSERT_TRUE(startSystem(application)) << Application::statusLog().toStdString();
        id = addServer(application, QStringLiteral("Lager"));
        ASSERT_FALSE(id.isEmpty());
        ASSERT_TRUE(startServer(application, id)) << Application::statusLog().toStdString();
        ASSERT_EQ(sql(id, QStringLiteral("CREATE TABLE ledger (entry text); INSERT INTO ledger "
                                         "VALUES ('committed')")),
                  QString());
    }

    quint16 redirectPort(Application& application) const
    {
        return static_cast<quint16>(application.server(id)->BasePort + InternalClientOffset);
    }

    bool takesClients(Application& application)
    {
        std::unique_ptr<Client> client = Client::redirected(redirectPort(application), 3);
        const bool echoed = client->echoes("hello");
        if (!echoed)
            ADD_FAILURE() << "no client got through: " << client->failure.toStdString();
        return echoed;
    }

    static qint64 firstOf(const QString& name)
    {
        const QList<qint64> pids = platform::process::under(paths::components(), name);
        return pids.isEmpty() ? 0 : pids.first();
    }

    QString id;
};

// What the window must show after a kill, and the button that brings the
// system back when it does not come back by itself.
enum class Back
{
    ServerButton,
    SystemButton,
};

struct Kill
{
    const char* what;
    std::function<qint64(Application&)> pid;
    Back back;
};

TEST_F(FaultTest, EveryKilledProcessShowsInTheWindowAndItsButtonsBringTheSystemBack)
{
    Application application;
    runSystem(application);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(takesClients(application));

    const Kill kills[] = {
        {"the balancer", [](Application&) { return firstOf(QStringLiteral("KBalancer")); },
         Back::ServerButton},
        {"the supervisor", [](Application& app) { return app.supervisor().LaunchedPid; },
         Back::SystemButton},
    };
    for (const Kill& kill : kills) {
        SCOPED_TRACE(kill.what);
        const qint64 pid = kill.pid(application);
        ASSERT_GT(pid, 1);
        const qsizetype logRows = StatusLog::instance().rows().size();
        ASSERT_TRUE(platform::process::signal(pid, SIGKILL));
        ASSERT_TRUE(platform::process::waitGone(pid, std::chrono::seconds(10)));

        KMonitor::ServerClass* entry = application.server(id);
        switch (kill.back) {
        case Back::ServerButton:
            EXPECT_TRUE(waitFor([&] { return entry->status != Status::Active; }, 30000))
                << "the window still shows the server running";
            EXPECT_GT(StatusLog::instance().rows().size(), logRows) << "no message";
            application.select(id);
            EXPECT_TRUE(startServer(application, id)) << Application::statusLog().toStdString();
            break;
        case Back::SystemButton:
            EXPECT_TRUE(
                waitFor([&] { return application.supervisor().status != Status::Active; }, 30000))
                << "the window still shows the system running";
            EXPECT_GT(StatusLog::instance().rows().size(), logRows) << "no message";
            EXPECT_TRUE(startSystem(application)) << Application::statusLog().toStdString();
            if (entry->status != Status::Active) {
                EXPECT_TRUE(startServer(application, id));
            }
            break;
        }
        application.select(id);
        EXPECT_EQ(application.shownStatus(), QStringLiteral("ACTIVE"));
        EXPECT_EQ(sql(id, QStringLiteral("SELECT entry FROM ledger")), QStringLiteral("committed"));
    }

    application.window->SystemStartButton_Action();
    EXPECT_TRUE(waitFor([&] { return processesUnder(shared.path()).isEmpty(); }, 60000))
        << processesUnder(shared.path()).join(u'\n').toStdString();
}

// A process that the supervisor runs for every server: the window must say
// which one ended, and Start System must bring back a system whose database
// answers at once.
struct SupervisedKill
{
    const char* what;
    std::function<qint64()> pid;
    const char* named; // what the status log must name
};

TEST_F(FaultTest, AComponentOrTheDatabaseThatEndsIsNamedAndStartSystemBringsItBack)
{
    Application application;
    runSystem(application);
    if (HasFatalFailure())
        return;

    const SupervisedKill kills[] = {
        {"a component", [] { return firstOf(QStringLiteral("kestovan-socket")); }, "socket"},
        {"the database server", [] { return platform::process::postmasterPid(paths::database()); },
         "postgres"},
    };
    for (const SupervisedKill& kill : kills) {
        SCOPED_TRACE(kill.what);
        const qint64 pid = kill.pid();
        ASSERT_GT(pid, 1);
        const qsizetype logRows = StatusLog::instance().rows().size();
        ASSERT_TRUE(platform::process::signal(pid, SIGKILL));
        ASSERT_TRUE(platform::process::waitGone(pid, std::chrono::seconds(10)));

        EXPECT_TRUE(
            waitFor([&] { return application.supervisor().status != Status::Active; }, 30000))
            << "the window still shows the system running";
        const QStringList since = StatusLog::instance().rows().mid(logRows);
        EXPECT_TRUE(std::any_of(
            since.begin(), since.end(),
            [&](const QString& row) { return row.contains(QLatin1String(kill.named)); }))
            << "no message names " << kill.named << ":\n"
            << since.join(u'\n').toStdString();

        ASSERT_TRUE(startSystem(application)) << Application::statusLog().toStdString();
        // The first query after the start must already be answered.
        EXPECT_EQ(sql(id, QStringLiteral("SELECT entry FROM ledger")).toStdString(), "committed");
        if (application.server(id)->status != Status::Active) {
            EXPECT_TRUE(startServer(application, id));
        }
        application.select(id);
        EXPECT_EQ(application.shownStatus(), QStringLiteral("ACTIVE"));
        EXPECT_TRUE(takesClients(application));
    }

    application.window->SystemStartButton_Action();
    EXPECT_TRUE(waitFor([&] { return processesUnder(shared.path()).isEmpty(); }, 60000))
        << processesUnder(shared.path()).join(u'\n').toStdString();
}

// While the system is down, a server of its shared cluster serves nobody. The
// window must still say what runs: a control process that waits for the
// cluster shows waiting and can be deactivated; with none running, the server
// shows stopped and offers its start. Start System brings the server back.
struct SystemDown
{
    const char* what;
    std::function<void(std::unique_ptr<Application>&)> bringDown;
    bool controlRuns; // the server's control process outlives the system
};

TEST_F(FaultTest, WhileTheSystemIsDownTheServerShowsWhatRunsAndStartSystemBringsItBack)
{
    auto application = std::make_unique<Application>();
    runSystem(*application);
    if (HasFatalFailure())
        return;

    const SystemDown roads[] = {
        {"the shared database server ends",
         [](std::unique_ptr<Application>&) {
             const qint64 postmaster = platform::process::postmasterPid(paths::database());
             ASSERT_GT(postmaster, 1);
             ASSERT_TRUE(platform::process::signal(postmaster, SIGKILL));
             ASSERT_TRUE(platform::process::waitGone(postmaster, std::chrono::seconds(10)));
         },
         true},
        {"the application starts before the system, the server marked for autostart",
         [this](std::unique_ptr<Application>& app) {
             const QString file = paths::configurations() + QLatin1Char('/') + id + ".conf";
             // The last autostart line of a file counts.
             QFile conf(file);
             ASSERT_TRUE(conf.open(QIODevice::Append));
             conf.write("\nautostart:True\n");
             conf.close();
             app->window->SystemStartButton_Action();
             ASSERT_TRUE(waitFor([&] { return processesUnder(shared.path()).isEmpty(); }, 60000))
                 << processesUnder(shared.path()).join(u'\n').toStdString();
             app.reset();
             app = std::make_unique<Application>();
         },
         false},
    };
    for (const SystemDown& road : roads) {
        SCOPED_TRACE(road.what);
        road.bringDown(application);
        if (HasFatalFailure())
            return;
        Application& now = *application;
        ASSERT_TRUE(waitFor([&] { return now.supervisor().status != Status::Active; }, 30000));
        QTest::qWait(500);
        now.select(id);
        KMonitor::ServerClass* entry = now.server(id);
        ASSERT_NE(entry, nullptr);
        const bool runs = entry->connected() && entry->KControlPID > 0 &&
                          platform::process::alive(entry->KControlPID);
        EXPECT_EQ(runs, road.controlRuns) << Application::statusLog().toStdString();
        EXPECT_EQ(firstOf(QStringLiteral("KControl")) != 0, road.controlRuns);
        const Button* button = now.window->StartButton();
        if (runs) {
            EXPECT_EQ(now.shownStatus(), Loc::ServerStatusStarting());
            EXPECT_EQ(button->Caption(), Loc::MainWindowDeactivateServer());
            EXPECT_FALSE(button->Disabled());
        } else {
            EXPECT_EQ(now.shownStatus(), Loc::ServerStatusInactive());
            EXPECT_EQ(button->Caption(), Loc::MainWindowActivateServer());
        }

        ASSERT_TRUE(startSystem(now)) << Application::statusLog().toStdString();
        EXPECT_TRUE(waitFor([&] { return now.server(id)->status == Status::Active; }, 60000))
            << Application::statusLog().toStdString();
        now.select(id);
        EXPECT_EQ(now.shownStatus(), Loc::ServerStatusActive());
        EXPECT_EQ(button->Caption(), Loc::MainWindowDeactivateServer());
        EXPECT_TRUE(takesClients(now)) << serverLogs(id).toStdString();
        EXPECT_EQ(sql(id, QStringLiteral("SELECT entry FROM ledger")), QStringLiteral("committed"));
    }

    application->window->SystemStartButton_Action();
    EXPECT_TRUE(waitFor([&] { return processesUnder(shared.path()).isEmpty(); }, 60000))
        << processesUnder(shared.path()).join(u'\n').toStdString();
}

TEST_F(FaultTest, AConfigurationThatCannotBeWrittenIsReportedAndNothingIsLost)
{
    Application application;
    ASSERT_TRUE(startSystem(application));
    const QString configurations = paths::configurations();
    QFile systemConf(configurations + QStringLiteral("/system.conf"));
    ASSERT_TRUE(systemConf.open(QIODevice::ReadOnly));
    const QByteArray saved = systemConf.readAll();
    systemConf.close();
    QFile folder(configurations);
    const QFileDevice::Permissions writable = folder.permissions();
    ASSERT_TRUE(folder.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));

    const qint64 before = application.registry.lastIndex();
    application.window->MenuFileAddServer();
    QPointer<AddServerDialog> dialog = application.window->findChild<AddServerDialog*>();
    ASSERT_TRUE(dialog);
    dialog->NameEdit()->setText(QStringLiteral("Lager"));
    dialog->GeneralSaveButton_Action();
    waitFor([&] { return dialog.isNull(); }, 3000);
    EXPECT_FALSE(dialog.isNull()) << "the dialog closed as if the server had been added";
    EXPECT_FALSE(dialogs->messages.isEmpty()) << "nothing told the administrator";
    EXPECT_EQ(application.registry.lastIndex(), before);
    ASSERT_TRUE(systemConf.open(QIODevice::ReadOnly));
    EXPECT_EQ(systemConf.readAll(), saved);
    systemConf.close();

    // Once the folder can be written again, the same dialog adds the server.
    ASSERT_TRUE(folder.setPermissions(writable));
    if (dialog) {
        dialog->GeneralSaveButton_Action();
        EXPECT_TRUE(waitFor([&] { return dialog.isNull(); }, 30000));
    }
    EXPECT_EQ(application.registry.lastIndex(), before + 1);

    application.window->SystemStartButton_Action();
    EXPECT_TRUE(waitFor([&] { return processesUnder(shared.path()).isEmpty(); }, 60000));
}

// A worker, the control process or the balancer of a running server is
// killed while a user is logged in. A worker's end leaves the server running
// and only its user leaves the list; the others stop the server, whose start
// button must bring back one that takes clients, with nothing of the old one
// left to hold its ports.
struct ServerKill
{
    const char* what;
    const char* program;
    bool serverStops;
};

TEST_F(FaultTest, AfterAKilledServerProcessTheServerTakesClientsAgain)
{
    Application application;
    runSystem(application);
    if (HasFatalFailure())
        return;

    const ServerKill kills[] = {
        {"every worker", "KServer", false},
        {"the control process", "KControl", true},
        {"the balancer", "KBalancer", true},
    };
    for (const ServerKill& kill : kills) {
        SCOPED_TRACE(kill.what);
        KMonitor::ServerClass* entry = application.server(id);
        std::unique_ptr<Client> user = Client::redirected(redirectPort(application), 7);
        ASSERT_TRUE(user->echoes("logged in")) << user->failure.toStdString();
        ASSERT_TRUE(waitFor([&] { return entry->Userlist.contains(QLatin1String("User 7")); }))
            << "the window never listed the user";
        const qsizetype logRows = StatusLog::instance().rows().size();
        const QList<qint64> pids =
            platform::process::under(paths::components(), QLatin1String(kill.program));
        ASSERT_FALSE(pids.isEmpty());
        for (const qint64 pid : pids)
            ASSERT_TRUE(platform::process::signal(pid, SIGKILL));
        for (const qint64 pid : pids)
            ASSERT_TRUE(platform::process::waitGone(pid, std::chrono::seconds(10)));

        if (kill.serverStops) {
            EXPECT_TRUE(waitFor([&] { return entry->status != Status::Active; }, 30000))
                << "the window still shows the server running";
            EXPECT_GT(StatusLog::instance().rows().size(), logRows) << "no message";
            // The administrator starts it again at once.
            ASSERT_TRUE(startServer(application, id)) << Application::statusLog().toStdString();
        } else {
            EXPECT_TRUE(
                waitFor([&] { return !entry->Userlist.contains(QLatin1String("User 7")); }, 30000))
                << "the window still lists the user whose worker has gone";
            EXPECT_EQ(entry->status, Status::Active);
        }
        user->close();
        EXPECT_TRUE(takesClients(application)) << serverLogs(id).toStdString();
        application.select(id);
        EXPECT_EQ(application.shownStatus(), QStringLiteral("ACTIVE"));
        EXPECT_EQ(sql(id, QStringLiteral("SELECT entry FROM ledger")), QStringLiteral("committed"));
    }

    application.window->SystemStartButton_Action();
    EXPECT_TRUE(waitFor([&] { return processesUnder(shared.path()).isEmpty(); }, 60000))
        << processesUnder(shared.path()).join(u'\n').toStdString();
}

// Another program holds a server's client port. The window must say which
// port it is and not show the server running; once the port is free, the
// start button brings the server up.
TEST_F(FaultTest, ATakenClientPortIsNamedAndTheServerStartsOnceItIsFree)
{
    Application application;
    ASSERT_TRUE(startSystem(application)) << Application::statusLog().toStdString();
    id = addServer(application, QStringLiteral("Lager"));
    ASSERT_FALSE(id.isEmpty());
    KMonitor::ServerClass* entry = application.server(id);
    const quint16 port = redirectPort(application);
    auto squatter = std::make_unique<QTcpServer>();
    ASSERT_TRUE(squatter->listen(QHostAddress::AnyIPv4, port));

    application.select(id);
    application.window->StartButton_Action();
    const QRegularExpression portNamed(QStringLiteral("\\b%1\\b").arg(port));
    const auto named = [&] {
        const QStringList rows = StatusLog::instance().rows();
        return std::any_of(rows.begin(), rows.end(), [&](const QString& row) {
            return row.contains(portNamed) && !row.contains(QLatin1String("Sende"));
        });
    };
    EXPECT_TRUE(waitFor(named, 30000)) << Application::statusLog().toStdString();
    EXPECT_TRUE(waitFor([&] { return entry->status != Status::Active; }, 30000))
        << "the window shows a server running that no client can reach";
    application.select(id);
    EXPECT_NE(application.shownStatus(), QStringLiteral("ACTIVE"));

    squatter.reset();
    ASSERT_TRUE(startServer(application, id)) << Application::statusLog().toStdString();
    EXPECT_TRUE(takesClients(application)) << serverLogs(id).toStdString();

    application.window->SystemStartButton_Action();
    EXPECT_TRUE(waitFor([&] { return processesUnder(shared.path()).isEmpty(); }, 60000))
        << processesUnder(shared.path()).join(u'\n').toStdString();
}

} // namespace
} // namespace kestovan::test
