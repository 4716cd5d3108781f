// The balancer as it runs: the real KBalancer with the worker stand-in, a
// control process played by the test, and clients on both listeners.
#include "balancer/DiscoveryGroup.h"
#include "platform/Process.h"
#include "tests/balancer/Harness.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QProcess>
#include <QTcpServer>
#include <QUdpSocket>
#include <csignal>
#include <gtest/gtest.h>
#include <string_view>

using namespace kestovan;
using namespace kestovan::test;

namespace {

// Overlapping matches count too, as QByteArray::count does. The cast to int lets the result be
// compared with plain int literals without a sign or width warning.
int count(const QByteArray& text, const QByteArray& part)
{
    return static_cast<int>(text.count(part));
}

// The user list entries as "<user>,<address>", without the workers' UIDs.
QStringList users(const QByteArray& list)
{
    // An empty list still splits into one empty entry. That entry has one part, not three, so it
    // is skipped, and "nobody logged in" comes back as an empty list rather than as a list with
    // one blank user.
    QStringList entries;
    for (const QByteArray& entry : list.split(';')) {
        const QList<QByteArray> parts = entry.split(',');
        if (parts.size() == 3)
            entries.append(QString::fromUtf8(parts[0] + ',' + parts[2]));
    }
    return entries;
}

// Looks up the middle field of "<user>,<UID>,<address>" by its first one. The result is empty when
// the user is not listed. A test needs it because the UID is made up at run time, while the
// administrator's removal command names the worker by UID and not by user.
QByteArray uidOf(const QByteArray& list, const QByteArray& user)
{
    for (const QByteArray& entry : list.split(';')) {
        const QList<QByteArray> parts = entry.split(',');
        if (parts.size() == 3 && parts[0] == user)
            return parts[1];
    }
    return {};
}

// The worker process that serves this port, or 0.
qint64 workerOn(const Installation& installation, quint16 port)
{
    // Workers are told apart by the port number on their command line. The 0 for "not found" must
    // not reach a kill call, where it would address the caller's own process group, so callers
    // assert a pid above 1 first.
    for (qint64 worker : installation.workerProcesses())
        if (platform::process::commandLine(worker).contains(QString::number(port)))
            return worker;
    return 0;
}

// Resident memory in KiB from the kernel's status text: of "VmRSS:   5120 kB" the first six
// characters are cut, the rest is trimmed, and the first word gives 5120. It returns -1 when there
// is no such line, as for a process that is gone; a difference taken with that -1 looks like
// shrinking memory, so callers must check separately that the process lives.
qint64 residentKiB(qint64 pid)
{
    const QByteArray status = readFile(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Waits for the process to end while the test's own sockets keep working.
bool ended(qint64 pid)
{
    return waitUntil([pid] { return !platform::process::alive(pid); }, 10s);
}

// Holds one balancer, its installation and the control process for a test. Tests either call
// startServing or start the balancer themselves and store its pid here, which is how TearDown
// finds it.
class BalancerProcess : public ::testing::Test
{
protected:
    void SetUp() override { ensureCoreApplication(); }
    void TearDown() override
    {
        // gtest runs this after a failed ASSERT in the test body too, so a test may stop half-way
        // without cleaning up the balancer itself.
        endLeftRunning(pid, control, installation);
        showBalancerOnFailure(installation);
    }

    // Starts the balancer and waits until its pool of two workers has connected.
    void startServing(const QByteArray& setup)
    {
        // Stored in the fixture before the first assertion, so that TearDown knows the process
        // even when the start is given up below.
        pid = startBalancer(installation,
                            installation.arguments(QStringLiteral("Test Server"), setup));
        // A failed ASSERT returns from this helper, not from the test that called it. Callers
        // therefore wrap the call in ASSERT_NO_FATAL_FAILURE, or they would go on against a
        // balancer that is not ready.
        ASSERT_GT(pid, 1);
        ASSERT_TRUE(control.waitConnected());
        // The log is read afresh on each try. Waiting for the workers' connections matters because
        // a client that came earlier could find no worker ready to be sent to.
        ASSERT_TRUE(waitUntil([&] {
            return count(readFile(installation.serviceLog()), "DataAvailable] UID = ") >= 2;
        }));
    }

    // Must stay above control, whose initialiser asks it for the uplink port: members are built in
    // the order of their declaration.
    Installation installation;
    ControlPeer control{installation.uplinkPort()};
    // 0 stands for "nothing to end". A test that has seen the balancer end sets it back to 0,
    // because the kernel may give the old number to another process.
    qint64 pid = 0;
};

// Follows two users through one balancer: 17 is redirected to a worker's port and 23 is relayed.
// Both are then logged out in different ways before the balancer is told to quit. The steps build
// on each other, since the later user lists depend on who logged in before and in which order.
TEST_F(BalancerProcess, ServesClientsByRedirectAndRelayThenShutsDownInStages)
{
    ASSERT_NO_FATAL_FAILURE(startServing(installation.loopbackSetup()));
    // Read before the first client comes, so that the exact count of two below holds only the
    // workers of the start and none added later.
    const QByteArray log = readFile(installation.serviceLog());
    EXPECT_EQ(count(log, "Add new KServer: "), 2) << "a user limit of 5 keeps two workers ready";
    EXPECT_TRUE(log.contains(" #1] Add new KServer: " + installation.components().toUtf8() +
                             "/KServer/KServer "));

    // Redirect: the client is sent to the worker's own port and closed on "OK:".
    const quint16 workerPort = installation.base() + 10;
    Peer redirected(installation.internalPort());
    // The closing zero byte belongs to the match. Without it a port such as 5010 would also be
    // found at the front of 50101.
    ASSERT_TRUE(redirected.waitFor("KSERVER:127.0.0.1:" + QByteArray::number(workerPort) + '\0'));
    const QString logText = QString::fromUtf8(readFile(installation.serviceLog()));
    // Lower case here, where other tests send "OK:": the answer is taken without regard to case,
    // and the balancer must close the connection on it.
    redirected.write(QByteArray("ok:") + '\0');
    EXPECT_TRUE(redirected.waitClosed());

    Peer user17(workerPort);
    ASSERT_TRUE(user17.waitConnected());
    // The newline ends the login line. What follows it is no longer login but data, which the
    // worker echoes; that is why "hello" below needs no line end.
    user17.write("17\n");
    auto list = control.next("userlist");
    ASSERT_TRUE(list);
    EXPECT_EQ(users(list->data), QStringList{QStringLiteral("17,127.0.0.1")});
    // Kept for the removal further down, which has to name the worker by this UID.
    const QByteArray uid17 = uidOf(list->data, "17");
    user17.write("hello");
    EXPECT_TRUE(user17.waitFor("hello"));

    // Relay: the balancer itself carries the client's bytes, which mean nothing to it.
    Peer relayed(installation.externalPort());
    ASSERT_TRUE(relayed.waitFor(QByteArray("DIRECT:") + '\0'));
    // No "OK:" goes first on this listener. The login line is the first thing the client sends,
    // and it travels through the balancer to a worker.
    relayed.write("23\n");
    list = control.next("userlist");
    ASSERT_TRUE(list);
    EXPECT_EQ(users(list->data),
              (QStringList{QStringLiteral("17,127.0.0.1"), QStringLiteral("23,127.0.0.1")}));
    // Made of the balancer's own words together with a zero byte and a \1, the bytes that end a
    // frame and part its fields. If the relay read the stream as frames, some of this would be
    // swallowed or acted on; it has to come back byte for byte.
    const QByteArray binary = QByteArray("OK:") + '\0' + "KSERVER:" + '\1' + "tail";
    relayed.write(binary);
    EXPECT_TRUE(relayed.waitFor(binary));

    // The administrator removes user 17: its locks go and its worker stops.
    control.send("kRMU", uid17);
    // The two reports name the user, "17", although the command named the UID: the balancer has to
    // map one to the other before it forgets the worker.
    auto released = control.next("ReleaseAllRecords");
    ASSERT_TRUE(released);
    EXPECT_EQ(released->data, "17");
    EXPECT_TRUE(user17.waitClosed()) << "the stopped worker lets its client go";
    auto cleared = control.next("ClearLock");
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->data, "17");

    // A relayed client that leaves stops its worker too.
    relayed.socket().disconnectFromHost();
    // Here nobody sends a command. The client's disconnect alone has to reach the worker through
    // the relay and end in the same release of locks as the removal above.
    cleared = control.next("ClearLock");
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->data, "23");
    ASSERT_TRUE(waitUntil([&] { return users(control.reports().last().data).isEmpty(); }));

    // The staged shutdown: workers quit, the good-bye goes out, the process ends.
    control.send("kqit");
    EXPECT_TRUE(control.next("kGBY"));
    EXPECT_TRUE(ended(pid));
    pid = 0;
    // Waited for rather than checked once, since a worker may need a moment after the balancer's
    // end to go away itself.
    EXPECT_TRUE(waitUntil([&] { return installation.workerProcesses().isEmpty(); }, 10s))
        << "no worker outlives the balancer";
    // Read after the process has ended, so the log is complete and the shut-down entry can be
    // required to be its very last line.
    const QByteArray serverLog = readFile(installation.serverLog());
    EXPECT_EQ(count(serverLog, "] Server started\n"), 2);
    EXPECT_TRUE(serverLog.endsWith("] Server shut down\n"));
    EXPECT_TRUE(logText.contains(QStringLiteral("Client.ListenInternal] ListenerPort ") +
                                 QString::number(installation.internalPort())));
}

// Sends rubbish to the uplink, the worker listener and the internal client listener in turn. The
// first must be survived with the connection intact, as the control process still gives the order
// to quit at the end; on the other two a flood costs the sender its connection, but not the
// service.
TEST_F(BalancerProcess, GarbageAndOversizedFramesAreDroppedOnEveryListener)
{
    ASSERT_NO_FATAL_FAILURE(startServing(installation.loopbackSetup()));

    // The uplink: frames it does not know are dropped; the service goes on.
    control.sendRaw(QByteArray("garbage") + '\0' + '\1' + '\1' + '\0' + "0\1kXYZ\1v\1d" + '\0');

    // A worker connection that floods without a frame end before it has named
    // itself is dropped long before a worker's limit.
    Peer intruder(installation.workerListenerPort());
    ASSERT_TRUE(intruder.waitConnected());
    // 64 KiB with no zero byte, so no frame is ever complete and the receiver would have to keep
    // collecting. The connection has not named itself as a worker, which is why the smaller limit
    // applies to it.
    intruder.write(QByteArray(qsizetype{64} * 1024, 'x'));
    EXPECT_TRUE(intruder.waitClosed(20s));

    // A client of the internal listener: nonsense is read and discarded, a flood drops it.
    Peer flooder(installation.internalPort());
    ASSERT_TRUE(flooder.waitFor("KSERVER:"));
    // Two cases in one write. "hello" with its zero byte is a complete frame without meaning and
    // is skipped; the 8192 bytes after it have no end and go over the limit, which closes the
    // connection.
    flooder.write(QByteArray("hello") + '\0' + QByteArray(8192, 'y'));
    EXPECT_TRUE(flooder.waitClosed());

    // Taken after both connections were seen to close, so both drop messages can be expected in
    // this one copy.
    const QByteArray log = readFile(installation.serviceLog());
    EXPECT_TRUE(log.contains("Frame too long from 127.0.0.1; worker connection dropped"));
    EXPECT_TRUE(log.contains("Frame too long from 127.0.0.1; client connection dropped"));

    // Still serving: a new client is redirected, and every worker is still known.
    Peer next(installation.internalPort());
    EXPECT_TRUE(next.waitFor("KSERVER:127.0.0.1:"));
    EXPECT_FALSE(log.contains("ClearLock"));
    control.send("kQIT");
    EXPECT_TRUE(control.next("kGBY"));
    EXPECT_TRUE(ended(pid));
    pid = 0;
}

// A worker that stops in good order can report its end, but one ended by SIGKILL cannot. The
// balancer has to find out by itself, release the user's locks, correct the list and start a
// replacement.
TEST_F(BalancerProcess, AWorkerThatIsKilledLeavesTheUserListAndFreesItsLocks)
{
    ASSERT_NO_FATAL_FAILURE(startServing(installation.loopbackSetup(true, false)));
    const quint16 workerPort = installation.base() + 10;
    Peer redirected(installation.internalPort());
    ASSERT_TRUE(redirected.waitFor("KSERVER:127.0.0.1:" + QByteArray::number(workerPort) + '\0'));
    redirected.write(QByteArray("OK:") + '\0');
    Peer user17(workerPort);
    ASSERT_TRUE(user17.waitConnected());
    user17.write("17\n");
    // The login must have arrived before the worker is killed, otherwise there would be no user
    // whose locks could be released.
    ASSERT_TRUE(control.next("userlist"));

    const qint64 victim = workerOn(installation, workerPort);
    // Guards the kill below: 0 means that no worker was found, and kill(2) takes 0 as the caller's
    // own process group.
    ASSERT_GT(victim, 1);
    ASSERT_TRUE(platform::process::signal(victim, SIGKILL));

    // Given more time than the other waits, as nothing but the loss of the worker itself tells the
    // balancer to act.
    const auto cleared = control.next("ClearLock", 15s);
    ASSERT_TRUE(cleared)
        << "a worker that is gone says no good-bye; its user's locks go all the same";
    EXPECT_EQ(cleared->data, "17");
    EXPECT_TRUE(waitUntil([&] { return users(control.reports().last().data).isEmpty(); }));
    Peer next(installation.internalPort());
    EXPECT_TRUE(next.waitFor("KSERVER:127.0.0.1:")) << "its place in the pool is filled again";
}

// Checks the back pressure of the echo. The client stops reading after 64 KiB, the kernel's
// buffers towards it fill up, the worker can pass nothing on and so must stop taking more in. The
// unsent rest then stays with the client.
TEST_F(BalancerProcess, AClientThatSendsWithoutReadingDoesNotFillItsWorker)
{
    ASSERT_NO_FATAL_FAILURE(startServing(installation.loopbackSetup(true, false)));
    const quint16 workerPort = installation.base() + 10;
    Peer redirected(installation.internalPort());
    ASSERT_TRUE(redirected.waitFor("KSERVER:127.0.0.1:" + QByteArray::number(workerPort) + '\0'));
    redirected.write(QByteArray("OK:") + '\0');

    // A bare QTcpSocket, because the test needs control over its read buffer. The limit is set
    // before connecting, so that it holds from the first byte.
    QTcpSocket client;
    client.setReadBufferSize(qint64{64} * 1024); // it reads no further than this
    client.connectToHost(QHostAddress::LocalHost, workerPort);
    ASSERT_TRUE(waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }));
    client.write("17\n");
    ASSERT_TRUE(control.next("userlist"));
    const qint64 worker = workerOn(installation, workerPort);
    ASSERT_GT(worker, 1);
    // Measured after the login, so that what the worker needed to start and to take its client is
    // already part of the baseline.
    const qint64 before = residentKiB(worker);

    // Far more than the worker may hold; what it does pass on (a few MiB the
    // kernels take) may linger in a sanitizer's quarantine, hence the margin.
    constexpr int Megabytes = 128;
    // These writes only queue in the test's own socket. The bytes leave while the event loop runs
    // in the wait below.
    for (int i = 0; i < Megabytes; ++i)
        client.write(QByteArray(qsizetype{1024} * 1024, 'x'));
    // The result is left unused because the queue is not expected to empty. The wait gives the
    // data three seconds to flow as far as it will before memory is measured.
    waitUntil([&] { return client.bytesToWrite() == 0; }, 3s);
    // Both sides are in KiB, so the bound is 40 MiB. A worker that took in the whole 128 MiB would
    // go over it more than three times.
    EXPECT_LT(residentKiB(worker) - before, 40 * 1024)
        << "what the client does not take back waits in the kernel, not in the worker";
    // Needed beside the memory check: for a dead worker residentKiB gives -1, and the difference
    // above would pass.
    EXPECT_TRUE(platform::process::alive(worker));
}

