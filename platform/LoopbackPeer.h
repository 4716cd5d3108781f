// Who is at the other end of a loopback connection, as the kernel tells it
// (its socket diagnostics, else /proc/net/tcp and tcp6, and the processes'
// descriptors), not as the peer says. Only our own processes may make some connections, and any
// local program can open a socket.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>

namespace kestovan::platform::sockets {

// Whether process `pid` holds the end at 127.0.0.1:`peerPort` of the
// connection to 127.0.0.1:`ourPort`.
bool connectionHeldBy(qint64 pid, quint16 peerPort, quint16 ourPort);

// Whether the other end of a connected socket has closed it (or the
// connection has failed) while its end of stream waits unread: the event
// loop has not seen it yet, and bytes written now reach nobody.
bool peerHasClosed(qintptr descriptor);

// The sockets on `port` that a connection to 127.0.0.1 would reach: those on
// 127.0.0.1 itself, else those on every address.
enum class Listener
{
    None,   // nothing that connection would reach listens
    Ours,   // every one is held by one of the candidates
    Others, // at least one is held by another process
};
Listener listenerOn(quint16 port, const QList<qint64>& candidates);

// Whether the end at 127.0.0.1:`peerPort` of the connection to
// 127.0.0.1:`ourPort` belongs to this process's own user id. False when the
// system knows no such connection, so that a peer nobody can name is refused.
bool connectionOfOwnUser(quint16 peerPort, quint16 ourPort);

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
