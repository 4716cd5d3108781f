// The relay as a client meets it: the real KBalancer on its external listener,
// with relay_worker as every worker, and clients on plain sockets that end
// their side in each of the ways a connection can end.
#include "platform/Process.h"
#include "tests/balancer/Harness.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace kestovan;
using namespace kestovan::test;

namespace {

const QByteArray Greeting = QByteArray("DIRECT:") + '\0';
constexpr qint64 PatternPeriod = 251;

// The bytes relay_worker sends and counts: position modulo 251.
const QByteArray& patternBlock()
{
    static const QByteArray block = [] {
        QByteArray b(qsizetype{1024} * 1024 + PatternPeriod, '\0');
        for (qsizetype i = 0; i < b.size(); ++i)
            b[i] = static_cast<char>(i % PatternPeriod);
        return b;
    }();
    return block;
}

QByteArray pattern(qint64 size)
{
    QByteArray bytes;
    bytes.reserve(size);
    while (bytes.size() < size)
        bytes += patternBlock().mid(
            bytes.size() % PatternPeriod,
            std::min<qint64>(patternBlock().size() - PatternPeriod, size - bytes.size()));
    return bytes;
}

// What relay_worker answers after counting: "<bytes> <fnv1a-64>\n".
QByteArray countAnswer(const QByteArray& bytes)
{
    quint64 hash = 14695981039346656037ULL;
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return QByteArray::number(bytes.size()) + ' ' +
           QByteArray::number(hash, 16).rightJustified(16, '0') + '\n';
}

// A client on a plain non-blocking socket, so that it can end only its
// writing side, or close while bytes are still on their way.
class Client
{
public:
    enum class End
    {
        Stay,      // sends, and keeps its connection
        HalfClose, // sends, then ends only its writing side
        Close,     // sends, then closes at once
        Reset,     // sends, then resets its connection
    };

    Client(quint16 port, QByteArray out, End end, bool afterGreeting, bool reads = true)
        : m_out(std::move(out)), m_end(end), m_afterGreeting(afterGreeting), m_reads(reads)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ADD_FAILURE() << "no connection: " << std::strerror(errno);
        ::fcntl(m_fd, F_SETFL, O_NONBLOCK);
    }
    ~Client()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // One step without waiting; true once it has nothing more to do.
    bool step()
    {
        if (m_fd < 0)
            return true;
        if (m_reads || !greeted())
            receive();
        if (refused())
            return true;
        if (greeted() || !m_afterGreeting)
            send();
        if (m_sent == m_out.size() && !m_ended) {
            m_ended = true;
            if (m_end == End::HalfClose)
                ::shutdown(m_fd, SHUT_WR);
            if (m_end == End::Reset) {
                const linger hard{1, 0};
                ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            }
            if (m_end == End::Close || m_end == End::Reset) {
                close();
                return true;
            }
        }
        return m_atEnd || (m_ended && m_end == End::Stay && !m_reads);
    }

    int fd() const { return m_fd; }
    void close()
    {
        ::close(m_fd);
        m_fd = -1;
    }
    bool wantsToWrite() const
    {
        return m_fd >= 0 && m_sent < m_out.size() && (greeted() || !m_afterGreeting);
    }
    bool atEnd() const { return m_atEnd; }
    // The end came as a reset.
    bool wasReset() const { return m_reset; }
    // No worker came within the usual wait.
    bool refused() const { return m_in == QByteArray("ERROR:1") + '\0'; }
    // What arrived after the relay's greeting.
    QByteArray relayed() const
    {
        return m_in.startsWith(Greeting) ? m_in.mid(Greeting.size()) : m_in;
    }
    QByteArray received() const { return m_in; }

private:
    bool greeted() const { return m_in.size() >= Greeting.size(); }

    void receive()
    {
        char buffer[64 * 1024];
        for (;;) {
            const qint64 room = m_reads ? qint64{sizeof buffer} : Greeting.size() - m_in.size();
            if (room <= 0)
                return;
            const ssize_t n = ::recv(m_fd, buffer, static_cast<size_t>(room), 0);
            if (n > 0)
                m_in.append(buffer, n);
            else {
                if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    m_atEnd = true;
                    m_reset = n < 0 && errno == ECONNRESET;
                }
                return;
            }
        }
    }

    void send()
    {
        while (m_sent < m_out.size()) {
            const ssize_t n = ::send(m_fd, m_out.constData() + m_sent,
                                     static_cast<size_t>(m_out.size() - m_sent), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            m_sent += n;
        }
    }

    int m_fd = -1;
    QByteArray m_out;
    qint64 m_sent = 0;
    QByteArray m_in;
    End m_end;
    bool m_afterGreeting;
    bool m_reads;
    bool m_ended = false;
    bool m_atEnd = false;
    bool m_reset = false;
};

