// The whole road with the real control process, balancer and worker programs
// of the bundle and a real database cluster: a server starts and becomes
// ACTIVE, a restart of the application reaches the same control process, a
// backup is restored and the server comes back by itself, a failed restore
// leaves it stopped until it is started again, a client that logs
// in through the balancer shows in the user list and can be removed, and a
// stop leaves no process behind. A client port changed in the preferences
// moves the balancer's listener at the next start.
#include "common/InstallPaths.h"
#include "common/ShellForm.h"
#include "desktop/core/HtmlEntities.h"
#include "desktop/core/Keyword.h"
#include "desktop/core/Loc.h"
#include "desktop/core/StatusLog.h"
#include "desktop/monitor/ConnectorClass.h"
#include "desktop/monitor/dbModule.h"
#include "desktop/preferences/PrefServerClass.h"
#include "desktop/preferences/RegistryServers.h"
#include "platform/Process.h"
#include "tests/desktop/monitor/MonitorFixture.h"
#include "tests/desktop/preferences/ModelTesting.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>
#include <csignal>
#include <gtest/gtest-spi.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestovan::test {
namespace {

using KMonitor::Status;

// A server's ports: the control channel, the balancer's uplink and worker
// listener, the workers from base + 10, and the client listener above them.
constexpr int ServerPorts = 40;
constexpr int ClientPortOffset = 35;
// Another free port of the block, above the workers, for a changed client port.
constexpr int OtherClientPortOffset = 37;

// A client program as the balancer sees one: it asks the internal listener for
// a worker, confirms the redirect, and logs in to the worker with its first line.
class Client
{
public:
    // Empty once logged in; else what went wrong.
    QString logIn(quint16 listenerPort, const QByteArray& userNumber)
    {
        QTcpSocket balancer;
        QByteArray answer;
        // The balancer may still be starting when the server reports ACTIVE.
        const bool answered = waitFor(
            [&] {
                if (balancer.state() == QAbstractSocket::UnconnectedState)
                    balancer.connectToHost(QHostAddress::LocalHost, listenerPort);
                answer += balancer.readAll();
                return answer.contains('\0');
            },
            40000);
        if (!answered)
            return QStringLiteral("no redirect from the balancer");
        const QList<QByteArray> redirect = answer.left(answer.indexOf('\0')).split(':');
        if (redirect.size() != 3 || redirect[0] != "KSERVER")
            return QStringLiteral("unexpected answer ") + QString::fromUtf8(answer);
        balancer.write(QByteArray("OK:", 4));
        if (!waitFor([&] { return balancer.state() == QAbstractSocket::UnconnectedState; }))
            return QStringLiteral("the balancer kept the connection after OK:");
        workerPort = redirect[2].toUShort();
        worker.connectToHost(QHostAddress(QString::fromLatin1(redirect[1])), workerPort);
        if (!waitFor([&] { return worker.state() == QAbstractSocket::ConnectedState; }))
            return QStringLiteral("the worker on port %1 does not answer").arg(workerPort);
        worker.write(userNumber + "\nhello\n");
        QByteArray echo;
        if (!waitFor([&] { return (echo += worker.readAll()) == "hello\n"; }))
            return QStringLiteral("the worker did not echo: ") + QString::fromUtf8(echo);
        return {};
    }

    bool endedByWorker(int milliseconds = 20000)
    {
        return waitFor([&] { return worker.state() == QAbstractSocket::UnconnectedState; },
                       milliseconds);
    }