TEST(BalancerStartUp, AListenerPortThatAnotherProgramHoldsIsReportedAndTheBalancerEnds)
{
    // Without its worker listener no worker reaches the balancer; without a
    // client listener no client does. Either way it would only pass for a
    // running server.
    ensureCoreApplication();
    // The two words pick the port to block and are also the words expected in the error report, as
    // in "worker port 5001". Changing one here changes what the report must say.
    for (const char* listener : {"worker", "client"}) {
        SCOPED_TRACE(listener);
        Installation installation;
        ControlPeer control(installation.uplinkPort());
        // Compared as string_view, since == on two char pointers would compare addresses and not
        // the text.
        const quint16 port = std::string_view(listener) == "worker"
                                 ? installation.workerListenerPort()
                                 : installation.internalPort();
        // Takes the port before the balancer starts and lives to the end of the loop body, so the
        // port stays taken for the balancer's whole run.
        QTcpServer holder;
        ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, port));
        const qint64 pid =
            startBalancer(installation, installation.arguments(QStringLiteral("S"),
                                                               installation.loopbackSetup()));
        ASSERT_GT(pid, 1);
        ASSERT_TRUE(control.waitConnected());
        // The uplink still works without the listener, so the balancer can tell its control
        // process what went wrong and say good-bye before it ends.
        const std::optional<ControlPeer::Report> report = control.next("kPE");
        ASSERT_TRUE(report);
        EXPECT_TRUE(
            report->data.contains(QByteArray(listener) + " port " + QByteArray::number(port)))
            << report->data.toStdString();
        EXPECT_TRUE(control.next("kGBY"));
        EXPECT_TRUE(ended(pid));
        EXPECT_TRUE(waitUntil([&] { return installation.workerProcesses().isEmpty(); }, 10s))
            << "no worker outlives the balancer";
        EXPECT_FALSE(readFile(installation.serverLog()).contains("Server started"));
    }
}

