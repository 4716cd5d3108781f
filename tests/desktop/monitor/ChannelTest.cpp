// The control channel against a scripted control process on real loopback
// sockets: the start road to "ACTIVE", stops, the restore road, preference
// replies, reconnecting after the application quits, and broken peers.
#include "desktop/core/Keyword.h"
#include "desktop/core/Loc.h"
#include "desktop/core/Preferences.h"
#include "desktop/core/StatusLog.h"
#include "desktop/monitor/dbModule.h"
#include "platform/Process.h"
#include "tests/desktop/monitor/MonitorFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <functional>

namespace kestovan::test {
namespace {

using KMonitor::Status;

// Plays both sides of the control channel. The entry from the registry is the application's side,
// and a Peer or PeerListener in the test stands for the control process. Two ports above the
// server's base port matter: at base + 2 the application listens for a process it has launched,
// and at base + 3 a process that already runs listens for the application.
class ChannelTest : public MonitorTest
{
protected:
    // Reads one server, starts it with the fake KControl and connects the
    // test's peer to the listener, as KControl does at its start.
    KMonitor::ServerClass& startServer(const QString& id = QStringLiteral("ABCD"))
    {
        // The order matters: Start refuses without a program to launch, and ReadConfigurations
        // sees only files that are already written. With a single file written the server has
        // index 1.
        installFakeKControl();
        writeServer(id);
        registry->ReadConfigurations(true);
        KMonitor::ServerClass& entry = registry->existingServer(1);
        EXPECT_TRUE(entry.Start());
        EXPECT_EQ(entry.status, Status::Pending);
        // The listener on base + 2 is opened by Start, so the peer can connect only after it. A
        // connection alone does not make the server Active; it stays Pending until the peer
        // reports its pid.
        EXPECT_TRUE(peer.connectTo(static_cast<quint16>(base + 2)));
        return entry;
    }

    // Brings a connected entry to Active. The ASSERT inside ends only this helper, not the test
    // that calls it, so a test goes on after a failed greeting.
    void greet(KMonitor::ServerClass& entry)
    {
        // The pid report is what turns Pending into Active. The user list comes behind it and may
        // still be unread when the wait ends, so a test that needs the users has to wait for them
        // separately.
        peer.send("pid", QByteArray::number(NoProcessId));
        peer.send("userlist", "1,uid,10.0.0.5,Anna;2,uid2,10.0.0.6,Ben;");
        ASSERT_TRUE(waitFor([&] { return entry.status == Status::Active; }));
    }

    // The control process's end of the connection on base + 2. It is connected by startServer, or
    // by a test that calls Start itself.
    Peer peer;
};

// Walks the normal life of a server: Pending after the launch, Active after the pid, Closing after
// Stop, and None once the control process has answered the stop with a kQIT of its own.
TEST_F(ChannelTest, StartLaunchesKControlWhichReportsUntilActiveAndStops)
{
    // The spy has to exist before the greeting, or the signal for the user list would be missed.
    // The ID holds a space and an apostrophe to show that it arrives as one argument.
    QSignalSpy counts(registry.get(), &KMonitor::Registry::userCountChanged);
    KMonitor::ServerClass& entry = startServer(QStringLiteral("AB C'D"));
    // The control process gets three arguments: the server's ID, a fixed number, and a port that
    // is 0 outside supervisor mode.
    EXPECT_EQ(startedWith(), (QStringList{QStringLiteral("AB C'D"), QStringLiteral("8100100"),
                                          QStringLiteral("0")}));
    EXPECT_TRUE(logHas(QStringLiteral("Monitor hört auf Port ") + QString::number(base + 2)));

    greet(entry);
    EXPECT_EQ(entry.KControlPID, NoProcessId);
    // The second signal argument is the user count. The list sent by greet has two entries, each
    // ended by a semicolon, so 2 is expected; after the stop the count becomes -1, which differs
    // from a running server with 0 users.
    ASSERT_TRUE(waitFor([&] { return !counts.empty(); }));
    EXPECT_EQ(counts.last().at(1).toInt(), 2);

    // An empty text asks for an ordinary stop and travels as a kQIT with an empty value. Stop
    // itself gets no further than Closing, because only the peer's answer shows that the server
    // has ended.
    entry.Stop({});
    EXPECT_EQ(entry.status, Status::Closing);
    const auto quit = peer.next();
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->keyword, "kQIT");
    EXPECT_EQ(quit->value, "");

    peer.send("kQIT");
    ASSERT_TRUE(waitFor([&] { return entry.status == Status::None; }));
    EXPECT_TRUE(entry.Userlist.isEmpty());
    EXPECT_EQ(counts.last().at(1).toInt(), -1);
}

// A shell would run $(x) as a command and pass on its output. The ID arriving letter for letter
// shows that no shell reads the arguments on the way.
TEST_F(ChannelTest, ShellCharactersAndSupervisorModeReachKControlUnchanged)
{
    // Has to be set before Start, which builds the arguments. With no system.conf written by this
    // test the third argument is 9700 instead of 0; the next test shows a configured base port in
    // its place.
    Preferences::Betafunction = true;
    startServer(QStringLiteral("$(x)"));
    EXPECT_EQ(startedWith(), (QStringList{QStringLiteral("$(x)"), QStringLiteral("8100100"),
                                          QStringLiteral("9700")}));
}

TEST_F(ChannelTest, InSupervisorModeKControlIsGivenTheSupervisorsBasePort)
{
    // The shared cluster runs 90 above system.conf's base port; a server told
    // another one would look for its database where nothing runs.
    writeConf(QStringLiteral("system.conf"), "baseport:43100\n");
    startServer();
    EXPECT_EQ(startedWith(), (QStringList{QStringLiteral("ABCD"), QStringLiteral("8100100"),
                                          QStringLiteral("43100")}));
}

// Three reasons for refusing a start, one after the other. In each case Start returns false, the
// entry is Stopped rather than left Pending, and no process may be launched.
TEST_F(ChannelTest, NothingIsLaunchedWithoutProgramOrPortAndTheEntryIsStopped)
{
    // No KControl program.
    writeServer(QStringLiteral("NOPE"));
    // 65000 fits into 16 bits, and so do 65002 and 65003, yet a start with this base port has to
    // be refused.
    writeServer(QStringLiteral("HIGH"), {}, 65000);
    registry->ReadConfigurations(true);
    // With two files the index depends on the order in which they are listed, so the entry is
    // looked up by its ID. The lookup ignores case, as "high" for HIGH shows below.
    KMonitor::ServerClass& missing =
        registry->existingServer(registry->ServerNum(QStringLiteral("NOPE")));
    EXPECT_FALSE(missing.Start());
    EXPECT_EQ(missing.status, Status::Stopped);
    EXPECT_FALSE(missing.Connector);
    EXPECT_EQ(dialogs->messages.size(), 1);

    // Installed only after the first refusal. From here on the program exists, so the two refusals
    // that follow can only come from the ports.
    installFakeKControl();
    KMonitor::ServerClass& high =
        registry->existingServer(registry->ServerNum(QStringLiteral("high")));
    EXPECT_FALSE(high.Start());
    EXPECT_EQ(high.status, Status::Stopped);
    EXPECT_TRUE(startedWith(300).isEmpty());

    // The listener's port is taken by someone else.
    QTcpServer squatter;
    // Takes base + 2, the port on which the application would listen for its control process.
    // Without that listener a launched process could never report, so nothing may be launched.
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, static_cast<quint16>(base + 2)));
    EXPECT_FALSE(missing.Start());
    EXPECT_EQ(missing.status, Status::Stopped);
    EXPECT_TRUE(startedWith(300).isEmpty());
}

