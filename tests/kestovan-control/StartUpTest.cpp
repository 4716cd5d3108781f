// The supervisor's start-up up to the components: options, its two ports, the
// check of the installation and the creation of the cluster. None of these
// tests needs a database server to run.
#include "platform/Process.h"
#include "tests/kestovan-control/SupervisorHarness.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <csignal>
#include <cstring>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <memory>

using namespace kestovan;
using namespace kestovan::test;

TEST(StartUp, BadOptionsPrintTheUsageAndNothingElse)
{
    // An unknown option, a request for help and a value that is not a number. SupervisorRun puts a
    // valid -baseport in front, so the last case reads "-baseport=N -baseport=x" and must fail
    // although the first value is good.
    for (const char* option : {"-bogus", "-h", "-baseport=x"}) {
        SCOPED_TRACE(option);
        Installation installation;
        SupervisorRun run(freePortBlock(SupervisorPortBlock), {QString::fromLatin1(option)});
        ASSERT_TRUE(run.waitFinished());
        EXPECT_EQ(run.exitCode(), 2);
        EXPECT_TRUE(run.out().isEmpty()) << run.out().toStdString();
        EXPECT_TRUE(run.err().contains("-startpostgres")) << run.err().toStdString();
    }
}

// No AppListener is created, so nothing answers on base + 2 and the run ends with 3, the code
// these tests expect when start-up is given up before a component runs. The settings must have
// been printed by then.
TEST(StartUp, WithoutTheApplicationNothingIsTouched)
{
    Installation installation;
    const quint16 base = freePortBlock(SupervisorPortBlock);
    SupervisorRun run(base, {"-startmail=false", "-startapi=0"}, {{"ENV", "dev"}});
    ASSERT_TRUE(run.waitFinished());
    EXPECT_EQ(run.exitCode(), 3);
    const QList<QByteArray> lines = run.out().split('\n');
    // QList::value gives an empty array for an index past the end, so output that is too short
    // fails the comparison instead of crashing the test.
    EXPECT_EQ(lines.value(0), "Kestovan-Control");
    EXPECT_EQ(lines.value(1), "version ==>  0.1.0 alpha");
    EXPECT_EQ(lines.value(2), "developermode on");
    EXPECT_EQ(lines.value(3), "Control Port: " + QByteArray::number(base));
    // The ports are offsets from the base: with a base of 20000 the control port is 20000, the
    // application is dialled on 20002 and Postgres gets 20090.
    EXPECT_TRUE(lines.contains("Postgres Port: " + QByteArray::number(base + 90)));
    EXPECT_TRUE(lines.contains("start Mail false"));
    EXPECT_TRUE(lines.contains("start Api false"));
    EXPECT_TRUE(lines.contains("start Socket true"));
    EXPECT_TRUE(run.err().contains(QByteArray::number(base + 2))) << run.err().toStdString();
    EXPECT_FALSE(QFileInfo::exists(installation.database()));
}

TEST(StartUp, AnOvergrownOutputFileIsCutBackToItsLastLines)
{
    // The application appends both streams to the log; earlier runs left it large.
    Installation installation;
    const QString log = QDir(installation.logs()).filePath(QStringLiteral("Control_Log.txt"));
    QDir().mkpath(installation.logs());
    // A line is 100 bytes with its newline, so 120000 of them make 12,000,000 bytes, nearly twice
    // the 6,291,456 bytes allowed below.
    const QByteArray earlier = QByteArray(99, 'e') + '\n';
    {
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("first line\n" + earlier.repeated(120000) + "last line before\n");
    }
    const quint16 base = freePortBlock(SupervisorPortBlock);
    QString error;
    // SupervisorRun collects output through pipes, so the program is started detached here with
    // the log as its output file. With no listener on base + 2 it ends by itself, and as there is
    // no QProcess to ask, the test polls the pid.
    const qint64 pid =
        platform::process::startDetached({builtProgram(QStringLiteral("kestovan-control")),
                                          {QStringLiteral("-baseport=%1").arg(base)},
                                          {},
                                          {},
                                          log},
                                         &error);
    ASSERT_GT(pid, 1) << error.toStdString();
    ASSERT_TRUE(waitUntil([&] { return !platform::process::alive(pid); }, 30s));

    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray kept = file.readAll();
    EXPECT_LE(kept.size(), 6 * 1024 * 1024);
    EXPECT_FALSE(kept.contains("first line"));
    // A cut in the middle of a line would leave fewer than 99 letters before the first newline,
    // and this comparison would fail.
    EXPECT_TRUE(kept.startsWith(earlier)) << "it starts with a whole line";
    EXPECT_TRUE(kept.contains("last line before\nKestovan-Control\n"));
    EXPECT_TRUE(kept.contains(QByteArray::number(base + 2))) << "its last words are there";
}

