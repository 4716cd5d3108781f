// The control process stand-in as the application meets it: greetings on every
// connection, preference records, frame limits, what it does not do, quitting,
// and the balancer's uplink. These run in the shared-cluster mode, so that no
// cluster is needed.
#include "platform/Process.h"
#include "tests/stand-ins/kcontrol/KControlHarness.h"
#include "tests/support/OtherUser.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <csignal>
#include <cstring>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace kestovan::test {
namespace {

const QByteArray Fs = "\x1c";
const QByteArray Gs = "\x1d";

// The next `keyword` on `link`, waited for as long as the process `pid` keeps
// working: a flood takes what the machine gives it, and only a process that
// has stopped working without sending it has failed to.
std::optional<Message> waitWhileWorking(FrameLink& link, const QByteArray& keyword, qint64 pid)
{
    constexpr std::chrono::milliseconds Slice = 10s;
    // An idle stand-in's timers take a tick now and then, a working one far more.
    constexpr qint64 WorkingMs = 100;
    constexpr std::chrono::milliseconds Longest = 5min;
    QElapsedTimer waited;
    waited.start();
    for (qint64 used = processorTime(pid); waited.elapsed() < Longest.count();) {
        QElapsedTimer slice;
        slice.start();
        if (std::optional<Message> message = link.waitFor(keyword, Slice))
            return message;
        const qint64 now = processorTime(pid);
        // A closed connection ends the wait before its slice has passed.
        if (slice.elapsed() < Slice.count() || now < 0 || now - used < WorkingMs)
            return std::nullopt;
        used = now;
    }
    return std::nullopt;
}

std::optional<QByteArray> readRecord(FrameLink& app, const QByteArray& name)
{
    app.send("kRPR", name);
    const std::optional<Message> reply = app.waitFor("kRPR");
    if (!reply)
        return std::nullopt;
    const qsizetype separator = reply->value.indexOf('\x02');
    EXPECT_EQ(reply->value.left(separator), name);
    return reply->value.mid(separator + 1);
}

// Starts the control process installed alone, with no balancer beside it, so
// that no balancer of ours holds the balancer's port.
std::unique_ptr<FrameLink> startAlone(ServerUnderTest& server)
{
    const QString installed = server.sharedRoot() + QStringLiteral("/Components/KControl/KControl");
    if (!QDir().mkpath(QFileInfo(installed).path()) ||
        !QFile::copy(builtProgram(QStringLiteral("KControl")), installed))
        return nullptr;
    return server.start(server.sharedClusterMode(), installed);
}

TEST(KControlTest, GreetsEveryConnectionAndOutlivesTheApplication)
{
    ServerUnderTest server;
    std::unique_ptr<FrameLink> monitor = server.start(server.sharedClusterMode());
    ASSERT_TRUE(monitor);

    const std::optional<Message> pid = monitor->next();
    ASSERT_TRUE(pid);
    EXPECT_EQ(pid->keyword, "pid");
    EXPECT_EQ(pid->value.toLongLong(), server.pid());
    const std::optional<Message> users = monitor->next();
    ASSERT_TRUE(users);
    EXPECT_EQ(users->keyword, "userlist");
    EXPECT_EQ(users->value, "");

    for (const char* folder : {"Logs", "Modules", "Files/Mail", "Files/Global"})
        EXPECT_TRUE(
            QFileInfo(server.dataFolder() + QLatin1Char('/') + QLatin1String(folder)).isDir())
            << folder;
    EXPECT_TRUE(server.log().contains(QStringLiteral("stand-in")));

    // The application goes away; the control process stays and serves the next one.
    monitor.reset();
    for (int round = 0; round < 2; ++round) {
        std::unique_ptr<FrameLink> again = FrameLink::connectTo(server.basePort() + 3);
        ASSERT_TRUE(again);
        const std::optional<Message> greeting = again->next();
        ASSERT_TRUE(greeting);
        EXPECT_EQ(greeting->keyword, "pid");
        EXPECT_EQ(greeting->value.toLongLong(), server.pid());
        EXPECT_TRUE(again->waitFor("userlist"));
    }
    EXPECT_TRUE(server.running());
}

TEST(KControlTest, AnswersDefaultsAndKeepsWrittenRecordsAcrossRestarts)
{
    ServerUnderTest server;
    std::unique_ptr<FrameLink> app = server.start(server.sharedClusterMode());
    ASSERT_TRUE(app);

    // The client ports are the server's own, so that servers at their
    // defaults do not meet on one port.
    const QByteArray internalPort = QByteArray::number(server.basePort() + 5);
    const QByteArray externalPort = QByteArray::number(server.basePort() + 6);
    EXPECT_EQ(readRecord(*app, "%serversetup"),
              "1" + Fs + "WG_TCP" + Gs + Gs + internalPort + Gs + Gs + Gs + externalPort + Gs);
    EXPECT_EQ(readRecord(*app, "%backup"),
              "multi" + Fs + "14" + Fs + "default" + Fs + "1" + Fs + "0;12;");
    EXPECT_EQ(readRecord(*app, "%ipfilter"), "0" + Fs);
    EXPECT_EQ(readRecord(*app, "%invoice"), "");

    const QByteArray filter = "1" + Fs + "10.0.0.7" + Fs + "192.168.1.0" + Fs;
    app->send("kWPR", "%ipfilter\x02" + filter +
                          "\x02"
                          "0");
    const QByteArray setup =
        "1" + Fs + "WG_TCP" + Gs + Gs + "7801" + Gs + Gs + Gs + Gs + "1" + Gs + "0" + Gs + "0" + Gs;
    app->send("kWPR", "%ServerSetup\x02" + setup +
                          "\x02"
                          "0");
    EXPECT_EQ(readRecord(*app, "%IPFILTER"), filter);
    EXPECT_EQ(readRecord(*app, "%serversetup"), setup);

    app->send("kQIT", "");
    ASSERT_TRUE(app->waitFor("kQIT"));
    ASSERT_TRUE(server.waitForEnd());

    app = server.start(server.sharedClusterMode());
    ASSERT_TRUE(app);
    EXPECT_EQ(readRecord(*app, "%ipfilter"), filter);
    EXPECT_EQ(readRecord(*app, "%serversetup"), setup);
}

// A records file it cannot read is left as it is: a write must not replace it
// with the new record alone, which would lose every record the file holds.
TEST(KControlTest, ARecordsFileItCannotReadIsLeftAsItIsAndWritesAreRefused)
{
    const struct
    {
        const char* what;
        QByteArray content; // empty: a pipe
    } cases[] = {
        {"cut short", R"({"records": {"%backup": "single\u001c3")"},
        {"not an object", R"([{"records": {}}])"},
        {"a pipe", {}},
    };
    for (const auto& broken : cases) {
        SCOPED_TRACE(broken.what);
        ServerUnderTest server;
        ASSERT_TRUE(QDir().mkpath(server.dataFolder()));
        const QString records = server.dataFolder() + QStringLiteral("/KControl_Preferences.json");
        if (broken.content.isEmpty()) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(records).constData(), 0600), 0);
        } else {
            QFile file(records);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(broken.content);
        }
        std::unique_ptr<FrameLink> app = server.start(server.sharedClusterMode());
        ASSERT_TRUE(app);

        app->send("kWPR", QByteArray("%ipfilter\x02"
                                     "1") +
                              Fs + "10.0.0.7" + Fs +
                              "\x02"
                              "0");
        EXPECT_EQ(readRecord(*app, "%ipfilter"), "0" + Fs) << "a write was taken";
        EXPECT_TRUE(server.log().contains(QStringLiteral("preference record %ipfilter not stored")))
            << server.log().toStdString();
        if (broken.content.isEmpty()) {
            EXPECT_FALSE(QFileInfo(records).isFile()) << "the pipe was replaced";
        } else {
            QFile file(records);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), broken.content);
        }
        app->send("kQIT", "");
        EXPECT_TRUE(app->waitFor("kQIT"));
        EXPECT_TRUE(server.waitForEnd());
    }
}