TEST_F(ChannelTest, AKControlThatEndsBeforeItConnectsLeavesTheServerStopped)
{
    // The fake is installed first and then overwritten: truncating an existing file keeps its
    // permissions, so the new script stays executable. It must be closed before Start, so that its
    // text is on disk when it is run.
    installFakeKControl();
    QFile script(QDir(components).filePath(QStringLiteral("KControl/KControl")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write("#!/bin/sh\nexit 3\n");
    script.close();
    writeServer(QStringLiteral("GONE"));
    registry->ReadConfigurations(true);
    KMonitor::ServerClass& entry = registry->existingServer(1);
    // Start succeeds because the launch itself worked. That the process has ended with code 3 is
    // noticed later in the event loop, so the entry is Pending first and Stopped afterwards.
    ASSERT_TRUE(entry.Start());
    EXPECT_EQ(entry.status, Status::Pending);
    // Stopped, the start button offers the start again.
    ASSERT_TRUE(waitFor([&] { return entry.status == Status::Stopped; }));
    EXPECT_TRUE(logHas(QStringLiteral("hat sich beendet, bevor er sich verbunden hat")));
}

// Guards against an old connection attempt ending a new start. The refusal belongs to the
// reconnecting socket, while the start waits on its own listener, so the one must not change the
// status of the other.
TEST_F(ChannelTest, AReconnectRefusedDuringAStartLeavesTheStartUnderWay)
{
    installFakeKControl();
    writeServer(QStringLiteral("ABCD"));
    registry->ReadConfigurations(true);
    KMonitor::ServerClass& entry = registry->existingServer(1);
    // The sweep's reconnect finds nothing on the reconnect port; its refusal
    // arrives once the start has launched a control process of its own.
    registry->TryKControlConnection();
    ASSERT_TRUE(entry.Start());
    // The wait is meant to fail: it returns false only if the status stays Pending for the whole
    // 500 ms, during which the refusal is delivered. The connection and greeting that follow show
    // that the listener survived too.
    EXPECT_FALSE(waitFor([&] { return entry.status != Status::Pending; }, 500))
        << KMonitor::statusWord(entry.status).toStdString();
    ASSERT_TRUE(peer.connectTo(static_cast<quint16>(base + 2)));
    greet(entry);
}

TEST_F(ChannelTest, AKControlThatLivesButNeverConnectsIsEndedAndTheServerStopped)
{
    installFakeKControl();
    // The times are shortened before Start so that the test need not sit through the normal
    // deadline. The process is looked at every 20 ms and given up after 300 ms.
    registry->timing.launchWatch = std::chrono::milliseconds(20);
    registry->timing.launchDeadline = std::chrono::milliseconds(300);
    writeServer(QStringLiteral("HUNG"));
    registry->ReadConfigurations(true);
    KMonitor::ServerClass& entry = registry->existingServer(1);
    ASSERT_TRUE(entry.Start());
    // The arguments show that the fake program is really running. Without this check a process
    // that had died early would also look like one ended at the deadline.
    ASSERT_FALSE(startedWith().isEmpty());
    // Copied while the start is still under way, so that the checks after the deadline do not
    // depend on what the entry then holds.
    const qint64 hung = entry.LaunchedPid;
    EXPECT_EQ(entry.status, Status::Pending);
    ASSERT_TRUE(waitFor([&] { return entry.status == Status::Stopped; }));
    EXPECT_FALSE(platform::process::alive(hung));
    EXPECT_TRUE(
        logHas(QStringLiteral("nicht verbunden und wurde beendet (Pid=") + QString::number(hung)));
}

TEST_F(ChannelTest, EveryWaitEndsAtItsDeadlineShowingWhatIsTrue)
{
    // Starting and Closing each wait for a control process that may hang,
    // stay silent or lie outside the installation. At the deadline the entry
    // shows the server stopped, its connections and its listener are closed,
    // and the log says what became of the process.
    registry->timing.launchWatch = std::chrono::milliseconds(20);
    // The log gives the waiting time in whole seconds, so a deadline of 300 ms appears as "0 s" in
    // the texts expected below.
    registry->timing.launchDeadline = std::chrono::milliseconds(300);
    registry->timing.stopDeadline = std::chrono::milliseconds(300);
    installFakeKControl();
    const QString script = QDir(components).filePath(QStringLiteral("KControl/KControl"));
    // Keeps the fake program's text, because the roads overwrite the script and those with an
    // empty program need the fake back.
    QFile original(script);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray fakeKControl = original.readAll();
    original.close();
    // A launched pid that is reused by another of our programs.
    const QString otherProgram = QDir(components).filePath(QStringLiteral("KBalancer/sleeper"));
    // QFile::copy does not create folders. The copy of sleep lies inside the components folder
    // without being KControl, which shows that lying there is not enough for a process to be ended
    // at the deadline.
    QDir().mkpath(QFileInfo(otherProgram).path());
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), otherProgram));

    // One way of ending up in a wait that nobody answers. The wait function brings the entry into
    // that state and returns the peer whose connection must be closed at the deadline, or nullptr
    // if nothing ever connected.
    struct Road
    {
        const char* name;
        QByteArray program;                                // empty: the fake KControl
        std::function<Peer*(KMonitor::ServerClass&)> wait; // the peer left waiting
        const char* logged;
        // Checked only for roads that launched a process. Where the entry merely reached a running
        // one, LaunchedPid stays 0 and this value is not looked at.
        bool launchedLivesOn;
    };
    // Declared before the table because its lambdas hold references to both. They are shared by
    // the roads, so each pass of the loop has to close them at its end.
    PeerListener running;
    Peer launchedPeer;
    const Road roads[] = {
        {"AControlProcessReachedRunningNeverAnswers",
         {},
         [&](KMonitor::ServerClass& entry) -> Peer* {
             // The listener must be open before ReachRunning, which connects to base + 3;
             // otherwise the attempt would be refused and there would be no silent process to wait
             // for.
             EXPECT_TRUE(running.listen(static_cast<quint16>(base + 3)));
             EXPECT_TRUE(entry.ReachRunning());
             return running.accept();
         },
         "antwortet seit 0 s nicht",
         false},
        {"AControlProcessReachedAtStartUpNeverAnswers",
         {},
         [&](KMonitor::ServerClass& entry) -> Peer* {
             // The application's start reaches it; it is shown waiting, not stopped.
             EXPECT_TRUE(running.listen(static_cast<quint16>(base + 3)));
             entry.TryToConnect();
             Peer* reached = running.accept();
             EXPECT_TRUE(waitFor([&] { return entry.connected(); }));
             EXPECT_EQ(entry.status, Status::Pending);
             return reached;
         },
         "antwortet seit 0 s nicht",
         false},
        {"AStartWhileAControlProcessReachedBeforeStaysSilent",
         {},
         [&](KMonitor::ServerClass& entry) -> Peer* {
             // As at the application's start: reached, not yet reported.
             EXPECT_TRUE(running.listen(static_cast<quint16>(base + 3)));
             entry.TryToConnect();
             Peer* reached = running.accept();
             EXPECT_TRUE(entry.connected());
             // Start finds the connection made before and waits on it: it returns true and shows
             // Pending, but launches nothing, since a second control process would compete for the
             // same server.
             EXPECT_TRUE(entry.Start());
             EXPECT_EQ(entry.status, Status::Pending);
             EXPECT_TRUE(startedWith(300).isEmpty()) << "a second control process was launched";
             return reached;
         },
         "antwortet seit 0 s nicht",
         false},
        {"ALaunchedControlProcessConnectsAndNeverSendsItsPid",
         {},
         [&](KMonitor::ServerClass& entry) -> Peer* {
             EXPECT_TRUE(entry.Start());
             // Waits until the launched program has written its arguments, so a live process
             // stands behind LaunchedPid. It is this installation's KControl, so at the deadline
             // it is ended as well as disconnected.
             EXPECT_FALSE(startedWith().isEmpty());
             EXPECT_TRUE(launchedPeer.connectTo(static_cast<quint16>(base + 2)));
             return &launchedPeer;
         },
         "s nicht gemeldet und wurde beendet (Pid=",
         false},
        {"ALaunchedProcessOutsideComponentsNeverConnects", "#!/bin/sh\nexec /bin/sleep 30\n",
         [&](KMonitor::ServerClass& entry) -> Peer* {
             // The script's exec replaces the shell and keeps its pid, so LaunchedPid now names
             // /bin/sleep. That program is not this installation's KControl and must be left
             // running; its 30 seconds outlast the deadline by far.
             EXPECT_TRUE(entry.Start());
             return nullptr;
         },
         "ist nicht der KControl dieser Installation und läuft weiter (Pid=", true},
        {"ALaunchedPidThatNowNamesAnotherOfOurProgramsNeverConnects",
         "#!/bin/sh\nexec '" + otherProgram.toUtf8() + "' 30\n",
         [&](KMonitor::ServerClass& entry) -> Peer* {
             EXPECT_TRUE(entry.Start());
             return nullptr;
         },
         "ist nicht der KControl dieser Installation und läuft weiter (Pid=", true},
        {"AStopThatIsNeverCarriedOut",
         {},
         [&](KMonitor::ServerClass& entry) -> Peer* {
             EXPECT_TRUE(entry.Start());
             EXPECT_TRUE(launchedPeer.connectTo(static_cast<quint16>(base + 2)));
             launchedPeer.send("pid", QByteArray::number(NoProcessId));
             EXPECT_TRUE(waitFor([&] { return entry.status == Status::Active; }));
             entry.Stop({});
             EXPECT_EQ(entry.status, Status::Closing);
             // Takes the kQIT off the connection without answering it. The stop has then
             // verifiably arrived, and the entry can leave Closing only through its deadline. The
             // launched process is not ended on this road.
             EXPECT_TRUE(launchedPeer.next());
             return &launchedPeer;
         },
         "hat den Stop in 0 s nicht ausgeführt",
         true},
    };
    writeServer(QStringLiteral("WAIT"));
    registry->ReadConfigurations(true);
    // The same entry goes through all the roads, so whatever one of them leaves behind has to be
    // cleared before the next begins.
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // Several roads expect the same log text. Without clearing, a line from an earlier road
        // would satisfy the check of a later one.
        StatusLog::instance().clear();
        QFile program(script);
        ASSERT_TRUE(program.open(QIODevice::WriteOnly | QIODevice::Truncate));
        program.write(road.program.isEmpty() ? fakeKControl : road.program);
        program.close();
        KMonitor::ServerClass& entry = registry->existingServer(1);
        // A road that launches nothing would otherwise still show the pid of an earlier road, and
        // the check for a living process would look at the wrong one.
        entry.LaunchedPid = 0;
        Peer* waiting = road.wait(entry);
        const qint64 launchedPid = entry.LaunchedPid;
        if (launchedPid > 0)
            launched.append(launchedPid);
        // Allows 3000 ms, ten times the deadline, so a slow machine does not fail the test while a
        // wait without an end still does.
        ASSERT_TRUE(waitFor([&] { return entry.status == Status::Stopped; }, 3000))
            << KMonitor::statusWord(entry.status).toStdString();
        EXPECT_TRUE(logHas(QString::fromUtf8(road.logged)))
            << StatusLog::instance().rows().join(QLatin1Char('\n')).toStdString();
        if (waiting) {
            EXPECT_TRUE(waiting->closedByApplication());
        }
        if (launchedPid > 0) {
            EXPECT_EQ(platform::process::alive(launchedPid), road.launchedLivesOn);
        }
        // Nothing listens for this start any more: a late connection is refused.
        QTcpSocket late;
        // The port must be given up together with the wait; a process connecting late could
        // otherwise bring a server shown as stopped back to life. Events are then processed once
        // more to show that the status stays Stopped.
        late.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(base + 2));
        EXPECT_FALSE(late.waitForConnected(1000));
        EXPECT_FALSE(entry.connected());
        QCoreApplication::processEvents();
        EXPECT_EQ(entry.status, Status::Stopped);
        // Frees base + 3 for the next road's listener, drops the shared peer and ends processes
        // that were rightly left running, so that no road meets the remains of another.
        running.close();
        launchedPeer.close();
        endLaunched();
    }
}