// Steps every client until all are done, keeping the control peer served.
bool runAll(const std::vector<Client*>& clients, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        std::vector<pollfd> fds;
        bool all = true;
        for (Client* client : clients) {
            if (client->step())
                continue;
            all = false;
            fds.push_back({client->fd(),
                           static_cast<short>(POLLIN | (client->wantsToWrite() ? POLLOUT : 0)), 0});
        }
        if (all)
            return true;
        if (timer.elapsed() > timeout.count())
            return false;
        ::poll(fds.data(), fds.size(), 5);
        QCoreApplication::processEvents();
    }
}

qint64 statusKiB(qint64 pid, const char* field)
{
    const QByteArray status = readFile(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

class Relay : public ::testing::Test
{
protected:
    void SetUp() override { ensureCoreApplication(); }
    void TearDown() override
    {
        if (m_control)
            endLeftRunning(pid, control(), installation());
        if (m_installation)
            showBalancerOnFailure(installation());
    }

    // `worker` is the program placed as every worker: relay_worker unless a
    // test names another; an empty one is the built stand-in.
    void startServing(int userLimit, int readyWorkers, bool internal = false,
                      const QString& worker = builtProgram(QStringLiteral("relay_worker")))
    {
        m_installation = std::make_unique<Installation>(worker, userLimit);
        m_control = std::make_unique<ControlPeer>(m_installation->uplinkPort());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KESTOVAN_USER_LIMIT"), QString::number(userLimit));
        // Under the address sanitizer freed memory is held back to catch late
        // uses; that is the sanitizer's memory, not what the balancer holds.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) +
                               QStringLiteral(":quarantine_size_mb=0"));
        const QStringList arguments = installation().arguments(
            QStringLiteral("Relay Server"), installation().loopbackSetup(internal, true));
        QString error;
        pid = platform::process::startDetached(
            {arguments.first(),
             arguments.mid(1),
             {},
             environment,
             QDir(installation().root()).filePath(QStringLiteral("balancer.out"))},
            &error);
        ASSERT_GT(pid, 1) << error.toStdString();
        ASSERT_TRUE(control().waitConnected());
        ASSERT_TRUE(waitUntil([&] {
            return readFile(installation().serviceLog()).count("DataAvailable] UID = ") >=
                   readyWorkers;
        }));
    }

    // Whether a worker has written down this count, or under `file` what it
    // heard; it writes under its own port.
    bool workerCounted(const QByteArray& answer, const QString& file = QStringLiteral("received-*"))
    {
        const QDir folder(QDir(installation().components()).filePath(QStringLiteral("KServer")));
        return waitUntil(
            [&] {
                for (const QString& name : folder.entryList({file}, QDir::Files)) {
                    if (readFile(folder.filePath(name)) == answer) {
                        QFile::remove(folder.filePath(name));
                        return true;
                    }
                }
                return false;
            },
            20s);
    }

    // Made by startServing, whose user limit decides how many ports they hold.
    Installation& installation() { return *m_installation; }
    ControlPeer& control() { return *m_control; }

    std::unique_ptr<Installation> m_installation;
    std::unique_ptr<ControlPeer> m_control;
    qint64 pid = 0;
};

// How a client that says nothing more leaves again.
enum class Leave
{
    Close,   // connects and closes at once
    OneByte, // sends one byte, then closes
    Reset,   // connects and resets
};

// False when the port took no connection.
bool connectAndLeave(quint16 port, Leave leave)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    if (leave == Leave::OneByte)
        ::send(fd, "x", 1, MSG_NOSIGNAL);
    if (leave == Leave::Reset) {
        const linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    ::close(fd);
    return true;
}

struct Ending
{
    const char* what;
    const char* command; // the worker's part; empty: it counts what the client sends
    Client::End clientEnd;
    bool afterGreeting;
    // A client that closes before the greeting has come resets its own
    // connection when it comes: only what has left its kernel by then can
    // arrive. Rows with a limit run only up to it.
    qint64 upTo = 0;
};

TEST_F(Relay, EveryByteSentBeforeAnEndArrivesBeforeThatEnd)
{
    ASSERT_NO_FATAL_FAILURE(startServing(20, 4));
    const Ending endings[] = {
        {"the worker sends and closes", "send", Client::End::Stay, true},
        {"the worker is killed after sending", "kill", Client::End::Stay, true},
        {"the worker resets once its bytes are on their way", "reset", Client::End::Stay, true},
        {"the client sends and closes", "", Client::End::Close, true},
        {"the client sends and closes before the relay is open", "", Client::End::Close, false,
         100},
        {"the client sends before the relay is open, ends its writing side and reads the answer",
         "", Client::End::HalfClose, false},
    };
    for (const qint64 size : {qint64{100}, qint64{100000}, qint64{3000000}}) {
        for (const Ending& ending : endings) {
            if (ending.upTo > 0 && size > ending.upTo)
                continue;
            SCOPED_TRACE(std::string(ending.what) + ", " + std::to_string(size) + " bytes");
            const bool workerSends = qstrlen(ending.command) > 0;
            const QByteArray payload = pattern(size);
            const QByteArray out =
                workerSends ? ending.command + QByteArray(" ") + QByteArray::number(size) + '\n'
                            : "count\n" + payload;
            Client client(installation().externalPort(), out, ending.clientEnd,
                          ending.afterGreeting);
            ASSERT_TRUE(runAll({&client}, 30s));
            if (ending.clientEnd != Client::End::Close) {
                EXPECT_TRUE(client.received().startsWith(Greeting));
                EXPECT_TRUE(client.atEnd()) << "the worker's end is passed on";
                // A killed worker's kernel may end either way.
                if (qstrcmp(ending.command, "kill") != 0) {
                    EXPECT_EQ(client.wasReset(), qstrcmp(ending.command, "reset") == 0)
                        << "a reset is passed on as a reset, a normal end as a normal one";
                }
            }
            const QByteArray expected = workerSends ? payload : countAnswer(payload);
            if (ending.clientEnd == Client::End::Close) {
                EXPECT_TRUE(workerCounted(expected)) << "the worker got every byte of the client's";
            } else {
                const QByteArray got = client.relayed();
                EXPECT_EQ(got.size(), expected.size());
                EXPECT_TRUE(got == expected) << "the bytes arrive unchanged and in order";
            }
        }
    }
    // A client that closes at once may miss the greeting; nothing else is lost.
    EXPECT_FALSE(readFile(installation().serviceLog()).contains("for the worker dropped"))
        << "no end here leaves a byte of the client's behind";
}

TEST_F(Relay, ClientsThatLeaveAtOnceLeaveEveryListenerServing)
{
    ASSERT_NO_FATAL_FAILURE(startServing(20, 4, true));
    const struct
    {
        const char* what;
        quint16 port;
    } listeners[] = {
        // Each redirected client holds its worker until the worker's deadline,
        // since it may have gone on to the worker; the others free theirs at once.
        {"the redirecting listener", installation().internalPort()},
        {"the worker listener", installation().workerListenerPort()},
        {"the relaying listener", installation().externalPort()},
    };
    constexpr int Rounds = 500;
    for (const auto& listener : listeners) {
        SCOPED_TRACE(listener.what);
        for (int i = 0; i < Rounds; ++i) {
            ASSERT_TRUE(connectAndLeave(listener.port, static_cast<Leave>(i % 3))) << "round " << i;
            if (i % 50 == 0)
                QCoreApplication::processEvents();
        }
        ASSERT_TRUE(platform::process::alive(pid)) << "the balancer survives them";
    }
    EXPECT_FALSE(readFile(installation().serviceLog()).contains("Address: \n"))
        << "a client that has gone is logged as gone, not with an empty address";

    // Both client listeners still serve, and a relayed client still gets every
    // byte. The redirected clients above hold their workers until the workers'
    // deadline, so a client may first be refused for want of one; it comes
    // again, as a user would. Every relayed client above cost its worker, and
    // the pool starts their successors one at a time: slow under the
    // sanitizers, so the bound is wide and the loop ends at the first success.
    const QByteArray request = pattern(1000);
    bool relayed = false;
    QElapsedTimer trying;
    trying.start();
    while (!relayed && trying.elapsed() < 300000) {
        Client client(installation().externalPort(), "count\n" + request, Client::End::HalfClose,
                      false);
        runAll({&client}, 40s);
        relayed = client.received() == Greeting + countAnswer(request);
    }
    EXPECT_TRUE(relayed);
    Peer redirected(installation().internalPort());
    EXPECT_TRUE(redirected.waitFor(QByteArray("KSERVER:127.0.0.1:"), 40s));
    EXPECT_TRUE(platform::process::alive(pid));
}

TEST_F(Relay, EveryClientOfABurstIsAnswered)
{
    constexpr int Clients = 1000;
    ASSERT_NO_FATAL_FAILURE(startServing(Clients + 200, 4, true));
    // Raised only for the clients here: the balancer keeps the limit it was started with.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur =
        std::max<rlim_t>(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, 4 * Clients));
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);

    const QByteArray refused = QByteArray("ERROR:1") + '\0';
    const QByteArray redirected = "KSERVER:";
    const struct
    {
        const char* what;
        quint16 port;
        QByteArray answer;
    } listeners[] = {
        {"the relaying listener", installation().externalPort(), Greeting},
        {"the redirecting listener", installation().internalPort(), redirected},
    };
    for (const auto& listener : listeners) {
        SCOPED_TRACE(listener.what);
        // Every client connects before any of them reads.
        std::vector<pollfd> fds;
        std::vector<QByteArray> got(Clients);
        for (int i = 0; i < Clients; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(listener.port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            fds.push_back({fd, POLLIN, 0});
        }
        const auto answered = [&](const QByteArray& in) {
            return in.startsWith(listener.answer) || in.startsWith(refused);
        };
        // A client that has no worker within the usual wait is refused, so
        // every one hears something well within a minute.
        QElapsedTimer timer;
        timer.start();
        int done = 0;
        while (done < Clients && timer.elapsed() < 60000) {
            ::poll(fds.data(), fds.size(), 20);
            QCoreApplication::processEvents();
            done = 0;
            for (int i = 0; i < Clients; ++i) {
                if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                    char buffer[256];
                    const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                    if (n > 0)
                        got[i].append(buffer, n);
                    else if (n == 0 || errno != EAGAIN)
                        fds[i].events = 0;
                }
                done += answered(got[i]) ? 1 : 0;
            }
        }
        int silent = 0;
        for (int i = 0; i < Clients; ++i)
            silent += answered(got[i]) ? 0 : 1;
        EXPECT_EQ(silent, 0) << "clients that heard nothing";
        for (const pollfd& fd : fds)
            ::close(fd.fd);
        ASSERT_TRUE(platform::process::alive(pid));
    }
}

