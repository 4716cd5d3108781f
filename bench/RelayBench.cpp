// The balancer's relay beside HAProxy and a direct connection, in one run on
// loopback. Every path ends at the same worker program (relay_worker, one
// process per client): the real KBalancer hands its clients to the workers of
// its pool; HAProxy (mode tcp, one thread, once plain and once with
// "option splice-response") and the direct connection reach a worker started
// for each measurement. It measures a bulk download and 64-byte round trips,
// then 500 relayed clients that connect at the same moment, each of which must
// be answered and have every byte checked, and prints the ratios, how many
// were answered and intact, and the balancer's peak memory. Ends with status 1 when a limit is
// missed.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Must equal what a bulk download delivers exactly: bulk() ends the program on any other count.
constexpr quint64 BulkBytes = quint64{1} << 30;
// An odd count, so median() returns a real middle value: element 3 of 7 once ordered.
constexpr int Rounds = 7;
constexpr int RoundTrips = 20000;
constexpr int WarmUpTrips = 1000;
// Divides RoundTrips evenly, so each path gets 20000 / 100 = 200 turns and exactly 20000 samples.
// With 250 trips the loop would run three turns and record 300.
constexpr int TurnTrips = 100;
constexpr size_t MessageSize = 64;
constexpr int ManyClients = 500;
constexpr qint64 ManyClientBytes = qint64{1} << 20;
// Reaches the balancer as KESTOVAN_USER_LIMIT in startBalancer(). It is derived from ManyClients,
// 600 here, so that a larger burst raises the limit along with it.
constexpr int UserLimit = ManyClients + 100;
// Does not divide the 64 KiB chunk size: 65536 % 251 is 25, so data shifted by one whole chunk
// arrives 25 steps off in the pattern and fails the check. With a period of 256 such a shift would
// go unnoticed.
constexpr quint64 PatternPeriod = 251;
// The balancer's workers take the 4000 ports after its base.
constexpr int BalancerPortsLow = 20000;
// The upper bound is exclusive, so the highest base is 23999 and its 4000 worker ports end at
// 27999, below OwnPortsLow. Raising this value needs the same check, or the pool could collide
// with the ports used by HAProxy and the hand-started workers.
constexpr int BalancerPortsHigh = 24000;
constexpr int OwnPortsLow = 29000;
constexpr int OwnPortsHigh = 31000;

// A lower bound, since more throughput is better; RoundTripLimit and PeakMemoryLimitMiB are upper
// bounds.
constexpr double ThroughputOverSpliceLimit = 1.1;
constexpr double RoundTripLimit = 1.0;
constexpr double PeakMemoryLimitMiB = 64;

// Eight bytes. The zero is appended on its own because QByteArray built from a C string stops at
// the first zero, so one written inside the literal would be lost, and the client would then take
// the greeting's last byte for the worker's data.
const QByteArray Greeting = QByteArray("DIRECT:") + '\0';

// Exits with 2, which keeps a run that could not be measured apart from status 1, a measured run
// that missed a limit.
[[noreturn]] void die(const std::string& what)
{
    std::fprintf(stderr, "relay_bench: %s\n", what.c_str());
    std::exit(2);
}

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Probes by binding and closing again. SO_REUSEADDR is left unset, so a port with remains of
// earlier connections counts as taken too.
bool portFree(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(port);
    // Binding to every address fails when the port is in use on any of them, not just on loopback.
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

// A block of free ports in [low, high), below the kernel's range for outgoing connections.
quint16 freeBlock(int count, int low, int high)
{
    // Each attempt draws a new random start and gives up at the first taken port. After 200 failed
    // draws the program ends, so a caller never receives an invalid port.
    for (int attempt = 0; attempt < 200; ++attempt) {
        const auto first = static_cast<quint16>(QRandomGenerator::global()->bounded(low, high));
        bool all = true;
        for (int i = 0; i < count && all; ++i)
            all = portFree(static_cast<quint16>(first + i));
        if (all)
            return first;
    }
    die("no free ports");
}

// Retries for about 5 s (500 tries, 10 ms apart), which covers a server that has been started but
// does not listen yet. startHaproxy() relies on this, as it waits just for the process and not for
// its ports. The caller owns the returned blocking socket.
int connectTo(quint16 port)
{
    for (int attempt = 0; attempt < 500; ++attempt) {
        // A new socket for each try, because the state of a socket after a failed connect is
        // unspecified. SOCK_CLOEXEC keeps it out of programs started later: roundTrips() starts a
        // worker while other connections are open, and an inherited copy would keep a connection
        // alive after its close here.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(port);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            // Without TCP_NODELAY the kernel may hold back a small segment until earlier data is
            // acknowledged, which would distort the 64-byte round trips.
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return fd;
        }
        ::close(fd);
        std::this_thread::sleep_for(10ms);
    }
    die("cannot connect to port " + std::to_string(port));
}

void sendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        // send may take just part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return; otherwise SIGPIPE would end the program without a message.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            die(std::string("send: ") + std::strerror(errno));
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void sendText(int fd, const std::string& text)
{
    sendAll(fd, text.data(), text.size());
}

void receiveExactly(int fd, char* data, size_t size)
{
    while (size > 0) {
        // TCP keeps no message boundaries, so a 64-byte reply may come in pieces. An end of stream
        // and an error both end the program, since callers count on a full buffer.
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n <= 0)
            die("the connection ended early");
        data += n;
        size -= static_cast<size_t>(n);
    }
}

// A listening socket whose connections are read and forgotten: the control
// process for the balancer, and the balancer for workers started by hand.
class Sink
{
public:
    explicit Sink(quint16 port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        // Lets the socket bind although old connections on this port are still in TIME_WAIT.
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address = loopback(port);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_fd, 64) != 0)
            die("cannot listen on port " + std::to_string(port));
        // Started last, once the socket listens and the members are initialised, because serve()
        // uses m_fd at once and its connection threads use m_greeted.
        m_thread = std::thread([this] { serve(); });
        m_thread.detach();
    }
    // Connections that have sent something.
    int greeted() const { return m_greeted.load(); }

private:
    void serve()
    {
        for (;;) {
            const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            // One thread per connection, so a peer that keeps its connection open without sending
            // does not hold up the others.
            std::thread([this, fd] {
                char buffer[4096];
                // Makes a connection count once, at its first bytes, however many reads follow.
                // Bench::open() depends on that: one more in greeted() means one more worker has
                // reported.
                bool counted = false;
                while (::recv(fd, buffer, sizeof buffer, 0) > 0)
                    if (!std::exchange(counted, true))
                        ++m_greeted;
                ::close(fd);
            }).detach();
        }
    }

    int m_fd;
    std::thread m_thread;
    // Atomic because connection threads raise it while the main thread polls it through greeted().
    std::atomic<int> m_greeted{0};
};

// How a client reaches a worker.
struct Path
{
    // Also the key under which main() stores and looks up results. A name that differs from the
    // one looked up would yield an empty vector there, and median() needs at least one value.
    const char* name;
    quint16 port;
    bool relay; // the balancer's pool has the worker; it greets first
};

// Owns the servers under test and the ports they use. From m_base, +2 is the balancer's client
// port and +4 the control sink. From m_own, +0 is the sink that hand-started workers report to, +1
// their own port, and +2 and +3 HAProxy's plain and splice listeners. Both sinks listen from
// construction on, so they are ready before startBalancer() or open() starts a program that
// connects to them.
class Bench
{
public:
    Bench()
        : m_base(freeBlock(10, BalancerPortsLow, BalancerPortsHigh)),
          m_own(freeBlock(4, OwnPortsLow, OwnPortsHigh)),
          m_control(static_cast<quint16>(m_base + 4)), m_workerBalancer(m_own)
    {
        const QString bin = QCoreApplication::applicationDirPath();
        m_balancerProgram = QDir(bin).filePath(QStringLiteral("../bin/KBalancer"));
        m_workerProgram = QDir(bin).filePath(QStringLiteral("../tests/relay_worker"));
        for (const QString& program : {m_balancerProgram, m_workerProgram})
            if (!QFile::exists(program))
                die("missing " + program.toStdString() +
                    "; build the targets KBalancer and relay_worker");
    }
    ~Bench()
    {
        // Stops both processes while the temporary directory with their files still exists, since
        // members are destroyed after this body. Each gets up to 5 s to end after terminate().
        for (QProcess* process : {&m_haproxy, &m_balancer}) {
            process->terminate();
            process->waitForFinished(5000);
        }
    }

