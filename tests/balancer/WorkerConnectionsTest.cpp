// The worker listener of the real balancer, with the test playing the workers
// through the puppet workers that the balancer starts. What a connection may
// do before and after it has named itself, and what becomes of a worker whose
// connection goes.
#include "platform/LoopbackPeer.h"
#include "platform/Process.h"
#include "tests/balancer/Harness.h"
#include "tests/support/OtherUser.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QProcess>
#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kestovan;
using namespace kestovan::test;

namespace {

QByteArray frame(const QByteArray& text)
{
    return text + '\0';
}

// Returns once the balancer has handled everything the worker sent before,
// and the worker has read everything sent to it before. The balancer hands a
// worker's "kDTR" to every worker, so each call asks with a token of its own:
// another worker's, which may arrive first, would prove nothing of this one.
bool handledBy(Peer& worker, std::chrono::milliseconds timeout = 10s)
{
    static int asked = 0;
    const QByteArray token = "kSYNC" + QByteArray::number(++asked);
    worker.write(frame("kDTR:" + token + "\t\t"));
    return worker.waitFor(dispatch("-1", token, "", ""), timeout);
}

// The source port of the connection that process `pid` holds to
// 127.0.0.1:`port`, as any account reads it from /proc/net/tcp; 0 while it
// holds none.
quint16 sourcePortOf(qint64 pid, quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray remote =
        "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 4 || fields[2] != remote || !fields[1].startsWith("0100007F:"))
            continue;
        bool ok = false;
        const auto source = static_cast<quint16>(fields[1].mid(9).toUInt(&ok, 16));
        if (ok && platform::sockets::connectionHeldBy(
                      pid, {INADDR_LOOPBACK, source, INADDR_LOOPBACK, port}))
            return source;
    }
    return 0;
}

class WorkerConnections : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureCoreApplication();
        // A user limit of 5 keeps two workers ready.
        pid = startBalancer(installation,
                            installation.arguments(QStringLiteral("Workers"),
                                                   installation.loopbackSetup(true, false)));
        ASSERT_GT(pid, 1);
        ASSERT_TRUE(control.waitConnected());
        ASSERT_TRUE(waitUntil([&] { return installation.scriptedWorkers().size() >= 2; }));
    }
    void TearDown() override
    {
        endLeftRunning(pid, control, installation);
        showBalancerOnFailure(installation);
    }

    QByteArray uid(int n) const
    {
        return installation.scriptedWorkers().value(n).arguments.value(0).toUtf8();
    }
    QByteArray port(int n) const
    {
        return installation.scriptedWorkers().value(n).arguments.value(3).toUtf8();
    }
    qint64 process(int n) const { return installation.scriptedWorkers().value(n).pid; }

    // Plays the n-th started worker: connects back and names itself.
    std::unique_ptr<Peer> identify(int n)
    {
        auto worker = std::make_unique<Peer>(installation.scriptedWorkers().value(n).port);
        worker->write(frame("UID:" + uid(n)));
        ++identified;
        EXPECT_TRUE(waitUntil([&] {
            return readFile(installation.serviceLog()).count("DataAvailable] UID = ") >= identified;
        }));
        return worker;
    }

    // The n-th worker, named and logged in as this user.
    std::unique_ptr<Peer> loggedIn(int n, const QByteArray& user)
    {
        auto worker = identify(n);
        worker->write(frame("kLIN:" + user + "@10.0.0.7"));
        EXPECT_TRUE(waitUntil([&] { return lastUserList().contains(user + ',' + uid(n) + ','); }));
        return worker;
    }

    QByteArray lastUserList() const
    {
        const QList<ControlPeer::Report>& reports = control.reports();
        for (auto it = reports.rbegin(); it != reports.rend(); ++it)
            if (it->key == "userlist")
                return it->data;
        return {};
    }

    Installation installation{puppetWorker()};
    ControlPeer control{installation.uplinkPort()};
    qint64 pid = 0;
    int identified = 0;
};

