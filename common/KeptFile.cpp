#include "common/KeptFile.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace kestovan {
namespace {

constexpr qint64 ReadChunk = 1024 * 1024;

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Writes all of `size` bytes to an unbuffered device; the reason of the
// failure, or empty. A short write is followed by one more, whose failure
// gives the reason (a full disk takes what fits before it says so). `done`
// counts what reached the file.
QString writeAll(QFileDevice& file, const char* data, qint64 size, qint64& done)
{
    for (done = 0; done < size;) {
        const qint64 written = file.write(data + done, size - done);
        if (written <= 0)
            return file.errorString().isEmpty() ? QStringLiteral("unknown error")
                                                : file.errorString();
        done += written;
    }
    return {};
}

// The bytes must be on the disk before the file counts as written: a file
// system that allocates late reports a full disk only here.
QString syncFile(int fd)
{
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return systemError(errno);
    }
    return {};
}

// After a rename or a creation the folder entry still has to reach the disk.
// When that sync fails, the folder names either the old file or the new one,
// each whole, so it is not counted as a failed save.
void syncFolder(const QString& path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Appends and the cut of a log hold the file's lock, so that no line goes to
// the file between the cut's read and its rename: it would land in the old
// file, which the rename drops. Another process holds it only for a moment;
// one that was stopped while holding it must not stop us for good, so the
// wait is bounded: an append then goes on without it, and a cut waits for
// its next turn. Once given up on, the lock is not waited for again until it
// is had (StuckLocks).
constexpr std::chrono::milliseconds LockWait{2000};
constexpr std::chrono::milliseconds LockRetry{1};
// A cut renames a new file over the one an append has opened; the append then
// opens the new one. More cuts than this in a row are not waited for.
constexpr int ReopenLimit = 8;

// The files whose lock a wait gave up on. Their holder is stuck (stopped, or
// holding the lock on purpose), and a window or an event loop that writes a
// line would otherwise stand still for the whole wait at every line: until
// the lock is had again, each wait on such a file tries once and goes on.
class StuckLocks
{
public:
    using Key = std::pair<dev_t, ino_t>;

    bool contains(const Key& key)
    {
        const std::lock_guard hold(m_mutex);
        return m_keys.count(key) != 0;
    }
    void mark(const Key& key, bool stuck)
    {
        const std::lock_guard hold(m_mutex);
        if (stuck)
            m_keys.insert(key);
        else
            m_keys.erase(key);
    }

private:
    std::mutex m_mutex;
    std::set<Key> m_keys;
};

StuckLocks& stuckLocks()
{
    static StuckLocks locks;
    return locks;
}

bool lockWithin(int fd, std::chrono::milliseconds wait)
{
    struct stat status
    {
    };
    const bool known = ::fstat(fd, &status) == 0;
    const StuckLocks::Key key{status.st_dev, status.st_ino};
    const bool stuck = known && stuckLocks().contains(key);
    const auto until = std::chrono::steady_clock::now() + (stuck ? decltype(wait){} : wait);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= until) {
            if (known)
                stuckLocks().mark(key, true);
            return false;
        }
        std::this_thread::sleep_for(LockRetry);
    }
    if (stuck)
        stuckLocks().mark(key, false);
    return true;
}

// Whether the open file is still the one the path names.
bool stillNamed(int fd, const QString& path)
{
    struct stat open
    {
    };
    struct stat named
    {
    };
    return ::fstat(fd, &open) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool failed(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

// A link is followed to what it names. A pipe, a device or a socket there is
// no file of ours: a rename would put a plain file in its place (as root, even
// in place of /dev/null), and an append would feed a reader or wait for one.
QString notAFileReason(const QString& path)
{
    const QFileInfo existing(path);
    if (existing.exists() && !existing.isFile() && !existing.isDir())
        return QStringLiteral("not a regular file");
    return {};
}

} // namespace

KeptFile::KeptFile(const QString& path) : m_file(path)
{
    // Writing straight into the old file would give up the whole point.
    m_file.setDirectWriteFallback(false);
}

bool KeptFile::fail(const QString& reason)
{
    if (m_error.isEmpty())
        m_error = reason.isEmpty() ? QStringLiteral("unknown error") : reason;
    m_file.cancelWriting();
    return false;
}

bool KeptFile::open()
{
    m_error.clear();
    if (const QString reason = notAFileReason(m_file.fileName()); !reason.isEmpty())
        return fail(reason);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(m_file.errorString());
    return true;
}

bool KeptFile::write(const char* data, qint64 size)
{
    if (!m_error.isEmpty() || !m_file.isOpen())
        return fail(QStringLiteral("the file is not open"));
    qint64 done = 0;
    const QString reason = writeAll(m_file, data, size, done);
    return reason.isEmpty() || fail(reason);
}

bool KeptFile::commit()
{
    if (!m_error.isEmpty() || !m_file.isOpen())
        return fail(QStringLiteral("the file is not open"));
    if (const QString reason = syncFile(m_file.handle()); !reason.isEmpty())
        return fail(reason);
    if (!m_file.commit())
        return fail(m_file.errorString());
    syncFolder(m_file.fileName());
    return true;
}

bool replaceFile(const QString& path, const QByteArray& content, QString* error)
{
    KeptFile file(path);
    return (file.open() && file.write(content) && file.commit()) || failed(error, file.error());
}

bool createFile(const QString& path, const QByteArray& content, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return failed(error, file.errorString());
    qint64 done = 0;
    QString reason = writeAll(file, content.constData(), content.size(), done);
    if (reason.isEmpty())
        reason = syncFile(file.handle());
    if (!reason.isEmpty()) {
        const int cause = errno;
        file.close();
        file.remove();
        errno = cause;
        return failed(error, reason);
    }
    file.close();
    syncFolder(path);
    return true;
}

bool appendToFile(const QString& path, const QByteArray& content, QString* error)
{
    if (const QString reason = notAFileReason(path); !reason.isEmpty())
        return failed(error, reason);
    for (int opened = 1;; ++opened) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return failed(error, file.errorString());
        const bool locked = lockWithin(file.handle(), LockWait);
        if (locked && opened < ReopenLimit && !stillNamed(file.handle(), path))
            continue;
        const qint64 before = file.size();
        qint64 done = 0;
        const QString reason = writeAll(file, content.constData(), content.size(), done);
        if (reason.isEmpty())
            return true;
        // Only our own part is cut: a line that another process appended
        // meanwhile is not ours to take.
        if (file.size() == before + done)
            file.resize(before);
        return failed(error, reason);
    }
}