TEST_F(ChannelTest, APreferenceWriteCountsAsSentOnlyWhileTheControlProcessIsThere)
{
    // Killed, a control process closes its end at once; the event loop
    // learns of it later. A save in between is not reported done, on either
    // socket a preference write may take.
    KMonitor::ServerClass& entry = startServer();
    greet(entry);
    EXPECT_TRUE(dbModule::WritePrefs(QStringLiteral("ABCD"), QStringLiteral("%backup"),
                                     QStringLiteral("data"), true));
    // It has read everything, so that its end closes with a FIN, not a reset.
    ASSERT_TRUE(peer.next());
    peer.close();
    // No events are processed between the close and this write. The entry still believes it is
    // connected, so the write itself has to find out that the other end has gone.
    EXPECT_FALSE(dbModule::WritePrefs(QStringLiteral("ABCD"), QStringLiteral("%backup"),
                                      QStringLiteral("data"), true));

    ASSERT_TRUE(waitFor([&] { return entry.status == Status::Stopped; }));
    PeerListener running;
    ASSERT_TRUE(running.listen(static_cast<quint16>(base + 3)));
    // The second half repeats the check on the connection that the application opens itself. The
    // peer again reads everything before it closes, for the same reason as above.
    ASSERT_TRUE(entry.ReachRunning());
    Peer* reached = running.accept();
    ASSERT_TRUE(reached);
    reached->send("pid", "7");
    ASSERT_TRUE(waitFor([&] { return entry.status == Status::Active; }));
    EXPECT_TRUE(dbModule::WritePrefs(QStringLiteral("ABCD"), QStringLiteral("%backup"),
                                     QStringLiteral("data"), true));
    ASSERT_TRUE(reached->next());
    running.close();
    reached->close();
    EXPECT_FALSE(dbModule::WritePrefs(QStringLiteral("ABCD"), QStringLiteral("%backup"),
                                      QStringLiteral("data"), true));
}

