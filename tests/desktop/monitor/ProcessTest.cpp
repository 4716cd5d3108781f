// The database check by pid file and the ending of this installation's
// processes, with real processes: ours under Components, and an unrelated
// program of the same name elsewhere that must survive.
#include "platform/Process.h"

#include "common/InstallPaths.h"
#include "desktop/core/Loc.h"
#include "desktop/core/StatusLog.h"
#include "tests/desktop/monitor/MonitorFixture.h"
#include "tests/support/OtherUser.h"
#include "tests/support/TempCluster.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <functional>

namespace kestovan::test {
namespace {

using KMonitor::Status;

class ProcessTest : public MonitorTest
{
protected:
    // A copy of `original` named `name` in `folder`, started with these
    // arguments in `workingFolder`; its pid.
    qint64 runCopyOf(const QString& original, const QString& folder, const QString& name,
                     const QStringList& arguments, const QString& workingFolder = {})
    {
        QDir().mkpath(folder);
        const QString program = QDir(folder).filePath(name);
        QFile::copy(original, program);
        QFile(program).setPermissions(QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
        const qint64 pid = platform::process::startDetached({program, arguments, workingFolder});
        EXPECT_GT(pid, 0);
        if (pid > 0)
            launched.append(pid);
        return pid;
    }

    qint64 runCopyOfSleep(const QString& folder, const QString& name)
    {
        return runCopyOf(QStringLiteral("/bin/sleep"), folder, name, {QStringLiteral("60")});
    }

    // A pid file naming `pid` in the Database folder of `folder`.
    QString writePidFile(const QString& folder, qint64 pid)
    {
        QDir().mkpath(folder + QStringLiteral("/Database"));
        const QString path = folder + QStringLiteral("/Database/postmaster.pid");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(pid) + "\n" + folder.toUtf8() + "/Database\n");
        return path;
    }

    // The server `id`, read from its configuration, whose Database folder is a
    // running cluster of the test's own; none when the folder can't be made.
    KMonitor::ServerClass* serverOnCluster(const TempCluster& cluster, const QString& id,
                                           const QByteArray& extra = {})
    {
        data = QDir(shared.path()).filePath(QStringLiteral("data"));
        QDir().mkpath(data);
        if (!QFile::link(cluster.dataFolder(), data + QStringLiteral("/Database")))
            return nullptr;
        writeServer(id, "datapath:" + data.toUtf8() + "\n" + extra);
        registry->ReadConfigurations(true);
        return registry->server(1);
    }

    // A server whose data folder is `data`, with a pid file of this first line.
    KMonitor::ServerClass& serverWithPidFile(const QByteArray& pidLine)
    {
        data = QDir(shared.path()).filePath(QStringLiteral("data"));
        QDir().mkpath(data + QStringLiteral("/Database"));
        pidFile = data + QStringLiteral("/Database/postmaster.pid");
        QFile file(pidFile);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pidLine + "\n/some/cluster\n");
        file.close();
        writeServer(QStringLiteral("PIDS"), "datapath:" + data.toUtf8() + "\n");
        registry->ReadConfigurations(true);
        return registry->existingServer(1);
    }