TEST_F(WorkerConnections, ARepeatedUidLeavesALoggedInWorkerBusy)
{
    auto busy = loggedIn(0, "17");
    auto idle = identify(1);
    busy->write(frame("UID:" + uid(0)));
    ASSERT_TRUE(handledBy(*busy));
    Peer client(installation.internalPort());
    ASSERT_TRUE(client.waitFor("KSERVER:127.0.0.1:"));
    EXPECT_TRUE(client.waitFor(port(1) + '\0')) << "the next client goes to the idle worker";

    // Nor does a UID that names another worker change anything.
    busy->write(frame("uid:" + uid(1)));
    ASSERT_TRUE(handledBy(*busy));
    ASSERT_TRUE(handledBy(*idle));
    EXPECT_EQ(readFile(installation.serviceLog()).count(" repeated on the connection of "), 2);
    EXPECT_TRUE(lastUserList().startsWith("17," + uid(0) + ','));
}

TEST_F(WorkerConnections, ALostOrFloodingWorkerConnectionFreesItsUserAndEndsItsProcess)
{
    // The connection of a worker that is still running goes away: it closes,
    // or sends more than any frame may hold.
    for (const bool flood : {false, true}) {
        SCOPED_TRACE(flood ? "flood" : "closed");
        const int n = flood ? 2 : 0;
        ASSERT_TRUE(waitUntil([&] { return installation.scriptedWorkers().size() > n; }));
        auto worker = loggedIn(n, "17");
        ASSERT_TRUE(platform::process::alive(process(n)));
        if (flood) {
            worker->write(QByteArray(frames::ModuleFrameLimit + 1024, 'x'));
            EXPECT_TRUE(worker->waitClosed(30s));
        } else {
            worker.reset();
        }
        const auto cleared = control.next("ClearLock");
        ASSERT_TRUE(cleared) << "as on its own quit";
        EXPECT_EQ(cleared->data, "17");
        EXPECT_FALSE(lastUserList().contains(uid(n)));
        EXPECT_TRUE(waitUntil([&] { return !platform::process::alive(process(n)); }))
            << "a worker nobody can reach any more would serve its client unwatched";
    }
    EXPECT_TRUE(waitUntil([&] { return installation.scriptedWorkers().size() >= 4; }))
        << "their places are filled again";
}

struct Intruder
{
    const char* what;
    QByteArray bytes; // "<uid>" stands for the name of the worker that is connected
};

TEST_F(WorkerConnections, AConnectionCountsOnlyOnceItNamesAWorkerOfOursThatNobodyHolds)
{
    auto worker = loggedIn(0, "17");
    const Intruder intruders[] = {
        {"a broadcast first", frame("kDTR:kFORGED\tv\td")},
        {"a server log line first", frame("kASL:forged line")},
        {"a module write first", frame("kWMD:forged module") + frame("kGTM:")},
        {"a name that is not ours", frame("UID:QQQQQQQQQQQQ") + frame("kDTR:kFORGED\tv\td")},
        {"the name of a connected worker", frame("UID:<uid>") + frame("kDTR:kFORGED\tv\td")},
    };
    for (const Intruder& intruder : intruders) {
        SCOPED_TRACE(intruder.what);
        Peer peer(installation.workerListenerPort());
        ASSERT_TRUE(peer.waitConnected());
        peer.write(QByteArray(intruder.bytes).replace("<uid>", uid(0)));
        EXPECT_TRUE(peer.waitClosed());
    }
    // Frames of the worker itself still act, and behind them nothing forged arrived.
    worker->write(frame("kDTR:kREAL\tv\td"));
    EXPECT_TRUE(worker->waitFor(dispatch("-1", "kREAL", "v", "d")));
    EXPECT_FALSE(worker->received().contains("kFORGED"));
    for (const ControlPeer::Report& report : control.reports())
        EXPECT_TRUE(report.key == "userlist") << report.key.toStdString();
    EXPECT_FALSE(readFile(installation.serverLog()).contains("forged"));
    EXPECT_TRUE(platform::process::alive(process(0)));
}