TEST_F(ChannelTest, ALostConnectionToAControlProcessThatStillListensIsReachedAgain)
{
    installFakeKControl();
    writeServer(QStringLiteral("LOST"));
    PeerListener running;
    ASSERT_TRUE(running.listen(static_cast<quint16>(base + 3)));
    registry->ReadConfigurations(true);
    KMonitor::ServerClass& entry = registry->existingServer(1);
    ASSERT_TRUE(entry.ReachRunning());
    Peer* first = running.accept();
    ASSERT_TRUE(first);
    first->send("pid", "7");
    ASSERT_TRUE(waitFor([&] { return entry.status == Status::Active; }));

    // Only the connection goes; the control process lives and listens.
    first->close();
    // The test makes no call between the loss and this accept: the application has to connect
    // again by itself. The entry may wait meanwhile but not show Stopped, and it needs a new pid
    // report to become Active.
    Peer* second = running.accept();
    ASSERT_TRUE(second);
    EXPECT_NE(entry.status, Status::Stopped);
    second->send("pid", "7");
    ASSERT_TRUE(waitFor([&] { return entry.status == Status::Active; }));

    // A stop that it never carries out: the connection goes, it lives on.
    // Shown stopped, Start reaches it instead of launching a second one.
    entry.Stop({});
    // The stop is read but never answered. Losing the connection during Closing counts as the end
    // of the stop, unlike the loss while Active above, so here the entry becomes Stopped.
    ASSERT_TRUE(second->next());
    second->close();
    ASSERT_TRUE(waitFor([&] { return entry.status == Status::Stopped; }));
    EXPECT_TRUE(entry.Start());
    EXPECT_NE(running.accept(), nullptr);
    EXPECT_TRUE(entry.KControlReconnected);
    EXPECT_TRUE(startedWith(300).isEmpty());
}

// A frame is a keyword, byte 1, a value and a closing zero byte. Arrivals need not match frames:
// half a frame has to be kept until the rest comes, and one arrival may carry several.
TEST_F(ChannelTest, FramesAreCutWhereverTheyArrive)
{
    KMonitor::ServerClass& entry = startServer();
    QSignalSpy replies(registry.get(), &KMonitor::Registry::preferenceReply);
    // A frame split over two arrivals, then two frames and an empty one in one.
    peer.sendRaw("pi");
    QCoreApplication::processEvents();
    // The literals are split after the byte escapes on purpose. C++ lets a \x escape take in all
    // the hex digits that follow, so "\x01" joined with "12", or "\x02" with the d of "data",
    // would become a different character.
    peer.sendRaw(QByteArray("d\x01") + "12" + '\0');
    ASSERT_TRUE(waitFor([&] { return entry.KControlPID == 12; }));
    peer.sendRaw(QByteArray("KRPR\x01%backup\x02") + "data\x01ignored" + '\0' + '\0' +
                 "BACKUP.LOG\x01Running" + '\0');
    // The last frame of the arrival has been handled once this holds, so the one reply counted
    // next is final. The keywords match in capitals as well, a second byte 1 ends the value, and
    // the empty frame is passed over.
    ASSERT_TRUE(waitFor([&] { return entry.BackupStatus == QStringLiteral("Running"); }));
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies[0].at(0).toString(), QStringLiteral("ABCD"));
    EXPECT_EQ(replies[0].at(1).toByteArray(), QByteArray("%backup\x02"
                                                         "data"));
}