TEST(StartUp, AHeldListenerPortEndsTheProgramBeforeItDials)
{
    Installation installation;
    const quint16 base = freePortBlock(SupervisorPortBlock);
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, base));
    // The application is there to be dialled, so that getting no client shows that the program did
    // not try, and not that nobody was listening.
    AppListener app(base + 2);
    SupervisorRun run(base);
    ASSERT_TRUE(run.waitFinished());
    EXPECT_EQ(run.exitCode(), 3);
    EXPECT_TRUE(run.err().contains(QByteArray::number(base))) << run.err().toStdString();
    EXPECT_EQ(app.client(200ms), nullptr); // the application never heard of it
    EXPECT_FALSE(QFileInfo::exists(installation.database()));
}

TEST(StartUp, AMissingPartIsNamedAndEndsTheProgram)
{
    struct Case
    {
        QStringList removed; // below the components folder
        // An empty folder is enough: when it exists, the program does not try to create a cluster.
        bool cluster;        // whether the cluster folder exists
        QByteArray token;
    };
    // The token is not always the folder name: a missing fio is reported as "files" and a missing
    // Postgres as "db". The last row shows that mail is checked before Postgres.
    const std::vector<Case> cases{
        {{"api"}, true, "api"},
        {{"fio"}, true, "files"},
        {{"web"}, true, "web"},
        {{"api", "web"}, true, "api"}, // only the first is named
        {{"Postgres"}, false, "db"},   // the cluster comes before its programs
        {{"mail", "Postgres"}, true, "mail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token.toStdString());
        Installation installation;
        for (const QString& removed : c.removed)
            installation.remove(removed);
        if (c.cluster)
            QDir().mkpath(installation.database());
        const quint16 base = freePortBlock(SupervisorPortBlock);
        AppListener app(base + 2);
        SupervisorRun run(base);
        ChannelPeer* client = app.client();
        ASSERT_NE(client, nullptr) << run.err().toStdString();
        ASSERT_TRUE(run.waitFinished());
        EXPECT_EQ(run.exitCode(), 3);
        // The end of the process can be noticed before its last bytes are read; waiting for the
        // close makes sure that the list below is complete.
        ASSERT_TRUE(client->waitClosed());
        EXPECT_EQ(client->values(),
                  (QList<QByteArray>{"Status PENDING", "kCE " + c.token, "Status stopped"}));
        EXPECT_TRUE(componentPids().isEmpty());
    }
}

TEST(StartUp, AFailedClusterCreationShowsTheInitialiserOutput)
{
    Installation installation;
    // The cluster cannot be created in a folder that is not writable (and the
    // initialiser refuses root outright).
    const QString root = QFileInfo(installation.database()).path();
    const QFile::Permissions before = QFile::permissions(root);
    // Read and execute without write: the folder can be entered, but nothing can be created in it.
    ASSERT_TRUE(QFile::setPermissions(root, QFile::ReadOwner | QFile::ExeOwner));
    const quint16 base = freePortBlock(SupervisorPortBlock);
    AppListener app(base + 2);
    SupervisorRun run(base);
    ChannelPeer* client = app.client();
    ASSERT_NE(client, nullptr) << run.err().toStdString();
    ASSERT_TRUE(run.waitFinished());
    QFile::setPermissions(root, before);
    EXPECT_EQ(run.exitCode(), 3);
    ASSERT_TRUE(client->waitClosed());
    EXPECT_EQ(client->values(), (QList<QByteArray>{"Status PENDING", "kCE db", "Status stopped"}));
    // The initialiser's own words, which name it before each message.
    EXPECT_TRUE(run.err().contains("initdb: ")) << run.err().toStdString();
}

TEST(StartUp, ADatabaseThatDoesNotStartIsReportedAlsoWithoutMail)
{
    Installation installation;
    // A cluster folder that holds no cluster: the server cannot start.
    QDir().mkpath(installation.database());
    const quint16 base = freePortBlock(SupervisorPortBlock);
    AppListener app(base + 2);
    SupervisorRun run(base, {"-startmail=false"});
    ChannelPeer* client = app.client();
    ASSERT_NE(client, nullptr) << run.err().toStdString();
    ASSERT_TRUE(run.waitFinished(20s));
    // Here the check has passed and the failure comes from a component, so the code is 1 and not
    // 3.
    EXPECT_EQ(run.exitCode(), 1);
    ASSERT_TRUE(client->waitClosed());
    EXPECT_EQ(client->values(), (QList<QByteArray>{"Status PENDING", "Status stopped",
                                                   "kPE postgres", "Status stopped"}));
    EXPECT_TRUE(waitUntil([] { return componentPids().isEmpty(); }, 5s));
}

TEST(StartUp, AComponentThatCannotStartEndsTheProgramAndLeavesTheOthers)
{
    Installation installation;
    QDir().mkpath(installation.database());
    // The file stays but can no longer be executed, so the check of the installation passes and
    // the start itself fails. Root also needs one execute bit, so this does not depend on the user
    // running the test.
    ASSERT_TRUE(
        QFile::setPermissions(installation.component("api/kestovan-api"), QFile::ReadOwner));
    const quint16 base = freePortBlock(SupervisorPortBlock);
    AppListener app(base + 2);
    // Without the database there is nothing to wait for.
    SupervisorRun run(base, {"-startpostgres=false", "-startmail=false"});
    ChannelPeer* client = app.client();
    ASSERT_NE(client, nullptr) << run.err().toStdString();
    ASSERT_TRUE(run.waitFinished());
    EXPECT_EQ(run.exitCode(), 1);
    const QRegularExpression fatal(
        R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d cmd\.Start\(\) failed with '.+'$)",
        QRegularExpression::MultilineOption);
    EXPECT_TRUE(fatal.match(QString::fromUtf8(run.err())).hasMatch()) << run.err().toStdString();
    ASSERT_TRUE(client->waitClosed());
    EXPECT_EQ(client->values(), QList<QByteArray>{"Status PENDING"});
    // Nothing was stopped: the next start ends these.
    EXPECT_EQ(componentPids("kestovan-socket").size(), 1);
    EXPECT_EQ(componentPids("kestovan-fio").size(), 1);
}