TEST_F(WorkerConnections, AWorkersNameCountsOnlyOnAConnectionThatItsOwnProcessHolds)
{
    // Worker 0 hears every broadcast; workers 1 and 2 (its login fills the
    // pool) are slow, and before they connect others claim their names, which
    // any local user can read.
    auto listening = loggedIn(0, "17");
    ASSERT_TRUE(waitUntil([&] { return installation.scriptedWorkers().size() >= 3; }));
    {
        SCOPED_TRACE("a process that the balancer did not start");
        Peer impostor(installation.workerListenerPort());
        ASSERT_TRUE(impostor.waitConnected());
        impostor.write(frame("UID:" + uid(1)) + frame("kDTR:kQIT\t\t"));
        EXPECT_TRUE(impostor.waitClosed());
    }
    {
        // Say another installation's balancer started it: it bears the name
        // on its command line, but it is not the process this one started.
        SCOPED_TRACE("a worker program that another balancer started under this name");
        QProcess other;
        other.start(builtProgram(QStringLiteral("relay_worker")),
                    {QString::fromUtf8(uid(2)), QStringLiteral("localhost"),
                     QString::number(installation.workerListenerPort()), QStringLiteral("0")});
        ASSERT_TRUE(other.waitForStarted());
        EXPECT_TRUE(other.waitForFinished(10000)) << "its connection is closed unheard";
        if (other.state() != QProcess::NotRunning) {
            other.kill();
            other.waitForFinished();
        }
    }
    EXPECT_EQ(readFile(installation.serviceLog()).count("does not hold; refused"), 2);

    // The real workers still come and are taken, and nobody was told to quit.
    for (const int n : {1, 2}) {
        auto real = identify(n);
        ASSERT_TRUE(handledBy(*real));
        EXPECT_FALSE(real->received().contains("kQIT"));
    }
    ASSERT_TRUE(handledBy(*listening));
    EXPECT_FALSE(listening->received().contains("kQIT"));
}

