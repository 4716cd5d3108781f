// Whole runs of the supervisor with a real cluster that it creates itself, the
// stand-ins as its components and a test socket as the administration
// application.
#include "common/InstallPaths.h"
#include "platform/Process.h"
#include "tests/kestovan-control/SupervisorHarness.h"
#include "tests/support/LocalhostOnIPv6.h"
#include "tests/support/OtherUser.h"
#include "tests/support/TempCluster.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kestovan;
using namespace kestovan::test;

namespace {

// A supervisor that has started every component it was asked to.
class Started
{
public:
    explicit Started(const QStringList& withOptions = {},
                     const std::map<QString, QString>& withEnvironment = {})
        : options(withOptions), environment(withEnvironment)
    {
    }

    bool start()
    {
        run = std::make_unique<SupervisorRun>(base, options, environment);
        client = app.client();
        return client && client->waitFor("Status", "PENDING") &&
               client->waitFor("Status", "ACTIVE", 45s);
    }
    QString failure() const
    {
        QFile serverLog(QDir(paths::logs()).filePath("Kestovan_PostgreSQL_Log.txt"));
        serverLog.open(QIODevice::ReadOnly);
        return QStringLiteral("messages: %1\nout: %2\nerr: %3\ndatabase log: %4")
            .arg(client ? QString::fromUtf8(client->values().join(" | "))
                        : QStringLiteral("no connection"),
                 QString::fromUtf8(run ? run->out() : QByteArray()),
                 QString::fromUtf8(run ? run->err() : QByteArray()),
                 QString::fromUtf8(serverLog.readAll()));
    }

    Installation installation;
    const quint16 base = freePortBlock(SupervisorPortBlock);
    AppListener app{static_cast<quint16>(base + 2)};
    QStringList options;
    std::map<QString, QString> environment;
    std::unique_ptr<SupervisorRun> run;
    ChannelPeer* client = nullptr;
};

QList<qint64> allComponents()
{
    return componentPids();
}

qint64 postmaster()
{
    const qint64 pid = platform::process::postmasterPid(paths::database());
    return platform::process::alive(pid) ? pid : 0;
}

bool allGone(const QList<qint64>& pids)
{
    return std::none_of(pids.begin(), pids.end(),
                        [](qint64 pid) { return platform::process::alive(pid); });
}

// The database server has removed its pid file when its stop command returns;
// the kernel may take a moment longer to end it.
bool serverEnds(qint64 pid)
{
    return waitUntil([pid] { return !platform::process::alive(pid); }, 5s);
}

QStringList postmasterFile()
{
    QFile file(QDir(paths::database()).filePath("postmaster.pid"));
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll()).split('\n');
}

} // namespace

class Run : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const QString reason = TempCluster::unavailableReason(); !reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
    }
};

