// The error numbers our logs and decisions use for socket failures: a closed
// connection is 102 and an unreachable peer 103, as in every program of ours.
#pragma once

#include <QAbstractSocket>

namespace kestovan::balancer {

inline constexpr int ConnectionLost = 102;
inline constexpr int PeerUnreachable = 103;
// Other failures keep the framework's number above this, apart from the two above.
inline constexpr int OtherSocketErrorBase = 1000;

inline int socketErrorCode(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::RemoteHostClosedError:
        return ConnectionLost;
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::NetworkError:
    case QAbstractSocket::SocketTimeoutError:
        return PeerUnreachable;
    case QAbstractSocket::UnknownSocketError:
        return OtherSocketErrorBase;
    default:
        return OtherSocketErrorBase + static_cast<int>(error);
    }
}

} // namespace kestovan::balancer
