#include "platform/LoopbackPeer.h"

#include <arpa/inet.h>
#include <csignal>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestovan::platform;

namespace {

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

quint16 portOf(int fd, bool local)
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (local)
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    else
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

// A loopback connection: the listener's port and both ends.
struct Connection
{
    Connection()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener, 1), 0);
        ourPort = portOf(listener, true);
        peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        address = loopback(ourPort);
        EXPECT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        peerPort = portOf(peer, true);
        ours = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    }
    ~Connection()
    {
        for (int fd : {listener, peer, ours})
            if (fd >= 0)
                ::close(fd);
    }

    int listener = -1;
    int peer = -1;
    int ours = -1;
    quint16 ourPort = 0;
    quint16 peerPort = 0;
};

} // namespace

TEST(LoopbackPeer, AConnectionIsHeldOnlyByTheProcessesThatHoldItsEnd)
{
    Connection connection;
    const qint64 self = ::getpid();
    EXPECT_TRUE(sockets::connectionHeldBy(self, connection.peerPort, connection.ourPort));
    EXPECT_TRUE(sockets::connectionOfOwnUser(connection.peerPort, connection.ourPort));
    // No connection between these ports, or no process to hold one.
    EXPECT_FALSE(sockets::connectionHeldBy(self, connection.peerPort, connection.ourPort + 1));
    EXPECT_FALSE(sockets::connectionOfOwnUser(connection.peerPort + 1, connection.ourPort));
    EXPECT_FALSE(sockets::connectionHeldBy(0, connection.peerPort, connection.ourPort));

    // A child takes the peer's end with it and lets our end go: from then on
    // it holds the connection and we hold only our own end.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(connection.ours);
        ::close(connection.listener);
        if (::write(ready[1], "x", 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ::close(connection.peer);
    connection.peer = -1;
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_TRUE(sockets::connectionHeldBy(child, connection.peerPort, connection.ourPort));
    EXPECT_FALSE(sockets::connectionHeldBy(self, connection.peerPort, connection.ourPort));
    EXPECT_TRUE(sockets::connectionHeldBy(self, connection.ourPort, connection.peerPort));
    EXPECT_FALSE(sockets::connectionHeldBy(child, connection.ourPort, connection.peerPort));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(sockets::connectionHeldBy(child, connection.peerPort, connection.ourPort));
}