TEST(KControlTest, DropsAConnectionWhoseFrameOutgrowsTheLimit)
{
    ServerUnderTest server;
    std::unique_ptr<FrameLink> app = server.start(server.sharedClusterMode());
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->waitFor("userlist"));

    app->sendRaw("kWPR\x01%backup\x02" + QByteArray(qsizetype{5} * 1024 * 1024, 'x'));
    EXPECT_TRUE(app->closedByPeer());
    EXPECT_TRUE(server.log().contains(QStringLiteral("connection dropped")));

    std::unique_ptr<FrameLink> next = FrameLink::connectTo(server.basePort() + 3);
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->waitFor("pid"));
    EXPECT_EQ(readRecord(*next, "%backup").value_or("").left(5), "multi");
}

TEST(KControlTest, LogsWhatItDoesNotDoAndAnswersNothingForIt)
{
    ServerUnderTest server;
    std::unique_ptr<FrameLink> app = server.start(server.sharedClusterMode());
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->waitFor("userlist"));

    const QList<QByteArray> notDone{"kDMP", "DoAllVatSteps", "kESB", "kSTP"};
    for (const QByteArray& keyword : notDone)
        app->send(keyword, "");
    // A reply to a later request shows that the earlier ones were handled.
    app->send("kRPR", "%invoice");
    const std::optional<Message> first = app->next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->keyword, "kRPR");
    for (const QByteArray& keyword : notDone)
        EXPECT_TRUE(
            server.log().contains(QString::fromLatin1(keyword) + QStringLiteral(" is not done")))
            << keyword.constData();
}