TEST_F(Relay, AClientThatEndsItsSideStopsItsWorkerOnceItsBytesHaveArrived)
{
    ASSERT_NO_FATAL_FAILURE(startServing(20, 4));
    const struct
    {
        const char* what;
        Client::End end;
    } endings[] = {
        {"the client closes", Client::End::Close},
        {"the client resets", Client::End::Reset},
        {"the client ends its writing side and reads on", Client::End::HalfClose},
    };
    const QByteArray stop = dispatch("0", "kSOP", "", "");
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.what);
        // The worker keeps its side open; only the balancer's word ends it.
        Client client(installation().externalPort(), "hold\nlast words", ending.end, true);
        EXPECT_TRUE(runAll({&client}, 10s));
        EXPECT_TRUE(workerCounted(stop, QStringLiteral("heard-*")))
            << "the worker is told to stop while it still holds its side";
        if (ending.end == Client::End::HalfClose) {
            EXPECT_EQ(client.received(), Greeting + "bye\n")
                << "what the worker sends after it is still relayed";
        }
    }
}

TEST_F(Relay, TheStandInWorkerEchoesEveryByteOfAClientThatEndsItsSide)
{
    ASSERT_NO_FATAL_FAILURE(startServing(20, 4, false, QString()));
    constexpr qint64 MiB = qint64{1024} * 1024;
    const struct
    {
        const char* what;
        qint64 size;
        int clients;
        Client::End end;
    } rows[] = {
        {"a short request", 100, 1, Client::End::HalfClose},
        {"a large one", 64 * MiB, 1, Client::End::HalfClose},
        {"several clients at once", 16 * MiB, 3, Client::End::HalfClose},
        {"a client that resets instead", 16 * MiB, 1, Client::End::Reset},
        {"the next client after the reset", 1 * MiB, 1, Client::End::HalfClose},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QByteArray payload = pattern(row.size);
        std::vector<std::unique_ptr<Client>> clients;
        std::vector<Client*> running;
        for (int i = 0; i < row.clients; ++i) {
            // The stand-in takes the first line as the login and echoes the rest.
            clients.push_back(std::make_unique<Client>(installation().externalPort(),
                                                       "7\n" + payload, row.end, true));
            running.push_back(clients.back().get());
        }
        ASSERT_TRUE(runAll(running, 60s));
        if (row.end != Client::End::HalfClose)
            continue;
        for (const auto& client : clients) {
            EXPECT_TRUE(client->atEnd());
            EXPECT_FALSE(client->wasReset()) << "the echo ends as the client's request did";
            const QByteArray got = client->relayed();
            EXPECT_EQ(got.size(), payload.size());
            EXPECT_TRUE(got == payload) << "every byte comes back unchanged and in order";
        }
    }
    ASSERT_TRUE(platform::process::alive(pid));
}