TEST_F(ChannelTest, AnOversizedFrameDropsTheConnection)
{
    KMonitor::ServerClass& entry = startServer();
    greet(entry);
    // The chunks contain no zero byte, so they form one frame that never ends. The connection has
    // to be dropped after at most 17 of them, that is 17,825,792 bytes, instead of the buffer
    // growing on.
    const QByteArray chunk(qsizetype{1024} * 1024, 'x');
    for (int i = 0; i < 17 && peer.connected(); ++i) {
        peer.sendRaw(chunk);
        // Lets the application read between two chunks; the loop ends early once it has hung up.
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(waitFor([&] { return entry.status == Status::Stopped; }, 10000));
    EXPECT_TRUE(peer.closedByApplication());
}

TEST_F(ChannelTest, APeerThatGoesAwayStopsTheEntry)
{
    KMonitor::ServerClass& entry = startServer();
    greet(entry);
    peer.close();
    ASSERT_TRUE(waitFor([&] { return entry.status == Status::Stopped; }));
    EXPECT_TRUE(logHas(QStringLiteral("KControl-Verbindung beendet auf  (Connector)-Port: ")));
}

TEST_F(ChannelTest, ValuesWithFrameBytesAreRefused)
{
    KMonitor::ServerClass& entry = startServer();
    // Byte 1 separates keyword and value, and byte 2 the parts within a preference value. Sent
    // inside a text they would shift those borders, so the whole message is refused rather than
    // altered.
    EXPECT_FALSE(entry.Send(Keyword::CreateBackup, QStringLiteral("a") + QChar(1) + "b"));
    dbModule::WritePrefs(QStringLiteral("abcd"), QStringLiteral("%backup"),
                         QStringLiteral("x") + QChar(2) + "y", false);
    // Frames arrive in the order they were sent. The first one the peer sees being this kDMP shows
    // that nothing of the two refused messages went out.
    EXPECT_TRUE(entry.Send(Keyword::Dump, {}));
    const auto first = peer.next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->keyword, "kDMP");

    // Byte 28 has no meaning in the framing and must pass unchanged. The expected value is the
    // key, the data and a final 0 for the false argument, with byte 2 between them.
    dbModule::WritePrefs(QStringLiteral("abcd"), QStringLiteral("%ipfilter"),
                         QStringLiteral("0") + QChar(28), false);
    const auto write = peer.next();
    ASSERT_TRUE(write);
    EXPECT_EQ(write->keyword, "kWPR");
    EXPECT_EQ(write->value, QByteArray("%ipfilter\x02"
                                       "0\x1c\x02"
                                       "0"));
}

// The whole exchange: kQIT with "short" stops the server for the restore, the answer brings kREB
// with the path, and kBAC brings a last kQIT that ends the control process before it is launched
// afresh.
TEST_F(ChannelTest, RestoreRoadRestoresAndStartsTheServerAgain)
{
    KMonitor::ServerClass& entry = startServer();
    greet(entry);
    startedWith();
    // Path and flag must both be set before Stop, since the answer to the stop looks at them to
    // decide whether a restore follows. The backslash in the path has to arrive unchanged.
    entry.RestorePath = QStringLiteral("/backups/ABCD\\ 1.backup");
    entry.RestoreInProgress = true;
    entry.Stop(QStringLiteral("short"));
    auto frame = peer.next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->value, "short");

    peer.send("kQIT");
    frame = peer.next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->keyword, "kREB");
    EXPECT_EQ(frame->value, "/backups/ABCD\\ 1.backup");
    EXPECT_EQ(entry.BackupStatus, Loc::RestoreProgress());
    EXPECT_EQ(entry.status, Status::Closing);

    peer.send("kBAC");
    frame = peer.next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->keyword, "kQIT");
    EXPECT_FALSE(entry.RestoreInProgress);
    // With its database gone, the timer launches KControl again.
    EXPECT_EQ(startedWith().value(0), QStringLiteral("ABCD"));
    // The restore counts as completed once the new control process is launched. That process has
    // not reported its pid yet, so the server is only Pending.
    ASSERT_TRUE(waitFor([&] { return entry.BackupStatus == Loc::RestoreRestartCompleted(); }));
    EXPECT_EQ(entry.status, Status::Pending);
}

TEST_F(ChannelTest, RestoreReportsCountOnlyForARestoreUnderWay)
{
    // Never asked for, or asked for and cancelled before they came: a late
    // report must neither stop the server nor start it again.
    KMonitor::ServerClass& entry = startServer();
    greet(entry);
    // Waits for the arguments of the first launch before their file is removed. Arguments found at
    // the end of the test would then come from a launch that a late report had caused.
    startedWith();
    QFile::remove(argumentsFile());
    for (const char* report : {"kBAC", "kBAF"}) {
        SCOPED_TRACE(report);
        StatusLog::instance().clear();
        entry.BackupStatus.clear();
        peer.send(report);
        ASSERT_TRUE(
            waitFor([&] { return logHas(QStringLiteral("ohne laufende Wiederherstellung")); }));
        EXPECT_TRUE(peer.pending().isEmpty());
        EXPECT_EQ(entry.status, Status::Active);
        EXPECT_TRUE(entry.BackupStatus.isEmpty());
    }
    entry.RestorePath = QStringLiteral("/old.backup");
    entry.RestoreInProgress = true;
    entry.Stop(QStringLiteral("short"));
    ASSERT_TRUE(peer.next());
    peer.send("kQIT");
    ASSERT_TRUE(peer.next()); // kREB
    // The kREB is already out and cannot be called back. The kBAC that answers it now belongs to
    // no restore and has to be treated like the unasked ones above.
    entry.cancelRestore(QStringLiteral("the test cancels it"));
    peer.send("kBAC");
    ASSERT_TRUE(waitFor([&] { return logHas(QStringLiteral("kBAC ohne laufende")); }));
    // A condition that never holds keeps the event loop running for the full 200 ms, so that a
    // wrong frame would have time to arrive before the peer is found to have none.
    waitFor([] { return false; }, 200);
    EXPECT_TRUE(peer.pending().isEmpty());
    EXPECT_TRUE(startedWith(300).isEmpty());
}