TEST(KControlTest, AFloodOfRequestsItDoesNotDoLeavesItsLogSmall)
{
    ServerUnderTest server;
    std::unique_ptr<FrameLink> app = server.start(server.sharedClusterMode());
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->waitFor("userlist"));

    // Some 12 MB of frames, each a request the stand-in does not do.
    const QByteArray frame = frames::KeywordMessage{"kXXX", QByteArray(50, 'v')}.encode();
    QByteArray burst;
    for (int i = 0; i < 20000; ++i)
        burst += frame;
    for (int i = 0; i < 12; ++i)
        app->sendRaw(burst);
    app->send("kRPR", "%invoice");
    ASSERT_TRUE(app->waitFor("kRPR", 60s)) << "every frame before it has been handled";
    EXPECT_LT(server.log().toUtf8().size(), 3 * 1024 * 1024);
    // The count of the last period comes once the period is over.
    QElapsedTimer waited;
    waited.start();
    while (!server.log().contains(QStringLiteral("more requests are not done")) &&
           waited.elapsed() < 10000)
        QThread::msleep(20);
    EXPECT_TRUE(server.log().contains(QStringLiteral("more requests are not done")));
}

TEST(KControlTest, EndsOnQuitAndOnTerminationSignal)
{
    ServerUnderTest server;
    std::unique_ptr<FrameLink> app = server.start(server.sharedClusterMode());
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->waitFor("userlist"));
    const qint64 first = server.pid();
    app->send("kQIT", "");
    EXPECT_TRUE(app->waitFor("kQIT"));
    ASSERT_TRUE(server.waitForEnd());
    EXPECT_EQ(server.exitCode(), 0);
    EXPECT_FALSE(platform::process::alive(first));

    app = server.start(server.sharedClusterMode());
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->waitFor("userlist"));
    const qint64 second = server.pid();
    ASSERT_TRUE(platform::process::signal(second, SIGTERM));
    ASSERT_TRUE(server.waitForEnd());
    EXPECT_EQ(server.exitCode(), 0);
    EXPECT_TRUE(server.log().contains(QStringLiteral("terminated by signal")));
}

TEST(KControlTest, AControlProcessLeftRunningThatHasDiedOrDoesNotAnswerFailsTheTest)
{
    for (const int sig : {SIGKILL, SIGSTOP}) {
        SCOPED_TRACE(::strsignal(sig));
        auto server = std::make_unique<ServerUnderTest>();
        std::unique_ptr<FrameLink> app = server->start(server->sharedClusterMode());
        ASSERT_TRUE(app);
        ASSERT_TRUE(app->waitFor("userlist"));
        ASSERT_TRUE(platform::process::signal(server->pid(), sig));
        app.reset(); // its socket belongs to the server's listener
        EXPECT_NONFATAL_FAILURE(server.reset(),
                                "the control process the test left running has failed");
    }
}

TEST(KControlTest, QuitForARestoreAnswersAndStays)
{
    ServerUnderTest server;
    std::unique_ptr<FrameLink> app = server.start(server.sharedClusterMode());
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->waitFor("userlist"));
    app->send("kQIT", "short");
    EXPECT_TRUE(app->waitFor("kQIT"));
    EXPECT_FALSE(server.waitForEnd(1s));
    // A restore of a file that is no backup changes nothing and says so.
    app->send("kREB", (server.sharedRoot() + QStringLiteral("/no\\ such.dump")).toUtf8());
    EXPECT_TRUE(app->waitFor("kBAF"));
    EXPECT_TRUE(server.running());
}

