#include "platform/LoopbackPeer.h"

#include <QAbstractSocket>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSet>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace kestovan::platform::sockets {
namespace {

constexpr auto Listening = "0A";
constexpr unsigned TcpListen = 0x0A; // the same state as the kernel numbers it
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

// The inode and owner of one socket.
struct End
{
    QByteArray inode;
    QByteArray uid;
};

enum class Asked
{
    Found,
    Closed,     // the socket is there, but its owner has closed it
    Absent,     // the kernel knows no such socket
    Unanswered, // no socket diagnostics here: the tables must tell
};

// Opens a socket-diagnostics connection to the kernel and sends it one TCP
// request; the descriptor to read the answer from, or -1 where the kernel
// gives no socket diagnostics.
int askTcpDiagnostics(int family, unsigned states, unsigned flags, const inet_diag_sockid& id)
{
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0)
        return -1;
    // A kernel that never answers must not stall the caller's event loop.
    const timeval wait{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = static_cast<__u16>(NLM_F_REQUEST | flags);
    message.request.sdiag_family = static_cast<__u8>(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = states;
    message.request.id = id;
    if (::send(fd, &message, sizeof message, 0) != static_cast<ssize_t>(sizeof message)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Asks the kernel for the peer's own socket of the connection: the one at
// the peer's address and port, connected to ours. Unlike the tables, which
// are read in pieces while connections come and go, the answer is about that
// socket alone and cannot miss it.
Asked askKernel(const Ends& ends, End* end)
{
    inet_diag_sockid id{};
    id.idiag_sport = htons(ends.peerPort);
    id.idiag_dport = htons(ends.ourPort);
    id.idiag_src[0] = htonl(ends.peerAddress);
    id.idiag_dst[0] = htonl(ends.ourAddress);
    id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    const int fd = askTcpDiagnostics(AF_INET, ~0U, 0, id);
    if (fd < 0)
        return Asked::Unanswered;

    Asked result = Asked::Unanswered;
    alignas(nlmsghdr) char reply[8192];
    const ssize_t size = ::recv(fd, reply, sizeof reply, 0);
    const auto* answer = reinterpret_cast<const nlmsghdr*>(reply);
    if (size >= static_cast<ssize_t>(sizeof(nlmsghdr)) &&
        NLMSG_OK(answer, static_cast<unsigned>(size))) {
        if (answer->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
            answer->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(answer));
            // With no such connection the kernel would name a listener on
            // that port, which is no end of it.
            const bool same = socket->idiag_state != TcpListen &&
                              socket->id.idiag_src[0] == id.idiag_src[0] &&
                              socket->id.idiag_dst[0] == id.idiag_dst[0] &&
                              socket->id.idiag_sport == id.idiag_sport &&
                              socket->id.idiag_dport == id.idiag_dport;
            end->inode = QByteArray::number(socket->idiag_inode);
            end->uid = QByteArray::number(socket->idiag_uid);
            // A socket that its process has closed keeps no inode: it only
            // sends what was left and waits out its time, belonging to
            // nobody. Its end of stream may still wait behind data that we
            // have not read, so our side cannot tell yet that it has gone.
            if (!same)
                result = Asked::Absent;
            else
                result = socket->idiag_inode != 0 ? Asked::Found : Asked::Closed;
        } else if (answer->nlmsg_type == NLMSG_ERROR &&
                   answer->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
            const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(answer));
            if (error->error == -ENOENT)
                result = Asked::Absent;
        }
    }
    ::close(fd);
    return result;
}

// Whether a listener's address takes connections to 127.0.0.1: the address
// itself (or its IPv4-mapped form), or every address.
std::optional<bool> reachedExactly(const inet_diag_msg& socket)
{
    const __be32* address = socket.id.idiag_src;
    if (socket.idiag_family == AF_INET) {
        if (address[0] == htonl(INADDR_LOOPBACK))
            return true;
        if (address[0] == 0)
            return false;
        return std::nullopt;
    }
    if (address[0] != 0 || address[1] != 0)
        return std::nullopt;
    if (address[2] == htonl(0xffff) && address[3] == htonl(INADDR_LOOPBACK))
        return true;
    if (address[2] == 0 && address[3] == 0)
        return false;
    return std::nullopt;
}

// The listeners that a connection to 127.0.0.1 could reach, asked of the
// kernel: it walks only its listening sockets, where the tables list every
// connection of the machine, which on a busy server are tens of thousands.
// False where the kernel gives no socket diagnostics.
bool askKernelForListeners(QList<SocketTables::ListeningSocket>* listening)
{
    QList<SocketTables::ListeningSocket> found;
    for (const int family : {AF_INET, AF_INET6}) {
        const int fd = askTcpDiagnostics(family, 1U << TcpListen, NLM_F_DUMP, inet_diag_sockid{});
        if (fd < 0)
            return false;
        bool done = false;
        bool failed = false;
        alignas(nlmsghdr) char reply[32768];
        while (!done && !failed) {
            const ssize_t size = ::recv(fd, reply, sizeof reply, 0);
            if (size <= 0) {
                failed = true;
                break;
            }
            auto length = static_cast<unsigned>(size);
            for (auto* answer = reinterpret_cast<const nlmsghdr*>(reply); NLMSG_OK(answer, length);
                 answer = NLMSG_NEXT(answer, length)) {
                if (answer->nlmsg_type == NLMSG_DONE) {
                    done = true;
                    break;
                }
                if (answer->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
                    answer->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                    failed = true;
                    break;
                }
                const auto* socket = static_cast<const inet_diag_msg*>(NLMSG_DATA(answer));
                if (socket->idiag_inode == 0)
                    continue;
                if (const std::optional<bool> exact = reachedExactly(*socket))
                    found.append({ntohs(socket->id.idiag_sport), *exact,
                                  QByteArray::number(socket->idiag_inode)});
            }
        }
        ::close(fd);
        if (failed)
            return false;
    }
    *listening = found;
    return true;
}

// An IPv4 address as /proc/net/tcp writes it: the address in network byte
// order, printed as the host reads that word.
QByteArray tableAddress(quint32 address)
{
    return QByteArray::number(htonl(address), 16).toUpper().rightJustified(8, '0');
}

// The peer's end of the connection. One that its process has closed is none,
// unless the caller asks with `closed`, which is then set.
std::optional<End> peerEnd(const Ends& ends, bool* closed = nullptr)
{
    End end;
    switch (askKernel(ends, &end)) {
    case Asked::Found:
        return end;
    case Asked::Closed:
        if (!closed)
            return std::nullopt;
        *closed = true;
        return end;
    case Asked::Absent:
        return std::nullopt;
    case Asked::Unanswered:
        break;
    }
    // Without socket diagnostics the table is all there is. Read in pieces,
    // it can hide an entry while connections come and go, so a connection we
    // hold is looked for again before it counts as unknown.
    const QByteArray peerAddress = tableAddress(ends.peerAddress);
    const QByteArray ourAddress = tableAddress(ends.ourAddress);
    constexpr int Readings = 5;
    for (int reading = 0; reading < Readings; ++reading) {
        for (const Entry& entry : table("/proc/net/tcp")) {
            if (entry.localAddress == peerAddress && entry.localPort == ends.peerPort &&
                entry.remoteAddress == ourAddress && entry.remotePort == ends.ourPort)
                return End{entry.inode, entry.uid};
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<Ends> endsOf(const QAbstractSocket& ours)
{
    // A socket on an IPv6 listener reports an IPv4 peer in its mapped form.
    bool peerIsIPv4 = false;
    bool oursIsIPv4 = false;
    const quint32 peerAddress = ours.peerAddress().toIPv4Address(&peerIsIPv4);
    const quint32 ourAddress = ours.localAddress().toIPv4Address(&oursIsIPv4);
    if (!peerIsIPv4 || !oursIsIPv4 || ours.state() != QAbstractSocket::ConnectedState)
        return std::nullopt;
    return Ends{peerAddress, ours.peerPort(), ourAddress, ours.localPort()};
}

bool connectionHeldBy(qint64 pid, const Ends& ends)
{
    if (pid <= 0)
        return false;
    const std::optional<End> end = peerEnd(ends);
    return end && socketsOf(pid).contains(end->inode);
}

bool connectionHeldBy(qint64 pid, const QAbstractSocket& ours)
{
    const std::optional<Ends> ends = endsOf(ours);
    return ends && connectionHeldBy(pid, *ends);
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
    if (askKernelForListeners(&m_listening))
        return;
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

Owner ownerOf(const Ends& ends)
{
    bool closed = false;
    const std::optional<End> end = peerEnd(ends, &closed);
    if (!end)
        return Owner::Unknown;
    const bool ours = end->uid == QByteArray::number(::geteuid());
    if (!closed)
        return ours ? Owner::OwnUser : Owner::AnotherUser;
    // Recent kernels keep the user of a closed socket, and another user's
    // that has closed is still another user's; older ones name root for
    // every closed socket, which then tells nobody's user.
    return ours || end->uid == "0" ? Owner::Gone : Owner::AnotherUser;
}

Owner ownerOf(const QAbstractSocket& ours)
{
    const std::optional<Ends> ends = endsOf(ours);
    return ends ? ownerOf(*ends) : Owner::Unknown;
}

bool connectionOfOwnUser(const Ends& ends)
{
    return ownerOf(ends) == Owner::OwnUser;
}

bool connectionOfOwnUser(const QAbstractSocket& ours)
{
    return ownerOf(ours) == Owner::OwnUser;
}

} // namespace kestovan::platform::sockets
