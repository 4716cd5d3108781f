#include "tests/support/LocalhostOnIPv6.h"

#include <QDir>
#include <QFile>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestovan::test {
namespace {

// The hosts file of a stock Debian installation, ::1 among the names of localhost.
constexpr auto DebianHosts = "127.0.0.1\tlocalhost\n"
                             "::1\t\tlocalhost ip6-localhost ip6-loopback\n"
                             "ff02::1\t\tip6-allnodes\n"
                             "ff02::2\t\tip6-allrouters\n";
// The hosts file to bind, gone from the temporary folder once it is bound.
constexpr auto HostsFile = "kestovan-hosts-%1";

QString systemError(const char* step)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(step),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

bool writeFile(const char* path, const QByteArray& text)
{
    QFile file{QString::fromLatin1(path)};
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// Whether the first address that a lookup of `localhost` gives is ::1.
bool localhostIsIPv6First()
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo("localhost", nullptr, &hints, &found) != 0 || !found)
        return false;
    const bool ipv6 = found->ai_family == AF_INET6;
    ::freeaddrinfo(found);
    return ipv6;
}

QString enterOnce()
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    const QString hosts = QDir::temp().filePath(QString::fromLatin1(HostsFile).arg(::getpid()));
    {
        QFile file(hosts);
        if (!file.open(QIODevice::WriteOnly) || file.write(DebianHosts) < 0)
            return hosts + QStringLiteral(": ") + file.errorString();
    }
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        QFile::remove(hosts);
        return systemError("unshare");
    }
    // Our own ids alone, mapped onto themselves.
    if (!writeFile("/proc/self/setgroups", "deny") ||
        !writeFile("/proc/self/uid_map",
                   QByteArray::number(uid) + ' ' + QByteArray::number(uid) + " 1\n") ||
        !writeFile("/proc/self/gid_map",
                   QByteArray::number(gid) + ' ' + QByteArray::number(gid) + " 1\n"))
        return QStringLiteral("the namespace's ids could not be mapped");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return systemError("mount --make-rprivate /");
    const bool bound =
        ::mount(hosts.toLocal8Bit().constData(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
    const QString bindFailure = bound ? QString() : systemError("mount --bind over /etc/hosts");
    QFile::remove(hosts);
    if (!bound)
        return bindFailure;
    if (!localhostIsIPv6First())
        return QStringLiteral("localhost does not resolve to ::1 first here");
    return {};
}

// The user id that holds the listener on [::1]:`port`, as /proc/net/tcp6
// shows it, or -1: a port taken there by another account is no fault of ours.
qint64 listenerOnIPv6(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp6"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray local = "00000000000000000000000001000000:" +
                             QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 7 && fields[1] == local && fields[3] == "0A")
            return fields[7].toLongLong();
    }
    return -1;
}

} // namespace

QString localhostOnIPv6::enter()
{
    static const QString failure = enterOnce();
    return failure;
}

IPv6Listener::IPv6Listener(quint16 port)
{
    m_fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr = in6addr_loopback;
    if (m_fd < 0 || ::setsockopt(m_fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0 ||
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_fd, SOMAXCONN) != 0 || ::pipe2(m_stop, O_CLOEXEC) != 0) {
        m_failure = systemError("listen on [::1]");
        if (const qint64 holder = listenerOnIPv6(port); holder >= 0)
            m_failure += QStringLiteral(" (held by user id %1%2)")
                             .arg(holder)
                             .arg(holder == ::geteuid() ? QStringLiteral(", ours")
                                                        : QStringLiteral(", another account"));
        return;
    }
    m_thread = std::thread([this] {
        for (;;) {
            pollfd wait[2] = {{m_fd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            if (::poll(wait, 2, -1) < 0 && errno != EINTR)
                return;
            if (wait[1].revents != 0)
                return;
            if (wait[0].revents & POLLIN) {
                const int connection = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection >= 0) {
                    ++m_connections;
                    ::close(connection);
                }
            }
        }
    });
}

IPv6Listener::~IPv6Listener()
{
    if (m_thread.joinable()) {
        (void)!::write(m_stop[1], "x", 1);
        m_thread.join();
    }
    for (const int fd : {m_fd, m_stop[0], m_stop[1]})
        if (fd >= 0)
            ::close(fd);
}

} // namespace kestovan::test