    QTcpSocket worker;
    quint16 workerPort = 0;
};

// The fields of the user list's record for this user number, as the main
// window's user list reads them; empty when the user is not listed.
QStringList userRecord(const QString& userlist, const QString& userNumber)
{
    for (const QString& record : DecodeEntities(userlist).split(QLatin1Char(';'))) {
        QStringList fields = record.split(QLatin1Char(','));
        if (fields.value(0) == userNumber)
            return fields;
    }
    return {};
}

// The worker process that serves the worker with this identifier; 0 for none.
qint64 workerProcess(const QString& components, const QString& uid)
{
    for (qint64 pid : platform::process::under(components, QStringLiteral("KServer"))) {
        if (platform::process::commandLine(pid).value(1) == uid)
            return pid;
    }
    return 0;
}

class IntegrationTest : public MonitorTest
{
protected:
    void SetUp() override
    {
        if (::geteuid() == 0)
            GTEST_SKIP()
                << "PostgreSQL refuses to run as root; scripts/test runs this as kestovan-ci";
        MonitorTest::SetUp();
        base = freePortBlock(ServerPorts);
        ASSERT_NE(base, 0);
        for (const char* name : {"KControl", "KBalancer", "KServer"}) {
            const QString folder = QDir(components).filePath(QLatin1String(name));
            QDir().mkpath(folder);
            ASSERT_TRUE(QFile::copy(builtProgram(QLatin1String(name)),
                                    QDir(folder).filePath(QLatin1String(name))))
                << name;
        }
        // An identifier of this test process's own: a control process that a
        // test running beside this one starts for a server of the same
        // identifier would count as serving this server's database.
        const QString id = QStringLiteral("S") +
                           QString::number(QCoreApplication::applicationPid() % (36 * 36 * 36), 36)
                               .toUpper()
                               .rightJustified(3, QLatin1Char('0'));
        data = QDir(shared.path()).filePath(QStringLiteral("server data/") + id);
        writeServer(id, "datapath:" + toShellForm(data).toUtf8() + "\n");
        allowClientsOn(clientPort());
    }

    quint16 clientPort() const { return static_cast<quint16>(base + ClientPortOffset); }

    // The server's access record as its control process keeps it: clients on
    // loopback only, on a port of this test's block.
    void allowClientsOn(quint16 port)
    {
        const QString setup = QStringLiteral("1\x1cWG_TCP\x1d"
                                             "127.0.0.1\x1d%1\x1d\x1d\x1d\x1d"
                                             "0\x1d"
                                             "0\x1d"
                                             "0\x1d")
                                  .arg(port);
        ASSERT_TRUE(QDir().mkpath(data));
        QFile store(QDir(data).filePath(QStringLiteral("KControl_Preferences.json")));
        ASSERT_TRUE(store.open(QIODevice::WriteOnly));
        store.write(
            QJsonDocument(QJsonObject{{QStringLiteral("records"),
                                       QJsonObject{{QStringLiteral("%serversetup"), setup}}}})
                .toJson());
    }

    // Logs a client in as this user number, waits until the selected server's
    // user list shows it, and gives its worker identifier.
    QString loggedIn(Client& client, const QString& userNumber)
    {
        const QString failure = client.logIn(clientPort(), userNumber.toUtf8());
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        if (!failure.isEmpty())
            return {};
        const bool listed = waitFor(
            [&] { return listChanges > 0 && !userRecord(entry().Userlist, userNumber).isEmpty(); },
            20000);
        EXPECT_TRUE(listed) << entry().Userlist.toStdString();
        return userRecord(entry().Userlist, userNumber).value(1);
    }

    // Removes the user as the main window's remove button does, and waits
    // until the list no longer shows it and its worker has ended.
    void removed(Client& client, const QString& userNumber, const QString& uid)
    {
        const qint64 worker = workerProcess(components, uid);
        EXPECT_GT(worker, 0) << "no worker process for " << uid.toStdString();
        listChanges = 0;
        ASSERT_TRUE(entry().Send(Keyword::RemoveUser, uid));
        EXPECT_TRUE(waitFor(
            [&] { return listChanges > 0 && userRecord(entry().Userlist, userNumber).isEmpty(); },
            20000))
            << entry().Userlist.toStdString();
        EXPECT_TRUE(client.endedByWorker());
        if (worker > 0) {
            EXPECT_TRUE(platform::process::waitGone(worker, std::chrono::seconds(20)));
        }
    }

