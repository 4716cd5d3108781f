// The service run inside the test, with short periods, so that its time-outs,
// retries and shutdown waits can be seen without waiting for them. The test
// plays the control process and, through puppet workers, the workers.
#include "balancer/App.h"
#include "platform/Process.h"
#include "tests/balancer/Harness.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace kestovan;
using namespace kestovan::test;

namespace {

class Service : public ::testing::Test
{
protected:
    void SetUp() override { ensureCoreApplication(); }
    void TearDown() override
    {
        app.reset();
        qunsetenv("KESTOVAN_USER_LIMIT");
        showBalancerOnFailure(installation);
    }

    void start(balancer::Timing timing, int userLimit, bool external = false)
    {
        qputenv("KESTOVAN_USER_LIMIT", QByteArray::number(userLimit));
        app =
            std::make_unique<balancer::App>(balancer::App::Config{timing, installation.balancer()});
        ASSERT_TRUE(app->Start(installation.arguments(QStringLiteral("Service"),
                                                      installation.loopbackSetup(true, external))));
        ASSERT_TRUE(control.waitConnected());
    }

    // Plays the n-th started worker: connects back and names itself.
    std::unique_ptr<Peer> identify(int n, QByteArray* uid = nullptr)
    {
        EXPECT_TRUE(waitUntil([&] { return installation.scriptedWorkers().size() > n; }));
        const Installation::Started started = installation.scriptedWorkers().value(n);
        const QByteArray name = started.arguments.value(0).toUtf8();
        auto worker = std::make_unique<Peer>(started.port);
        worker->write("UID:" + name + '\0');
        ++identified;
        EXPECT_TRUE(waitUntil([&] {
            return readFile(installation.serviceLog()).count("DataAvailable] UID = ") >= identified;
        }));
        if (uid)
            *uid = name;
        return worker;
    }

    Installation installation{puppetWorker()};
    ControlPeer control{installation.uplinkPort()};
    std::unique_ptr<balancer::App> app;
    int identified = 0;
};

TEST_F(Service, WorkerReportsAndControlCommandsReachTheirPeers)
{
    ASSERT_NO_FATAL_FAILURE(start({}, 2));
    QByteArray uid;
    auto worker = identify(0, &uid);
    const QStringList arguments = installation.scriptedWorkers().first().arguments;
    EXPECT_EQ(arguments.mid(1),
              (QStringList{"127.0.0.1", QString::number(installation.workerListenerPort()),
                           QString::number(installation.base() + 10), "localhost", "5432",
                           QString::fromLatin1(installation.dataFolder().toUtf8().toBase64()), "-",
                           "8100100", "kSRV"}));

    // A second live connection may not take over the worker's name.
    Peer impostor(installation.workerListenerPort());
    impostor.write("UID:" + uid.toLower() + '\0');
    EXPECT_TRUE(impostor.waitClosed());

    worker->write(QByteArray("kLIN:17@10.1.2.3") + '\0');
    auto report = control.next("userlist");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->data, "17," + uid + ",10.1.2.3;");

    struct Forwarded
    {
        QByteArray frame, key, value, data;
    };
    const Forwarded reports[] = {
        {"kgtm:", "kKMO", "kgtm", "17"},           {"kCNF:INBOX/new", "kKMO", "kCNF", "INBOX/new"},
        {"kCMA:ignored", "kKMO", "kCMA", ""},      {"kWMD:module text", "kWMD", "", "module text"},
        {"kRLD:%mailaccount", "kKMO", "kINA", ""},
    };
    for (const Forwarded& f : reports) {
        SCOPED_TRACE(f.frame.toStdString());
        worker->write(f.frame + '\0');
        report = control.next(f.key);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->value, f.value);
        EXPECT_EQ(report->data, f.data);
    }
    EXPECT_TRUE(worker->waitFor(dispatch("-1", "kRLD", "%mailaccount", "")));

    worker->write(QByteArray("kDTR:key\tvalue\tdata") + '\0' + "kASL:noted\tnot this:nor this" +
                  '\0');
    EXPECT_TRUE(worker->waitFor(dispatch("-1", "key", "value", "data")));
    EXPECT_TRUE(
        waitUntil([&] { return readFile(installation.serverLog()).endsWith("] noted\n"); }));

    control.send("kNFY", "prefs");
    EXPECT_TRUE(worker->waitFor(dispatch("-1", "ACTION", "RELOAD", "prefs")));
    control.send("kLFM", uid + "\tINBOX");
    EXPECT_TRUE(worker->waitFor(dispatch("0", "kLFM", "", uid + "\tINBOX")));
    // One read: a command for nobody is dropped, the one behind it still acts.
    control.sendRaw(frames::encode({"0", "kIAF", {}, "NOBODY"}) +
                    frames::encode({"0", "kwmd", {}, "m2"}));
    EXPECT_TRUE(worker->waitFor(dispatch("-1", "kwmd", "", "m2")));
    EXPECT_FALSE(worker->received().contains("NOBODY"));

    // The worker asks to stop, is told so, and then leaves for good.
    worker->write(QByteArray("kSOP:") + '\0');
    EXPECT_TRUE(worker->waitFor(dispatch("0", "kSOP", "", "")));
    worker->write(QByteArray("kSGY:") + '\0');
    report = control.next("ClearLock");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->data, "17");
    EXPECT_TRUE(worker->waitClosed());
}

