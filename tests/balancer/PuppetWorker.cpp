// A worker that a test speaks through, placed where the balancer starts its
// workers. The balancer takes a worker connection only from the process it
// started, so a test cannot connect in a worker's name itself; this process
// holds the connection and passes bytes between it and the test.
//
// It listens on a loopback port of its own and appends
// "<pid> <that port> <its arguments>" to "started.txt" beside the program.
// Each connection the test makes there is joined to a new connection to the
// balancer's worker listener. Bytes pass both ways unchanged; an end on one
// side, once what it sent has been passed on, closes both, and a reset on one
// side resets the other. The process itself says nothing and lives on until
// it is signalled, as a worker that hangs would.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t BufferSize = 256 * 1024;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "puppet worker: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

void resetAndClose(int fd)
{
    const linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
}

// One direction of a joined pair: what was read from `from` and not yet
// written to `to`.
struct Direction
{
    int from = -1;
    int to = -1;
    std::vector<char> buffer = std::vector<char>(BufferSize);
    size_t begin = 0;
    size_t end = 0;
    bool ended = false; // `from` has ended cleanly

    bool pending() const { return begin < end; }
};

struct Pair
{
    Direction toBalancer;
    Direction toTest;
    bool done = false;

    void close(bool reset)
    {
        for (const int fd : {toBalancer.from, toBalancer.to})
            reset ? resetAndClose(fd) : static_cast<void>(::close(fd));
        done = true;
    }
};

// Moves what it can; false once the pair must end (`reset` says how).
bool pass(Direction& direction, short fromEvents, short toEvents, bool* reset)
{
    if (!direction.pending() && !direction.ended && (fromEvents & (POLLIN | POLLHUP | POLLERR))) {
        const ssize_t n = ::recv(direction.from, direction.buffer.data(), BufferSize, 0);
        if (n > 0) {
            direction.begin = 0;
            direction.end = static_cast<size_t>(n);
        } else if (n == 0) {
            direction.ended = true;
        } else if (errno != EAGAIN && errno != EINTR) {
            *reset = true;
            return false;
        }
    }
    if (direction.pending() && (toEvents & (POLLOUT | POLLERR | POLLHUP))) {
        const ssize_t n = ::send(direction.to, direction.buffer.data() + direction.begin,
                                 direction.end - direction.begin, MSG_NOSIGNAL);
        if (n > 0) {
            direction.begin += static_cast<size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            *reset = true;
            return false;
        }
    }
    return !(direction.ended && !direction.pending());
}

void nonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

int main(int argc, char** argv)
{
    // The balancer's arguments: <uid> <host> <balancer port> <own port> ...
    if (argc < 5)
        return 2;
    const auto balancerPort = static_cast<uint16_t>(std::atoi(argv[3]));
    std::string folder = argv[0];
    folder.erase(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/'));

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in own = loopback(0);
    socklen_t size = sizeof own;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&own), &size) != 0)
        fail("listen");

    // One write, so that workers started side by side never mix their lines.
    std::string line = std::to_string(::getpid()) + ' ' + std::to_string(ntohs(own.sin_port));
    for (int i = 1; i < argc; ++i)
        line += std::string(" ") + argv[i];
    line += '\n';
    const int started =
        ::open((folder + "/started.txt").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (started < 0 ||
        ::write(started, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        fail("started.txt");
    ::close(started);

    std::list<Pair> pairs;
    for (;;) {
        std::vector<pollfd> polled{{listener, POLLIN, 0}};
        for (const Pair& pair : pairs) {
            const auto wants = [](const Direction& from, const Direction& to) {
                short events = 0;
                if (!from.pending() && !from.ended)
                    events |= POLLIN;
                if (to.pending())
                    events |= POLLOUT;
                return events;
            };
            polled.push_back({pair.toBalancer.from, wants(pair.toBalancer, pair.toTest), 0});
            polled.push_back({pair.toTest.from, wants(pair.toTest, pair.toBalancer), 0});
        }
        if (::poll(polled.data(), polled.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            fail("poll");
        }
        size_t at = 1;
        for (Pair& pair : pairs) {
            const short test = polled[at++].revents;
            const short balancer = polled[at++].revents;
            bool reset = false;
            const bool up = pass(pair.toBalancer, test, balancer, &reset);
            const bool down = !reset && pass(pair.toTest, balancer, test, &reset);
            if (reset || !up || !down)
                pair.close(reset);
        }
        pairs.remove_if([](const Pair& pair) { return pair.done; });

        if (polled[0].revents & POLLIN) {
            const int test = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (test < 0)
                continue;
            const int balancer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in there = loopback(balancerPort);
            if (::connect(balancer, reinterpret_cast<sockaddr*>(&there), sizeof there) != 0) {
                resetAndClose(test);
                ::close(balancer);
                continue;
            }
            nonBlocking(test);
            nonBlocking(balancer);
            Pair& pair = pairs.emplace_back();
            pair.toBalancer.from = test;
            pair.toBalancer.to = balancer;
            pair.toTest.from = balancer;
            pair.toTest.to = test;
        }
    }
}