// Tests the harness itself: the SupervisorRun destructor has to report a supervisor that was not
// waited for and no longer works. After SIGKILL it has ended; after SIGSTOP it still exists and
// its port still accepts connections, but no greeting comes.
TEST(StartUp, ASupervisorLeftRunningThatHasDiedOrDoesNotAnswerFailsTheTest)
{
    for (const int sig : {SIGKILL, SIGSTOP}) {
        SCOPED_TRACE(::strsignal(sig));
        Installation installation;
        QDir().mkpath(installation.database());
        const quint16 base = freePortBlock(SupervisorPortBlock);
        AppListener app(base + 2);
        auto run = std::make_unique<SupervisorRun>(
            base, QStringList{"-startpostgres=false", "-startmail=false"});
        ChannelPeer* client = app.client();
        ASSERT_NE(client, nullptr) << run->err().toStdString();
        ASSERT_TRUE(client->waitFor("Status", "PENDING"));
        ASSERT_TRUE(ChannelPeer::dial(base)->waitForCount(1)) << "it greets while it runs";
        ASSERT_TRUE(platform::process::signal(run->pid(), sig));
        // The macro wants exactly one non-fatal failure holding this text; a second one from the
        // destructor, such as a stray port, would fail the test. For SIGSTOP it takes the full
        // greeting wait.
        EXPECT_NONFATAL_FAILURE(run.reset(), "the supervisor the test left running has failed");
    }
}
