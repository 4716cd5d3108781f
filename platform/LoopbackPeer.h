// Who is at the other end of a loopback connection, as the kernel tells it
// (its socket diagnostics, else /proc/net/tcp and tcp6, and the processes'
// descriptors), not as the peer says. Only our own processes may make some connections, and any
// local program can open a socket.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <optional>

class QAbstractSocket;

namespace kestovan::platform::sockets {

// Both ends of a TCP connection over IPv4, addresses in host byte order.
// Every address of 127.0.0.0/8 is loopback, and any account may bind any of
// them to the port of one of our connections: only the whole pair names one
// connection.
struct Ends
{
    quint32 peerAddress = 0;
    quint16 peerPort = 0;
    quint32 ourAddress = 0;
    quint16 ourPort = 0;
};

// The ends of the connection that `ours` holds, as its socket reports them;
// none for a socket that is not connected over IPv4, whose peer no lookup
// here can name.
std::optional<Ends> endsOf(const QAbstractSocket& ours);

// Whether process `pid` holds the peer's end of the connection.
bool connectionHeldBy(qint64 pid, const Ends& ends);
bool connectionHeldBy(qint64 pid, const QAbstractSocket& ours);

// The sockets on `port` that a connection to 127.0.0.1 would reach: those on
// 127.0.0.1 itself, else those on every address.
enum class Listener
{
    None,   // nothing that connection would reach listens
    Ours,   // every one is held by one of the candidates
    Others, // at least one is held by another process
};
Listener listenerOn(quint16 port, const QList<qint64>& candidates);

// Whose the peer's end of the connection is, as the kernel tells it.
enum class Owner
{
    OwnUser,     // this process's own user id
    AnotherUser, // any other
    Gone,        // closed by its process, and not another user's: whatever our side has seen yet
    Unknown,     // the system knows no such end: gone, or nobody's that can be named
};
Owner ownerOf(const Ends& ends);
Owner ownerOf(const QAbstractSocket& ours);

// Whether the peer's end of the connection belongs to this process's own
// user id. False when the system knows no such connection, so that a peer
// nobody can name is refused.
bool connectionOfOwnUser(const Ends& ends);
bool connectionOfOwnUser(const QAbstractSocket& ours);

// The machine's listening sockets as the socket tables show them at one
// moment, for many questions in a row: a reconnect sweep asks about every
// server's port, and reading the tables and the candidates' descriptors for
// each would cost servers times sockets.
class SocketTables
{
public:
    SocketTables(); // reads the tables now
    Listener listenerOn(quint16 port, const QList<qint64>& candidates) const;

    struct ListeningSocket
    {
        quint16 port = 0;
        bool exact = false; // on 127.0.0.1 itself, not on every address
        QByteArray inode;
    };

private:
    QList<ListeningSocket> m_listening;
    // The socket inodes each candidate holds, read when first asked for.
    mutable QHash<qint64, QSet<QByteArray>> m_held;
};

} // namespace kestovan::platform::sockets