TEST_F(WorkerConnections, AConnectionOfAnotherUserIsRefusedBeforeItIsHeard)
{
    if (const QString reason = OtherUser::unavailableReason(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    // Another user claims the name of a slow worker, which anyone reads on
    // its command line, and tells every user to quit: once from 127.0.0.1,
    // and once from 127.0.0.2 on the source port of the worker's own
    // connection, made but not yet named, which anyone sees as well.
    auto listening = loggedIn(0, "17");
    ASSERT_TRUE(waitUntil([&] { return installation.scriptedWorkers().size() >= 3; }));
    for (const int n : {1, 2}) {
        const bool borrowed = n == 2;
        SCOPED_TRACE(borrowed ? "from 127.0.0.2 on the worker's port" : "from 127.0.0.1");
        std::unique_ptr<Peer> silent;
        quint16 workersPort = 0;
        if (borrowed) {
            silent = std::make_unique<Peer>(installation.scriptedWorkers().value(n).port);
            ASSERT_TRUE(waitUntil([&] {
                workersPort = sourcePortOf(process(n), installation.workerListenerPort());
                return workersPort != 0;
            }));
        }
        OtherUser stranger(installation.workerListenerPort(),
                           frame("UID:" + uid(n)) + frame("kDTR:kQIT\t\t"), workersPort);
        ASSERT_TRUE(stranger.failure().isEmpty()) << stranger.failure().toStdString();
        EXPECT_TRUE(stranger.waitEnded(5s));
        EXPECT_EQ(stranger.received(), "");
        const QByteArray logged =
            QStringLiteral("Refused a connection from port %1 of another user, address %2")
                .arg(stranger.localPort())
                .arg(borrowed ? "127.0.0.2" : "127.0.0.1")
                .toUtf8();
        EXPECT_TRUE(waitUntil([&] { return readFile(installation.serviceLog()).contains(logged); }))
            << readFile(installation.serviceLog()).toStdString();

        // The real worker still takes its own name.
        if (silent) {
            silent->write(frame("UID:" + uid(n)));
            ++identified;
        }
        auto real = silent ? std::move(silent) : identify(n);
        ASSERT_TRUE(handledBy(*real));
        EXPECT_FALSE(real->received().contains("kQIT"));
    }
    // One that has half-closed by the time the balancer takes it is still
    // another user's, not one of ours that has gone.
    {
        SCOPED_TRACE("half-closed before it is taken");
        ASSERT_TRUE(stopProcess(pid));
        const std::unique_ptr<OtherUser> stranger = OtherUser::halfClosing(
            installation.workerListenerPort(), frame("UID:" + uid(0)) + frame("kDTR:kQIT\t\t"));
        ASSERT_TRUE(platform::process::signal(pid, SIGCONT));
        ASSERT_TRUE(stranger->failure().isEmpty()) << stranger->failure().toStdString();
        EXPECT_TRUE(stranger->waitEnded(5s));
        EXPECT_EQ(stranger->received(), "");
        const QByteArray logged =
            QStringLiteral("Refused a connection from port %1 of another user, address 127.0.0.1")
                .arg(stranger->localPort())
                .toUtf8();
        EXPECT_TRUE(waitUntil([&] { return readFile(installation.serviceLog()).contains(logged); }))
            << readFile(installation.serviceLog()).toStdString();
        EXPECT_FALSE(
            readFile(installation.serviceLog()).contains("ended before its owner was known"));
    }
    ASSERT_TRUE(handledBy(*listening));
    EXPECT_FALSE(listening->received().contains("kQIT"));
    EXPECT_FALSE(readFile(installation.serviceLog()).contains("is held by another connection"));
    EXPECT_TRUE(platform::process::alive(pid));
}

TEST_F(WorkerConnections, OwnConnectionsThatLeaveAtOnceAreNotTakenForAnotherUsers)
{
    // A burst of our own connections that close or reset before the balancer
    // takes them.
    connectAndLeave(installation.workerListenerPort(), 1500);
    auto worker = identify(0);
    ASSERT_TRUE(handledBy(*worker));
    EXPECT_EQ(readFile(installation.serviceLog()).count("of another user"), 0);
    EXPECT_TRUE(platform::process::alive(pid));
}

TEST_F(WorkerConnections, ConnectionsThatCloseBeforeTheirOwnerIsKnownAreLoggedAsGone)
{
    // While the balancer is stopped, each row's connections are made and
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
    const quint16 port = installation.workerListenerPort();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const qsizetype logBefore = readFile(installation.serviceLog()).size();
        ASSERT_TRUE(stopProcess(pid));
        QList<quint16> ports;
        for (int i = 0; i < row.ours; ++i)
            ports.append(connectAndCloseUnread(port));
        ASSERT_TRUE(platform::process::signal(pid, SIGCONT));
        ASSERT_FALSE(ports.contains(0));

        const auto logged = [&] { return readFile(installation.serviceLog()).mid(logBefore); };
        const QByteArray expected =
            QStringLiteral("A connection from port %1 ended before its owner was known; dropped")
                .arg(ports.last())
                .toUtf8();
        EXPECT_TRUE(waitUntil([&] { return logged().contains(expected); }))
            << logged().left(4000).toStdString();
        EXPECT_EQ(logged().count("of another user"), 0);
        EXPECT_EQ(logged().count("ended before its owner was known"), row.ours);
    }
    // Our own workers are still taken.
    auto real = identify(0);
    ASSERT_TRUE(handledBy(*real));
    EXPECT_TRUE(platform::process::alive(pid));
}

TEST_F(WorkerConnections,
       ModuleWritesUpTo64MiBPassAndALargerFrameFromTheControlProcessEndsTheService)
{
    auto worker = loggedIn(0, "17");
    const QByteArray module(qsizetype{20} * 1024 * 1024, 'm');
    worker->write(frame("kWMD:" + module));
    const auto written = control.next("kWMD", 30s);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->data.size(), module.size());
    control.send("kWMD", module);
    EXPECT_TRUE(worker->waitFor(dispatch("-1", "kWMD", "", module), 30s));

    // Past the limit the uplink is dropped; without it no quit could ever
    // come, so the service shuts down as on its quit.
    control.sendRaw(QByteArray(frames::ModuleFrameLimit + 1024, 'x'));
    EXPECT_TRUE(worker->waitFor(dispatch("0", "kQIT", "", ""), 30s));
    worker->write(frame("kGBY:"));
    EXPECT_TRUE(waitUntil([&] { return !platform::process::alive(pid); }, 15s));
    pid = 0;
    EXPECT_TRUE(readFile(installation.serviceLog())
                    .contains("Connection to KControl dropped; shutting down"));
}

