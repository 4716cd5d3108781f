#include "platform/PeerEnd.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace kestovan::platform::sockets {

bool peerHasLeft(qintptr descriptor)
{
    const int fd = static_cast<int>(descriptor);
    sockaddr_storage peer{};
    socklen_t peerSize = sizeof peer;
    if (fd < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0)
        return true;
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return false;
    return info.tcpi_state == TCP_CLOSE_WAIT || info.tcpi_state == TCP_CLOSE ||
           info.tcpi_state == TCP_LAST_ACK;
}

} // namespace kestovan::platform::sockets