    // The registry as a newly started application has it, with the server
    // selected in the main window.
    void newRegistry()
    {
        registry = std::make_unique<KMonitor::Registry>();
        registry->pause = [](std::chrono::milliseconds) {};
        registry->timing.restoreInterval = std::chrono::milliseconds(200);
        registry->ReadConfigurations(true);
        registry->SelectedServerNum = 1;
        listChanges = 0;
        QObject::connect(registry.get(), &KMonitor::Registry::userListChanged,
                         [this] { ++listChanges; });
    }

    // The application quits and starts again, and its reconnect sweep reaches
    // the control process that runs on.
    bool restartedAndReached()
    {
        registry->CloseConnections();
        registry.reset();
        QCoreApplication::processEvents();
        newRegistry();
        registry->TryKControlConnection();
        return waitFor([&] { return entry().status == Status::Active; }, 20000);
    }

    void expectNothingLeft()
    {
        EXPECT_TRUE(waitFor([&] { return platform::process::under(components).isEmpty(); }, 30000));
        EXPECT_EQ(platform::process::postmasterPid(QDir(data).filePath(QStringLiteral("Database"))),
                  0);
    }

    void TearDown() override
    {
        if (::geteuid() == 0)
            return;
        expectRunningControlsServe();
        MonitorTest::TearDown();
        const qint64 postmaster =
            platform::process::postmasterPid(QDir(data).filePath(QStringLiteral("Database")));
        if (postmaster > 0)
            platform::process::end(postmaster);
    }

    std::optional<QByteArray> sql(const QString& statement)
    {
        QProcess psql;
        psql.start(QDir(paths::systemPostgresBin()).filePath(QStringLiteral("psql")),
                   {"-X", "-w", "-A", "-t", "-h", "127.0.0.1", "-p", QString::number(base), "-U",
                    "kestovanserver", "-d", "data", "-c", statement});
        if (!psql.waitForFinished(30000) || psql.exitCode() != 0)
            return std::nullopt;
        return psql.readAllStandardOutput().trimmed();
    }

    KMonitor::ServerClass& entry() { return registry->existingServer(1); }

    // Backs the server up into the test's backups folder; the file, or
    // nothing when the backup did not complete.
    QString backedUp()
    {
        const QString completed = QStringLiteral("Backup completed: ");
        const QString backups = QDir(shared.path()).filePath(QStringLiteral("backups"));
        EXPECT_TRUE(entry().Send(Keyword::CreateBackup, toShellForm(backups)));
        const bool done =
            waitFor([&] { return entry().BackupStatus.startsWith(completed); }, 60000);
        EXPECT_TRUE(done) << entry().BackupStatus.toStdString();
        return done ? entry().BackupStatus.mid(completed.size()) : QString();
    }

