// The control process with the real balancer beside it: started with the
// server's access settings, stopped with the server, and a balancer that dies
// ends the server.
#include "common/ShellForm.h"
#include "platform/Process.h"
#include "tests/stand-ins/kcontrol/KControlHarness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <tuple>

namespace kestovan::test {
namespace {

bool acceptsConnections(quint16 port, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeout.count()) {
        if (FrameLink::connectTo(port))
            return true;
        QThread::msleep(200);
    }
    return false;
}

// Starts the server with its balancer listening for clients on a port of the
// test's own, on loopback only; returns the application's link and the
// balancer's pid. `mode` is the start's cluster argument, "0" for a cluster of
// its own; none gives the shared cluster's.
std::pair<std::unique_ptr<FrameLink>, qint64>
startWithBalancer(ServerUnderTest& server, quint16* clients = nullptr, const QString& mode = {})
{
    const quint16 clientPort = freePort();
    if (clients)
        *clients = clientPort;
    const QString setup = QStringLiteral("1\x1cWG_TCP\x1d"
                                         "127.0.0.1\x1d%1\x1d\x1d\x1d\x1d"
                                         "0\x1d"
                                         "0\x1d"
                                         "0\x1d")
                              .arg(clientPort);
    EXPECT_TRUE(QDir().mkpath(server.dataFolder()));
    QFile store(server.dataFolder() + QStringLiteral("/KControl_Preferences.json"));
    EXPECT_TRUE(store.open(QIODevice::WriteOnly));
    store.write(QJsonDocument(QJsonObject{{QStringLiteral("records"),
                                           QJsonObject{{QStringLiteral("%serversetup"), setup}}}})
                    .toJson());
    store.close();

    std::unique_ptr<FrameLink> app =
        server.start(mode.isEmpty() ? server.sharedClusterMode() : mode);
    if (!app || !app->waitFor("userlist"))
        return {nullptr, 0};
    EXPECT_TRUE(acceptsConnections(clientPort, 20s)) << server.log().toStdString();
    // Other tests may run balancers too; this server's is the one its log names.
    const QRegularExpressionMatch started =
        QRegularExpression(QStringLiteral("started KBalancer \\(pid (\\d+)\\)"))
            .match(server.log());
    EXPECT_TRUE(started.hasMatch()) << server.log().toStdString();
    return {std::move(app), started.captured(1).toLongLong()};
}

bool haveBalancer()
{
    return QFileInfo(builtProgram(QStringLiteral("KBalancer"))).isExecutable();
}

TEST(KControlBalancerTest, StartsTheBalancerWithTheServerSetupAndStopsItWithTheServer)
{
    if (!haveBalancer())
        GTEST_SKIP() << "no KBalancer in the build";
    ServerUnderTest server;
    auto [app, pid] = startWithBalancer(server);
    ASSERT_TRUE(app && pid > 0);
    EXPECT_EQ(platform::process::executable(pid),
              QFileInfo(builtProgram(QStringLiteral("KBalancer"))).canonicalFilePath());

    app->send("kQIT", "");
    EXPECT_TRUE(app->waitFor("kQIT", 40s));
    ASSERT_TRUE(server.waitForEnd(40s));
    EXPECT_TRUE(platform::process::waitGone(pid, 5s));
}

TEST(KControlBalancerTest, ABalancerThatDiesEndsTheServerAndSaysSo)
{
    if (!haveBalancer())
        GTEST_SKIP() << "no KBalancer in the build";
    ServerUnderTest server;
    auto [app, pid] = startWithBalancer(server);
    ASSERT_TRUE(app && pid > 0);

    ASSERT_TRUE(platform::process::signal(pid, SIGKILL));
    const std::optional<Message> told = app->waitFor("kPE", 20s);
    ASSERT_TRUE(told) << server.log().toStdString();
    EXPECT_EQ(told->value, "KBalancer");
    EXPECT_TRUE(app->closedByPeer(20s));
    EXPECT_TRUE(server.waitForEnd(20s)) << server.log().toStdString();
}

// A short stop stops the balancer for the restore that follows it. When the
// application's connection goes before it asks for the restore, or asks for
// nothing, the server must not stay up with nobody served.
struct NoRestore
{
    const char* what;
    bool connectionCloses;
    std::chrono::milliseconds servesAgainWithin;
};

TEST(KControlBalancerTest, AShortStopThatNoRestoreFollowsServesClientsAgain)
{
    if (!haveBalancer())
        GTEST_SKIP() << "no KBalancer in the build";
    const NoRestore roads[] = {
        {"the connection closes after the answer", true, 15s},
        {"the connection stays and asks for nothing", false, 35s},
    };
    for (const NoRestore& road : roads) {
        SCOPED_TRACE(road.what);
        ServerUnderTest server;
        quint16 clientPort = 0;
        auto [app, pid] = startWithBalancer(server, &clientPort);
        ASSERT_TRUE(app && pid > 0);

        app->send("kQIT", "short");
        ASSERT_TRUE(app->waitFor("kQIT", 40s)) << server.log().toStdString();
        ASSERT_TRUE(platform::process::waitGone(pid, 5s));
        if (road.connectionCloses)
            app.reset();
        EXPECT_TRUE(acceptsConnections(clientPort, road.servesAgainWithin))
            << server.log().toStdString();
        EXPECT_TRUE(server.running());
        EXPECT_TRUE(server.log().contains(QStringLiteral("no restore followed the short stop")));

        // The application that connects again finds it serving and stops it whole.
        std::unique_ptr<FrameLink> again = FrameLink::connectTo(server.basePort() + 3);
        ASSERT_TRUE(again);
        ASSERT_TRUE(again->waitFor("pid"));
        again->send("kQIT", "");
        EXPECT_TRUE(again->waitFor("kQIT", 40s));
        EXPECT_TRUE(server.waitForEnd(40s)) << server.log().toStdString();
    }
}

// The shell-form path of a new backup of the server's database; empty when it failed.
QByteArray takeBackup(FrameLink& app)
{
    app.send("kCRB", "");
    while (std::optional<Message> message = app.waitFor("backup.log", 120s)) {
        if (message->value.startsWith("Backup completed: "))
            return toShellForm(QString::fromUtf8(message->value.mid(18))).toUtf8();
        if (message->value.startsWith("Backup failed"))
            break;
    }
    return {};
}

// A server on a cluster of its own with its balancer, whose database holds
// what `sql` made and was then backed up.
struct BackedUp
{
    std::unique_ptr<FrameLink> app;
    qint64 balancer = 0;
    quint16 clientPort = 0;
    QByteArray dump;
};

BackedUp backedUpServer(ServerUnderTest& server, const QString& sql)
{
    BackedUp made;
    std::tie(made.app, made.balancer) =
        startWithBalancer(server, &made.clientPort, QStringLiteral("0"));
    if (made.app && made.balancer > 0 && runSql(server.basePort(), QStringLiteral("data"), sql))
        made.dump = takeBackup(*made.app);
    return made;
}

bool canRestore()
{
    // PostgreSQL refuses root; scripts/test runs the tests as an account of their own.
    return haveBalancer() && !runsAsRoot();
}

// A short stop that comes while a restore runs (the application sends its stop
// on each of its connections) must not start the balancer again when that
// connection goes: clients would work in the database that is being replaced.
TEST(KControlBalancerTest, AShortStopDuringARestoreLeavesTheBalancerStopped)
{
    if (!canRestore())
        GTEST_SKIP() << "needs KBalancer and an account other than root";
    ServerUnderTest server;
    // Enough rows that the restore is still running when the second stop comes.
    BackedUp up = backedUpServer(
        server,
        QStringLiteral("CREATE TABLE customer AS SELECT g AS id, md5(g::text) AS name "
                       "FROM generate_series(1, 300000) g; CREATE INDEX ON customer (name)"));
    ASSERT_FALSE(up.dump.isEmpty()) << server.log().toStdString();

    up.app->send("kQIT", "short");
    ASSERT_TRUE(up.app->waitFor("kQIT", 40s)) << server.log().toStdString();
    ASSERT_TRUE(platform::process::waitGone(up.balancer, 5s));
    up.app->send("kREB", up.dump);
    up.app->send("kQIT", "short");
    ASSERT_TRUE(up.app->waitFor("kQIT", 40s)) << server.log().toStdString();
    ASSERT_FALSE(server.backupLog().contains(QStringLiteral("Restore completed")))
        << "the restore ended before the second stop came";
    up.app.reset();

    QElapsedTimer restoring;
    restoring.start();
    while (!server.backupLog().contains(QStringLiteral("Restore completed")) &&
           restoring.elapsed() < 120000)
        QThread::msleep(200);
    ASSERT_TRUE(server.backupLog().contains(QStringLiteral("Restore completed")))
        << server.backupLog().toStdString();
    EXPECT_FALSE(acceptsConnections(up.clientPort, 3s)) << server.log().toStdString();
    EXPECT_TRUE(server.running());

    // The next connection learns the outcome and stops the server whole.
    std::unique_ptr<FrameLink> again = FrameLink::connectTo(server.basePort() + 3);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->waitFor("kBAC"));
    again->send("kQIT", "");
    EXPECT_TRUE(again->waitFor("kQIT", 40s));
    EXPECT_TRUE(server.waitForEnd(40s)) << server.log().toStdString();
}