TEST_F(Relay, AModuleWriteToEveryWorkerIsHeldOnceNotOncePerWorker)
{
    // A pool of twenty idle workers.
    ASSERT_NO_FATAL_FAILURE(startServing(200, 20));
    const qint64 before = statusKiB(pid, "VmHWM:");
    control().send("kWMD", QByteArray(qsizetype{60} * 1024 * 1024, 'm'));
    // Each worker ends once it hears anything; then the module write has gone to all.
    ASSERT_TRUE(waitUntil(
        [&] { return readFile(installation().serviceLog()).count("KServer.ConnectionLost") >= 20; },
        60s));
    const qint64 peak = statusKiB(pid, "VmHWM:");
    EXPECT_LT(peak, 200 * 1024) << "peak " << peak << " KiB, before " << before << " KiB";
}

TEST_F(Relay, HoldsNoMoreMemoryThanAFewPagesPerClient)
{
    constexpr int Clients = 200;
    ASSERT_NO_FATAL_FAILURE(startServing(Clients + 50, 10));
    const qint64 before = statusKiB(pid, "VmRSS:");

    // Every client pushes 4 MiB at once, and each byte is counted at its worker.
    const QByteArray out = "count\n" + pattern(qint64{4} * 1024 * 1024);
    const QByteArray answer = countAnswer(out.mid(6));
    std::vector<std::unique_ptr<Client>> clients;
    std::vector<Client*> all;
    for (int i = 0; i < Clients; ++i) {
        clients.push_back(std::make_unique<Client>(installation().externalPort(), out,
                                                   Client::End::HalfClose, false));
        all.push_back(clients.back().get());
    }
    // The pool starts its workers one at a time; on a loaded machine a client
    // may wait past the usual wait and be refused. It comes again, as a user would.
    QElapsedTimer serving;
    serving.start();
    for (bool again = true; again && serving.elapsed() < 240000;) {
        ASSERT_TRUE(runAll(all, 120s));
        again = false;
        for (auto& client : clients) {
            if (!client->refused())
                continue;
            again = true;
            client = std::make_unique<Client>(installation().externalPort(), out,
                                              Client::End::HalfClose, false);
        }
        all.clear();
        for (const auto& client : clients)
            all.push_back(client.get());
    }
    int intact = 0;
    for (const Client* client : all)
        intact += client->received() == Greeting + answer ? 1 : 0;
    EXPECT_EQ(intact, Clients);
    const qint64 peak = statusKiB(pid, "VmHWM:");
    EXPECT_LT(peak - before, 64 * 1024) << "peak " << peak << " KiB, before " << before << " KiB";
    clients.clear();

    // A client that never reads leaves what its worker sends in the kernel.
    waitUntil([] { return false; }, 1s);
    const qint64 idle = statusKiB(pid, "VmRSS:");
    Client stuck(installation().externalPort(), "send 50000000\n", Client::End::Stay, true, false);
    ASSERT_TRUE(runAll({&stuck}, 30s));
    waitUntil([] { return false; }, 3s);
    EXPECT_LT(statusKiB(pid, "VmRSS:") - idle, 1024);
    EXPECT_FALSE(readFile(installation().serviceLog()).contains("dropped"));
    stuck.close();
    EXPECT_TRUE(waitUntil(
        [&] {
            return readFile(installation().serviceLog()).contains("bytes for the client dropped");
        },
        30s))
        << "bytes that can no longer be delivered are counted, never cut off silently";
}

