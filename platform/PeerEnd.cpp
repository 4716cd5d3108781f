/*
 * Asks the kernel about a connection's peer through the raw descriptor, and moves or ends that
 * connection beneath QTcpSocket.
 */
#include "platform/PeerEnd.h"

#include <QTcpSocket>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestovan::platform::sockets {

bool peerHasLeft(qintptr descriptor)
{
    const int fd = static_cast<int>(descriptor);
    sockaddr_storage peer{};
    socklen_t peerSize = sizeof peer;
    // A closed QTcpSocket gives descriptor -1, and after a reset getpeername fails with ENOTCONN.
    if (fd < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0)
        return true;
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return false;
    // In CLOSE_WAIT the peer's FIN has arrived, so one that only half-closed counts as gone too.
    return info.tcpi_state == TCP_CLOSE_WAIT || info.tcpi_state == TCP_CLOSE ||
           info.tcpi_state == TCP_LAST_ACK;
}

int takeDescriptor(QTcpSocket& socket)
{
    // Copied before the abort, which closes the socket's own descriptor.
    const int fd = ::fcntl(static_cast<int>(socket.socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    socket.abort();
    if (fd >= 0) {
        // Small messages go out at once: the client waits for every answer.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return fd;
}

void closeWithReset(int descriptor)
{
    // Linger on with zero seconds: close drops unsent data and sends RST.
    const linger hard{1, 0};
    ::setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(descriptor);
}

} // namespace kestovan::platform::sockets