// A restore asked for only after the wait for it has ended and the balancer
// serves again would replace the database under the clients' work: refused.
TEST(KControlBalancerTest, ARestoreAfterTheBalancerServesAgainIsRefused)
{
    if (!canRestore())
        GTEST_SKIP() << "needs KBalancer and an account other than root";
    ServerUnderTest server;
    BackedUp up = backedUpServer(
        server, QStringLiteral("CREATE TABLE article (id int); INSERT INTO article VALUES (7)"));
    ASSERT_FALSE(up.dump.isEmpty()) << server.log().toStdString();
    const quint16 port = server.basePort();
    ASSERT_TRUE(runSql(port, QStringLiteral("data"), QStringLiteral("DELETE FROM article")));

    up.app->send("kQIT", "short");
    ASSERT_TRUE(up.app->waitFor("kQIT", 40s)) << server.log().toStdString();
    ASSERT_TRUE(platform::process::waitGone(up.balancer, 5s));
    ASSERT_TRUE(acceptsConnections(up.clientPort, 35s)) << server.log().toStdString();
    up.app->send("kREB", up.dump);
    EXPECT_TRUE(up.app->waitFor("kBAF", 120s)) << server.backupLog().toStdString();
    EXPECT_EQ(runSql(port, QStringLiteral("data"), QStringLiteral("SELECT count(*) FROM article")),
              "0");
    EXPECT_TRUE(acceptsConnections(up.clientPort, 5s));

    up.app->send("kQIT", "");
    EXPECT_TRUE(up.app->waitFor("kQIT", 40s));
    EXPECT_TRUE(server.waitForEnd(40s)) << server.log().toStdString();
}

} // namespace
} // namespace kestovan::test