    void startBalancer();
    void startHaproxy();
    double bulk(const Path& path);
    std::map<std::string, double> roundTrips(const std::vector<Path>& paths);
    bool manyClients(int* answered, int* intact);
    double balancerPeakMiB() const;

    quint16 externalPort() const { return static_cast<quint16>(m_base + 2); }
    quint16 workerPort() const { return static_cast<quint16>(m_own + 1); }
    quint16 haproxyPort() const { return static_cast<quint16>(m_own + 2); }
    quint16 haproxySplicePort() const { return static_cast<quint16>(m_own + 3); }

private:
    int open(const Path& path);

    // Declared before the sinks on purpose: members are initialised in declaration order, and
    // m_control and m_workerBalancer take their ports from m_base and m_own.
    quint16 m_base;
    quint16 m_own; // the workers started by hand, their balancer, and HAProxy
    // Declared before the QProcess members and so destroyed after them; the directory is removed
    // once they are gone.
    QTemporaryDir m_dir;
    Sink m_control;
    Sink m_workerBalancer;
    QString m_balancerProgram;
    QString m_workerProgram;
    QProcess m_balancer;
    QProcess m_haproxy;
};

// Builds a small installation in the temporary directory, starts the balancer from it and returns
// when its log shows ten workers. The test worker is copied in under the name KServer, which is
// how the balancer's pool comes to run it.
void Bench::startBalancer()
{
    QDir root(m_dir.path());
    root.mkpath(QStringLiteral("Components/KBalancer"));
    root.mkpath(QStringLiteral("Components/KServer"));
    root.mkpath(QStringLiteral("Data/Logs"));
    const QString balancer = root.filePath(QStringLiteral("Components/KBalancer/KBalancer"));
    const QString worker = root.filePath(QStringLiteral("Components/KServer/KServer"));
    if (!QFile::copy(m_balancerProgram, balancer) || !QFile::copy(m_workerProgram, worker))
        die("cannot build the installation");
    QByteArray setup = QByteArray("general") + '\x1c';
    for (const QByteArray& field :
         {QByteArray(), QByteArray("127.0.0.1"), QByteArray("0"), QByteArray("WG_TCP"),
          QByteArray("127.0.0.1"), QByteArray::number(externalPort())})
        setup += field + '\x1d';
    const QString data = root.filePath(QStringLiteral("Data"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KESTOVAN_USER_LIMIT"), QString::number(UserLimit));
    m_balancer.setProcessEnvironment(environment);
    m_balancer.setStandardOutputFile(root.filePath(QStringLiteral("balancer.out")));
    m_balancer.setProcessChannelMode(QProcess::MergedChannels);
    // The arguments are positional. Name, data path and setup travel as base64, which carries the
    // setup's control characters as plain ASCII, so fromLatin1 loses nothing.
    m_balancer.start(
        balancer, {QString::fromLatin1(QByteArray("Relay Bench").toBase64()), QStringLiteral("-"),
                   QStringLiteral("CTRL-ID"), QString::number(m_base), QStringLiteral("localhost"),
                   QStringLiteral("5432"), QString::fromLatin1(data.toUtf8().toBase64()),
                   QString::fromLatin1(setup.toBase64()), QStringLiteral("8100100")});
    if (!m_balancer.waitForStarted())
        die("KBalancer did not start");
    // Ready once the first workers of its pool have named themselves.
    const QString log = root.filePath(QStringLiteral("Data/Logs/Kestovan_KBalancer_Log.txt"));
    // Reads the whole log again every 50 ms, for at most 30 s. A log that does not exist yet just
    // fails to open and counts as not ready.
    for (auto until = Clock::now() + 30s;;) {
        QFile file(log);
        if (file.open(QIODevice::ReadOnly) && file.readAll().count("DataAvailable] UID = ") >= 10)
            return;
        if (Clock::now() > until)
            die("the balancer's workers did not start");
        std::this_thread::sleep_for(50ms);
    }
}

// Writes one configuration with two listeners that forward to the same worker port and differ just
// in their port and the splice option. No worker has to run yet: open() starts one before each
// connection.
void Bench::startHaproxy()
{
    const QString config = QDir(m_dir.path()).filePath(QStringLiteral("haproxy.cfg"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        die("cannot write the HAProxy configuration");
    const QByteArray server =
        "  server worker 127.0.0.1:" + QByteArray::number(workerPort()) + "\n";
    file.write("global\n  nbthread 1\n  maxconn 4000\n"
               "defaults\n  mode tcp\n  timeout connect 5s\n  timeout client 60s\n"
               "  timeout server 60s\n"
               "listen plain\n  bind 127.0.0.1:" +
               QByteArray::number(haproxyPort()) + "\n" + server +
               "listen splice\n  bind 127.0.0.1:" + QByteArray::number(haproxySplicePort()) +
               "\n  option splice-response\n" + server);
    // Closing flushes QFile's buffer. HAProxy reads the file as it starts and could otherwise find
    // it empty or cut short.
    file.close();
    m_haproxy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With -db HAProxy stays in the foreground, so the process held by m_haproxy is the one that
    // serves, and terminate() in ~Bench reaches it.
    m_haproxy.start(QStringLiteral("/usr/sbin/haproxy"),
                    {QStringLiteral("-db"), QStringLiteral("-f"), config});
    if (!m_haproxy.waitForStarted())
        die("HAProxy did not start; scripts/setup installs it");
}

// A connection to a worker that waits for this client alone.
int Bench::open(const Path& path)
{
    if (path.relay) {
        const int fd = connectTo(path.port);
        // Reading the greeting here keeps it out of the timings and leaves the stream at the
        // worker's first answer, as on the other paths.
        QByteArray greeting(Greeting.size(), '\0');
        receiveExactly(fd, greeting.data(), static_cast<size_t>(greeting.size()));
        if (greeting != Greeting)
            die("the relay did not greet");
        return fd;
    }
    // The worker listens before it names itself to its balancer.
    const int before = m_workerBalancer.greeted();
    QProcess::startDetached(m_workerProgram,
                            {QStringLiteral("BENCH"), QStringLiteral("localhost"),
                             QString::number(m_own), QString::number(workerPort())});
    // The wait matters most for HAProxy, which accepts a client by itself: a successful connect
    // there does not show that a worker is listening behind it.
    for (auto until = Clock::now() + 5s; m_workerBalancer.greeted() == before;) {
        if (Clock::now() > until)
            die("the worker did not start");
        std::this_thread::sleep_for(1ms);
    }
    return connectTo(path.port);
}

// Bytes per second of a download of BulkBytes.
double Bench::bulk(const Path& path)
{
    const int fd = open(path);
    std::vector<char> buffer(size_t{1} << 20);
    // Starts after open(), so starting a worker and reading the greeting are not counted, while
    // sending the request is.
    const auto start = Clock::now();
    sendText(fd, "send " + std::to_string(BulkBytes) + "\n");
    quint64 received = 0;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        // Both the end of the stream and an error leave the loop; the byte count below tells a
        // complete download from a broken one.
        if (n <= 0)
            break;
        received += static_cast<quint64>(n);
    }
    const std::chrono::duration<double> took = Clock::now() - start;
    ::close(fd);
    if (received != BulkBytes)
        die(std::string(path.name) + ": " + std::to_string(received) + " of " +
            std::to_string(BulkBytes) + " bytes arrived");
    // For example, 1073741824 bytes in 2 s give 536870912, which main() prints as 537 MB/s.
    return static_cast<double>(received) / took.count();
}

// The median round trip of a 64-byte message on each path, in microseconds.
// The paths take turns of TurnTrips each, so that whatever else the machine
// does meanwhile, and how its processors wake, reaches every path alike; one
// path timed whole after another would each meet a different machine.
std::map<std::string, double> Bench::roundTrips(const std::vector<Path>& paths)
{
    struct Timed
    {
        // Points into the caller's vector, which outlives the call; the returned map copies the
        // names.
        const Path* path;
        int fd;
        std::vector<double> trips;
    };
    char message[MessageSize];
    std::memset(message, 'r', sizeof message);
    // The reply overwrites the message and is sent again on the next trip. Only its length matters
    // here; manyClients() is where contents are checked.
    const auto trip = [&message](int fd) {
        const auto start = Clock::now();
        sendAll(fd, message, sizeof message);
        receiveExactly(fd, message, sizeof message);
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    };
    std::vector<Timed> timed;
    for (const Path& path : paths) {
        // Warmed up before the next is opened: its answers show that its
        // worker has taken the connection and left the port to the next one.
        const int fd = open(path);
        sendText(fd, "echo\n");
        // These trips are not recorded, so start-up costs of the connection and its worker stay
        // out of the median.
        for (int i = 0; i < WarmUpTrips; ++i)
            trip(fd);
        timed.push_back({&path, fd, {}});
        timed.back().trips.reserve(RoundTrips);
    }
    for (int done = 0; done < RoundTrips; done += TurnTrips)
        for (Timed& t : timed)
            for (int i = 0; i < TurnTrips; ++i)
                t.trips.push_back(trip(t.fd));
    std::map<std::string, double> medians;
    for (Timed& t : timed) {
        ::close(t.fd);
        // Puts the middle element in place without sorting everything. With 20000 trips that is
        // index 10000, the upper of the two middle values.
        std::nth_element(t.trips.begin(), t.trips.begin() + t.trips.size() / 2, t.trips.end());
        medians[t.path->name] = t.trips[t.trips.size() / 2];
    }
    return medians;
}

// Every client sends ManyClientBytes to its echoing worker and checks each byte
// that comes back, all at once.
bool Bench::manyClients(int* answered, int* intact)
{
    struct Client
    {
        int fd = -1;
        qint64 sent = 0;
        // Counts greeting bytes until greeted is set, then restarts at zero and counts echoed
        // bytes. At both stages it is the index of the next expected byte.
        qint64 checked = 0;
        bool answered = false;
        bool greeted = false;
        bool wrong = false;
        bool done = false;
        // The part of the command not yet sent. Data may follow only when it is empty, or the
        // worker would find data inside its command.
        QByteArray head;
    };
    // Longer than a 64 KiB chunk by one period, so a chunk can start at any phase of the pattern.
    // The largest offset, 250, ends at 65786 of 65787 bytes.
    QByteArray block(qsizetype{64} * 1024 + static_cast<qsizetype>(PatternPeriod), '\0');
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(static_cast<quint64>(i) % PatternPeriod);
    const QByteArray command = "echo\n";
    std::vector<Client> clients(ManyClients);
    // Every client connects before any is served, as a burst of them does:
    // the connects are not waited for, and the first answer shows each one's.
    const int on = 1;
    for (Client& c : clients) {
        c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ::setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        const sockaddr_in address = loopback(externalPort());
        if (::connect(c.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
            errno != EINPROGRESS)
            die(std::string("connect: ") + std::strerror(errno));
        c.head = command;
    }
    const auto count = [&] {
        *answered = static_cast<int>(std::count_if(clients.begin(), clients.end(),
                                                   [](const Client& c) { return c.answered; }));
        *intact = static_cast<int>(std::count_if(
            clients.begin(), clients.end(), [](const Client& c) { return c.done && !c.wrong; }));
    };
    const auto until = Clock::now() + 180s;
    std::vector<char> buffer(size_t{64} * 1024);
    for (int remaining = ManyClients; remaining > 0;) {
        if (Clock::now() > until) {
            count();
            return false;
        }
        // Rebuilt on each pass without the finished clients. fds[i] belongs to owners[i], and the
        // pointers stay valid because clients never changes its size.
        std::vector<pollfd> fds;
        std::vector<Client*> owners;
        for (Client& c : clients) {
            if (c.done)
                continue;
            // POLLOUT is requested only while there is something to send. An idle socket is nearly
            // always writable, so poll would otherwise return at once and the loop would spin.
            const bool writing = c.greeted && c.sent < ManyClientBytes;
            fds.push_back({c.fd, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0});
            owners.push_back(&c);
        }
        ::poll(fds.data(), fds.size(), 100);
        for (size_t i = 0; i < fds.size(); ++i) {
            Client& c = *owners[i];
            if (fds[i].revents & POLLIN) {
                // Before the greeting is complete, asks for its missing bytes alone: after 3 of 8
                // bytes it wants 5. The size cannot be zero, as the eighth byte sets greeted.
                const size_t want = c.greeted ? buffer.size()
                                              : static_cast<size_t>(Greeting.size()) -
                                                    static_cast<size_t>(c.checked);
                const ssize_t n = ::recv(c.fd, buffer.data(), want, 0);
                c.answered = c.answered || n > 0;
                // EAGAIN means nothing to read for now, and the client stays in the loop. Any
                // other failure or the end of the stream finishes it, intact only if exactly
                // ManyClientBytes were checked: too few, too many or an end during the greeting
                // all count as wrong.
                if (n <= 0 && !(n < 0 && errno == EAGAIN)) {
                    c.done = true;
                    c.wrong = c.wrong || c.checked != ManyClientBytes;
                    --remaining;
                    ::close(c.fd);
                    continue;
                }
                for (ssize_t k = 0; k < n; ++k) {
                    if (!c.greeted) {
                        c.wrong = c.wrong || buffer[static_cast<size_t>(k)] !=
                                                 Greeting[static_cast<qsizetype>(c.checked)];
                        if (++c.checked == Greeting.size()) {
                            c.greeted = true;
                            c.checked = 0;
                        }
                        continue;
                    }
                    // The expected byte follows from the position alone, so lost, repeated or
                    // reordered data shows up without keeping a copy. Both sides are compared as
                    // char, which matters for values above 127.
                    c.wrong = c.wrong || buffer[static_cast<size_t>(k)] !=
                                             static_cast<char>(static_cast<quint64>(c.checked) %
                                                               PatternPeriod);
                    ++c.checked;
                }
            }
            // Tried in the same pass that completes the greeting. If the send fails or is partial,
            // the rest stays in head for a later pass, and the continue holds the data back until
            // then.
            if (c.greeted && !c.head.isEmpty()) {
                const ssize_t n = ::send(c.fd, c.head.constData(),
                                         static_cast<size_t>(c.head.size()), MSG_NOSIGNAL);
                if (n > 0)
                    c.head.remove(0, n);
                continue;
            }
            if (c.greeted && c.sent < ManyClientBytes && (fds[i].revents & POLLOUT)) {
                // At most one chunk per pass, so reading takes turns with writing. A client that
                // only wrote could fill the buffers in both directions with its own echo and
                // stall.
                const qint64 size = std::min<qint64>(ManyClientBytes - c.sent, 64 * 1024);
                // Starts the chunk at the phase of the bytes already sent. After 65536 bytes the
                // offset is 25, and block[25] holds 25, the value the check expects at position
                // 65536. A partial send needs no special care for the same reason.
                const ssize_t n =
                    ::send(c.fd, block.constData() + static_cast<quint64>(c.sent) % PatternPeriod,
                           static_cast<size_t>(size), MSG_NOSIGNAL);
                if (n > 0)
                    c.sent += n;
                // Reached once, as the enclosing condition needs sent below the total. Closing
                // only the write side signals the end of the data while the rest of the echo can
                // still be read.
                if (c.sent == ManyClientBytes)
                    ::shutdown(c.fd, SHUT_WR);
            }
        }
    }
    count();
    return true;
}

// Reads the highest resident memory since the balancer started, so earlier downloads count as well
// as the burst. It covers that process alone, not its workers, and needs it to be still running.
// Returns -1 when the figure cannot be read.
double Bench::balancerPeakMiB() const
{
    QFile status(QStringLiteral("/proc/%1/status").arg(m_balancer.processId()));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return -1;
}

// Takes a copy because nth_element reorders it, while main() still pairs the original vectors
// round by round. The input must not be empty.
double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

std::string load()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toStdString() : "?";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Line buffering shows each result as it is printed, even when the output goes to a file or
    // pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Bench bench;
    bench.startHaproxy();
    bench.startBalancer();

    const Path direct{"direct", bench.workerPort(), false};
    const Path haproxy{"haproxy", bench.haproxyPort(), false};
    const Path haproxySplice{"haproxy-splice", bench.haproxySplicePort(), false};
    const Path relay{"relay", bench.externalPort(), true};
    std::printf("load average before: %s\n", load().c_str());

    std::map<std::string, std::vector<double>> throughput;
    std::map<std::string, std::vector<double>> trip;
    for (int round = 0; round < Rounds; ++round) {
        // Every other round runs the downloads backwards, so that a drift of
        // the machine within a round favours no path.
        std::vector<Path> downloads = {direct, haproxy, haproxySplice, relay};
        if (round % 2 == 1)
            std::reverse(downloads.begin(), downloads.end());
        for (const Path& path : downloads)
            throughput[path.name].push_back(bench.bulk(path));
        // HAProxy's splice listener is left out here, so trip has no entry for it and the
        // round-trip limit is set against plain HAProxy.
        for (const auto& [name, micro] : bench.roundTrips({direct, haproxy, relay}))
            trip[name].push_back(micro);
    }
    const auto mbps = [&](const char* name) { return median(throughput[name]) / 1e6; };
    const auto micro = [&](const char* name) { return median(trip[name]); };
    // A ratio is the median of each round's: the two figures of one round
    // were taken moments apart, while the medians of two paths may come from
    // rounds far apart in the run.
    const auto ratio = [](const std::vector<double>& over, const std::vector<double>& under) {
        std::vector<double> rounds;
        // Index i is the same round in both vectors, as each round adds one value per path. For
        // {10, 30, 20} over {10, 10, 40} the ratios are 1, 3 and 0.5 with median 1, whereas
        // dividing the two medians would give 2.
        for (std::size_t i = 0; i < over.size(); ++i)
            rounds.push_back(over[i] / under[i]);
        return median(rounds);
    };
    std::printf("bulk download of 1 GiB, median of %d, MB/s: direct %.0f, haproxy %.0f, "
                "haproxy-splice %.0f, relay %.0f\n",
                Rounds, mbps("direct"), mbps("haproxy"), mbps("haproxy-splice"), mbps("relay"));
    std::printf("64-byte round trip, median of %d x %d, us: direct %.1f, haproxy %.1f, "
                "relay %.1f\n",
                Rounds, RoundTrips, micro("direct"), micro("haproxy"), micro("relay"));
    const double overPlain = ratio(throughput["relay"], throughput["haproxy"]);
    const double overSplice = ratio(throughput["relay"], throughput["haproxy-splice"]);
    const double tripRatio = ratio(trip["relay"], trip["haproxy"]);
    std::printf("each round's relay / haproxy-splice throughput and relay / haproxy round trip:");
    for (int round = 0; round < Rounds; ++round)
        std::printf(" %.2f/%.2f", throughput["relay"][round] / throughput["haproxy-splice"][round],
                    trip["relay"][round] / trip["haproxy"][round]);
    std::printf("\n");
    std::printf("relay / haproxy throughput %.2f\n", overPlain);
    std::printf("relay / haproxy-splice throughput %.2f (limit at least %.1f)\n", overSplice,
                ThroughputOverSpliceLimit);
    std::printf("relay / haproxy round trip %.2f (limit at most %.1f)\n", tripRatio,
                RoundTripLimit);
    std::printf("relay / direct throughput %.2f, round trip %.2f\n",
                ratio(throughput["relay"], throughput["direct"]),
                ratio(trip["relay"], trip["direct"]));

    int answered = 0;
    int intact = 0;
    const bool finished = bench.manyClients(&answered, &intact);
    // Read after the burst, so that its peak is included, and while bench still keeps the balancer
    // running.
    const double peak = bench.balancerPeakMiB();
    std::printf("%d relayed clients connecting at the same moment, 1 MiB each way: %d answered, "
                "%d intact%s; balancer peak memory %.1f MiB (limit %.0f)\n",
                ManyClients, answered, intact, finished ? "" : " (timed out)", peak,
                PeakMemoryLimitMiB);
    std::printf("load average after: %s\n", load().c_str());

    // The -1 of an unreadable memory figure would pass the upper limit, hence the test for peak >=
    // 0. The ratios to plain HAProxy throughput and to the direct connection are printed but
    // decide nothing.
    const bool met = overSplice >= ThroughputOverSpliceLimit && tripRatio <= RoundTripLimit &&
                     finished && answered == ManyClients && intact == ManyClients && peak >= 0 &&
                     peak < PeakMemoryLimitMiB;
    return met ? 0 : 1;
}