TEST(KControlTest, PassesTheUserListUpWithANameAndRemovalsDown)
{
    ServerUnderTest server;
    // The test plays the balancer.
    std::unique_ptr<FrameLink> app = startAlone(server);
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->waitFor("userlist"));
    EXPECT_TRUE(server.log().contains(QStringLiteral("the balancer was not started")));

    std::unique_ptr<FrameLink> balancer = FrameLink::connectTo(server.basePort() + 4);
    ASSERT_TRUE(balancer);
    balancer->sendRaw(frames::encode({"userlist", "", "12,AbC9xY,10.0.0.5;3,QqQ2,192.168.7.9;"}));
    const std::optional<Message> users = app->waitFor("userlist");
    ASSERT_TRUE(users);
    EXPECT_EQ(users->value, "12,AbC9xY,10.0.0.5,User 12;3,QqQ2,192.168.7.9,User 3;");

    // A new connection is greeted with the list as it stands.
    std::unique_ptr<FrameLink> other = FrameLink::connectTo(server.basePort() + 3);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->waitFor("userlist").value_or(Message{}).value, users->value);

    app->send("kRMU", "AbC9xY");
    EXPECT_EQ(balancer->nextFrame(), frames::encode({"0", "kRMU", "", "AbC9xY"}).chopped(1));

    balancer->sendRaw(frames::encode({"userlist", "", ""}));
    EXPECT_EQ(app->waitFor("userlist").value_or(Message{"", "unchanged"}).value, "");

    // A balancer that goes away takes its users with it.
    balancer->sendRaw(frames::encode({"userlist", "", "3,QqQ2,192.168.7.9;"}));
    ASSERT_EQ(app->waitFor("userlist").value_or(Message{}).value, "3,QqQ2,192.168.7.9,User 3;");
    balancer.reset();
    EXPECT_EQ(app->waitFor("userlist").value_or(Message{"", "unchanged"}).value, "");
}

TEST(KControlTest, TheBalancersReportsItDoesNotDoAreCountedAndAModuleSizedOnePasses)
{
    ServerUnderTest server;
    std::unique_ptr<FrameLink> app = startAlone(server);
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->waitFor("userlist"));
    std::unique_ptr<FrameLink> balancer = FrameLink::connectTo(server.basePort() + 4);
    ASSERT_TRUE(balancer);

    // A report of 2 MiB, far below the 64 MiB that a module may take, then
    // some 12 MB of reports that the stand-in does not do.
    balancer->sendRaw(frames::encode({"kWMD", "", QByteArray(2 * 1024 * 1024, 'm')}));
    balancer->sendRaw(frames::encode({"userlist", "", "3,QqQ2,192.168.7.9;"}));
    EXPECT_EQ(app->waitFor("userlist", 30s).value_or(Message{}).value, "3,QqQ2,192.168.7.9,User 3;")
        << "the uplink takes it and stays";
    QElapsedTimer flood;
    flood.start();
    constexpr int Reports = 1000 * 1000;
    // Kept from running a while, as a loaded machine may keep it: the
    // flood's sender waits for the stand-in as long as it takes.
    ASSERT_TRUE(stopProcess(server.pid()));
    std::thread resume([pid = server.pid()] {
        std::this_thread::sleep_for(12s);
        ::kill(static_cast<pid_t>(pid), SIGCONT);
    });
    balancer->sendRaw(frames::encode({"kZZZ", "value", ""}).repeated(Reports));
    balancer->sendRaw(frames::encode({"userlist", "", "12,AbC9xY,10.0.0.5;"}));
    // The kernel's buffers may take the whole flood, so that the sending
    // returns while the stand-in is still held: its standing still counts
    // against it only once it runs again.
    resume.join();
    EXPECT_TRUE(waitWhileWorking(*app, "userlist", server.pid()))
        << "every report before it has been handled";

    // The stand-in names 20 such reports a second and counts the rest: the
    // lines grow with the time the flood took, never with the reports.
    const QString log = server.log();
    EXPECT_FALSE(log.contains(QStringLiteral("balancer frame beyond")));
    const qint64 seconds = flood.elapsed() / 1000 + 2;
    EXPECT_LE(log.count(QStringLiteral("balancer report")), 20 * seconds)
        << "in " << flood.elapsed() << " ms, of " << Reports;
    EXPECT_TRUE(log.contains(QStringLiteral("KControl stand-in (pid")))
        << "its start is still there";
}