TEST_F(ChannelTest, AFailedRestoreStopsTheServerAndIsNotSentAgain)
{
    KMonitor::ServerClass& entry = startServer();
    greet(entry);
    entry.RestorePath = QStringLiteral("/old.backup");
    entry.RestoreInProgress = true;
    entry.Stop(QStringLiteral("short"));
    ASSERT_TRUE(peer.next());
    peer.send("kQIT");
    ASSERT_TRUE(peer.next()); // kREB
    peer.send("kBAF");
    ASSERT_TRUE(waitFor([&] { return entry.BackupStatus == Loc::RestoreFailed(); }));

    // The control process keeps its server stopped for the restore: the
    // failure stops it whole, and a start brings it back.
    const auto stop = peer.next();
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->keyword, "kQIT");
    EXPECT_EQ(stop->value, "");
    EXPECT_EQ(entry.status, Status::Closing);
    // After the failure this answer ends the server with None. Were the restore still marked as
    // under way, the same kQIT would send kREB once more; the failure text also stays for the user
    // to read.
    peer.send("kQIT");
    ASSERT_TRUE(waitFor([&] { return entry.status == Status::None; }));
    EXPECT_EQ(entry.BackupStatus, Loc::RestoreFailed());
    waitFor([] { return false; }, 200);
    EXPECT_TRUE(peer.pending().isEmpty());
}

TEST_F(ChannelTest, ARestoreIsAnsweredOnceOnItsOwnConnectionAndASweepLeavesItAlone)
{
    KMonitor::ServerClass& entry = startServer();
    greet(entry);
    // The control process also listens on its reconnect port, as KControl does.
    PeerListener running;
    ASSERT_TRUE(running.listen(static_cast<quint16>(base + 3)));
    entry.RestorePath = QStringLiteral("/old.backup");
    entry.RestoreInProgress = true;
    entry.Stop(QStringLiteral("short"));
    ASSERT_TRUE(peer.next());

    // A click below the server buttons before the stop is answered.
    registry->TryKControlConnection();
    // A sweep that did not spare the entry would connect to base + 3 here and leave the restore
    // with two connections. No connection arrives, and the one in use stays open.
    EXPECT_EQ(running.accept(300), nullptr);
    EXPECT_TRUE(peer.connected());
    EXPECT_EQ(entry.status, Status::Closing);

    peer.send("kQIT");
    auto frame = peer.next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->keyword, "kREB");
    EXPECT_EQ(frame->value, "/old.backup");
    // The same stop reported twice restores once.
    peer.send("kQIT");
    waitFor([] { return false; }, 200);
    EXPECT_TRUE(peer.pending().isEmpty());
    EXPECT_EQ(entry.status, Status::Closing);

    // An ordinary stop drops the restore, and the log says so: its stop
    // report restores nothing.
    entry.Stop({});
    EXPECT_FALSE(entry.RestoreInProgress);
    EXPECT_TRUE(logHas(QStringLiteral("Wiederherstellung von /old.backup abgebrochen")));
    frame = peer.next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->keyword, "kQIT");
    peer.send("kQIT");
    ASSERT_TRUE(waitFor([&] { return entry.status == Status::None; }));
    waitFor([] { return false; }, 200);
    EXPECT_TRUE(peer.pending().isEmpty());
}

TEST_F(ChannelTest, AServerWhosePortsDoNotFitIsNeverReached)
{
    // A hand-edited base port whose reconnect port would wrap round to a
    // port that a local program listens on.
    const quint16 bystanderPort = freePort();
    // With a bystander on port 40000 the base port is 105533. Its reconnect port 105536 cut to 16
    // bits is 40000 again, so unchecked arithmetic would reach the bystander.
    writeServer(QStringLiteral("HIGH"), {}, 65536 + bystanderPort - 3);
    registry->ReadConfigurations(true);
    PeerListener bystander;
    ASSERT_TRUE(bystander.listen(bystanderPort));
    KMonitor::ServerClass& entry = registry->existingServer(1);
    registry->TryKControlConnection();
    // Called twice because the sweep is repeated in normal use: the unfitting ports are to be
    // logged once, not at each sweep.
    registry->TryKControlConnection();
    entry.Stop({});
    EXPECT_EQ(bystander.accept(300), nullptr);
    EXPECT_EQ(entry.status, Status::Stopped);
    EXPECT_FALSE(entry.Reconnector);
    EXPECT_EQ(StatusLog::instance().rows().filter(QStringLiteral("passen nicht")).size(), 1);
}

TEST_F(ChannelTest, ARestoreWhoseStopCannotBeSentIsCancelled)
{
    installFakeKControl();
    writeServer(QStringLiteral("ABCD"));
    registry->ReadConfigurations(true);
    KMonitor::ServerClass& entry = registry->existingServer(1);
    entry.RestorePath = QStringLiteral("/old.backup");
    entry.RestoreInProgress = true;
    // With nobody to receive the stop, its answer would never come. A flag left set would turn
    // some later, ordinary stop into a restore.
    entry.Stop(QStringLiteral("short")); // no socket at all
    EXPECT_FALSE(entry.RestoreInProgress);
    EXPECT_EQ(entry.status, Status::Stopped);

    // So does a new start, and a connection lost before the restore began.
    entry.RestoreInProgress = true;
    ASSERT_TRUE(entry.Start());
    EXPECT_FALSE(entry.RestoreInProgress);
    ASSERT_TRUE(peer.connectTo(static_cast<quint16>(base + 2)));
    greet(entry);
    entry.RestoreInProgress = true;
    entry.Stop(QStringLiteral("short"));
    ASSERT_TRUE(peer.next());
    peer.close();
    ASSERT_TRUE(waitFor([&] { return entry.status == Status::Stopped; }));
    EXPECT_FALSE(entry.RestoreInProgress);
}

