#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTcpServer>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kestovan::test {

SharedFolder::SharedFolder()
    : m_previous(qgetenv("KESTOVAN_SHARED_DIR")),
      m_hadPrevious(qEnvironmentVariableIsSet("KESTOVAN_SHARED_DIR"))
{
    if (!m_dir.isValid())
        ADD_FAILURE() << "no temporary folder";
    qputenv("KESTOVAN_SHARED_DIR", m_dir.path().toUtf8());
}

SharedFolder::~SharedFolder()
{
    if (m_hadPrevious)
        qputenv("KESTOVAN_SHARED_DIR", m_previous);
    else
        qunsetenv("KESTOVAN_SHARED_DIR");
}

ManualClock::ManualClock()
    : m_now(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))),
      m_ticks(std::chrono::steady_clock::now())
{
    platform::setClock(this);
}

ManualClock::~ManualClock()
{
    platform::setClock(nullptr);
}

void ManualClock::advance(std::chrono::milliseconds by)
{
    m_ticks += by;
    m_now = m_now.addMSecs(by.count());
}

namespace {

constexpr int LowestPort = 20000;
// The ports of a block are locked in spans of this many, one file for each.
constexpr int LockedSpan = 16;

// The first port that the kernel hands out on its own, to outgoing connections
// and to listeners on port 0.
int ephemeralStart()
{
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    bool ok = false;
    int first = 0;
    if (range.open(QIODevice::ReadOnly))
        first = QString::fromLatin1(range.readAll())
                    .simplified()
                    .section(QLatin1Char(' '), 0, 0)
                    .toInt(&ok);
    return ok && first > 0 ? first : 60000;
}

// One folder for every account that runs tests here, so that the runs of
// several checkouts side by side share it too.
QString lockFolder()
{
    const QString folder = QDir(QDir::tempPath()).filePath(QStringLiteral("kestovan-test-ports"));
    // Not sticky: the kernel may refuse to open another account's file in a
    // sticky folder with O_CREAT. Only its maker may, and needs to, widen it.
    if (QDir().mkpath(folder))
        ::chmod(QFile::encodeName(folder).constData(), 0777);
    return folder;
}

// Locks the span of ports from `span` on by a lock on a file of the shared
// folder, which tests built from older trees of this project look at.
bool lockFile(const QString& folder, int span, std::vector<int>& held, QString& error)
{
    const QByteArray path =
        QFile::encodeName(QDir(folder).filePath(QString::number(span) + QStringLiteral(".lock")));
    // flock needs no write access, so a file that another account made serves too.
    int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = QString::fromLocal8Bit(path) + QStringLiteral(": ") +
                QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    held.push_back(fd);
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// Locks the same span by binding a name in the abstract socket namespace:
// that namespace belongs to the network namespace, as the ports do, so tests
// of every account, checkout and root file system sharing this machine's
// loopback see each other's locks, where the files are shared only by those
// that share the temporary folder. The kernel lets the name go when the
// socket closes, at the latest when the process ends.
bool lockName(int span, std::vector<int>& held, QString& error)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    held.push_back(fd);
    const QByteArray name = "kestovan-test-ports/" + QByteArray::number(span);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The leading zero byte puts the name in the abstract namespace.
    std::memcpy(address.sun_path + 1, name.constData(), static_cast<size_t>(name.size()));
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0)
        return true;
    if (errno != EADDRINUSE)
        error = QString::fromLatin1(name) + QStringLiteral(": ") +
                QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

// Adds to `held` the locks of the spans that ports first..first+count-1
// touch, both kinds for each; false when another test holds one of them, or
// when one cannot be taken (`error` then says why). The locks are held while
// their descriptors are open.
bool lockPorts(int first, int count, std::vector<int>& held, QString& error)
{
    const QString folder = lockFolder();
    for (int span = first - first % LockedSpan; span < first + count; span += LockedSpan) {
        if (!lockName(span, held, error) || !lockFile(folder, span, held, error))
            return false;
    }
    return true;
}

// Every block this process holds, as first port and count: a block stays held
// until the process ends.
std::vector<std::pair<int, int>>& heldBlocks()
{
    static std::vector<std::pair<int, int>> blocks;
    return blocks;
}

bool nothingListens(int first, int count)
{
    for (int port = first; port < first + count; ++port) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::Any, static_cast<quint16>(port)))
            return false;
    }
    return true;
}

} // namespace

quint16 freePort()
{
    return freePortBlock(1);
}

quint16 freePortBlock(int count)
{
    return freePortBlocks(count, 1, 0);
}