TEST_F(Relay, AClientThatEndsItsWritingSideWhileItWaitsForAWorkerIsServedWhenOneIsFree)
{
    // One worker at most: while the first client has it, the second waits.
    ASSERT_NO_FATAL_FAILURE(startServing(1, 1));
    Client first(installation().externalPort(), "echo\n", Client::End::Stay, true);
    ASSERT_TRUE(waitUntil([&] {
        first.step();
        return first.received() == Greeting;
    }));

    const QByteArray request = pattern(100);
    Client waiting(installation().externalPort(), "count\n" + request, Client::End::HalfClose,
                   false);
    EXPECT_FALSE(runAll({&waiting}, 2s)) << "no worker is free yet";
    first.close();
    ASSERT_TRUE(runAll({&waiting}, 30s));
    EXPECT_EQ(waiting.received(), Greeting + countAnswer(request));
}

TEST_F(Relay, AWorkersResetIsPassedOnAtOnceAndWhatItReadCountsAsDelivered)
{
    ASSERT_NO_FATAL_FAILURE(startServing(20, 4));
    // The worker answers, reads the client's next bytes and resets: the
    // acknowledgement of those bytes never left its kernel.
    Client client(installation().externalPort(), "abort\nabc", Client::End::Stay, true);
    ASSERT_TRUE(waitUntil(
        [&] {
            client.step();
            return client.relayed() == "abc";
        },
        10s));
    ASSERT_EQ(::send(client.fd(), "12345", 5, MSG_NOSIGNAL), 5);
    ASSERT_TRUE(runAll({&client}, 30s));
    EXPECT_TRUE(client.wasReset());
    // The relay waits for what it has handed on only while it can still
    // leave; waiting on, it would find those bytes unacknowledged at the end.
    EXPECT_FALSE(readFile(installation().serviceLog()).contains("for the worker dropped"));
}