TEST_F(Service, AWorkerThatMissesItsDeadlineIsStoppedAndOneThatStaysIsEnded)
{
    balancer::Timing timing;
    timing.assignedDeadline = 300ms;
    timing.checkPeriod = 50ms;
    timing.stopTimeout = 600ms;
    ASSERT_NO_FATAL_FAILURE(start(timing, 1));
    QByteArray uid;
    auto worker = identify(0, &uid);
    const qint64 process = installation.scriptedWorkers().first().pid;

    QElapsedTimer since;
    since.start();
    Peer client(installation.internalPort());
    ASSERT_TRUE(client.waitFor("KSERVER:"));
    // The client never reaches the worker, so no login comes.
    EXPECT_TRUE(worker->waitFor(dispatch("0", "kSOP", "", "")));
    EXPECT_GE(since.elapsed(), 300);
    EXPECT_TRUE(readFile(installation.serviceLog())
                    .contains("Stop Server (" + uid + ") with Timeout Error!"));

    // The worker ignores its stop: it is forgotten and its process ended.
    EXPECT_TRUE(waitUntil([&] { return !platform::process::alive(process); }));
    EXPECT_GE(since.elapsed(), 900);
    EXPECT_TRUE(readFile(installation.serviceLog())
                    .contains("Stop Server (" + uid + ") with STOP Timeout Error!"));
    EXPECT_TRUE(worker->waitClosed());
    EXPECT_TRUE(waitUntil([&] { return installation.scriptedWorkers().size() == 2; }))
        << "the pool is filled again";
}

TEST_F(Service, AWorkerThatNeverConnectsIsEndedByItsDeadlineAndReplaced)
{
    balancer::Timing timing;
    timing.newWorkerDeadline = 1s;
    timing.checkPeriod = 50ms;
    // The one worker the user limit allows never connects: by its deadline it
    // is ended and another takes its place. The replacement has the same
    // short deadline, so the test does not play it: naming it in time would
    // race that deadline on a loaded machine. That another one is started at
    // all shows the ended one no longer counts towards the limit of 1.
    ASSERT_NO_FATAL_FAILURE(start(timing, 1));
    ASSERT_TRUE(waitUntil([&] { return installation.scriptedWorkers().size() == 1; }));
    const auto hung = installation.scriptedWorkers()[0];
    EXPECT_TRUE(waitUntil([&] { return !platform::process::alive(hung.pid); }));
    EXPECT_TRUE(readFile(installation.serviceLog())
                    .contains("Server (" + hung.arguments[0].toUtf8() +
                              ") has not connected in time; ended"));
    EXPECT_TRUE(waitUntil([&] { return installation.scriptedWorkers().size() >= 2; }));
}

TEST_F(Service, AWorkerThatLosesItsConnectionIsEndedAndReplaced)
{
    balancer::Timing timing;
    timing.checkPeriod = 50ms;
    ASSERT_NO_FATAL_FAILURE(start(timing, 1));
    auto first = identify(0);
    const auto lost = installation.scriptedWorkers()[0];
    Peer client(installation.internalPort());
    EXPECT_TRUE(client.waitFor("KSERVER:127.0.0.1:" + lost.arguments[3].toUtf8() + '\0'));

    // The worker loses its connection while its process lives on.
    client.write(QByteArray("OK:") + '\0');
    first.reset();
    EXPECT_TRUE(waitUntil([&] { return !platform::process::alive(lost.pid); }));
    auto second = identify(1);
    ASSERT_EQ(installation.scriptedWorkers().size(), 2);
    Peer next(installation.internalPort());
    EXPECT_TRUE(next.waitFor(
        "KSERVER:127.0.0.1:" + installation.scriptedWorkers()[1].arguments[3].toUtf8() + '\0'))
        << "a client is served within the user limit of 1";
}