// Unlike a listener's port, a taken worker port is no reason to end. The first one, base + 10, is
// held by the test, so the pool must still reach two workers and the first client must be sent to
// base + 11.
TEST_F(BalancerProcess, AWorkerPortThatAnotherProgramHoldsIsPassedOver)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, installation.base() + 10));
    ASSERT_NO_FATAL_FAILURE(startServing(installation.loopbackSetup(true, false)));
    Peer redirected(installation.internalPort());
    EXPECT_TRUE(redirected.waitFor(
        "KSERVER:127.0.0.1:" + QByteArray::number(installation.base() + 11) + '\0'));
}

TEST_F(BalancerProcess, DiscoveryAnswersAMemberThatJoins)
{
    // Long and not pure ASCII, to exercise both the encoding and the line breaks: its 72
    // characters are 75 bytes in UTF-8, which make 100 Base64 characters, one line of 76 and one
    // of 24.
    const QString name =
        QStringLiteral("Kanzlei Müller & Söhne, Zweigstelle Nord-Ost, Server für die Buchhaltung");
    pid = startBalancer(installation,
                        installation.arguments(name, installation.loopbackSetup(true, false)));
    ASSERT_TRUE(control.waitConnected());
    ASSERT_TRUE(
        waitUntil([&] { return readFile(installation.serviceLog()).contains("ListenerPort"); }));

    balancer::DiscoveryGroup client(QStringLiteral("test-client-%1").arg(installation.base()));
    QList<QByteArray> answers;
    QObject::connect(
        &client, &balancer::DiscoveryGroup::commandReceived,
        [&](const QString&, int command, const QByteArray& text) {
            // Command 1 is the answer to a join. The port is searched with a semicolon on both
            // sides, so that 774 would not match inside 7744.
            if (command == 1 &&
                text.contains(";" + QByteArray::number(installation.internalPort()) + ";"))
                answers.append(text);
        });
    ASSERT_TRUE(client.bind(9090));
    // Several balancers may answer; this test's own is the one naming its port.
    ASSERT_TRUE(waitUntil(
        [&] {
            // Joins again on each try. A datagram can get lost, and UDP does not repeat it.
            if (answers.isEmpty())
                client.registerGroup(QStringLiteral("KestovanServer"), QHostAddress::LocalHost);
            return !answers.isEmpty();
        },
        10s));
    const QList<QByteArray> parts = answers.first().split(';');
    // Address, port and name. Base64 has no semicolon, so the name cannot add a fourth part
    // whatever it contains.
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0], "127.0.0.1");
    const QList<QByteArray> lines = parts[2].split('\n');
    EXPECT_GT(lines.size(), 1);
    // Leaves out the last line, which holds the rest and may be shorter than 76.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines[i].size(), 76);
    // The line breaks need not be taken out first, since fromBase64 skips characters outside its
    // alphabet by default.
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromBase64(parts[2])), name);
}