TEST_F(WorkerConnections, AWorkerThatReadsNothingIsDroppedOnceItFallsTwoModuleWritesBehind)
{
    // The worker names itself and then reads nothing, into a small buffer.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(installation.scriptedWorkers().value(0).port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const QByteArray hello = frame("UID:" + uid(0));
    ASSERT_EQ(::send(fd, hello.constData(), static_cast<size_t>(hello.size()), MSG_NOSIGNAL),
              hello.size());
    ASSERT_TRUE(waitUntil(
        [&] { return readFile(installation.serviceLog()).count("DataAvailable] UID = ") >= 1; }));

    const QByteArray module(qsizetype{50} * 1024 * 1024, 'm');
    for (int i = 0; i < 3; ++i)
        control.send("kWMD", module);
    EXPECT_TRUE(waitUntil(
        [&] {
            const QByteArray log = readFile(installation.serviceLog());
            return log.contains("unread; worker connection dropped") &&
                   log.contains("KServer.ConnectionLost");
        },
        60s))
        << "its connection goes as a lost one";
    ::close(fd);
    // The balancer lives on and serves the next worker and its client.
    ASSERT_TRUE(platform::process::alive(pid));
    auto next = identify(1);
    EXPECT_TRUE(handledBy(*next));
    Peer client(installation.internalPort());
    EXPECT_TRUE(client.waitFor("KSERVER:127.0.0.1:" + port(1) + '\0'));
}

// A balancer with five workers ready, each played by the test through its
// puppet.
struct FiveWorkers
{
    FiveWorkers()
    {
        ensureCoreApplication();
        // A user limit of 50 keeps five workers ready.
        pid = startBalancer(installation,
                            installation.arguments(QStringLiteral("Stuck"),
                                                   installation.loopbackSetup(true, false)),
                            QStringLiteral("50"));
    }
    ~FiveWorkers()
    {
        showBalancerOnFailure(installation);
        if (pid > 0)
            platform::process::end(pid, 2s);
    }

    // Names the five workers; false when the balancer did not get so far.
    bool named()
    {
        if (pid <= 1 || !control.waitConnected() ||
            !waitUntil([&] { return installation.scriptedWorkers().size() >= 5; }))
            return false;
        workers = installation.scriptedWorkers().mid(0, 5);
        // The balancer walks its workers in the order it started them, which
        // its log shows; the puppets may have recorded themselves otherwise.
        const QByteArray log = readFile(installation.serviceLog());
        const auto firstMention = [&](const Installation::Started& worker) {
            return log.indexOf(worker.arguments.value(0).toUtf8());
        };
        std::sort(workers.begin(), workers.end(),
                  [&](const auto& a, const auto& b) { return firstMention(a) < firstMention(b); });
        for (const Installation::Started& worker : workers) {
            peers.push_back(std::make_unique<Peer>(worker.port));
            peers.back()->write(frame("UID:" + worker.arguments.value(0).toUtf8()));
        }
        return waitUntil([&] {
            return readFile(installation.serviceLog()).count("DataAvailable] UID = ") >= 5;
        });
    }