    QString data;
    QString pidFile;
};

TEST_F(ProcessTest, APidFileCountsOnlyWhenItNamesAServerOfItsCluster)
{
    // A pid file outlives a crash and its pid is reused: it may name a
    // process that has gone, an unrelated program, even this one. Each is
    // stale, and its file is removed.
    const qint64 gone = platform::process::startDetached({QStringLiteral("/bin/true"), {}});
    ASSERT_TRUE(platform::process::waitGone(gone, std::chrono::seconds(5)));
    QTemporaryDir elsewhere;
    const qint64 unrelated = runCopyOfSleep(elsewhere.path(), QStringLiteral("postgres"));
    ASSERT_TRUE(waitFor([&] {
        return platform::process::executable(unrelated).endsWith(QStringLiteral("/postgres"));
    }));
    for (const qint64 pid : {gone, unrelated, QCoreApplication::applicationPid()}) {
        StatusLog::instance().clear();
        KMonitor::ServerClass& entry = serverWithPidFile(QByteArray::number(pid));
        EXPECT_FALSE(entry.IsActive(true)) << pid;
        EXPECT_FALSE(QFile::exists(pidFile)) << pid;
        EXPECT_TRUE(logHas(QStringLiteral("-> Postgres läuft=False"))) << pid;
    }
    EXPECT_TRUE(dialogs->messages.isEmpty());
    EXPECT_TRUE(platform::process::alive(unrelated));
}

TEST_F(ProcessTest, ARunningDatabaseWarnsOnlyWhenAsked)
{
    if (const QString reason = TempCluster::unavailableReason(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    TempCluster cluster;
    ASSERT_TRUE(cluster.ok()) << cluster.error().toStdString();
    KMonitor::ServerClass* server = serverOnCluster(cluster, QStringLiteral("PIDS"));
    ASSERT_NE(server, nullptr);
    KMonitor::ServerClass& entry = *server;
    pidFile = data + QStringLiteral("/Database/postmaster.pid");
    EXPECT_TRUE(entry.IsActive(false));
    EXPECT_TRUE(dialogs->messages.isEmpty());
    EXPECT_TRUE(entry.IsActive(true));
    ASSERT_EQ(dialogs->messages.size(), 1);
    EXPECT_EQ(dialogs->messages[0], Loc::DatabaseAlreadyRunning());
    EXPECT_TRUE(QFile::exists(pidFile));
    EXPECT_TRUE(logHas(QStringLiteral("-> Postgres läuft=True")));
    // With autostart the same answer comes without the message.
    entry.autostart = true;
    EXPECT_TRUE(entry.IsActive(true));
    EXPECT_EQ(dialogs->messages.size(), 1);
}

TEST_F(ProcessTest, ADatabaseWhoseProgramWasReplacedStillRunsAndIsOurs)
{
    // A package upgrade replaces the postgres program under the running
    // server, which goes on from the deleted file.
    if (const QString reason = TempCluster::unavailableReason(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    TempCluster cluster(QStringLiteral("kestovanserver"), QStringLiteral("de_DE.UTF-8"), true);
    ASSERT_TRUE(cluster.ok()) << cluster.error().toStdString();
    KMonitor::ServerClass* server = serverOnCluster(cluster, QStringLiteral("UPGR"));
    ASSERT_NE(server, nullptr);
    const qint64 postmaster = cluster.postmasterPid();
    const QString upgraded = cluster.serverProgram() + QStringLiteral(".new");
    ASSERT_TRUE(QFile::copy(cluster.serverProgram(), upgraded));
    ASSERT_EQ(::rename(QFile::encodeName(upgraded).constData(),
                       QFile::encodeName(cluster.serverProgram()).constData()),
              0);
    ASSERT_TRUE(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(postmaster))
                    .endsWith(QStringLiteral(" (deleted)")));
    pidFile = data + QStringLiteral("/Database/postmaster.pid");

    for (const bool warn : {false, true}) {
        StatusLog::instance().clear();
        EXPECT_TRUE(server->IsActive(warn)) << warn;
        EXPECT_TRUE(QFile::exists(pidFile)) << warn;
        EXPECT_TRUE(logHas(QStringLiteral("-> Postgres läuft=True"))) << warn;
    }
    EXPECT_EQ(dialogs->messages, QStringList{Loc::DatabaseAlreadyRunning()});
    EXPECT_TRUE(platform::process::alive(postmaster));
    // The kill-all reaches it as well.
    server->KillAllServerprocesses();
    EXPECT_TRUE(platform::process::waitGone(postmaster, std::chrono::seconds(30)));
}

TEST_F(ProcessTest, APidFileNamingAnotherAccountsProcessStays)
{
    // Another account's process hides what it runs: it may be this very
    // cluster's server, started by that account, so its pid file stays.
    qint64 hidden = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const qint64 pid = entry.toLongLong();
        if (pid > 1 && platform::process::alive(pid) &&
            QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)).isEmpty()) {
            hidden = pid;
            break;
        }
    }
    if (hidden == 0)
        GTEST_SKIP() << "no process of another account is visible here";
    KMonitor::ServerClass& entry = serverWithPidFile(QByteArray::number(hidden));
    EXPECT_FALSE(entry.IsActive(true));
    EXPECT_TRUE(QFile::exists(pidFile));
}

TEST_F(ProcessTest, StartLeavesADatabaseThatAnotherInstallationServes)
{
    // Another installation (another shared folder) runs a control process
    // for a server of the same data folder; its database is not left behind.
    if (const QString reason = TempCluster::unavailableReason(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    installFakeKControl();
    TempCluster cluster;
    ASSERT_TRUE(cluster.ok()) << cluster.error().toStdString();
    KMonitor::ServerClass* server = serverOnCluster(cluster, QStringLiteral("SHRD"));
    ASSERT_NE(server, nullptr);
    QTemporaryDir otherInstallation;
    QTemporaryDir work;
    QFile(QDir(work.path()).filePath(QStringLiteral("shrd"))).open(QIODevice::WriteOnly);
    const qint64 control = runCopyOf(
        QStringLiteral("/usr/bin/tail"), otherInstallation.path() + QStringLiteral("/KControl"),
        QStringLiteral("KControl"), {QStringLiteral("shrd"), QStringLiteral("-f")}, work.path());
    ASSERT_TRUE(waitFor([&] {
        return platform::process::commandLine(control).value(1) == QStringLiteral("shrd");
    }));
    const qint64 postmaster = cluster.postmasterPid();

    EXPECT_TRUE(server->Start());
    EXPECT_TRUE(platform::process::alive(postmaster));
    EXPECT_FALSE(logHas(QStringLiteral("die Datenbank läuft ohne KControl")));
    EXPECT_EQ(dialogs->messages, QStringList{Loc::DatabaseAlreadyRunning()});
    EXPECT_TRUE(startedWith(300).isEmpty());
}

TEST_F(ProcessTest, APidFileWithoutAPidIsLeftAlone)
{
    KMonitor::ServerClass& entry = serverWithPidFile("starting");
    EXPECT_FALSE(entry.IsActive(true));
    EXPECT_TRUE(QFile::exists(pidFile));
}

TEST_F(ProcessTest, StartOfARunningDatabaseReachesItsControlProcess)
{
    if (const QString reason = TempCluster::unavailableReason(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    installFakeKControl();
    TempCluster cluster;
    ASSERT_TRUE(cluster.ok()) << cluster.error().toStdString();
    KMonitor::ServerClass* server =
        serverOnCluster(cluster, QStringLiteral("PIDS"), "autostart:True\n");
    ASSERT_NE(server, nullptr);
    KMonitor::ServerClass& entry = *server;
    // A control process of this installation serves the server: a program
    // of the KControl folder started with the server's identifier.
    QTemporaryDir work;
    QFile(QDir(work.path()).filePath(QStringLiteral("PIDS"))).open(QIODevice::WriteOnly);
    const qint64 control = runCopyOf(
        QStringLiteral("/usr/bin/tail"), paths::components() + QStringLiteral("/KControl"),
        QStringLiteral("control"), {QStringLiteral("PIDS"), QStringLiteral("-f")}, work.path());
    ASSERT_TRUE(waitFor([&] {
        return platform::process::commandLine(control).value(1) == QStringLiteral("PIDS");
    }));
    PeerListener running;
    ASSERT_TRUE(running.listen(static_cast<quint16>(base + 3)));
    EXPECT_TRUE(entry.Start());
    // Running is shown once the control process has reported, not because
    // its database runs: one that restores or hangs serves nobody.
    EXPECT_EQ(entry.status, Status::Pending);
    EXPECT_TRUE(startedWith(300).isEmpty());
    Peer* reached = running.accept();
    ASSERT_NE(reached, nullptr);
    reached->send("pid", "7");
    EXPECT_TRUE(waitFor([&] { return entry.status == Status::Active; }));
    EXPECT_TRUE(platform::process::alive(cluster.postmasterPid()));
}

TEST_F(ProcessTest, AServerHiddenAndShownAgainIsReachedBeforeItOffersAStart)
{
    // The entry that a later reading makes anew may belong to a server that
    // runs: it reaches the control process, which reports it running.
    QTemporaryDir work;
    QFile(QDir(work.path()).filePath(QStringLiteral("SHWN"))).open(QIODevice::WriteOnly);
    const qint64 control = runCopyOf(
        QStringLiteral("/usr/bin/tail"), paths::components() + QStringLiteral("/KControl"),
        QStringLiteral("KControl"), {QStringLiteral("SHWN"), QStringLiteral("-f")}, work.path());
    ASSERT_TRUE(waitFor([&] {
        return platform::process::commandLine(control).value(1) == QStringLiteral("SHWN");
    }));
    PeerListener running;
    ASSERT_TRUE(running.listen(static_cast<quint16>(base + 3)));
    writeServer(QStringLiteral("SHWN"), "hide:True\n");
    registry->ReadConfigurations(true);
    ASSERT_EQ(registry->lastIndex(), 0);

    writeServer(QStringLiteral("SHWN"), "hide:False\n");
    registry->ReadConfigurations(true);
    KMonitor::ServerClass& shown = registry->existingServer(1);
    EXPECT_TRUE(shown.controlProcessRuns());
    Peer* reached = running.accept();
    ASSERT_NE(reached, nullptr);
    reached->send("pid", "7");
    EXPECT_TRUE(waitFor([&] { return shown.status == Status::Active; }));
}

TEST_F(ProcessTest, StartEndsItsOwnDatabaseLeftWithoutAControlProcess)
{
    // The fast shutdown of a database left behind may take long: the window
    // keeps serving its events meanwhile, and nothing that runs then starts
    // the server a second time.
    if (const QString reason = TempCluster::unavailableReason(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    installFakeKControl();
    TempCluster cluster;
    ASSERT_TRUE(cluster.ok()) << cluster.error().toStdString();
    ASSERT_NE(serverOnCluster(cluster, QStringLiteral("LEFT"), "autostart:True\n"), nullptr);
    const auto entry = [&]() -> KMonitor::ServerClass& { return registry->existingServer(1); };
    const auto launches = [] {
        return StatusLog::instance()
            .rows()
            .filter(StatusLog::Filtered(QStringLiteral("Starte: ")))
            .size();
    };
    const qint64 postmaster = cluster.postmasterPid();
    ASSERT_GT(postmaster, 1);
    // Held stopped, the database does not end until it is let go on.
    ASSERT_TRUE(platform::process::signal(postmaster, SIGSTOP));
    const auto resume = qScopeGuard([&] { platform::process::signal(postmaster, SIGCONT); });

    // One that outlives its time fails the start, and says why.
    registry->timing.orphanShutdown = std::chrono::milliseconds(200);
    EXPECT_TRUE(entry().Start());
    EXPECT_EQ(entry().status, Status::Pending);
    EXPECT_TRUE(waitFor([&] { return entry().status == Status::Stopped; }));
    EXPECT_TRUE(logHas(
        QStringLiteral("(LEFT) wird nicht gestartet: die Datenbank hat sich nicht beendet.")));
    EXPECT_EQ(launches(), 0);

    registry->timing.orphanShutdown = std::chrono::seconds(30);
    StatusLog::instance().clear();
    EXPECT_TRUE(entry().Start());
    EXPECT_EQ(entry().status, Status::Pending);
    EXPECT_TRUE(logHas(QStringLiteral("die Datenbank läuft ohne KControl (Pid=") +
                       QString::number(postmaster)));
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);
    EXPECT_TRUE(waitFor([&] { return ticks >= 3; }));
    // A click, the sweep, and the configurations read again with their
    // autostart, all while the database is still ending.
    EXPECT_TRUE(entry().Start());
    registry->TryKControlConnection();
    registry->ReadConfigurations(false);
    EXPECT_TRUE(waitFor([&] { return ticks >= 6; }));
    EXPECT_EQ(entry().status, Status::Pending);
    EXPECT_EQ(launches(), 0);
    EXPECT_TRUE(platform::process::alive(postmaster));

    // Once it has ended, the start goes on: one launch.
    ASSERT_TRUE(platform::process::signal(postmaster, SIGCONT));
    EXPECT_EQ(startedWith(30000).value(0), QStringLiteral("LEFT"));
    EXPECT_FALSE(platform::process::alive(postmaster));
    EXPECT_EQ(entry().status, Status::Pending);
    EXPECT_EQ(launches(), 1);
    EXPECT_TRUE(dialogs->messages.isEmpty());
}

TEST_F(ProcessTest, WhatHappensWhileAStartWaitsForItsDatabaseNeitherLosesItNorRepeatsIt)
{
    // A control process killed outright: it was launched, connected, and left
    // its database running. The start after it waits for that database, and
    // nothing left of the killed process may decide the start meanwhile.
    if (const QString reason = TempCluster::unavailableReason(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    installFakeKControl();
    enum class During
    {
        Nothing,
        SweepRefused,
        Stop,
        Removed,
        Quit
    };
    struct Case
    {
        const char* name;
        During during;
        bool launched; // once the database has ended
    };
    const Case cases[] = {
        {"the watch of the killed process's launch comes round", During::Nothing, true},
        {"the refusal of the sweep's connection attempt arrives", During::SweepRefused, true},
        {"a stop", During::Stop, false},
        {"the server removed, the configurations read again", During::Removed, false},
        {"the application quits", During::Quit, false},
    };
    const QString link = QDir(shared.path()).filePath(QStringLiteral("data/Database"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StatusLog::instance().clear();
        registry = std::make_unique<KMonitor::Registry>();
        registry->pause = [](std::chrono::milliseconds) {};
        registry->trustedControlProcesses = {QCoreApplication::applicationPid()};
        registry->timing.launchWatch = std::chrono::milliseconds(500);
        TempCluster cluster;
        ASSERT_TRUE(cluster.ok()) << cluster.error().toStdString();
        QFile::remove(link);
        ASSERT_NE(serverOnCluster(cluster, QStringLiteral("LEFT")), nullptr);
        const auto entry = [&]() -> KMonitor::ServerClass& { return registry->existingServer(1); };

        // Launched while its database was not there yet, it connects and reports.
        // All up to the next Start takes far less than one period of the launch
        // watch, so that the watch of this launch has not come round yet.
        ASSERT_TRUE(QFile::remove(link));
        ASSERT_TRUE(entry().Start());
        ASSERT_EQ(startedWith().value(0), QStringLiteral("LEFT"));
        const qint64 control = entry().LaunchedPid;
        Peer peer;
        ASSERT_TRUE(peer.connectTo(static_cast<quint16>(base + 2)));
        peer.send("pid", QByteArray::number(control));
        ASSERT_TRUE(waitFor([&] { return entry().status == Status::Active; }));
        // Then it dies and leaves its database, held stopped so that its end
        // is in the test's hands.
        ASSERT_TRUE(QFile::link(cluster.dataFolder(), link));
        const qint64 postmaster = cluster.postmasterPid();
        ASSERT_TRUE(platform::process::signal(postmaster, SIGSTOP));
        const auto resume = qScopeGuard([&] { platform::process::signal(postmaster, SIGCONT); });
        ASSERT_TRUE(platform::process::signal(control, SIGKILL));
        ASSERT_TRUE(platform::process::waitGone(control, std::chrono::seconds(5)));
        peer.close();
        ASSERT_TRUE(waitFor([&] { return entry().status == Status::Stopped; }));
        if (c.during == During::SweepRefused)
            registry->TryKControlConnection();

        StatusLog::instance().clear();
        ASSERT_TRUE(entry().Start());
        EXPECT_EQ(entry().status, Status::Pending);
        EXPECT_TRUE(logHas(QStringLiteral("die Datenbank läuft ohne KControl (Pid=") +
                           QString::number(postmaster)));
        // Long enough for the killed process's launch watch to come round twice.
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(registry->timing.launchWatch);
        EXPECT_TRUE(waitFor([&] { return ticks >= 2; }));
        EXPECT_EQ(entry().status, Status::Pending);

        switch (c.during) {
        case During::Nothing:
        case During::SweepRefused:
            break;
        case During::Stop:
            entry().Stop({});
            EXPECT_TRUE(waitFor([&] {
                return logHas(
                    QStringLiteral("(LEFT) wird nicht gestartet: der Start wurde abgebrochen."));
            }));
            EXPECT_EQ(entry().status, Status::Stopped);
            break;
        case During::Removed:
            ASSERT_TRUE(QFile::remove(QDir(configurations).filePath(QStringLiteral("LEFT.conf"))));
            registry->ReadConfigurations(false);
            EXPECT_EQ(registry->server(1), nullptr);
            break;
        case During::Quit:
            registry.reset();
            break;
        }
        ASSERT_TRUE(platform::process::signal(postmaster, SIGCONT));
        EXPECT_TRUE(platform::process::waitGone(postmaster, std::chrono::seconds(30)));
        if (c.launched) {
            EXPECT_EQ(startedWith(5000).value(0), QStringLiteral("LEFT"));
            EXPECT_EQ(entry().status, Status::Pending);
        } else {
            EXPECT_TRUE(startedWith(300).isEmpty());
        }
        if (c.during == During::Stop) {
            // A start once the database has gone launches at once.
            StatusLog::instance().clear();
            EXPECT_TRUE(entry().Start());
            EXPECT_EQ(startedWith().value(0), QStringLiteral("LEFT"));
            EXPECT_FALSE(logHas(QStringLiteral("ohne KControl")));
        }
        EXPECT_TRUE(dialogs->messages.isEmpty());
        endLaunched();
    }
}

TEST_F(ProcessTest, AStalePidFileLeadsTheKillsToNoOtherProgram)
{
    // Two stopped servers whose pid files name an unrelated program (with
    // the name of the database server) and this application.
    QTemporaryDir elsewhere;
    const qint64 unrelated = runCopyOfSleep(elsewhere.path(), QStringLiteral("postgres"));
    ASSERT_TRUE(waitFor([&] {
        return platform::process::executable(unrelated).endsWith(QStringLiteral("/postgres"));
    }));
    const QString first = QDir(shared.path()).filePath(QStringLiteral("first"));
    const QString second = QDir(shared.path()).filePath(QStringLiteral("second"));
    writePidFile(first, unrelated);
    writePidFile(second, QCoreApplication::applicationPid());
    writeServer(QStringLiteral("ONE1"), "datapath:" + first.toUtf8() + "\n");
    writeServer(QStringLiteral("TWO2"), "datapath:" + second.toUtf8() + "\n", base + 1000);
    registry->ReadConfigurations(true);
    KMonitor::ServerClass& entry = registry->existingServer(1);

    entry.KillProcess(unrelated);
    entry.KillProcess(QCoreApplication::applicationPid());
    entry.KillServerprocesses(QStringLiteral("postgres"));
    entry.KillAllServerprocesses();
    EXPECT_TRUE(platform::process::alive(unrelated));
    EXPECT_TRUE(logHas(QStringLiteral("killall postgres -9")));
    // The kill-all leaves no such pid file behind.
    EXPECT_FALSE(QFile::exists(first + QStringLiteral("/Database/postmaster.pid")));
    EXPECT_FALSE(QFile::exists(second + QStringLiteral("/Database/postmaster.pid")));
}

TEST_F(ProcessTest, KillAllStopsEveryServerThenEndsOnlyOurProcesses)
{
    installFakeKControl();
    const QString logs = QDir(shared.path()).filePath(QStringLiteral("data/Logs"));
    QDir().mkpath(logs);
    writeServer(QStringLiteral("KILL"), "datapath:" + QFileInfo(logs).path().toUtf8() + "\n");
    registry->ReadConfigurations(true);
    KMonitor::ServerClass& entry = registry->existingServer(1);
    ASSERT_TRUE(entry.Start());
    Peer control;
    ASSERT_TRUE(control.connectTo(static_cast<quint16>(base + 2)));
    ASSERT_TRUE(waitFor([&] { return entry.Connector->IsConnected(); }));

    const qint64 ours =
        runCopyOfSleep(paths::components() + QStringLiteral("/KServer"), QStringLiteral("KServer"));
    QTemporaryDir elsewhere;
    const qint64 unrelated = runCopyOfSleep(elsewhere.path(), QStringLiteral("KServer"));
    ASSERT_TRUE(waitFor([&] {
        return platform::process::under(paths::components(), QStringLiteral("KServer"))
            .contains(ours);
    }));

    entry.KillAllServerprocesses();
    EXPECT_EQ(entry.status, Status::Closing);
    const auto quit = control.next();
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->keyword, "kQIT");
    EXPECT_TRUE(platform::process::waitGone(ours, std::chrono::seconds(5)));
    EXPECT_TRUE(platform::process::alive(unrelated));
    EXPECT_TRUE(logHas(QStringLiteral("Found 1 Server, trying to stop them...")));
    EXPECT_TRUE(logHas(QStringLiteral("killall kestovan-api -9")));
    QFile log(QDir(logs).filePath(QStringLiteral("Kestovan_Server_Log.txt")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains(
        "KMonitor.ServerClass.KillAllServerprocesses killall KServer #1]  0"));
}

TEST_F(ProcessTest, KillAllEndsOurClusterAndLeavesAnUnrelatedOneRunning)
{
    if (const QString reason = TempCluster::unavailableReason(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    TempCluster ours;
    TempCluster unrelated;
    ASSERT_TRUE(ours.ok()) << ours.error().toStdString();
    ASSERT_TRUE(unrelated.ok()) << unrelated.error().toStdString();
    // The server's data folder holds our cluster as its Database folder.
    const QString serverData = QDir(shared.path()).filePath(QStringLiteral("server"));
    QDir().mkpath(serverData);
    ASSERT_TRUE(QFile::link(ours.dataFolder(), serverData + QStringLiteral("/Database")));
    writeServer(QStringLiteral("CLST"), "datapath:" + serverData.toUtf8() + "\n");
    registry->ReadConfigurations(true);
    const qint64 ourPostmaster = ours.postmasterPid();
    const qint64 otherPostmaster = unrelated.postmasterPid();
    ASSERT_GT(ourPostmaster, 1);

    registry->existingServer(1).KillAllServerprocesses();
    // Gone by the time the kill-all returns: a start right after it finds
    // the cluster stopped.
    EXPECT_FALSE(platform::process::alive(ourPostmaster));
    EXPECT_TRUE(platform::process::alive(otherPostmaster));
}

TEST_F(ProcessTest, NoKillEndsADatabaseThatAnotherInstallationServes)
{
    // Installation A (another shared folder) runs the server on this cluster
    // with its control process; this installation holds a configuration of
    // the same data folder. No road of ours that ends databases reaches it,
    // while our own control processes of that server are still ended.
    if (const QString reason = TempCluster::unavailableReason(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    TempCluster cluster;
    ASSERT_TRUE(cluster.ok()) << cluster.error().toStdString();
    // An identifier of this test process's own: another test's control
    // process for the same identifier would serve this database too.
    const QString id = QStringLiteral("K") +
                       QString::number(QCoreApplication::applicationPid() % (36 * 36 * 36), 36)
                           .toUpper()
                           .rightJustified(3, QLatin1Char('0'));
    KMonitor::ServerClass* server = serverOnCluster(cluster, id);
    ASSERT_NE(server, nullptr);
    QTemporaryDir installationA;
    QTemporaryDir work;
    QFile(QDir(work.path()).filePath(id)).open(QIODevice::WriteOnly);
    const qint64 controlA =
        runCopyOf(QStringLiteral("/usr/bin/tail"),
                  installationA.path() + QStringLiteral("/Components/KControl"),
                  QStringLiteral("KControl"), {id, QStringLiteral("-f")}, work.path());
    ASSERT_TRUE(waitFor([&] { return platform::process::commandLine(controlA).value(1) == id; }));
    const qint64 postmaster = cluster.postmasterPid();
    ASSERT_GT(postmaster, 1);

    const struct
    {
        const char* road;
        std::function<void()> run;
    } roads[] = {
        {"kill-all", [&] { server->KillAllServerprocesses(); }},
        {"kill by name", [&] { server->KillServerprocesses(QStringLiteral("postgres")); }},
        {"kill by pid", [&] { server->KillProcess(postmaster); }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        const qint64 ownControl = runCopyOfSleep(paths::components() + QStringLiteral("/KControl"),
                                                 QStringLiteral("KControl"));
        road.run();
        QThread::msleep(300);
        EXPECT_TRUE(platform::process::alive(postmaster));
        EXPECT_TRUE(platform::process::alive(controlA));
        if (std::string(road.road) == "kill-all") {
            EXPECT_FALSE(platform::process::alive(ownControl));
        }
        platform::process::end(ownControl);
    }
    EXPECT_TRUE(logHas(QStringLiteral("der KControl einer anderen Installation bedient sie (Pid=") +
                       QString::number(controlA) + QLatin1Char(')')));

    // Once A's control process has gone, the database is left behind, and
    // the kill-all ends it as before.
    ASSERT_TRUE(platform::process::end(controlA));
    server->KillAllServerprocesses();
    EXPECT_FALSE(platform::process::alive(postmaster));
}

TEST_F(ProcessTest, AnotherAccountsProcessNamedLikeAControlProcessSparesNoDatabase)
{
    // A database runs under the account that started it: a process of another
    // account, whatever it is named and started with, cannot be the control
    // process that serves it. Another account, or another root on the same
    // machine, may run one for the same server identifier.
    if (const QString reason = TempCluster::unavailableReason(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    if (const QString reason = OtherUser::unavailableReason(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    TempCluster cluster;
    ASSERT_TRUE(cluster.ok()) << cluster.error().toStdString();
    const QString id = QStringLiteral("K") +
                       QString::number(QCoreApplication::applicationPid() % (36 * 36 * 36), 36)
                           .toUpper()
                           .rightJustified(3, QLatin1Char('0'));
    KMonitor::ServerClass* server = serverOnCluster(cluster, id);
    ASSERT_NE(server, nullptr);
    // Another installation's control process as that account runs it, in a
    // folder it may enter; tail -F waits for its missing file while it runs.
    QTemporaryDir installation;
    const QString folder = installation.path() + QStringLiteral("/Components/KControl");
    const QString program = folder + QStringLiteral("/KControl");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/bin/tail"), program));
    constexpr QFile::Permissions Open =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther;
    for (QString path = folder; path.startsWith(installation.path()); path = QFileInfo(path).path())
        QFile(path).setPermissions(Open);
    QFile(program).setPermissions(Open);
    std::unique_ptr<OtherUser> other = OtherUser::running(program, {id, QStringLiteral("-F")});
    ASSERT_TRUE(other->failure().isEmpty()) << other->failure().toStdString();
    ASSERT_TRUE(waitFor([&] {
        return platform::process::named(QStringLiteral("KControl")).contains(other->pid()) &&
               platform::process::commandLine(other->pid()).value(1) == id;
    })) << platform::process::commandLine(other->pid()).join(QLatin1Char(' ')).toStdString();
    ASSERT_NE(platform::process::account(other->pid()), platform::process::account(::getpid()));
    const qint64 postmaster = cluster.postmasterPid();
    ASSERT_GT(postmaster, 1);

    server->KillAllServerprocesses();
    EXPECT_FALSE(platform::process::alive(postmaster));
    EXPECT_FALSE(logHas(QStringLiteral("der KControl einer anderen Installation bedient sie")));
}

// A program of ours that the kill-all signals, and what it does on SIGTERM.
struct Ending
{
    const char* name;
    const char* onTerm; // the shell's trap
    bool endedHard;
};

void PrintTo(const Ending& ending, std::ostream* out)
{
    *out << ending.name;
}

class KillAllWaitTest : public ProcessTest, public ::testing::WithParamInterface<Ending>
{
};

TEST_P(KillAllWaitTest, ReturnsOnlyOnceWhatItSignalledHasGone)
{
    // A server with a log, which tells of a hard end.
    const QString logs = QDir(shared.path()).filePath(QStringLiteral("data/Logs"));
    QDir().mkpath(logs);
    writeServer(QStringLiteral("ONE1"), "datapath:" + QFileInfo(logs).path().toUtf8() + "\n");
    registry->ReadConfigurations(true);
    KMonitor::ServerClass& entry = registry->existingServer(1);
    entry.killGrace = std::chrono::seconds(3);
    const QString name = QStringLiteral("KControl");
    const qint64 pid =
        runCopyOf(QStringLiteral("/bin/sh"), paths::components() + QLatin1Char('/') + name, name,
                  {QStringLiteral("-c"), QStringLiteral("trap '%1' TERM; touch trapped; "
                                                        "while :; do sleep 0.05; done")
                                             .arg(QLatin1String(GetParam().onTerm))},
                  shared.path());
    // The trap is set once the file is there.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(shared.path() + QStringLiteral("/trapped")); }));

    entry.KillAllServerprocesses();
    EXPECT_FALSE(platform::process::alive(pid));
    EXPECT_EQ(logHas(QStringLiteral("ended hard after 3000 ms")), GetParam().endedHard);
}

INSTANTIATE_TEST_SUITE_P(Programs, KillAllWaitTest,
                         ::testing::Values(Ending{"EndsAMomentLater", "sleep 0.3; exit 0", false},
                                           Ending{"IgnoresTheSignal", "", true}),
                         [](const ::testing::TestParamInfo<Ending>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(ProcessTest, ALaunchedPidCountsOnlyWhileItNamesOurProgram)
{
    // The pid of a launched control process that has ended is reused: the
    // nightly restart, the launch watch and the migration would wait for,
    // or end, a program that is not ours.
    writeServer(QStringLiteral("ONE1"));
    registry->ReadConfigurations(true);
    KMonitor::ServerClass& entry = registry->existingServer(1);
    QTemporaryDir elsewhere;
    const qint64 gone = platform::process::startDetached({QStringLiteral("/bin/true"), {}});
    ASSERT_TRUE(platform::process::waitGone(gone, std::chrono::seconds(5)));
    const struct
    {
        const char* name;
        qint64 pid;
        bool runs;
    } cases[] = {
        {"OurProgram",
         runCopyOfSleep(paths::components() + QStringLiteral("/KControl"),
                        QStringLiteral("KControl")),
         true},
        {"AnotherProgramOnAReusedPid", runCopyOfSleep(elsewhere.path(), QStringLiteral("KControl")),
         false},
        {"AnotherOfOurProgramsOnAReusedPid",
         runCopyOfSleep(paths::components() + QStringLiteral("/KBalancer"),
                        QStringLiteral("KBalancer")),
         false},
        {"AProcessThatHasGone", gone, false},
        {"None", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        entry.LaunchedPid = c.pid;
        EXPECT_EQ(entry.launchedControlRuns(), c.runs);
    }
}

TEST_F(ProcessTest, SingleKillsAndPidsStayWithinTheInstallation)
{
    const qint64 ours = runCopyOfSleep(paths::components() + QStringLiteral("/KBalancer"),
                                       QStringLiteral("KBalancer"));
    QTemporaryDir elsewhere;
    const qint64 unrelated = runCopyOfSleep(elsewhere.path(), QStringLiteral("KBalancer"));
    writeServer(QStringLiteral("ONE1"));
    registry->ReadConfigurations(true);
    KMonitor::ServerClass& entry = registry->existingServer(1);
    ASSERT_TRUE(waitFor(
        [&] { return entry.GetPid(QStringLiteral("KBalancer")) == QString::number(ours); }));

    entry.KillProcess(unrelated);
    entry.KillProcess(1);
    entry.KillProcess(0);
    EXPECT_TRUE(platform::process::alive(unrelated));
    entry.KillServerprocesses(QStringLiteral("KServer,KBalancer"));
    EXPECT_TRUE(platform::process::waitGone(ours, std::chrono::seconds(5)));
    EXPECT_TRUE(platform::process::alive(unrelated));
    EXPECT_EQ(entry.GetPid(QStringLiteral("KBalancer")), QString());
}

} // namespace
} // namespace kestovan::test