TEST_F(Relay, TheBalancersEndSaysHowManyBytesItCouldNotDeliver)
{
    ASSERT_NO_FATAL_FAILURE(startServing(5, 2));
    Client stuck(installation().externalPort(), "send 50000000\n", Client::End::Stay, true, false);
    ASSERT_TRUE(runAll({&stuck}, 10s));
    waitUntil([] { return false; }, 1s);
    control().send("kQIT");
    EXPECT_TRUE(control().next("kGBY", 15s));
    EXPECT_TRUE(waitUntil([&] { return !platform::process::alive(pid); }, 15s));
    pid = 0;
    EXPECT_TRUE(readFile(installation().serviceLog()).contains("bytes for the client dropped"));

    // The client reads what reached it, and then learns that this was not all.
    char buffer[64 * 1024];
    ssize_t n = 0;
    QElapsedTimer reading;
    reading.start();
    while (reading.elapsed() < 10000) {
        n = ::recv(stuck.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            break;
        if (n < 0)
            waitUntil([] { return false; }, 5ms);
    }
    EXPECT_TRUE(n < 0 && errno == ECONNRESET) << "the end came as a reset";
}

// What the kernel holds for one end of a loopback connection: bytes sent and
// not yet taken by the peer, and bytes arrived and not yet read.
struct Queues
{
    qint64 send = -1;
    qint64 receive = -1;
};

Queues queuesOf(quint16 localPort, quint16 remotePort)
{
    const QString local = QStringLiteral(":%1").arg(localPort, 4, 16, QLatin1Char('0')).toUpper();
    const QString remote = QStringLiteral(":%1").arg(remotePort, 4, 16, QLatin1Char('0')).toUpper();
    for (const QByteArray& line : readFile(QStringLiteral("/proc/net/tcp")).split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 4 && fields[1].endsWith(local.toLatin1()) &&
            fields[2].endsWith(remote.toLatin1())) {
            const QList<QByteArray> queues = fields[4].split(':');
            return {queues.value(0).toLongLong(nullptr, 16),
                    queues.value(1).toLongLong(nullptr, 16)};
        }
    }
    return {};
}

// How a worker holding part of an echo comes to its end.
enum class WorkerEnd
{
    BalancerKilled,   // its balancer goes at once
    WorkerTerminated, // it is sent SIGTERM, as a balancer ends a worker it lost
};