TEST_F(Service, AWorkerIsNotTakenForEndedWhileItsProgramStarts)
{
    // A pool of 20 is started at once while the workers are looked at every
    // millisecond: a worker looked at in the moment its program starts must
    // not be taken for one that has ended.
    balancer::Timing timing;
    timing.checkPeriod = 1ms;
    ASSERT_NO_FATAL_FAILURE(start(timing, 200));
    ASSERT_TRUE(waitUntil([&] { return installation.scriptedWorkers().size() >= 20; }));
    EXPECT_EQ(readFile(installation.serviceLog()).count("has ended without a good-bye"), 0);
    for (const auto& worker : installation.scriptedWorkers())
        EXPECT_TRUE(platform::process::alive(worker.pid)) << worker.pid;
}

TEST_F(Service, AWaitingClientGetsTheNextWorkerOrIsRefusedAfterItsRetries)
{
    balancer::Timing timing;
    timing.retryPeriod = 20ms;
    timing.retryLimit = 10;
    ASSERT_NO_FATAL_FAILURE(start(timing, 1));
    ASSERT_TRUE(waitUntil([&] { return installation.scriptedWorkers().size() == 1; }));

    // A worker that has not connected yet has nobody listening on its port.
    Peer first(installation.internalPort());
    ASSERT_TRUE(first.waitConnected());
    EXPECT_FALSE(first.waitFor("KSERVER:", 100ms));
    auto worker = identify(0);
    EXPECT_TRUE(
        first.waitFor("KSERVER:127.0.0.1:" + QByteArray::number(installation.base() + 10) + '\0'));

    // The one worker the user limit allows is taken: the next client is refused.
    QElapsedTimer since;
    since.start();
    Peer second(installation.internalPort());
    EXPECT_TRUE(second.waitFor(QByteArray("ERROR:1") + '\0'));
    EXPECT_GE(since.elapsed(), 10 * 20);
    EXPECT_EQ(second.socket().state(), QAbstractSocket::ConnectedState);
}

struct ShutdownCase
{
    const char* what;
    bool workerSaysGoodBye;
    std::chrono::milliseconds atLeast;
    std::chrono::milliseconds below;
};

class Shutdown : public Service, public ::testing::WithParamInterface<ShutdownCase>
{
};

TEST_P(Shutdown, WaitsForTheWorkersAtMostAWhile)
{
    const ShutdownCase& c = GetParam();
    balancer::Timing timing;
    timing.stageWait = 800ms;
    ASSERT_NO_FATAL_FAILURE(start(timing, 1));
    auto worker = identify(0);
    QElapsedTimer since;
    since.start();
    control.send("kQIT");
    ASSERT_TRUE(worker->waitFor(dispatch("0", "kQIT", "", "")));
    control.send("kQIT"); // a second quit changes nothing
    if (c.workerSaysGoodBye)
        worker->write(QByteArray("kGBY:") + '\0');
    ASSERT_TRUE(control.next("kGBY", 5s));
    EXPECT_GE(since.elapsed(), c.atLeast.count());
    EXPECT_LT(since.elapsed(), c.below.count());
    EXPECT_TRUE(waitUntil([&] { return !app->KeepAppRunning(); }, 2s));
}

INSTANTIATE_TEST_SUITE_P(Workers, Shutdown,
                         ::testing::Values(ShutdownCase{"silent", false, 800ms, 3000ms},
                                           ShutdownCase{"goodbye", true, 0ms, 700ms}),
                         [](const auto& param) { return std::string(param.param.what); });

TEST_F(Service, ShutdownEndsAlsoWhenTheControlProcessIsGone)
{
    balancer::Timing timing;
    timing.stageWait = 300ms;
    ASSERT_NO_FATAL_FAILURE(start(timing, 1));
    auto worker = identify(0);
    control.send("kQIT");
    ASSERT_TRUE(worker->waitFor(dispatch("0", "kQIT", "", "")));
    control.drop();
    EXPECT_TRUE(waitUntil([&] { return !app->KeepAppRunning(); }, 3s));
    EXPECT_TRUE(readFile(installation.serviceLog())
                    .contains("KControl.KControlConnector.Error #1] LastErrorCode=102"));
}

TEST_F(Service, ALostControlProcessEndsTheServiceLikeAQuit)
{
    balancer::Timing timing;
    timing.stageWait = 300ms;
    ASSERT_NO_FATAL_FAILURE(start(timing, 1));
    auto worker = identify(0);
    control.drop();
    EXPECT_TRUE(worker->waitFor(dispatch("0", "kQIT", "", "")))
        << "a new control process would start its own balancer on these ports";
    EXPECT_TRUE(waitUntil([&] { return !app->KeepAppRunning(); }, 3s));
    EXPECT_TRUE(readFile(installation.serverLog()).contains("] Server shut down\n"));
}

} // namespace