bool keepLastBytes(const QString& path, qint64 keepBytes, QString* error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return failed(error, systemError(errno));
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return failed(error, file.errorString());
    }
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return failed(error, QStringLiteral("not a regular file"));
    if (status.st_size <= keepBytes)
        return failed(error, {});
    // Held until the new file has the name, and given up with the handle.
    if (!lockWithin(fd, LockWait) || !stillNamed(fd, path))
        return failed(error, QStringLiteral("the file is being written"));
    const qint64 size = file.size();
    if (size <= keepBytes || !file.seek(size - keepBytes))
        return failed(error, {});
    const QByteArray kept = file.read(keepBytes);
    if (kept.size() != keepBytes)
        return failed(error, file.errorString());
    return replaceFile(path, kept, error);
}

bool renameOver(const QString& from, const QString& to, QString* error)
{
    if (const QString reason = notAFileReason(to); !reason.isEmpty())
        return failed(error, reason);
    const QByteArray source = QFile::encodeName(from);
    const int fd = ::open(source.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return failed(error, systemError(errno));
    const QString unsynced = syncFile(fd);
    ::close(fd);
    if (!unsynced.isEmpty())
        return failed(error, unsynced);
    if (::rename(source.constData(), QFile::encodeName(to).constData()) != 0)
        return failed(error, systemError(errno));
    syncFolder(to);
    return true;
}

std::optional<QByteArray> readKeptFile(const QString& path, ReadFault* fault, qint64 limit)
{
    // errno is left as the failing call set it, or names the fault, for
    // callers that report the system's code.
    const auto fail = [&](ReadFault why) {
        if (why == ReadFault::NotRegular)
            errno = EINVAL;
        else if (why == ReadFault::TooLarge)
            errno = EFBIG;
        if (fault)
            *fault = why;
        return std::nullopt;
    };
    // Opened without waiting and judged by the handle itself: a path checked
    // before opening could be replaced in between.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail(errno == ENOENT || errno == ENOTDIR ? ReadFault::Missing
                                                        : ReadFault::Unopenable);
    QFile in;
    if (!in.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(ReadFault::Unopenable);
    }
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0)
        return fail(ReadFault::Unopenable);
    if (!S_ISREG(status.st_mode))
        return fail(ReadFault::NotRegular);
    if (status.st_size > limit)
        return fail(ReadFault::TooLarge);
    // The size is only a guess: another program may be writing the file.
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(status.st_size));
    QByteArray chunk(static_cast<qsizetype>(std::min(limit + 1, ReadChunk)), Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(chunk.data(), chunk.size());
        if (got < 0)
            return fail(ReadFault::Unopenable);
        if (got == 0)
            break;
        if (bytes.size() + got > limit)
            return fail(ReadFault::TooLarge);
        bytes.append(chunk.constData(), static_cast<qsizetype>(got));
    }
    return bytes;
}

QString readFaultText(ReadFault fault, qint64 limit)
{
    switch (fault) {
    case ReadFault::Missing:
        return QStringLiteral("no such file");
    case ReadFault::NotRegular:
        return QStringLiteral("not a regular file");
    case ReadFault::TooLarge:
        return QStringLiteral("larger than %1 MB").arg(limit / (1024 * 1024));
    case ReadFault::Unopenable:
        break;
    }
    return QStringLiteral("the file cannot be read");
}

} // namespace kestovan