TEST_F(Relay, TheStandInWorkerThatLosesItsBalancerOrIsEndedNeverPassesACutEchoOffAsWhole)
{
    for (const WorkerEnd ending : {WorkerEnd::BalancerKilled, WorkerEnd::WorkerTerminated}) {
        SCOPED_TRACE(ending == WorkerEnd::BalancerKilled ? "balancer killed" : "worker terminated");
        // A redirected client speaks to its worker directly, so the worker outlives
        // nothing of the balancer's on the client's connection.
        ASSERT_NO_FATAL_FAILURE(startServing(20, 4, true, QString()));
        Peer redirected(installation().internalPort());
        ASSERT_TRUE(redirected.waitFor(QByteArray("KSERVER:127.0.0.1:"), 40s));
        ASSERT_TRUE(waitUntil([&] { return redirected.received().contains('\0'); }));
        const auto workerPort = static_cast<quint16>(
            redirected.received().left(redirected.received().indexOf('\0')).toUInt());
        ASSERT_GT(workerPort, 0);

        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A small window, so that the echo is soon held back in the worker.
        const int window = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(workerPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t size = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        const quint16 clientPort = ntohs(address.sin_port);
        ASSERT_EQ(::send(fd, "7\n", 2, 0), 2);

        // Sent piece by piece, each read by the worker before the next, until the
        // worker holds some of the echo itself: then it has read everything and
        // its client's end of sending will find nothing unread beside it.
        constexpr qint64 Piece = 16 * 1024;
        const QByteArray payload = pattern(64 * 1024 * 1024);
        qint64 sent = 0;
        // A byte both arrived and not yet acknowledged counts twice, so only more
        // sent than that shows bytes the worker holds.
        const auto heldInWorker = [&] {
            int arrived = 0;
            ::ioctl(fd, FIONREAD, &arrived);
            return sent - arrived - queuesOf(workerPort, clientPort).send;
        };
        qint64 held = 0;
        while (held <= 0 && sent + Piece <= payload.size()) {
            ASSERT_EQ(::send(fd, payload.constData() + sent, Piece, 0), Piece);
            sent += Piece;
            ASSERT_TRUE(
                waitUntil([&] { return queuesOf(workerPort, clientPort).receive == 0; }, 5s))
                << "the worker reads each piece";
            waitUntil([] { return false; }, 20ms);
            held = heldInWorker();
            // A worker that was kept from running between reading a piece and
            // sending it back shows the piece as held for that moment; one that
            // holds it because its client is full still does a while later.
            if (held > 0) {
                waitUntil([] { return false; }, 200ms);
                held = std::min(held, heldInWorker());
            }
        }
        ASSERT_GT(held, 0) << "the echo is held back in the worker";
        ::shutdown(fd, SHUT_WR);
        // The worker's side acknowledges the end as it arrives, whether or not the
        // worker has read it yet: only then may its balancer go.
        ASSERT_TRUE(waitUntil([&] {
            tcp_info info{};
            socklen_t length = sizeof info;
            return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
                   info.tcpi_state != TCP_FIN_WAIT1;
        })) << "the end of sending reaches the worker";

        if (ending == WorkerEnd::BalancerKilled) {
            // The balancer goes away at once; so does the worker, with the echo unsent.
            ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
            ASSERT_TRUE(waitUntil([&] { return !platform::process::alive(pid); }));
            pid = 0;
        } else {
            // The worker is the one that was given this port as its own.
            qint64 worker = 0;
            for (const qint64 running :
                 platform::process::under(installation().components(), QStringLiteral("KServer")))
                if (platform::process::commandLine(running).value(4) == QString::number(workerPort))
                    worker = running;
            ASSERT_GT(worker, 1) << "the worker of port " << workerPort;
            ASSERT_TRUE(platform::process::signal(worker, SIGTERM));
        }
        QByteArray got;
        bool reset = false;
        timeval wait{20, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        for (;;) {
            char buffer[65536];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                got.append(buffer, n);
                continue;
            }
            // A receive with a time limit is not resumed after a signal, even
            // one that only stopped and continued this process.
            if (n < 0 && errno == EINTR)
                continue;
            reset = n < 0 && errno == ECONNRESET;
            ASSERT_TRUE(n == 0 || reset) << std::strerror(errno);
            break;
        }
        ::close(fd);
        EXPECT_TRUE(got == payload.left(sent) || reset)
            << got.size() << " of " << sent << " bytes came back and ended as if whole";
    }
}

} // namespace