    Installation installation{puppetWorker()};
    ControlPeer control{installation.uplinkPort()};
    qint64 pid = 0;
    QList<Installation::Started> workers;
    std::vector<std::unique_ptr<Peer>> peers;
};

enum class Road
{
    ModuleWrite,
    Broadcast,
    Notice,
    Quit
};

struct StuckCase
{
    const char* what;
    Road road;
    QList<int> stuck; // places in the order the balancer started its workers
};

TEST(StuckWorkers, AWorkerDroppedWhileAMessageGoesToEveryWorkerLeavesTheOthersServed)
{
    const StuckCase cases[] = {
        {"a module write, the first two stuck", Road::ModuleWrite, {0, 1}},
        {"a broadcast from a worker, the middle and the last stuck", Road::Broadcast, {2, 4}},
        {"a notice from the control process, the first and the last stuck", Road::Notice, {0, 4}},
        {"the quit, two in the middle stuck", Road::Quit, {1, 3}},
    };
    const QByteArray module(qsizetype{50} * 1024 * 1024, 'm');
    for (const StuckCase& c : cases) {
        SCOPED_TRACE(c.what);
        FiveWorkers service;
        ASSERT_TRUE(service.named());
        std::vector<Peer*> live;
        for (int n = 0; n < 5; ++n) {
            if (c.stuck.contains(n))
                ASSERT_TRUE(platform::process::signal(service.workers[n].pid, SIGSTOP));
            else
                live.push_back(service.peers[static_cast<size_t>(n)].get());
        }
        // Two of these fill a stuck worker close to its limit; a third is
        // more than it may hold. Before the quit it holds two.
        const int writes = c.road == Road::Quit ? 2 : 3;
        for (int i = 0; i < writes; ++i) {
            // Each message is followed on its own road by a small one of the
            // test's: the balancer keeps the order of each road, so a live
            // worker that has the small one has the message whole. A question
            // asked on another road may be answered while the message is
            // still on its way in.
            const QByteArray mark = "kMARK" + QByteArray::number(i);
            QByteArray marked;
            switch (c.road) {
            case Road::ModuleWrite:
            case Road::Quit:
                service.control.send("kWMD", module);
                service.control.send("kWMD", mark);
                marked = dispatch("-1", "kWMD", "", mark);
                break;
            case Road::Broadcast:
                live.front()->write(frame("kDTR:kBIG\tv\t" + module));
                live.front()->write(frame("kDTR:" + mark + "\t\t"));
                marked = dispatch("-1", mark, "", "");
                break;
            case Road::Notice:
                service.control.send("kNFY", module);
                service.control.send("kNFY", mark);
                marked = dispatch("-1", "ACTION", "RELOAD", mark);
                break;
            }
            for (Peer* worker : live)
                ASSERT_TRUE(worker->waitFor(marked, 30s)) << "write " << i;
        }

        if (c.road == Road::Quit) {
            service.control.send("kQIT");
            for (Peer* worker : live) {
                EXPECT_TRUE(worker->waitFor(dispatch("0", "kQIT", "", ""), 30s));
                worker->write(frame("kGBY:"));
            }
            // The stuck ones never say good-bye: the balancer takes its leave
            // once it has waited for them.
            EXPECT_TRUE(service.control.next("kGBY", 30s)) << "the shutdown runs to its end";
            continue;
        }
        EXPECT_TRUE(waitUntil([&] {
            return readFile(service.installation.serviceLog())
                       .count("unread; worker connection dropped") == c.stuck.size();
        }));
        for (Peer* worker : live) {
            EXPECT_TRUE(handledBy(*worker, 30s)) << "the others are still served";
            EXPECT_FALSE(worker->received().contains("kQIT"));
        }
        EXPECT_TRUE(platform::process::alive(service.pid));
        Peer client(service.installation.internalPort());
        EXPECT_TRUE(client.waitFor("KSERVER:127.0.0.1:")) << "a client is still answered";
    }
}

} // namespace