    QString data;
    int listChanges = 0;
};

TEST_F(IntegrationTest, StartRestartRestoreAndStopWithTheRealPrograms)
{
    registry->ReadConfigurations(true);
    ASSERT_TRUE(startsAndRuns(entry()));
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
    const QString file = backedUp();
    ASSERT_FALSE(file.isEmpty());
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
    expectNothingLeft();
}

TEST_F(IntegrationTest, AKilledControlProcessLeavesNothingThatKeepsTheServerFromStarting)
{
    newRegistry();
    ASSERT_TRUE(startsAndRuns(entry()));
    const qint64 control = entry().KControlPID;
    const QString cluster = QDir(data).filePath(QStringLiteral("Database"));
    const qint64 postmaster = platform::process::postmasterPid(cluster);
    ASSERT_GT(postmaster, 1);

    // Killed outright, the control process leaves its database running.
    ASSERT_TRUE(platform::process::signal(control, SIGKILL));
    ASSERT_TRUE(waitFor([&] { return entry().status == Status::Stopped; }, 20000));
    ASSERT_TRUE(platform::process::alive(postmaster));

    ASSERT_TRUE(startsAndRuns(entry()));
    EXPECT_NE(entry().KControlPID, control);
    EXPECT_TRUE(dialogs->messages.isEmpty());
    EXPECT_TRUE(logHas(QStringLiteral("die Datenbank läuft ohne KControl (Pid=") +
                       QString::number(postmaster)));
    EXPECT_FALSE(platform::process::alive(postmaster));
    EXPECT_TRUE(waitFor([&] { return sql(QStringLiteral("SELECT 1")).has_value(); }, 60000));

    const qint64 relaunched = entry().KControlPID;
    entry().Stop({});
    ASSERT_TRUE(waitFor([&] { return entry().status == Status::Stopped; }, 60000));
    EXPECT_TRUE(platform::process::waitGone(relaunched, std::chrono::seconds(30)));
    expectNothingLeft();
}

TEST_F(IntegrationTest, AControlProcessKilledBeforeItsCloseIsReadIsTakenAsGoneOnEveryRoad)
{
    enum class Road
    {
        Start,
        Stop,
        Backup,
        PreferenceWrite,
    };
    struct Case
    {
        const char* name;
        Road road;
        // Reached again after a restart of the application, not launched by it.
        bool reconnected;
    };
    const Case cases[] = {
        {"start", Road::Start, false},
        {"start, reached again", Road::Start, true},
        {"stop", Road::Stop, false},
        {"backup, reached again", Road::Backup, true},
        {"preference write", Road::PreferenceWrite, false},
    };
    newRegistry();
    ASSERT_TRUE(startsAndRuns(entry()));
    const QString backups = QDir(shared.path()).filePath(QStringLiteral("backups"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reconnected) {
            ASSERT_TRUE(restartedAndReached());
            ASSERT_TRUE(entry().KControlReconnected);
        }
        const qint64 control = entry().KControlPID;
        ASSERT_GT(control, 1);
        // Gone, with its end of the connection closed, and no event loop in
        // between that could read the close.
        ASSERT_TRUE(platform::process::signal(control, SIGKILL));
        ASSERT_TRUE(platform::process::waitGone(control, std::chrono::seconds(10)));
        StatusLog::instance().clear();
        switch (c.road) {
        case Road::Start:
            ASSERT_TRUE(startsAndRuns(entry()));
            EXPECT_NE(entry().KControlPID, control);
            EXPECT_FALSE(logHas(QStringLiteral("ist schon verbunden")));
            continue;
        case Road::Stop:
            entry().Stop({});
            EXPECT_EQ(entry().status, Status::Stopped);
            break;
        case Road::Backup:
            EXPECT_FALSE(entry().Send(Keyword::CreateBackup, toShellForm(backups)));
            break;
        case Road::PreferenceWrite:
            EXPECT_FALSE(dbModule::WritePrefs(entry().ID, QStringLiteral("%backup"),
                                              QStringLiteral("data"), true));
            break;
        }
        ASSERT_TRUE(waitFor([&] { return entry().status == Status::Stopped; }, 20000));
        ASSERT_TRUE(startsAndRuns(entry()));
        EXPECT_NE(entry().KControlPID, control);
    }
    const qint64 last = entry().KControlPID;
    entry().Stop({});
    ASSERT_TRUE(waitFor([&] { return entry().status == Status::Stopped; }, 60000));
    EXPECT_TRUE(platform::process::waitGone(last, std::chrono::seconds(30)));
    expectNothingLeft();
}

TEST_F(IntegrationTest, AControlProcessTakenAsRunningThatDoesNotAnswerFailsTheTest)
{
    newRegistry();
    ASSERT_TRUE(startsAndRuns(entry()));
    const qint64 control = entry().KControlPID;
    ASSERT_TRUE(platform::process::signal(control, SIGSTOP));
    EXPECT_NONFATAL_FAILURE(expectRunningControlsServe(), "does not greet");
    ASSERT_TRUE(platform::process::signal(control, SIGCONT));
    entry().Stop({});
    ASSERT_TRUE(waitFor([&] { return entry().status == Status::Stopped; }, 60000));
    EXPECT_TRUE(platform::process::waitGone(control, std::chrono::seconds(30)));
    expectNothingLeft();
}

TEST_F(IntegrationTest, AFailedRestoreShowsTheServerStoppedAndAStartBringsItBack)
{
    newRegistry();
    ASSERT_TRUE(startsAndRuns(entry()));
    const qint64 control = entry().KControlPID;

    // A file that holds no backup: the restore fails, the database is unchanged.
    const QString file = QDir(shared.path()).filePath(QStringLiteral("broken.backup"));
    QFile broken(file);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("no dump\n");
    broken.close();
    entry().RestorePath = toShellForm(file);
    entry().RestoreInProgress = true;
    entry().Stop(QStringLiteral("short"));
    bool shownRunning = false;
    const auto watch = [&] {
        if (entry().status == Status::Active)
            shownRunning = true;
    };
    QObject::connect(registry.get(), &KMonitor::Registry::statusChanged, watch);
    QObject::connect(registry.get(), &KMonitor::Registry::serverListChanged, watch);
    ASSERT_TRUE(waitFor([&] { return entry().BackupStatus == Loc::RestoreFailed(); }, 120000))
        << entry().BackupStatus.toStdString();
    ASSERT_TRUE(waitFor(
        [&] { return entry().status == Status::None || entry().status == Status::Stopped; }, 60000))
        << KMonitor::statusWord(entry().status).toStdString();
    EXPECT_FALSE(shownRunning) << "shown running while its balancer was stopped for the restore";
    EXPECT_EQ(entry().BackupStatus, Loc::RestoreFailed());
    EXPECT_TRUE(platform::process::waitGone(control, std::chrono::seconds(30)));

    ASSERT_TRUE(startsAndRuns(entry()));
    EXPECT_NE(entry().KControlPID, control);
    EXPECT_TRUE(sql(QStringLiteral("SELECT 1")));
    const qint64 relaunched = entry().KControlPID;
    entry().Stop({});
    EXPECT_TRUE(platform::process::waitGone(relaunched, std::chrono::seconds(30)));
    expectNothingLeft();
}

TEST_F(IntegrationTest, AClientLogsInThroughTheBalancerAndIsRemoved)
{
    newRegistry();
    ASSERT_TRUE(startsAndRuns(entry()));

    Client first;
    const QString uid = loggedIn(first, QStringLiteral("42"));
    ASSERT_FALSE(uid.isEmpty());
    EXPECT_EQ(userRecord(entry().Userlist, QStringLiteral("42")).value(2),
              QStringLiteral("127.0.0.1"));

    // A second user is listed beside the first and stays when the first goes.
    Client second;
    ASSERT_FALSE(loggedIn(second, QStringLiteral("7")).isEmpty());
    removed(first, QStringLiteral("42"), uid);
    EXPECT_FALSE(userRecord(entry().Userlist, QStringLiteral("7")).isEmpty());
    EXPECT_EQ(second.worker.state(), QAbstractSocket::ConnectedState);

    const qint64 control = entry().KControlPID;
    entry().Stop({});
    EXPECT_TRUE(second.endedByWorker(30000));
    EXPECT_TRUE(platform::process::waitGone(control, std::chrono::seconds(30)));
    expectNothingLeft();
}

TEST_F(IntegrationTest, AfterARestartOfTheApplicationMessagesArriveAcrossAStopAndStart)
{
    newRegistry();
    ASSERT_TRUE(startsAndRuns(entry()));
    const qint64 control = entry().KControlPID;

    // The application quits and starts again: the same control process is reached.
    ASSERT_TRUE(restartedAndReached());
    EXPECT_EQ(entry().KControlPID, control);
    ASSERT_TRUE(entry().KControlReconnected);

    // Stopped over the reconnection and started again, the server's new control
    // process still reports its users and takes the removal.
    entry().Stop({});
    ASSERT_TRUE(platform::process::waitGone(control, std::chrono::seconds(30)));
    ASSERT_TRUE(waitFor([&] { return entry().status != Status::Closing; }, 20000));
    ASSERT_TRUE(startsAndRuns(entry()));
    EXPECT_NE(entry().KControlPID, control);

    Client client;
    const QString uid = loggedIn(client, QStringLiteral("5"));
    ASSERT_FALSE(uid.isEmpty());
    removed(client, QStringLiteral("5"), uid);

    const qint64 relaunched = entry().KControlPID;
    entry().Stop({});
    EXPECT_TRUE(platform::process::waitGone(relaunched, std::chrono::seconds(30)));
    expectNothingLeft();
}

TEST_F(IntegrationTest, AChangedClientPortTakesEffectInTheBalancerAtTheNextStart)
{
    newRegistry();
    ASSERT_TRUE(startsAndRuns(entry()));
    const qint64 control = entry().KControlPID;

    // The server access page's model, bound to the server through the
    // registry as the preferences window binds it.
    RegistryServers servers(*registry);
    FormPage<ServerSetupRecord::Form> page;
    QString lastReply;
    std::unique_ptr<PrefServerClass> model;
    QObject::connect(registry.get(), &KMonitor::Registry::preferenceReply,
                     [&](const QString&, const QByteArray& reply) {
                         lastReply = QString::fromUtf8(reply);
                         const PrefRecord::Reply record = PrefRecord::split(lastReply);
                         if (model && PrefRecord::is(record.name, PrefRecord::ServerSetup))
                             model->Set(record.value);
                     });
    model = std::make_unique<PrefServerClass>(entry().ID, servers.sender(entry().ID), page);
    ASSERT_TRUE(waitFor([&] { return model->Loaded; }, 20000));
    ASSERT_EQ(page.form.internalPort, QString::number(clientPort()));

    const quint16 moved = static_cast<quint16>(base + OtherClientPortOffset);
    page.form.internalPort = QString::number(moved);
    model->Modify();
    ASSERT_TRUE(model->Save());
    // Read back, so that the stop cannot overtake the write.
    lastReply.clear();
    ASSERT_TRUE(model->Request());
    ASSERT_TRUE(waitFor([&] { return !lastReply.isEmpty(); }, 20000));
    ASSERT_EQ(page.form.internalPort, QString::number(moved)) << visible(lastReply).toStdString();

    entry().Stop({});
    ASSERT_TRUE(waitFor([&] { return entry().status == Status::Stopped; }, 60000));
    ASSERT_TRUE(platform::process::waitGone(control, std::chrono::seconds(30)));
    ASSERT_TRUE(startsAndRuns(entry()));

    Client client;
    const QString failure = client.logIn(moved, "9");
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();

    // The balancer has its listener on the new port, so the old one is free.
    QTcpSocket old;
    old.connectToHost(QHostAddress::LocalHost, clientPort());
    EXPECT_TRUE(waitFor([&] { return old.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(old.error(), QAbstractSocket::ConnectionRefusedError);

    const qint64 relaunched = entry().KControlPID;
    entry().Stop({});
    EXPECT_TRUE(platform::process::waitGone(relaunched, std::chrono::seconds(30)));
    expectNothingLeft();
}

TEST_F(IntegrationTest, AServerOnAnotherServersPortsNeverTakesItsControlProcess)
{
    newRegistry();
    ASSERT_TRUE(startsAndRuns(entry()));
    const qint64 control = entry().KControlPID;
    const QString running = entry().ID;
    const QString runningFile = entry().ConfFile;
    QFile original(runningFile);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray content = original.readAll();
    original.close();

    // The running server's file has gone (removed by hand), so that no
    // listed server tells the reader of the ports in use; another server is
    // configured on the same ports, or one above, where its reconnect port
    // is the running control process's balancer uplink.
    for (const int offset : {0, 1}) {
        SCOPED_TRACE(offset);
        ASSERT_TRUE(QFile::remove(runningFile));
        writeServer(QStringLiteral("OTHR"), {}, base + offset);
        registry->ReadConfigurations(true);
        ASSERT_EQ(registry->lastIndex(), 1);
        KMonitor::ServerClass& other = entry();
        ASSERT_EQ(other.ID, QStringLiteral("OTHR"));
        registry->TryKControlConnection();
        QCoreApplication::processEvents();
        EXPECT_FALSE(waitFor([&] { return other.connected(); }, 1000));
        EXPECT_NE(other.status, Status::Active);
        EXPECT_TRUE(logHas(QStringLiteral("hört kein KControl dieser Installation")));
        other.Stop({});
        EXPECT_FALSE(platform::process::waitGone(control, std::chrono::seconds(2)));
        EXPECT_TRUE(sql(QStringLiteral("SELECT 1")).has_value());

        QFile::remove(other.ConfFile);
        QFile restored(runningFile);
        ASSERT_TRUE(restored.open(QIODevice::WriteOnly));
        restored.write(content);
        restored.close();
    }

    // The running server's own entry still reaches it.
    newRegistry();
    registry->TryKControlConnection();
    ASSERT_TRUE(waitFor([&] { return entry().status == Status::Active; }, 20000));
    EXPECT_EQ(entry().ID, running);
    EXPECT_EQ(entry().KControlPID, control);
    entry().Stop({});
    EXPECT_TRUE(platform::process::waitGone(control, std::chrono::seconds(30)));
    expectNothingLeft();
}

TEST_F(IntegrationTest, ARestoreWhoseWindowLosesItReportsItselfAndTheServerComesBack)
{
    // The restore goes on in the control process when the window's
    // connection is cut, or the window ends and starts again. Reached
    // again, the control process reports the restore and its outcome; the
    // window shows it restoring, never running while its balancer is
    // stopped, and starts the server again once it has ended.
    enum class Loss
    {
        ConnectionCut,
        WindowEndsAndStartsAgain,
    };
    for (const Loss loss : {Loss::ConnectionCut, Loss::WindowEndsAndStartsAgain}) {
        SCOPED_TRACE(static_cast<int>(loss));
        newRegistry();
        ASSERT_TRUE(startsAndRuns(entry()));
        const qint64 control = entry().KControlPID;
        const QString file = backedUp();
        ASSERT_FALSE(file.isEmpty());

        // The loss comes right after the restore has been asked for, while
        // the control process restores.
        bool lost = false;
        const auto cut = [&] {
            for (KMonitor::ConnectorClass* socket :
                 {entry().Connector.get(), entry().Reconnector.get()}) {
                if (auto* held = socket ? socket->findChild<QTcpSocket*>() : nullptr;
                    held && held->state() == QAbstractSocket::ConnectedState)
                    ::shutdown(static_cast<int>(held->socketDescriptor()), SHUT_RDWR);
            }
            lost = true;
        };
        bool asked = false;
        const auto loseIt = [&] {
            if (asked || entry().BackupStatus != Loc::RestoreProgress())
                return;
            asked = true;
            if (loss == Loss::ConnectionCut)
                QTimer::singleShot(0, registry.get(), cut);
            else
                lost = true;
        };
        QObject::connect(registry.get(), &KMonitor::Registry::backupChanged, loseIt);
        entry().RestorePath = toShellForm(file);
        entry().RestoreInProgress = true;
        entry().Stop(QStringLiteral("short"));
        ASSERT_TRUE(waitFor([&] { return lost; }, 60000));
        if (loss == Loss::WindowEndsAndStartsAgain) {
            registry.reset();
            QCoreApplication::processEvents();
            newRegistry();
            registry->TryKControlConnection();
        }

        bool shownRunning = false;
        const auto watch = [&] {
            if (registry->server(1) && entry().status == Status::Active &&
                entry().KControlPID == control)
                shownRunning = true;
        };
        QObject::connect(registry.get(), &KMonitor::Registry::statusChanged, watch);
        QObject::connect(registry.get(), &KMonitor::Registry::serverListChanged, watch);
        ASSERT_TRUE(
            waitFor([&] { return entry().BackupStatus == Loc::RestoreRestartCompleted(); }, 120000))
            << entry().BackupStatus.toStdString() << "\n"
            << StatusLog::instance().rows().join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(waitFor([&] { return entry().status == Status::Active; }, 60000))
            << KMonitor::statusWord(entry().status).toStdString() << "\n"
            << StatusLog::instance().rows().join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(shownRunning) << "shown running while its balancer was stopped";
        EXPECT_NE(entry().KControlPID, control);
        EXPECT_TRUE(platform::process::waitGone(control, std::chrono::seconds(30)));
        Client client;
        const QString failure = client.logIn(clientPort(), "3");
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();

        const qint64 relaunched = entry().KControlPID;
        entry().Stop({});
        EXPECT_TRUE(platform::process::waitGone(relaunched, std::chrono::seconds(30)));
        ASSERT_TRUE(waitFor([&] { return entry().status != Status::Closing; }, 20000));
        expectNothingLeft();
    }
}

TEST_F(IntegrationTest, AfterARestoreTheServerStartsOnceTheControlProcessThatRestoredHasEnded)
{
    // The control process that restored ends after its database; on a loaded
    // machine that takes a while. Held here between the two, it must not be
    // taken for the server's new control process, and the server comes back
    // once it has gone.
    newRegistry();
    ASSERT_TRUE(startsAndRuns(entry()));
    const qint64 control = entry().KControlPID;
    const QString file = backedUp();
    ASSERT_FALSE(file.isEmpty());

    bool held = false;
    const auto release = qScopeGuard([&] {
        if (held)
            platform::process::signal(control, SIGCONT);
    });
    entry().RestorePath = toShellForm(file);
    entry().RestoreInProgress = true;
    entry().Stop(QStringLiteral("short"));
    ASSERT_TRUE(waitFor(
        [&] {
            return entry().BackupStatus == Loc::RestoreRestart() ||
                   entry().BackupStatus == Loc::RestoreRestartCompleted();
        },
        120000))
        << entry().BackupStatus.toStdString() << "\n"
        << StatusLog::instance().rows().join(QLatin1Char('\n')).toStdString();
    // Held as soon as its database has gone, and the restart given time to look.
    const QString cluster = QDir(data).filePath(QStringLiteral("Database"));
    ASSERT_TRUE(waitFor([&] { return platform::process::postmasterPid(cluster) == 0; }, 60000));
    held = platform::process::signal(control, SIGSTOP);
    waitFor([] { return false; }, 2000);
    if (held) {
        EXPECT_TRUE(platform::process::signal(control, SIGCONT));
    }
    held = false;

    ASSERT_TRUE(waitFor([&] { return entry().status == Status::Active; }, 60000))
        << KMonitor::statusWord(entry().status).toStdString() << ", the restoring control process "
        << (platform::process::alive(control) ? "runs" : "has ended") << "\n"
        << StatusLog::instance().rows().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(entry().BackupStatus, Loc::RestoreRestartCompleted());
    EXPECT_NE(entry().KControlPID, control);
    EXPECT_TRUE(platform::process::waitGone(control, std::chrono::seconds(30)));
    EXPECT_TRUE(sql(QStringLiteral("SELECT 1")));

    const qint64 relaunched = entry().KControlPID;
    entry().Stop({});
    EXPECT_TRUE(platform::process::waitGone(relaunched, std::chrono::seconds(30)));
    ASSERT_TRUE(waitFor([&] { return entry().status != Status::Closing; }, 20000));
    expectNothingLeft();
}

} // namespace
} // namespace kestovan::test