quint16 freePortBlocks(int count, int blocks, int step)
{
    const int span = (blocks - 1) * step + count;
    const int highest = std::max(LowestPort + span + LockedSpan, ephemeralStart());
    // The first block starts on a span's first port: fewer starts to try.
    // Blocks are taken from the lowest free one upwards, so that the many
    // small blocks of tests running side by side pack together at the bottom
    // of the range and the few large ones find room above them; scattered at
    // random, a dozen small blocks leave no gap wide enough for a large one.
    const int starts = (highest - span - LowestPort) / LockedSpan + 1;
    QString error;
    for (int i = 0; i < starts; ++i) {
        const int first = LowestPort + i * LockedSpan;
        std::vector<int> locks;
        bool ours = true;
        for (int block = 0; block < blocks && ours; ++block)
            ours = lockPorts(first + block * step, count, locks, error);
        for (int block = 0; block < blocks && ours; ++block)
            ours = nothingListens(first + block * step, count);
        // The locks of a block that is ours stay open until the process ends;
        // a test that is killed gives the block back all the same.
        if (ours) {
            for (int block = 0; block < blocks; ++block)
                heldBlocks().emplace_back(first + block * step, count);
            return static_cast<quint16>(first);
        }
        for (int fd : locks)
            ::close(fd);
    }
    ADD_FAILURE() << "no " << blocks << " blocks of " << count << " free ports below " << highest
                  << " " << error.toStdString();
    return 0;
}

QList<quint16> listenersOutsideHeldBlocks(const QList<qint64>& pids)
{
    // The sockets of these processes, by inode, as /proc names them.
    QSet<QByteArray> sockets;
    for (const qint64 pid : pids) {
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            // Read by hand: Qt would take "socket:[inode]" for a relative path.
            char target[64] = {};
            const ssize_t length = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(),
                                              target, sizeof target - 1);
            const QByteArray link(target, length > 0 ? length : 0);
            if (link.startsWith("socket:["))
                sockets.insert(link.mid(8, link.size() - 9));
        }
    }
    constexpr auto Listening = "0A";
    QList<quint16> outside;
    for (const QString& table :
         {QStringLiteral("/proc/net/tcp"), QStringLiteral("/proc/net/tcp6")}) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // Each line after the heading: slot, local address:port (hex), remote,
        // state, queues, timer, retransmits, uid, timeout, inode.
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines[i].simplified().split(' ');
            if (fields.size() < 10 || fields[3] != Listening || !sockets.contains(fields[9]))
                continue;
            const QByteArray& local = fields[1];
            const int port = local.mid(local.lastIndexOf(':') + 1).toInt(nullptr, 16);
            const bool held =
                std::any_of(heldBlocks().begin(), heldBlocks().end(), [port](const auto& block) {
                    return port >= block.first && port < block.first + block.second;
                });
            // A port the kernel picked (a listener on port 0) lies in its own
            // range, where no block is handed out.
            if (!held && port < ephemeralStart() && !outside.contains(static_cast<quint16>(port)))
                outside.append(static_cast<quint16>(port));
        }
    }
    return outside;
}

QString builtProgram(const QString& name)
{
    const QString bin = qEnvironmentVariable("KESTOVAN_BIN_DIR");
    QString inBin = QDir(bin).filePath(name);
    if (QFileInfo::exists(inBin))
        return inBin;
    return QDir(QDir(bin).filePath(QStringLiteral("../tests"))).filePath(name);
}

void connectAndLeave(quint16 port, int count)
{
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        if (i % 2 == 1) {
            const linger hard{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        ::close(fd);
    }
}

quint16 connectAndCloseUnread(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    // Room for more than the listener's side takes before its window closes,
    // else the end of stream gets through; and little more, so that a burst
    // of such connections costs the machine little.
    const int sendBuffer = 128 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in local{};
    socklen_t localSize = sizeof local;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0) {
        ::close(fd);
        return 0;
    }
    const std::vector<char> chunk(65536, 'x');
    // The listener's window closes after a few hundred KiB at most; a peer that
    // reads after all shows as a send that never stops.
    constexpr qint64 MostSent = qint64{64} * 1024 * 1024;
    qint64 sent = 0;
    while (sent < MostSent) {
        const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0)
            break;
        sent += n;
    }
    const bool stuck = errno == EAGAIN || errno == EWOULDBLOCK;
    ::close(fd);
    return stuck && sent < MostSent ? ntohs(local.sin_port) : 0;
}

bool stopProcess(qint64 pid)
{
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), SIGSTOP) != 0)
        return false;
    constexpr int Looks = 1000;
    for (int look = 0; look < Looks; ++look) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        // "pid (name) state ...": the name may hold anything but the last ')'.
        const QByteArray line = stat.readAll();
        if (line.mid(line.lastIndexOf(')') + 2, 1) == "T")
            return true;
        ::usleep(10 * 1000);
    }
    return false;
}

qint64 processMemory(qint64 pid, const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

qint64 processorTime(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // "pid (name) state ...": utime and stime are the 14th and 15th fields.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const qint64 ticks = fields[11].toLongLong() + fields[12].toLongLong();
    return ticks * 1000 / ::sysconf(_SC_CLK_TCK);
}

QString resourcesFolder()
{
    QString set = qEnvironmentVariable("KESTOVAN_RESOURCES_DIR");
    if (!set.isEmpty())
        return set;
    // The bundle keeps Resources beside bin/.
    return QDir::cleanPath(qEnvironmentVariable("KESTOVAN_BIN_DIR") +
                           QStringLiteral("/../Resources"));
}

} // namespace kestovan::test