TEST_F(Run, StartsEveryComponentWithItsPortsAndEnvironment)
{
    Started s({}, {{"ENV", "dev"}});
    // A plain file counts as the web folder.
    s.installation.remove("web");
    QFile(s.installation.component("web")).open(QIODevice::WriteOnly);
    // What an earlier run left is ended; a program of the same name elsewhere
    // and another cluster's server are none of ours.
    const qint64 leftover = Installation::startCopy(s.installation.component("fio/kestovan-fio"));
    const QString elsewhere = QDir(paths::shared()).filePath("elsewhere/kestovan-socket");
    QDir().mkpath(QFileInfo(elsewhere).path());
    ASSERT_TRUE(QFile::copy(s.installation.component("socket/kestovan-socket"), elsewhere));
    const qint64 stranger = Installation::startCopy(elsewhere);
    TempCluster other;
    ASSERT_TRUE(other.ok()) << other.error().toStdString();
    ASSERT_GT(leftover, 1);
    ASSERT_GT(stranger, 1);

    ASSERT_TRUE(s.start()) << s.failure().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !platform::process::alive(leftover); }, 5s));
    EXPECT_TRUE(platform::process::alive(stranger));
    EXPECT_TRUE(platform::process::alive(other.postmasterPid()));

    const QString databasePort = QString::number(s.base + 90);
    const auto socket = componentPids("kestovan-socket");
    ASSERT_EQ(socket.size(), 1);
    EXPECT_EQ(environmentOf(socket[0], "SOCKETCLUSTER_PORT"), QString::number(s.base + 10));
    EXPECT_EQ(environmentOf(socket[0], "KESTOVAN_DB_PORT"), databasePort);
    EXPECT_EQ(environmentOf(socket[0], "SOCKETCLUSTER_LOG_LEVEL"), "2");
    EXPECT_EQ(environmentOf(socket[0], "ENV"), "pro"); // the -devmode value, not ours
    const auto files = componentPids("kestovan-fio");
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(environmentOf(files[0], "KESTOVAN_FILES_PORT"), QString::number(s.base + 30));
    EXPECT_EQ(environmentOf(files[0], "KESTOVAN_DB_PORT"), databasePort);
    for (const char* program : {"kestovan-api", "kestovan-mail"}) {
        const auto pids = componentPids(program);
        ASSERT_EQ(pids.size(), 1) << program;
        EXPECT_EQ(argumentsOf(pids[0]).mid(1), QStringList{databasePort}) << program;
    }
    EXPECT_TRUE(componentPids("kestovan-proxy").isEmpty());

    // Component output is copied into ours as it comes; the mail component's
    // goes to its own log.
    EXPECT_TRUE(waitUntil([&] { return s.run->out().contains("kestovan-socket: stand-in"); }, 5s));
    EXPECT_FALSE(s.run->out().contains("kestovan-mail: stand-in"));
    QFile mailLog(QDir(paths::logs()).filePath("Mail/Kestovan_Mail_Log.txt"));
    ASSERT_TRUE(mailLog.open(QIODevice::ReadOnly));
    EXPECT_TRUE(mailLog.readAll().contains("kestovan-mail: stand-in"));

    // The new cluster: our port, loopback only, no Unix socket, German locale,
    // the superuser kestovanserver, reachable without a password.
    ASSERT_GT(postmaster(), 1);
    const QStringList pidFile = postmasterFile();
    EXPECT_EQ(pidFile.value(3), databasePort);
    EXPECT_EQ(pidFile.value(4), "");
    const QString settingsQuery = QStringLiteral(
        "select datcollate || ' ' || pg_encoding_to_char(encoding) || ' ' || "
        "current_setting('listen_addresses') from pg_database where datname = 'postgres'");
    QProcess psql;
    psql.start(QDir(paths::postgresBin()).filePath("psql"),
               {"-X", "-w", "-h", "127.0.0.1", "-p", databasePort, "-U", "kestovanserver", "-d",
                "postgres", "-At", "-c", settingsQuery});
    ASSERT_TRUE(psql.waitForFinished(20000));
    EXPECT_EQ(psql.exitCode(), 0) << psql.readAllStandardError().toStdString();
    EXPECT_EQ(psql.readAllStandardOutput().trimmed(), "de_DE.UTF-8 UTF8 127.0.0.1");

    platform::process::end(stranger, 2s);
}