TEST_F(ChannelTest, ConverterMarkersCountOnlyFromTheServerBeingConverted)
{
    installFakeKControl();
    writeServer(QStringLiteral("AAAA"));
    writeServer(QStringLiteral("BBBB"), {}, base + 100);
    registry->ReadConfigurations(true);
    const qint64 converted = registry->ServerNum(QStringLiteral("AAAA"));
    const qint64 other = registry->ServerNum(QStringLiteral("BBBB"));
    // Only the server with this ID is started. The other entry is there to be selected in its
    // place and must keep the status None throughout.
    KMonitor::ServerClass& first = registry->existingServer(converted);
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(peer.connectTo(static_cast<quint16>(base + 2)));
    greet(first);
    QSignalSpy steps(registry.get(), &KMonitor::Registry::converterStepRequested);

    registry->SelectedServerNum = other; // another server is being converted
    registry->converting = true;
    peer.send("backup.log", "ConveterBackupFinished");
    // Waits until the marker is stored as the backup status. The report has then been handled, so
    // the zero steps counted next are not merely a matter of time.
    ASSERT_TRUE(
        waitFor([&] { return first.BackupStatus == QStringLiteral("ConveterBackupFinished"); }));
    EXPECT_EQ(steps.size(), 0);
    EXPECT_EQ(registry->existingServer(other).status, Status::None);

    registry->SelectedServerNum = converted;
    peer.send("backup.log", "ConveterBackupFinished");
    // The backup status already holds this text from the first report, so waiting for it would
    // prove nothing; the step signal is awaited instead. The marker now asks for step 3 and also
    // stops the server.
    ASSERT_TRUE(waitFor([&] { return steps.size() == 1; }));
    EXPECT_EQ(steps[0].at(0).toString(), QStringLiteral("AAAA"));
    EXPECT_EQ(steps[0].at(1).toInt(), 3);
    EXPECT_EQ(first.status, Status::Closing);
    const auto quit = peer.next();
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->keyword, "kQIT");
}

TEST_F(ChannelTest, QuitAndStartAgainReachesTheSameKControl)
{
    writeServer(QStringLiteral("ABCD"));
    PeerListener running;
    ASSERT_TRUE(running.listen(static_cast<quint16>(base + 3)));
    registry->ReadConfigurations(false);
    registry->TryKControlConnection();
    Peer* first = running.accept();
    ASSERT_TRUE(first);
    first->send("pid", "99");
    // A pointer, because the registry is replaced below and its entries go with it; the pointer is
    // then set to the entry of the new registry.
    KMonitor::ServerClass* entry = &registry->existingServer(1);
    ASSERT_TRUE(waitFor([&] { return entry->status == Status::Active; }));
    EXPECT_TRUE(entry->KControlReconnected);

    // The application quits and starts again in the same process.
    registry->CloseConnections();
    registry.reset();
    registry = std::make_unique<KMonitor::Registry>();
    // A new registry starts with its own settings, so those the test depends on are made again: a
    // pause that does not wait, and the test's own pid as a control process, since the listener
    // runs in this process.
    registry->pause = [](std::chrono::milliseconds) {};
    registry->trustedControlProcesses = {QCoreApplication::applicationPid()};
    registry->ReadConfigurations(false);
    registry->TryKControlConnection();
    Peer* second = running.accept();
    ASSERT_TRUE(second);
    second->send("pid", "99");
    entry = &registry->existingServer(1);
    ASSERT_TRUE(waitFor([&] { return entry->status == Status::Active; }));
    dbModule::ReadPrefs(QStringLiteral("abcd"), QStringLiteral("%serversetup"));
    auto frame = second->next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->keyword, "kRPR");

    // A stop and a new start: messages now go to the new process.
    entry->Stop({});
    ASSERT_TRUE(second->next());
    second->send("kQIT");
    second->close();
    running.close();
    ASSERT_TRUE(waitFor([&] { return entry->status != Status::Closing; }));
    installFakeKControl();
    ASSERT_TRUE(entry->Start());
    // The flag left from the reached process must be cleared by the launch; otherwise messages
    // would still be meant for the connection to the old one.
    EXPECT_FALSE(entry->KControlReconnected);
    Peer relaunched;
    ASSERT_TRUE(relaunched.connectTo(static_cast<quint16>(base + 2)));
    // Send needs the connection but not the pid report: the peer has not reported anything when
    // the kCRB goes out to it.
    ASSERT_TRUE(waitFor([&] { return entry->Connector->IsConnected(); }));
    EXPECT_TRUE(entry->Send(Keyword::CreateBackup, {}));
    frame = relaunched.next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->keyword, "kCRB");
}

TEST_F(ChannelTest, AutostartReachesARunningKControlInsteadOfLaunchingIt)
{
    installFakeKControl();
    writeServer(QStringLiteral("ABCD"), "autostart:True\n");
    PeerListener running;
    // Must listen before the configurations are read, because reading them already carries out the
    // autostart and tries this port.
    ASSERT_TRUE(running.listen(static_cast<quint16>(base + 3)));
    registry->ReadConfigurations(false);
    Peer* peerOfRunning = running.accept();
    ASSERT_TRUE(peerOfRunning);
    KMonitor::ServerClass& entry = registry->existingServer(1);
    EXPECT_EQ(entry.status, Status::Pending);
    registry->TryKControlConnection(); // leaves a starting entry alone
    peerOfRunning->send("pid", "7");
    ASSERT_TRUE(waitFor([&] { return entry.status == Status::Active; }));
    EXPECT_TRUE(startedWith(300).isEmpty());
    // The sweep above must not have opened a second connection to the same control process.
    EXPECT_EQ(running.accept(200), nullptr);
}