TEST(KControlTest, RefusesTheConnectionsOfAnotherUserAndSaysSo)
{
    if (const QString reason = OtherUser::unavailableReason(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    ServerUnderTest server;
    std::unique_ptr<FrameLink> app = startAlone(server);
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->waitFor("userlist"));

    struct Row
    {
        const char* port;
        int offset;
        QByteArray bytes;
        QString logged;
    };
    const Row rows[] = {
        {"the balancer's port: users of its own", 4,
         frames::encode({"userlist", "", "66,FoRgEd,10.6.6.6;"}),
         QStringLiteral("refused a balancer connection from port %1 of another user, address %2")},
        {"the reconnect port: a quit", 3, frames::KeywordMessage{"kQIT", ""}.encode(),
         QStringLiteral("refused a connection from port %1 of another user, address %2")},
    };
    std::vector<std::unique_ptr<FrameLink>> ours;
    for (const Row& row : rows) {
        const auto port = static_cast<quint16>(server.basePort() + row.offset);
        // A live connection of ours to the port, whose source port every
        // account can see: the other user also comes from 127.0.0.2 on it.
        ours.push_back(FrameLink::connectTo(port));
        ASSERT_TRUE(ours.back());
        for (const bool borrowed : {false, true}) {
            SCOPED_TRACE(std::string(row.port) + (borrowed
                                                      ? ", from 127.0.0.2 on our connection's port"
                                                      : ", from 127.0.0.1"));
            OtherUser stranger(port, row.bytes, borrowed ? ours.back()->localPort() : 0);
            ASSERT_TRUE(stranger.failure().isEmpty()) << stranger.failure().toStdString();
            EXPECT_TRUE(stranger.waitEnded(5s));
            EXPECT_EQ(stranger.received(), "") << "not even greeted";
            EXPECT_TRUE(server.log().contains(
                row.logged.arg(stranger.localPort())
                    .arg(borrowed ? QStringLiteral("127.0.0.2") : QStringLiteral("127.0.0.1"))))
                << server.log().toStdString();
        }
        // One that has half-closed by the time it is taken is still another
        // user's, not one of ours that has gone.
        SCOPED_TRACE(std::string(row.port) + ", half-closed before it is taken");
        ASSERT_TRUE(stopProcess(server.pid()));
        const std::unique_ptr<OtherUser> stranger = OtherUser::halfClosing(port, row.bytes);
        ASSERT_TRUE(platform::process::signal(server.pid(), SIGCONT));
        ASSERT_TRUE(stranger->failure().isEmpty()) << stranger->failure().toStdString();
        EXPECT_TRUE(stranger->waitEnded(5s));
        EXPECT_EQ(stranger->received(), "") << "not even greeted";
        const QString logged = row.logged.arg(stranger->localPort()).arg("127.0.0.1");
        QElapsedTimer waited;
        waited.start();
        while (!server.log().contains(logged) && waited.elapsed() < 10000)
            QThread::msleep(20);
        EXPECT_TRUE(server.log().contains(logged)) << server.log().toStdString();
        EXPECT_FALSE(server.log().contains(QStringLiteral("ended before its owner was known")));
    }
    // Nothing of theirs arrived: the server runs, and the application's next
    // message is the answer to its own request, no user list.
    app->send("kRPR", "%invoice");
    const std::optional<Message> reply = app->next();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->keyword, "kRPR");
    EXPECT_TRUE(server.running());
}

TEST(KControlTest, OwnConnectionsThatCloseBeforeTheirOwnerIsKnownAreLoggedAsGone)
{
    ServerUnderTest server;
    std::unique_ptr<FrameLink> app = startAlone(server);
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->waitFor("userlist"));

    struct Row
    {
        const char* port;
        int offset;
        QString logged;
    };
    const Row rows[] = {
        {"the balancer's port", 4,
         QStringLiteral(
             "a balancer connection from port %1 ended before its owner was known; dropped")},
        {"the reconnect port", 3,
         QStringLiteral("a connection from port %1 ended before its owner was known; dropped")},
    };
    constexpr int Burst = 100;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.port);
        const auto port = static_cast<quint16>(server.basePort() + row.offset);
        // Made and closed behind data it has not read, while it is stopped.
        ASSERT_TRUE(stopProcess(server.pid()));
        QList<quint16> ports;
        for (int i = 0; i < Burst; ++i)
            ports.append(connectAndCloseUnread(port));
        ASSERT_TRUE(platform::process::signal(server.pid(), SIGCONT));
        ASSERT_FALSE(ports.contains(0));
        QElapsedTimer waited;
        waited.start();
        while (!server.log().contains(row.logged.arg(ports.last())) && waited.elapsed() < 10000)
            QThread::msleep(20);
        EXPECT_TRUE(server.log().contains(row.logged.arg(ports.first())))
            << server.log().right(4000).toStdString();
        EXPECT_TRUE(server.log().contains(row.logged.arg(ports.last())));
        EXPECT_FALSE(server.log().contains(QStringLiteral("of another user")));
    }
    // The application is still served.
    app->send("kRPR", "%invoice");
    const std::optional<Message> reply = app->next();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->keyword, "kRPR");
    EXPECT_TRUE(server.running());
}

} // namespace
} // namespace kestovan::test
