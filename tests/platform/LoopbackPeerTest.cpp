/*
 * Checks sockets::connectionHeldBy and sockets::connectionOfOwnUser against real loopback TCP
 * connections, so the answers depend on the running kernel's own records. A Connection sets up the
 * listener and both ends in one process and names them as sockets::Ends from either side. The
 * first test forks to move one end into another process and compares what each process is said to
 * hold. The second lets another user connect to the same listener and asks in forked children,
 * once as they are and once after denyNetlink, which report back through their exit status.
 */
#include "platform/LoopbackPeer.h"

#include "tests/support/OtherUser.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstddef>
#include <gtest/gtest.h>
#include <iterator>
#include <linux/filter.h>
#include <linux/netlink.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestovan::platform;
using kestovan::test::OtherUser;

namespace {

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The port comes back in host byte order, as sockets::Ends is filled here; the zeroed address
// makes a failed call yield 0.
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
    // One thread can do all of this because the kernel completes the handshake from the listen
    // backlog: connect returns before accept4 is called.
    Connection()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener, 1), 0);
        // Port 0 was bound, so the kernel chose the number and it must be read back before the
        // peer can connect to it.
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

    // The connection as our end sees it, and as the peer's end sees it.
    sockets::Ends ends() const { return {INADDR_LOOPBACK, peerPort, INADDR_LOOPBACK, ourPort}; }
    // With the ends swapped, the accepted socket takes the peer's place, so a question about the
    // holder is then about our own end.
    sockets::Ends reversed() const { return {INADDR_LOOPBACK, ourPort, INADDR_LOOPBACK, peerPort}; }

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
    // This process still has both sockets open, so it counts as the holder of the peer's end too.
    EXPECT_TRUE(sockets::connectionHeldBy(self, connection.ends()));
    EXPECT_TRUE(sockets::connectionOfOwnUser(connection.ends()));
    // No connection between these ends (one of the four changed: another
    // loopback address with our ports names another connection), or no
    // process to hold one.
    const auto changed = [&](auto change) {
        // Works on a copy, so each stranger differs from the real connection in exactly one field.
        sockets::Ends other = connection.ends();
        change(other);
        return other;
    };
    const sockets::Ends strangers[] = {
        changed([](sockets::Ends& e) { e.ourPort += 1; }),
        changed([](sockets::Ends& e) { e.peerPort += 1; }),
        changed([](sockets::Ends& e) { e.peerAddress += 1; }), // 127.0.0.2
        changed([](sockets::Ends& e) { e.ourAddress += 1; }),
    };
    for (const sockets::Ends& other : strangers) {
        EXPECT_FALSE(sockets::connectionHeldBy(self, other));
        EXPECT_FALSE(sockets::connectionOfOwnUser(other));
    }
    EXPECT_FALSE(sockets::connectionHeldBy(0, connection.ends()));

    // A child takes the peer's end with it and lets our end go: from then on
    // it holds the connection and we hold only our own end.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(connection.ours);
        ::close(connection.listener);
        // Written only after the child has closed its copies; the parent waits for this byte, or
        // its checks could still find our end in the child.
        if (::write(ready[1], "x", 1) != 1)
            ::_exit(1);
        for (;;)
            ::pause();
    }
    ::close(connection.peer);
    // The connection survives the close because the child's copy keeps the socket open. The -1
    // stops the destructor from closing a number that may by then belong to another descriptor.
    connection.peer = -1;
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_TRUE(sockets::connectionHeldBy(child, connection.ends()));
    EXPECT_FALSE(sockets::connectionHeldBy(self, connection.ends()));
    EXPECT_TRUE(sockets::connectionHeldBy(self, connection.reversed()));
    EXPECT_FALSE(sockets::connectionHeldBy(child, connection.reversed()));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_FALSE(sockets::connectionHeldBy(child, connection.ends()));
}

// Where the kernel gives no socket diagnostics the lookup reads the socket
// tables instead: a process that may open no netlink socket plays such a system.
bool denyNetlink()
{
    // The last two numbers of a jump count the instructions to skip when it matches and when it
    // does not. A call other than socket skips three and lands on the allow; a socket of another
    // family skips one to the same place. Only socket(AF_NETLINK, ...) reaches the EAFNOSUPPORT
    // return.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_NETLINK, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAFNOSUPPORT),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    // Without no_new_privs the kernel refuses a filter from an unprivileged process.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        return false;
    const int probe = ::socket(AF_NETLINK, SOCK_DGRAM, NETLINK_SOCK_DIAG);
    if (probe >= 0)
        ::close(probe);
    return probe < 0;
}

TEST(LoopbackPeer, AConnectionOfAnotherUserIsNotOurUsers)
{
    if (const QString reason = OtherUser::unavailableReason(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    // Under the same user id the stranger's connection would rightly count as ours, and the test
    // would prove nothing.
    ASSERT_NE(OtherUser::kernelUid(), ::geteuid());
    Connection ours;
    // The other user connects from 127.0.0.1, and from 127.0.0.2 on the
    // source port of our own connection to the same listener.
    for (const bool borrowed : {false, true}) {
        SCOPED_TRACE(borrowed ? "from 127.0.0.2 on our connection's port" : "from 127.0.0.1");
        // When borrowed, both connections share the peer port, our address and our port; only the
        // peer address tells them apart, so a lookup that ignored it would mix them up.
        OtherUser stranger(ours.ourPort, {}, borrowed ? ours.peerPort : 0);
        ASSERT_TRUE(stranger.failure().isEmpty()) << stranger.failure().toStdString();
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        const int theirs =
            ::accept4(ours.listener, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
        ASSERT_GE(theirs, 0);
        // The constructor already accepted our own connection, so the next one in the queue should
        // be the stranger's; the port confirms it.
        ASSERT_EQ(ntohs(peer.sin_port), stranger.localPort());
        const sockets::Ends strangersEnds{ntohl(peer.sin_addr.s_addr), stranger.localPort(),
                                          INADDR_LOOPBACK, ours.ourPort};
        EXPECT_EQ(strangersEnds.peerAddress, borrowed ? INADDR_LOOPBACK + 1 : INADDR_LOOPBACK);

        for (const bool tables : {false, true}) {
            SCOPED_TRACE(tables ? "read from the socket tables" : "asked of the kernel");
            // In a child, which the filter for the tables' road cannot outlive.
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                if (tables && !denyNetlink())
                    ::_exit(1);
                // Each wrong answer has its own bit: 2 for the stranger taken as ours, 4 for our
                // own refused, 6 for both.
                const bool strangerRefused = !sockets::connectionOfOwnUser(strangersEnds);
                const bool oursTaken = sockets::connectionOfOwnUser(ours.ends());
                ::_exit((strangerRefused ? 0 : 2) | (oursTaken ? 0 : 4));
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            // Checked apart because 1 has neither bit set: the two checks below would pass
            // although nothing was looked up.
            EXPECT_NE(WEXITSTATUS(status), 1) << "no filter against netlink sockets";
            EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "the other user's connection taken for ours";
            EXPECT_EQ(WEXITSTATUS(status) & 4, 0) << "our own connection not taken for ours";
        }
        ::close(theirs);
    }
}