TEST_F(ChannelTest, ReadingAgainKeepsARunningServersConnectionAndRestore)
{
    KMonitor::ServerClass& before = startServer();
    greet(before);
    before.RestoreInProgress = true;
    before.RestorePath = QStringLiteral("/r.backup");
    before.Stop(QStringLiteral("short"));
    ASSERT_TRUE(peer.next());
    writeServer(QStringLiteral("AAAA"), {}, base + 100);
    // The new file is older, so the running server moves to index 2.
    QFile older(QDir(configurations).filePath(QStringLiteral("AAAA.conf")));
    ASSERT_TRUE(older.open(QIODevice::ReadWrite));
    ASSERT_TRUE(older.setFileTime(QDateTime::currentDateTime().addDays(-1),
                                  QFileDevice::FileModificationTime));
    older.close();
    registry->ReadConfigurations(true);
    // Entries are ordered by file time, oldest first, so the day-old AAAA takes index 1. The entry
    // is fetched again rather than used through the earlier reference, which was obtained before
    // the list was read anew.
    KMonitor::ServerClass& after = registry->existingServer(2);
    EXPECT_EQ(after.ID, QStringLiteral("ABCD"));
    EXPECT_EQ(after.status, Status::Closing);
    EXPECT_TRUE(after.RestoreInProgress);
    // The answer comes over the connection made before the reading. That kREB follows with the old
    // path shows that socket, flag and path all moved along with the server.
    peer.send("kQIT");
    const auto frame = peer.next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->keyword, "kREB");
    EXPECT_EQ(frame->value, "/r.backup");
}

TEST_F(ChannelTest, SupervisorReportsItsStatusOnEitherSocket)
{
    writeConf(QStringLiteral("system.conf"),
              "baseport: " + QByteArray::number(base) + " \nstartcontrol:false\n");
    // Reading system.conf is what switches to supervisor mode, so the spy is set up before it. The
    // blank after the port number must not spoil the number.
    QSignalSpy mode(registry.get(), &KMonitor::Registry::supervisorModeEntered);
    registry->ReadConfigurations(true);
    ASSERT_TRUE(registry->SystemControl());
    EXPECT_EQ(mode.size(), 1);
    EXPECT_TRUE(Preferences::Betafunction);
    KMonitor::SystemControlClass& supervisor = *registry->SystemControl();
    EXPECT_EQ(supervisor.BasePort, base);
    ASSERT_TRUE(supervisor.Start()); // listens, launches nothing
    EXPECT_EQ(supervisor.status, Status::Pending);
    Peer control;
    ASSERT_TRUE(control.connectTo(static_cast<quint16>(base + 2)));
    ASSERT_TRUE(waitFor([&] { return supervisor.Connector->IsConnected(); }));
    // Asks the supervisor by sending a "status" frame; the answer comes later as a Status report
    // and sets the stored status.
    EXPECT_TRUE(supervisor.IsActive(false));
    auto frame = control.next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->keyword, "status");

    // The words count in any case, and an unknown word means Stopped. Each row differs from the
    // status before it, beginning with Pending, so no wait can be met by an old value.
    const struct
    {
        QByteArray sent;
        Status stored;
    } cases[] = {{"active", Status::Active},
                 {"PENDING", Status::Pending},
                 {"Closing", Status::Closing},
                 {"whatever", Status::Stopped}};
    for (const auto& c : cases) {
        control.send("Status", c.sent);
        ASSERT_TRUE(waitFor([&] { return supervisor.status == c.stored; })) << c.sent.constData();
    }
    // A server's word on the supervisor's socket names no server: that
    // arrival is dropped from there on, and the next one is handled again.
    control.sendRaw(frames::KeywordMessage{"pid", "1"}.encode() +
                    frames::KeywordMessage{"Status", "ACTIVE"}.encode());
    // Both frames go out in one write. The entry was Stopped after the last row above, so staying
    // Stopped shows that the ACTIVE behind the pid was dropped with it.
    waitFor([] { return false; }, 200);
    EXPECT_EQ(supervisor.status, Status::Stopped);
    control.send("Status", "ACTIVE");
    ASSERT_TRUE(waitFor([&] { return supervisor.status == Status::Active; }));
}

TEST_F(ChannelTest, ASupervisorThatDiesIsShownStoppedAndCanBeStartedAgain)
{
    writeConf(QStringLiteral("system.conf"),
              "baseport:" + QByteArray::number(base) + "\nstartcontrol:false\n");
    registry->ReadConfigurations(true);
    KMonitor::SystemControlClass& supervisor = *registry->SystemControl();
    ASSERT_TRUE(supervisor.Start()); // listens, launches nothing
    Peer reporting;
    ASSERT_TRUE(reporting.connectTo(static_cast<quint16>(base + 2)));
    reporting.send("Status", "ACTIVE");
    ASSERT_TRUE(waitFor([&] { return supervisor.status == Status::Active; }));
    PeerListener running;
    // A running supervisor is reached on the base port itself, not on base + 3 as a server is.
    // With the reporting connection on base + 2 it now has two.
    ASSERT_TRUE(running.listen(base));
    supervisor.TryToConnect();
    Peer* greeting = running.accept();
    ASSERT_TRUE(greeting);
    ASSERT_TRUE(waitFor([&] { return supervisor.KControlReconnected; }));

    // Created only now, so that the changes of the start are not counted and the single signal
    // expected below is the one for the loss.
    QSignalSpy shown(registry.get(), &KMonitor::Registry::supervisorStatusChanged);
    // One connection going leaves the other: the supervisor still runs.
    reporting.close();
    waitFor([] { return false; }, 200);
    EXPECT_EQ(supervisor.status, Status::Active);
    EXPECT_TRUE(shown.isEmpty());
    // With the last one gone nothing will report its end.
    greeting->close();
    ASSERT_TRUE(waitFor([&] { return supervisor.status == Status::Stopped; }));
    EXPECT_EQ(shown.size(), 1);
    EXPECT_TRUE(logHas(QStringLiteral("SystemControl-Verbindung verloren")));

    // A new start after the loss must open the listener on base + 2 again and take reports from a
    // new process, with nothing left over from the two lost connections.
    ASSERT_TRUE(supervisor.Start());
    EXPECT_EQ(supervisor.status, Status::Pending);
    Peer restarted;
    ASSERT_TRUE(restarted.connectTo(static_cast<quint16>(base + 2)));
    restarted.send("Status", "ACTIVE");
    ASSERT_TRUE(waitFor([&] { return supervisor.status == Status::Active; }));
}

} // namespace
} // namespace kestovan::test
