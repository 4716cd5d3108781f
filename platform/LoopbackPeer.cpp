#include "platform/LoopbackPeer.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <unistd.h>

namespace kestovan::platform::sockets {
namespace {

constexpr auto Established = "01";
constexpr auto Listening = "0A";
// 127.0.0.1 as /proc/net/tcp writes it: the address in the host's byte order.
constexpr auto Loopback = "0100007F";
// The same as an IPv4-mapped address in /proc/net/tcp6, and the two
// every-address listeners, which also take connections to 127.0.0.1 (the
// IPv6 one unless it is IPv6-only, which the table does not tell).
constexpr auto MappedLoopback = "0000000000000000FFFF00000100007F";
constexpr auto AnyAddress = "00000000";
constexpr auto AnyAddress6 = "00000000000000000000000000000000";

struct Entry
{
    QByteArray localAddress;
    quint16 localPort = 0;
    QByteArray remoteAddress;
    quint16 remotePort = 0;
    QByteArray state;
    QByteArray inode;
    QByteArray uid;
};

// "ADDRESS:PORT" in hexadecimal.
bool endpoint(const QByteArray& field, QByteArray* address, quint16* port)
{
    const qsizetype colon = field.indexOf(':');
    if (colon < 0)
        return false;
    bool ok = false;
    *address = field.left(colon);
    *port = static_cast<quint16>(field.mid(colon + 1).toUInt(&ok, 16));
    return ok;
}

QList<Entry> table(const char* path)
{
    QList<Entry> entries;
    QFile file{QString::fromLatin1(path)};
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    // The system gives these files no size: read them to their end.
    QList<QByteArray> lines = file.readAll().split('\n');
    if (!lines.isEmpty())
        lines.removeFirst(); // the heading
    for (const QByteArray& line : std::as_const(lines)) {
        // "sl local rem st tx:rx tr:when retrnsmt uid timeout inode ..."
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 10)
            continue;
        Entry entry;
        if (!endpoint(fields.at(1), &entry.localAddress, &entry.localPort) ||
            !endpoint(fields.at(2), &entry.remoteAddress, &entry.remotePort))
            continue;
        entry.state = fields.at(3);
        entry.inode = fields.at(9);
        entry.uid = fields.at(7);
        if (entry.inode != "0")
            entries.append(entry);
    }
    return entries;
}

// The socket inodes that a process holds among its descriptors.
QSet<QByteArray> socketsOf(qint64 pid)
{
    QSet<QByteArray> inodes;
    if (pid <= 0)
        return inodes;
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(folder).entryList(QDir::Files | QDir::System)) {
        // "socket:[12345]"
        const QString target = QFile::symLinkTarget(folder + QLatin1Char('/') + fd);
        const qsizetype open = target.indexOf(QLatin1String("socket:["));
        if (open >= 0 && target.endsWith(QLatin1Char(']')))
            inodes.insert(target.mid(open + 8, target.size() - open - 9).toLatin1());
    }
    return inodes;
}

} // namespace

bool connectionHeldBy(qint64 pid, quint16 peerPort, quint16 ourPort)
{
    const QSet<QByteArray> held = socketsOf(pid);
    if (held.isEmpty())
        return false;
    for (const Entry& entry : table("/proc/net/tcp")) {
        if (entry.state == Established && entry.localAddress == Loopback &&
            entry.localPort == peerPort && entry.remoteAddress == Loopback &&
            entry.remotePort == ourPort)
            return held.contains(entry.inode);
    }
    return false;
}

Listener listenerOn(quint16 port, const QList<qint64>& candidates)
{
    return SocketTables().listenerOn(port, candidates);
}

SocketTables::SocketTables()
{
    // A connection to 127.0.0.1 reaches a listener on that very address when
    // there is one, else one on every address. A listener elsewhere (::1, or
    // 127.0.0.2) is never reached and says nothing about who would answer.
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        for (const Entry& entry : table(path)) {
            if (entry.state != Listening)
                continue;
            const bool exact =
                entry.localAddress == Loopback || entry.localAddress == MappedLoopback;
            if (exact || entry.localAddress == AnyAddress || entry.localAddress == AnyAddress6)
                m_listening.append({entry.localPort, exact, entry.inode});
        }
    }
}

Listener SocketTables::listenerOn(quint16 port, const QList<qint64>& candidates) const
{
    QSet<QByteArray> exact;
    QSet<QByteArray> every;
    for (const ListeningSocket& socket : m_listening) {
        if (socket.port == port)
            (socket.exact ? exact : every).insert(socket.inode);
    }
    const QSet<QByteArray>& listening = exact.isEmpty() ? every : exact;
    if (listening.isEmpty())
        return Listener::None;
    QSet<QByteArray> ours;
    for (qint64 pid : candidates) {
        auto held = m_held.find(pid);
        if (held == m_held.end())
            held = m_held.insert(pid, socketsOf(pid));
        ours.unite(*held);
    }
    for (const QByteArray& inode : std::as_const(listening)) {
        if (!ours.contains(inode))
            return Listener::Others;
    }
    return Listener::Ours;
}

bool connectionOfOwnUser(quint16 peerPort, quint16 ourPort)
{
    constexpr int OwnerReadings = 5;
    const QByteArray own = QByteArray::number(::geteuid());
    // The table is read in pieces, and connections that come and go meanwhile
    // can hide an entry from one reading; a connection we hold is looked for
    // again before it counts as unknown.
    for (int reading = 0; reading < OwnerReadings; ++reading) {
        for (const Entry& entry : table("/proc/net/tcp")) {
            if (entry.localAddress == Loopback && entry.localPort == peerPort &&
                entry.remoteAddress == Loopback && entry.remotePort == ourPort)
                return entry.uid == own;
        }
    }
    return false;
}

} // namespace kestovan::platform::sockets
