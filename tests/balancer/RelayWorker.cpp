// A worker for the relay's tests and benchmark, placed where the balancer
// starts its workers. It names itself to the balancer and takes one client,
// whose first line says what to do:
//   send N    send N bytes of the pattern, then close
//   kill N    send N bytes, then die by SIGKILL while they may still be on their way
//   reset N   send N bytes, wait until the kernel has handed them on, then reset
//   abort     send back what came with the line, read once more, then reset
//   count     read to the end, then answer "<bytes> <fnv1a-64 in hex>\n" and close;
//             the same line goes to "received-<port>" beside the program
//   echo      send back everything, until the client ends
//   hold      read to the end, keep the client's connection, and write what the
//             balancer says then to "heard-<port>"; once that holds a whole
//             frame, send "bye\n" and close
// Before its client comes, any word from the balancer ends it.
// It reads its client with plain blocking calls, so that it costs the
// benchmark as little as the client and the direct connection do.
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr size_t Chunk = 256 * 1024;
constexpr uint64_t PatternPeriod = 251;

char pattern(uint64_t position)
{
    return static_cast<char>(position % PatternPeriod);
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "relay worker: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool sendPattern(int fd, uint64_t count)
{
    // The pattern repeats, so one block holds every window of it.
    std::string block(Chunk + PatternPeriod, '\0');
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = pattern(i);
    for (uint64_t sent = 0; sent < count;) {
        const size_t size = static_cast<size_t>(std::min<uint64_t>(Chunk, count - sent));
        if (!writeAll(fd, block.data() + sent % PatternPeriod, size))
            return false;
        sent += size;
    }
    return true;
}

void waitUntilHandedOn(int fd)
{
    for (int unsent = 1; unsent > 0;) {
        if (::ioctl(fd, SIOCOUTQ, &unsent) != 0)
            return;
        if (unsent > 0)
            ::usleep(1000);
    }
}

std::string readLine(int fd, std::string& rest)
{
    char buffer[4096];
    for (;;) {
        const size_t end = rest.find('\n');
        if (end != std::string::npos) {
            std::string line = rest.substr(0, end);
            rest.erase(0, end + 1);
            return line;
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return {};
        rest.append(buffer, static_cast<size_t>(n));
    }
}

void count(int fd, std::string rest, const std::string& folder, uint16_t port)
{
    uint64_t bytes = 0;
    uint64_t hash = 14695981039346656037ULL;
    const auto take = [&](const char* data, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            hash ^= static_cast<unsigned char>(data[i]);
            hash *= 1099511628211ULL;
        }
        bytes += size;
    };
    take(rest.data(), rest.size());
    std::string buffer(Chunk, '\0');
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        take(buffer.data(), static_cast<size_t>(n));
    }
    char line[64];
    const int size =
        std::snprintf(line, sizeof line, "%llu %016llx\n", static_cast<unsigned long long>(bytes),
                      static_cast<unsigned long long>(hash));
    const std::string path = folder + "/received-" + std::to_string(port);
    if (FILE* file = std::fopen((path + ".part").c_str(), "w")) {
        std::fwrite(line, 1, static_cast<size_t>(size), file);
        std::fclose(file);
        std::rename((path + ".part").c_str(), path.c_str());
    }
    writeAll(fd, line, static_cast<size_t>(size));
}

void echo(int fd, const std::string& rest)
{
    if (!writeAll(fd, rest.data(), rest.size()))
        return;
    std::string buffer(Chunk, '\0');
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || !writeAll(fd, buffer.data(), static_cast<size_t>(n)))
            return;
    }
}

void hold(int client, int balancer, const std::string& folder, uint16_t port)
{
    char buffer[4096];
    while (::read(client, buffer, sizeof buffer) > 0) {
    }
    std::string heard;
    for (;;) {
        const ssize_t n = ::read(balancer, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        heard.append(buffer, static_cast<size_t>(n));
        if (heard.find('\0') != std::string::npos)
            break;
    }
    const std::string path = folder + "/heard-" + std::to_string(port);
    if (FILE* file = std::fopen((path + ".part").c_str(), "w")) {
        std::fwrite(heard.data(), 1, heard.size(), file);
        std::fclose(file);
        std::rename((path + ".part").c_str(), path.c_str());
    }
    writeAll(client, "bye\n", 4);
}

} // namespace

int main(int argc, char** argv)
{
    // The balancer's arguments: <uid> <host> <balancer port> <own port> ...
    if (argc < 5)
        return 2;
    const std::string uid = argv[1];
    const auto balancerPort = static_cast<uint16_t>(std::atoi(argv[3]));
    const auto ownPort = static_cast<uint16_t>(std::atoi(argv[4]));
    std::string folder = argv[0];
    folder.erase(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/'));

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in own = loopback(ownPort);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0 ||
        ::listen(listener, 1) != 0)
        fail("listen");

    const int balancer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in there = loopback(balancerPort);
    if (::connect(balancer, reinterpret_cast<sockaddr*>(&there), sizeof there) != 0)
        fail("connect to the balancer");
    const std::string hello = "UID:" + uid + std::string(1, '\0');
    writeAll(balancer, hello.data(), hello.size());

    // Until a client comes, any word from the balancer, or its end, ends the worker.
    pollfd waiting[] = {{listener, POLLIN, 0}, {balancer, POLLIN, 0}};
    while (::poll(waiting, 2, -1) < 0 || waiting[0].revents == 0) {
        if (waiting[1].revents != 0)
            return 0;
    }
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        fail("accept");
    ::close(listener);
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::string rest;
    const std::string command = readLine(client, rest);
    const std::string login =
        "kLIN:" + std::to_string(ownPort) + "@127.0.0.1" + std::string(1, '\0');
    writeAll(balancer, login.data(), login.size());

    const size_t blank = command.find(' ');
    const std::string verb = command.substr(0, blank);
    const uint64_t size =
        blank == std::string::npos ? 0 : std::strtoull(&command[blank + 1], nullptr, 10);
    if (verb == "send") {
        sendPattern(client, size);
    } else if (verb == "kill") {
        sendPattern(client, size);
        ::raise(SIGKILL);
    } else if (verb == "reset") {
        sendPattern(client, size);
        waitUntilHandedOn(client);
        const linger hard{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    } else if (verb == "abort") {
        // Answered at once, the client's next bytes wait for their
        // acknowledgement to ride on the worker's next answer, which never comes.
        writeAll(client, rest.data(), rest.size());
        char buffer[4096];
        while (::read(client, buffer, sizeof buffer) < 0 && errno == EINTR) {
        }
        const linger hard{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    } else if (verb == "count") {
        count(client, rest, folder, ownPort);
    } else if (verb == "echo") {
        echo(client, rest);
    } else if (verb == "hold") {
        hold(client, balancer, folder, ownPort);
    }
    ::close(client);
    ::close(balancer);
    return 0;
}