TEST_F(Run, AnswersWhileStartingAndStopsEverythingOnQuit)
{
    Started s;
    s.run = std::make_unique<SupervisorRun>(s.base, s.options);
    s.client = s.app.client();
    ASSERT_NE(s.client, nullptr);
    ASSERT_TRUE(s.client->waitFor("Status", "PENDING")) << s.failure().toStdString();
    // Asked before the components are on their way: not all of them run yet.
    s.client->send(QByteArray("status\x01\x00", 8));
    ASSERT_TRUE(s.client->waitForCount(2)) << s.failure().toStdString();
    EXPECT_EQ(s.client->values().value(1), "Status PENDING");
    ASSERT_TRUE(s.client->waitFor("Status", "ACTIVE", 45s)) << s.failure().toStdString();
    // The proxy is off and does not count.
    s.client->send(QByteArray("status\x01\x00", 8));
    ASSERT_TRUE(s.client->waitForCount(4));
    EXPECT_EQ(s.client->values().value(3), "Status ACTIVE");

    auto first = ChannelPeer::dial(s.base);
    ASSERT_TRUE(first->waitForCount(1));
    EXPECT_EQ(first->values().value(0), "Status ACTIVE"); // the greeting
    // Keywords are exact; two requests in one segment are both answered.
    first->send(QByteArray("STATUS\x01\x00kqit\x01\x00status\x00", 21));
    ASSERT_TRUE(first->waitForCount(4));
    EXPECT_EQ(first->values().mid(1),
              (QList<QByteArray>{"Status ACTIVE", "Status ACTIVE", "Status ACTIVE"}));

    // A request without an end is cut off at its limit; the others go on.
    auto flooder = ChannelPeer::dial(s.base);
    flooder->send(QByteArray(qsizetype{70} * 1024, 'a'));
    EXPECT_TRUE(flooder->waitClosed());
    EXPECT_TRUE(s.run->out().contains("without a frame end"));

    const QList<qint64> components = allComponents();
    const qint64 server = postmaster();
    ASSERT_EQ(components.size(), 4);
    ASSERT_GT(server, 1);

    // The stop takes a moment; status requests are answered meanwhile.
    auto asker = ChannelPeer::dial(s.base);
    ASSERT_TRUE(asker->waitForCount(1));
    first->send(QByteArray("kQIT\x01short\x00", 11));
    asker->send(QByteArray("status\x01\x00", 8));
    ASSERT_TRUE(asker->waitForCount(2));
    EXPECT_FALSE(first->values().contains("Status stopped"));

    ASSERT_TRUE(s.run->waitFinished()) << s.failure().toStdString();
    EXPECT_EQ(s.run->exitCode(), 3);
    EXPECT_TRUE(first->waitClosed());
    EXPECT_EQ(first->values().mid(4), (QList<QByteArray>{"Status closing", "Status stopped"}));
    EXPECT_TRUE(s.client->waitClosed());
    EXPECT_EQ(s.client->values().last(), "Status stopped");
    EXPECT_TRUE(allGone(components));
    EXPECT_TRUE(serverEnds(server));
}