// Used to tie the multicast traffic to this machine. With no interface named the kernel chooses
// one by its routes, which may lead to the real network. The result is an invalid interface when
// none is marked as loopback.
QNetworkInterface loopbackInterface()
{
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces())
        if (interface.flags().testFlag(QNetworkInterface::IsLoopBack))
            return interface;
    return {};
}

TEST_F(BalancerProcess, DiscoveryRefusesWhatIsNoneOfOursAndKeepsNothingOfAFloodOfJoins)
{
    // Under the address sanitizer freed memory is held back to catch late
    // uses; that is the sanitizer's memory, not what the balancer keeps.
    const QByteArray sanitizer = qgetenv("ASAN_OPTIONS");
    // A child process takes its environment when it starts, so the option is set just before the
    // start and put back right after. It is appended, which keeps the options already given.
    qputenv("ASAN_OPTIONS", sanitizer + ":quarantine_size_mb=0");
    pid = startBalancer(installation,
                        installation.arguments(QStringLiteral("Test Server"),
                                               installation.loopbackSetup(true, false)));
    qputenv("ASAN_OPTIONS", sanitizer);
    ASSERT_TRUE(control.waitConnected());
    ASSERT_TRUE(
        waitUntil([&] { return readFile(installation.serviceLog()).contains("ListenerPort"); }));

    // Whatever goes back to the group on loopback from this test's balancer:
    // the others of the machine answer too.
    const QHostAddress group = balancer::DiscoveryGroup::groupAddress("KestovanServer");
    QUdpSocket listener;
    // Port 9090 is shared: balancers and other clients on the machine bind it as well, and without
    // these two flags the bind would fail beside them.
    ASSERT_TRUE(listener.bind(QHostAddress::AnyIPv4, 9090,
                              QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
    ASSERT_TRUE(listener.joinMulticastGroup(group, loopbackInterface()));
    QList<QByteArray> recipients;
    QObject::connect(&listener, &QUdpSocket::readyRead, [&] {
        while (listener.hasPendingDatagrams()) {
            // The fields are group, command, sender, recipient and text. value() gives an empty
            // array for a field that is missing, so foreign or short datagrams fall through the
            // test below without an index error.
            const QList<QByteArray> parts = listener.receiveDatagram().data().split('\1');
            if (parts.value(1) == "1" &&
                parts.value(4).contains(";" + QByteArray::number(installation.internalPort()) +
                                        ";"))
                recipients.append(parts.value(3));
        }
    });
    QUdpSocket sender;
    sender.setMulticastInterface(loopbackInterface());
    // Sends a join as raw bytes, for names that a proper client would not send. The "0" stands in
    // a literal of its own because a hex escape takes all hex digits that follow: "\x010" would be
    // one character.
    const auto join = [&](const QByteArray& member, const QByteArray& text = {}) {
        sender.writeDatagram("KestovanServer\x01"
                             "0\x01" +
                                 member + "\x01\x01" + text + '\0',
                             group, 9090);
    };

    const QByteArray tag = QByteArray::number(installation.base());
    const qint64 before = processMemory(pid, "VmRSS");
    // The number in the name makes each member a new one. Kept as UTF-16 text, 1000 names of a
    // little over 4000 characters would take about 8 MB, nearly twice the growth allowed at the
    // end.
    for (int i = 0; i < 1000; ++i) {
        join("flood-" + tag + '-' + QByteArray::number(i) + '-' + QByteArray(4000, 'n'));
        // Paced, so that the kernel passes them on rather than drop them.
        if (i % 10 == 9)
            waitUntil([] { return false; }, 20ms);
    }
    // A whole frame of the limit's size, with more behind it.
    const QByteArray cut = "KestovanServer\x01"
                           "0\x01"
                           "cut-" +
                           tag + "\x01\x01";
    // Up to and with the zero byte this is 8192 bytes, followed by 800 more. A receiver that cut
    // the datagram at 8192 would see a well-formed join and answer it; it has to notice the excess
    // and refuse the whole.
    sender.writeDatagram(cut + QByteArray(8191 - cut.size(), 't') + '\0' + QByteArray(800, 'u'),
                         group, 9090);
    // The bytes FF and FE do not occur in UTF-8, so this name cannot be decoded.
    join("bad-" + tag + "\xff\xfe");

    // A real member is still answered, after all of the above.
    balancer::DiscoveryGroup client(QStringLiteral("test-client-%1").arg(installation.base()));
    bool answered = false;
    QObject::connect(
        &client, &balancer::DiscoveryGroup::commandReceived,
        [&](const QString&, int command, const QByteArray& text) {
            // Once true it stays true, so a later answer from another balancer does not undo it.
            answered = answered ||
                       (command == 1 &&
                        text.contains(";" + QByteArray::number(installation.internalPort()) + ";"));
        });
    ASSERT_TRUE(client.bind(9090));
    // Also serves the checks below: the balancer has to have got past the flood and the two bad
    // joins before it answers this one.
    ASSERT_TRUE(waitUntil(
        [&] {
            if (!answered)
                client.registerGroup(QStringLiteral("KestovanServer"), QHostAddress::LocalHost);
            return answered;
        },
        20s));
    EXPECT_LT(processMemory(pid, "VmRSS") - before, qint64{4} * 1024 * 1024)
        << "the names of a flood of joins are not kept";
    for (const QByteArray& recipient : recipients) {
        EXPECT_FALSE(recipient.startsWith("cut-" + tag)) << "a datagram over the limit is refused";
        EXPECT_FALSE(recipient.startsWith("bad-" + tag)) << "a name that is no text is refused";
    }
    EXPECT_TRUE(platform::process::alive(pid));
}

// One start that must fail, described by what is wrong with it. The flags are true where that part
// is in place, and says is the beginning of the message, not the whole of it.
struct EarlyEnd
{
    const char* what;
    QString version;
    bool dataFolder;
    bool logsFolder;
    bool seventhArgument;
    int exitCode;
    QByteArray says; // on standard error; empty: nothing at all
};

TEST(BalancerStartUp, EndsAtOnceOnAnotherVersionOrAMissingFolder)
{
    ensureCoreApplication();
    // The rows differ in how they end. Another version is no error: the process leaves silently
    // with code 0. A missing folder gives code 1 and one message. The last row passes "0", which
    // is accepted as a version, so that the folder is what stops it.
    const EarlyEnd cases[] = {
        {"another version", QStringLiteral("7"), true, true, true, 0, {}},
        {"no data folder", QStringLiteral("8100100"), false, true, true, 1,
         "KBalancer: DataFolder Error: /no/such/folder does not exist"},
        {"no seventh argument", QStringLiteral("8100100"), true, true, false, 1,
         "KBalancer: DataFolder Error: no data folder given"},
        {"no logs folder", QStringLiteral("0"), true, false, true, 1,
         "KBalancer: LogsFolder Error: "},
    };
    for (const EarlyEnd& c : cases) {
        SCOPED_TRACE(c.what);
        Installation installation;
        ControlPeer control(installation.uplinkPort());
        if (!c.logsFolder)
            QDir(installation.logs()).removeRecursively();
        QStringList arguments =
            installation.arguments(QStringLiteral("S"), installation.loopbackSetup(), c.version);
        // Index 7 is the seventh argument, as index 0 holds the program's path. It is sent in
        // Base64, like the name and the setup record.
        if (!c.dataFolder)
            arguments[7] = QString::fromLatin1(QByteArray("/no/such/folder").toBase64());
        // Keeps indexes 0 to 6. The setup record and the version behind them go as well, and the
        // missing version counts as accepted, so the data folder is still what is complained
        // about.
        if (!c.seventhArgument)
            arguments = arguments.mid(0, 7);
        // Run directly as a QProcess, since the test needs the exit code and the standard error of
        // the balancer.
        QProcess balancer;
        balancer.start(arguments.first(), arguments.mid(1));
        ASSERT_TRUE(balancer.waitForFinished(10000));
        EXPECT_EQ(balancer.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(balancer.exitCode(), c.exitCode);
        const QByteArray err = balancer.readAllStandardError();
        if (c.says.isEmpty())
            EXPECT_TRUE(err.isEmpty()) << err.toStdString();
        else
            EXPECT_TRUE(err.startsWith(c.says)) << err.toStdString();
        // A short wait is enough, as the process has already ended; only a connection made before
        // that could still turn up.
        EXPECT_FALSE(control.waitConnected(300ms)) << "nothing is started";
        EXPECT_FALSE(QFileInfo::exists(installation.serviceLog()));
        // Compares both ways: a folder that was there is still there, and the one removed above
        // has not been made anew.
        EXPECT_EQ(QFileInfo::exists(installation.logs()), c.logsFolder) << "no folder is created";
        EXPECT_TRUE(installation.workerProcesses().isEmpty());
    }
}

TEST(BalancerStartUp, AnAddressThatMatchesNoInterfaceIsLoggedAndListenedForEverywhere)
{
    ensureCoreApplication();
    Installation installation;
    ControlPeer control(installation.uplinkPort());
    // 192.0.2.1 is reserved for documentation: no interface has it.
    const QByteArray setup = QByteArray("general") + '\x1c' + "WG_TCP\x1d" + "192.0.2.1\x1d" +
                             QByteArray::number(installation.internalPort()) + '\x1d';
    const qint64 pid =
        startBalancer(installation, installation.arguments(QStringLiteral("S"), setup));
    ASSERT_TRUE(control.waitConnected());
    // The balancer reaches its control process before it listens for clients.
    ASSERT_TRUE(waitUntil(
        [&] { return readFile(installation.serverLog()).contains("] Server started\n"); }));
    // Connects over loopback, although the setup names another address. That it gets through shows
    // that the listener really fell back to the other interfaces.
    Peer client(installation.internalPort());
    EXPECT_TRUE(client.waitFor("KSERVER:127.0.0.1:"));
    EXPECT_TRUE(readFile(installation.serviceLog())
                    .contains("Client.ListenInternal] Address 192.0.2.1 matches no network "
                              "interface; listening on every interface"));
    control.send("kQIT");
    EXPECT_TRUE(ended(pid));
}

TEST(BalancerStartUp, AcceptsNoVersionOrItsOwn)
{
    ensureCoreApplication();
    // The balancer's own number, a negative one and an empty argument. The versions that are
    // turned away are covered by the test of the early ends.
    for (const QString& version : {QStringLiteral("8100100"), QStringLiteral("-5"), QString()}) {
        SCOPED_TRACE(version.toStdString());
        Installation installation;
        ControlPeer control(installation.uplinkPort());
        const qint64 pid = startBalancer(
            installation,
            installation.arguments(QStringLiteral("S"), installation.loopbackSetup(false, false),
                                   version));
        // EXPECT and not ASSERT: the test has no fixture to clean up after it, so it must reach
        // the quit command below even when this fails.
        EXPECT_TRUE(control.waitConnected());
        EXPECT_TRUE(readFile(installation.serviceLog()).contains("App.Run #1] args="));
        control.send("kQIT");
        EXPECT_TRUE(ended(pid));
    }
}

} // namespace