TEST_F(Run, AnotherUsersQuitIsRefusedAndOursStillStopsTheSystem)
{
    if (const QString reason = OtherUser::unavailableReason(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    Started s({"-startmail=false"});
    ASSERT_TRUE(s.start()) << s.failure().toStdString();
    const QList<qint64> components = allComponents();
    const QByteArray quit("kQIT\x01\x00", 6);
    auto ours = ChannelPeer::dial(s.base);
    ASSERT_TRUE(ours->waitForCount(1));
    EXPECT_EQ(ours->values().value(0), "Status ACTIVE");

    // The other user connects from 127.0.0.1, and from 127.0.0.2 on the
    // source port of our own live connection, which every account can see.
    for (const bool borrowed : {false, true}) {
        SCOPED_TRACE(borrowed ? "from 127.0.0.2 on our connection's port" : "from 127.0.0.1");
        OtherUser stranger(s.base, quit, borrowed ? ours->localPort() : 0);
        ASSERT_TRUE(stranger.failure().isEmpty()) << stranger.failure().toStdString();
        EXPECT_TRUE(stranger.waitEnded(5s));
        EXPECT_EQ(stranger.received(), "") << "not even greeted";
        const QByteArray logged =
            QStringLiteral("Refused a connection from port %1 of another user, address %2")
                .arg(stranger.localPort())
                .arg(borrowed ? "127.0.0.2" : "127.0.0.1")
                .toUtf8();
        EXPECT_TRUE(waitUntil([&] { return s.run->err().contains(logged); }, 10s))
            << s.failure().toStdString();
    }
    // One that has half-closed by the time the supervisor takes it is still
    // another user's, not one of ours that has gone.
    {
        SCOPED_TRACE("half-closed before it is taken");
        ASSERT_TRUE(stopProcess(s.run->pid()));
        const std::unique_ptr<OtherUser> stranger = OtherUser::halfClosing(s.base, quit);
        ASSERT_TRUE(platform::process::signal(s.run->pid(), SIGCONT));
        ASSERT_TRUE(stranger->failure().isEmpty()) << stranger->failure().toStdString();
        EXPECT_TRUE(stranger->waitEnded(5s));
        EXPECT_EQ(stranger->received(), "") << "not even greeted";
        const QByteArray logged =
            QStringLiteral("Refused a connection from port %1 of another user, address 127.0.0.1")
                .arg(stranger->localPort())
                .toUtf8();
        EXPECT_TRUE(waitUntil([&] { return s.run->err().contains(logged); }, 10s))
            << s.run->err().toStdString() << s.run->out().toStdString();
        EXPECT_FALSE(s.run->out().contains("ended before its owner was known"))
            << s.run->out().toStdString();
    }

    auto later = ChannelPeer::dial(s.base);
    ASSERT_TRUE(later->waitForCount(1));
    EXPECT_EQ(later->values().value(0), "Status ACTIVE");
    EXPECT_FALSE(s.client->values().contains("Status closing"));
    EXPECT_FALSE(ours->values().contains("Status closing"));
    EXPECT_EQ(allComponents(), components);

    ours->send(quit);
    ASSERT_TRUE(s.run->waitFinished()) << s.failure().toStdString();
    EXPECT_EQ(s.run->exitCode(), 3);
    EXPECT_TRUE(allGone(components));
}

TEST_F(Run, ConnectionsThatCloseBeforeTheirOwnerIsKnownAreLoggedAsGone)
{
    Started s({"-startmail=false"});
    ASSERT_TRUE(s.start()) << s.failure().toStdString();
    const qint64 pid = s.run->pid();
    // While the supervisor is stopped, each row's connections are made and
    // closed behind data it has not read; then it goes on and takes them.
    struct Row
    {
        const char* name;
        int ours;
    };
    const Row rows[] = {
        {"one of ours", 1},
        {"a burst of ours", 100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const qsizetype outBefore = s.run->out().size();
        const qsizetype errBefore = s.run->err().size();
        ASSERT_TRUE(stopProcess(pid));
        QList<quint16> ports;
        for (int i = 0; i < row.ours; ++i)
            ports.append(connectAndCloseUnread(s.base));
        ASSERT_TRUE(platform::process::signal(pid, SIGCONT));
        ASSERT_FALSE(ports.contains(0));

        EXPECT_TRUE(waitUntil(
            [&] {
                return s.run->out().mid(outBefore).contains(
                    QStringLiteral(
                        "A connection from port %1 ended before its owner was known; dropped")
                        .arg(ports.first())
                        .toUtf8());
            },
            10s))
            << s.run->out().mid(outBefore).toStdString();
        // Our own are still served at once.
        auto ours = ChannelPeer::dial(s.base);
        ASSERT_TRUE(ours->waitForCount(1));
        EXPECT_EQ(ours->values().value(0), "Status ACTIVE");
        // It took them before ours, which came last.
        EXPECT_FALSE(s.run->err().mid(errBefore).contains("of another user"))
            << s.run->err().mid(errBefore).toStdString();
        EXPECT_LE(s.run->out().mid(outBefore).count("ended before its owner was known"), 20)
            << "a burst prints no line per connection";
    }
    auto asker = ChannelPeer::dial(s.base);
    ASSERT_TRUE(asker->waitForCount(1));
    asker->send(QByteArray("kQIT\x00", 5));
    ASSERT_TRUE(s.run->waitFinished()) << s.failure().toStdString();
    EXPECT_EQ(s.run->exitCode(), 3);
}

TEST_F(Run, WhereLocalhostAlsoNamesIPv6TheClusterHolds127001Alone)
{
    // Before anything else, while this process runs one thread.
    if (const QString failure = localhostOnIPv6::enter(); !failure.isEmpty())
        GTEST_SKIP() << failure.toStdString();
    Started s({"-startmail=false"});
    const auto databasePort = static_cast<quint16>(s.base + 90);
    // The cluster as the first start makes it, then the same cluster with a
    // configuration that names `localhost`, as one made by an earlier
    // version, or edited since, has it.
    for (const bool namesLocalhost : {false, true}) {
        SCOPED_TRACE(namesLocalhost ? "configuration names localhost" : "as made");
        if (namesLocalhost) {
            QFile configuration(QDir(paths::database()).filePath("postgresql.conf"));
            ASSERT_TRUE(configuration.open(QIODevice::Append));
            ASSERT_GT(configuration.write("listen_addresses = 'localhost'\n"), 0);
        }
        ASSERT_TRUE(s.start()) << s.failure().toStdString();
        // Someone else may take [::1] at the cluster's port, and nothing of ours goes there.
        IPv6Listener other(databasePort);
        EXPECT_TRUE(other.failure().isEmpty())
            << "the cluster holds [::1] as well: " << other.failure().toStdString();
        QProcess psql;
        psql.start(QDir(paths::postgresBin()).filePath("psql"),
                   {"-X", "-w", "-h", "127.0.0.1", "-p", QString::number(databasePort), "-U",
                    "kestovanserver", "-d", "postgres", "-At", "-c", "select 1"});
        ASSERT_TRUE(psql.waitForFinished(20000));
        EXPECT_EQ(psql.readAllStandardOutput().trimmed(), "1");

        auto ours = ChannelPeer::dial(s.base);
        ASSERT_TRUE(ours->waitForCount(1));
        ours->send(QByteArray("kQIT\x01\x00", 6));
        ASSERT_TRUE(s.run->waitFinished()) << s.failure().toStdString();
        EXPECT_EQ(s.run->exitCode(), 3);
        EXPECT_EQ(other.connections(), 0);
    }
}

TEST_F(Run, AFloodOfAnotherUsersConnectionsIsCountedAndPushesNothingOutOfTheOutput)
{
    if (const QString reason = OtherUser::unavailableReason(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    Started s({"-startmail=false"});
    ASSERT_TRUE(s.start()) << s.failure().toStdString();
    // A request of our own, printed before the flood.
    auto ours = ChannelPeer::dial(s.base);
    ASSERT_TRUE(ours->waitForCount(1));
    ours->send(QByteArray("status\x01\x00", 8));
    ASSERT_TRUE(ours->waitForCount(2));

    // Each stranger holds its connection until the supervisor ends it, so
    // that none of them is taken for one that has gone.
    constexpr int Strangers = 200;
    for (int i = 0; i < Strangers; ++i) {
        OtherUser stranger(s.base, {});
        ASSERT_TRUE(stranger.failure().isEmpty()) << stranger.failure().toStdString();
        ASSERT_TRUE(stranger.waitEnded(5s)) << "stranger " << i;
    }
    const QByteArray refused = "of another user";
    EXPECT_TRUE(waitUntil([&] { return s.run->err().count(refused) >= 1; }, 10s))
        << "the first of them are named\n"
        << s.run->err().left(2000).toStdString() << s.run->out().right(2000).toStdString();
    EXPECT_LE(s.run->err().count(refused), 40) << "a flood prints no line per connection";

    // Our own still get their own share of the output.
    ours->send(QByteArray("status\x01\x00", 8));
    ASSERT_TRUE(ours->waitForCount(3));
    EXPECT_TRUE(waitUntil([&] { return s.run->out().count("Message Received:status") == 2; }, 10s));
    ours->send(QByteArray("kQIT\x00", 5));
    ASSERT_TRUE(s.run->waitFinished()) << s.failure().toStdString();
    EXPECT_EQ(s.run->exitCode(), 3);
}

TEST_F(Run, QuitOnTheClientConnectionOrBySignal)
{
    enum class Road
    {
        Client,
        Signal
    };
    for (const Road road : {Road::Client, Road::Signal}) {
        SCOPED_TRACE(road == Road::Client ? "client" : "signal");
        Started s({"-startmail=false"});
        ASSERT_TRUE(s.start()) << s.failure().toStdString();
        const QList<qint64> components = allComponents();
        const qint64 server = postmaster();
        ASSERT_EQ(components.size(), 3);
        const qsizetype before = s.client->messages().size();
        if (road == Road::Client) {
            // A second supervisor on the same ports leaves the first alone.
            SupervisorRun second(s.base);
            ASSERT_TRUE(second.waitFinished());
            EXPECT_EQ(second.exitCode(), 3);
            EXPECT_TRUE(second.err().contains("another supervisor")) << second.err().toStdString();
            EXPECT_EQ(allComponents(), components);
            EXPECT_EQ(postmaster(), server);

            s.client->send(QByteArray("kQIT\x00", 5));
        } else {
            platform::process::signal(s.run->pid(), SIGTERM);
        }
        ASSERT_TRUE(s.run->waitFinished()) << s.failure().toStdString();
        EXPECT_EQ(s.run->exitCode(), 3);
        EXPECT_TRUE(s.client->waitClosed());
        const QList<QByteArray> expected =
            road == Road::Client
                ? QList<QByteArray>{"Status closing", "Status stopped", "Status stopped"}
                : QList<QByteArray>{"Status stopped"};
        EXPECT_EQ(s.client->values().mid(before), expected);
        EXPECT_TRUE(allGone(components));
        EXPECT_TRUE(serverEnds(server));
    }
}

TEST_F(Run, AComponentThatEndsEndsTheProgramAndIsNamed)
{
    struct Case
    {
        const char* program = nullptr; // none: the database server
        int signal = 0;
        bool othersStopped = false; // only an end with an error stops the others
        QList<QByteArray> messages;
        // The application was restarted before: the connection we dialled is
        // gone, and the new one came to our own listener.
        bool appRestarted = false;
    };
    const Case cases[] = {
        {"kestovan-socket", SIGKILL, true, {"Status stopped", "kPE socket"}},
        {"kestovan-fio", SIGTERM, false, {"Status stopped", "kPE files"}},
        // It is no child of ours and is found gone by the watch.
        {nullptr, SIGKILL, true, {"Status stopped", "kPE postgres", "Status stopped"}},
        {"kestovan-mail", SIGTERM, false, {"Status stopped", "kPE mail"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program ? c.program : "postmaster");
        SCOPED_TRACE(c.appRestarted ? "after a restart of the application" : "");
        // The mail component's output goes to its log, not through us.
        Started s(c.appRestarted ? QStringList{} : QStringList{"-startmail=false"});
        ASSERT_TRUE(s.start()) << s.failure().toStdString();
        const qint64 server = postmaster();
        const QList<qint64> victim = c.program ? componentPids(c.program) : QList<qint64>{server};
        ASSERT_EQ(victim.size(), 1);
        QList<qint64> others = allComponents();
        others.removeAll(victim[0]);
        ChannelPeer* application = s.client;
        std::unique_ptr<ChannelPeer> restarted;
        if (c.appRestarted) {
            s.client->close();
            restarted = ChannelPeer::dial(s.base);
            ASSERT_TRUE(restarted->waitForCount(1));
            application = restarted.get();
        }
        const qsizetype before = application->messages().size();

        platform::process::signal(victim[0], c.signal);
        ASSERT_TRUE(s.run->waitFinished()) << s.failure().toStdString();
        EXPECT_EQ(s.run->exitCode(), 1);
        EXPECT_TRUE(application->waitClosed());
        EXPECT_EQ(application->values().mid(before), c.messages);
        EXPECT_FALSE(s.run->err().contains("Write to server failed")) << s.failure().toStdString();
        EXPECT_FALSE(s.run->err().contains("WriteOnly device")) << s.failure().toStdString();
        if (c.othersStopped) {
            if (c.program) {
                EXPECT_TRUE(s.run->out().contains("socket Non-zero exit code: signal 9"))
                    << s.failure().toStdString();
            }
            EXPECT_TRUE(allGone(others));
            EXPECT_TRUE(serverEnds(server));
        } else {
            EXPECT_FALSE(s.run->out().contains("Non-zero exit code"));
            if (std::string_view(c.program) == "kestovan-fio") {
                EXPECT_TRUE(s.run->out().contains("Output: kestovan-fio: stand-in"));
            }
            EXPECT_TRUE(std::all_of(others.begin(), others.end(),
                                    [](qint64 pid) { return platform::process::alive(pid); }));
            EXPECT_TRUE(platform::process::alive(server));
        }
        if (!c.program) {
            // The next start recovers the cluster, and says "ACTIVE" only
            // once the server takes connections.
            SupervisorRun next(s.base, s.options);
            ChannelPeer* client = s.app.client();
            ASSERT_NE(client, nullptr);
            ASSERT_TRUE(client->waitFor("Status", "ACTIVE", 45s)) << next.err().toStdString();
            QProcess psql;
            psql.start(QDir(paths::postgresBin()).filePath("psql"),
                       {"-X", "-w", "-h", "127.0.0.1", "-p", QString::number(s.base + 90), "-U",
                        "kestovanserver", "-d", "postgres", "-At", "-c", "select 1"});
            ASSERT_TRUE(psql.waitForFinished(20000));
            EXPECT_EQ(psql.exitCode(), 0) << psql.readAllStandardError().toStdString();
            client->send(QByteArray("kQIT\x00", 5));
            EXPECT_TRUE(next.waitFinished());
        }
    }
}

namespace {

// Sends `bytes` in pieces and reads nothing; the number of bytes the peer
// took before it dropped the connection, or all of them.
qint64 sendWithoutReading(quint16 port, const QByteArray& bytes)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const timeval patience{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    qint64 sent = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        while (sent < bytes.size()) {
            const ssize_t n =
                ::send(fd, bytes.constData() + sent,
                       static_cast<size_t>(std::min<qint64>(bytes.size() - sent, 64 * 1024)),
                       MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += n;
        }
    }
    ::close(fd);
    return sent;
}

} // namespace

TEST_F(Run, FloodsOfRequestsAndConnectionsAndAPeerThatNeverReadsLeaveTheOutputAndMemoryBounded)
{
    // Under the address sanitizer freed memory is held back to catch late
    // uses; that is the sanitizer's memory, not what the supervisor holds.
    // Its hold for each thread is turned off as well as its shared one: with
    // the shared one alone, some 3 MB stayed held for every peer dropped, the
    // same again for each new wave of peers after the last was gone.
    Started s({"-startmail=false"},
              {{QStringLiteral("ASAN_OPTIONS"),
                qEnvironmentVariable("ASAN_OPTIONS") +
                    QStringLiteral(":quarantine_size_mb=0:thread_local_quarantine_size_kb=0")}});
    ASSERT_TRUE(s.start()) << s.failure().toStdString();
    const qsizetype outBefore = s.run->out().size();
    const qint64 memoryBefore = processMemory(s.run->pid(), "VmHWM");

    // 10 MiB of requests that we do not know, from a peer that reads every answer.
    const QByteArray unknown = "kZZZ\x01" + QByteArray(100, 'v') + '\0';
    const qsizetype count = qsizetype{10} * 1024 * 1024 / unknown.size();
    auto flooder = ChannelPeer::dial(s.base);
    ASSERT_TRUE(flooder->waitForCount(1));
    flooder->send(unknown.repeated(count));
    EXPECT_TRUE(flooder->waitForCount(1 + count, 120s)) << "each is answered";

    // 20 MB of requests from a peer that never reads: its answers would pile up.
    const QByteArray tiny("x\0", 2);
    const QByteArray requests = tiny.repeated(10 * 1000 * 1000);
    // Sent beside the event loop, which takes the supervisor's output meanwhile.
    std::atomic<qint64> taken{-1};
    std::thread sender([&] { taken = sendWithoutReading(s.base, requests); });
    const bool ended = waitUntil([&] { return taken >= 0; }, 120s);
    sender.join();
    ASSERT_TRUE(ended);
    EXPECT_LT(taken, requests.size()) << "the peer that reads nothing is dropped";
    EXPECT_TRUE(waitUntil([&] { return s.run->out().contains("bytes unread; dropped"); }, 30s));

    // Many such peers at once: what each may leave unread adds up. Each has
    // more to send than the kernel takes, so each is dropped rather than gone.
    constexpr int SilentPeers = 60;
    std::atomic<int> silentDone{0};
    std::vector<std::thread> silent;
    for (int i = 0; i < SilentPeers; ++i)
        silent.emplace_back([&] {
            sendWithoutReading(s.base, requests);
            ++silentDone;
        });
    const bool silentEnded = waitUntil([&] { return silentDone == SilentPeers; }, 120s);
    for (std::thread& t : silent)
        t.join();
    ASSERT_TRUE(silentEnded);

    // A burst of our own connections that close or reset before they are taken.
    connectAndLeave(s.base, 1000);

    EXPECT_LT(s.run->out().size() - outBefore, 64 * 1024)
        << s.run->out().mid(outBefore, 2000).toStdString();
    EXPECT_LT(processMemory(s.run->pid(), "VmHWM") - memoryBefore, qint64{48} * 1024 * 1024)
        << "the most it held grew by less than the requests it read";
    // It still serves, and a quit still reaches it.
    auto asker = ChannelPeer::dial(s.base);
    ASSERT_TRUE(asker->waitForCount(1)) << "greeted";
    asker->send(QByteArray("status\x01\x00", 8));
    EXPECT_TRUE(asker->waitForCount(2));
    EXPECT_FALSE(s.run->waitFinished(0ms));
    asker->send(QByteArray("kQIT\x00", 5));
    ASSERT_TRUE(s.run->waitFinished()) << s.failure().toStdString();
    EXPECT_EQ(s.run->exitCode(), 3);
    EXPECT_TRUE(s.run->out().contains("Message Received:kQIT"));
    EXPECT_FALSE(s.run->err().contains("of another user")) << "our own, gone, are no stranger's";
}
