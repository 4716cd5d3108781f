#include "platform/FileLock.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace kestovan::platform {
namespace {

bool lockWrite(int fd)
{
    // A process's fcntl lock, which the system lists with the holder's pid,
    // so that a refused start can name it. The process would lose it by
    // closing any other descriptor of the same file: nothing else opens it.
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return ::fcntl(fd, F_SETLK, &whole) == 0;
}

// The rights `mode` as they may be given to `file`: its group's rights are
// meant for the accounts of the folder's group, while a new file gets the
// group of the account that made it, whose members need not share the folder
// at all. So the file takes the folder's group; where it cannot, its group
// gets no rights.
unsigned shareWithFolderGroup(int fd, const struct stat& file, const QString& path, unsigned mode)
{
    constexpr unsigned GroupRights = S_IRWXG;
    if ((mode & GroupRights) == 0)
        return mode;
    struct stat folder = {};
    const QByteArray folderName = QFile::encodeName(QFileInfo(path).path());
    if (::stat(folderName.constData(), &folder) != 0)
        return mode & ~GroupRights;
    if (file.st_gid == folder.st_gid || ::fchown(fd, static_cast<uid_t>(-1), folder.st_gid) == 0)
        return mode;
    return mode & ~GroupRights;
}

} // namespace

FileLock::FileLock(const QString& path, Kind kind, unsigned mode)
{
    const QByteArray name = QFile::encodeName(path);
    // Close-on-exec: a control process started by the holder would otherwise
    // keep the lock after the holder has ended.
    if (kind == Kind::Folder) {
        m_fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    } else {
        // A new file gets its rights whatever the umask, so that every
        // account meant to share the folder can open it for writing too.
        // Every account that may write the folder may also put a link there
        // in its place: the rights given below would then go to whatever
        // file of ours it names, so a link is never followed.
        m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (m_fd < 0 && errno == EEXIST)
            m_fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (m_fd < 0 && errno == ELOOP) {
            m_error = QStringLiteral("%1 is a symbolic link").arg(path);
            return;
        }
        struct stat own = {};
        if (m_fd >= 0 && (::fstat(m_fd, &own) != 0 || !S_ISREG(own.st_mode))) {
            ::close(m_fd);
            m_fd = -1;
            m_error = QStringLiteral("%1 is no plain file").arg(path);
            return;
        }
        // A file of ours, new or not, gets the rights it is meant to have
        // now; but not one with another name too, which may be any file of
        // ours that the system let another account link there.
        if (m_fd >= 0 && own.st_uid == ::geteuid() && own.st_nlink == 1)
            ::fchmod(m_fd, shareWithFolderGroup(m_fd, own, path, mode));
    }
    if (m_fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    if (kind == Kind::Folder ? ::flock(m_fd, LOCK_EX | LOCK_NB) == 0 : lockWrite(m_fd)) {
        m_held = true;
        return;
    }
    m_busy = errno == EWOULDBLOCK || errno == EAGAIN || errno == EACCES;
    m_error = QString::fromLocal8Bit(std::strerror(errno));
    ::close(m_fd);
    m_fd = -1;
}

FileLock::~FileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QList<qint64> FileLock::holders(const QString& path, Kind kind)
{
    QList<qint64> found;
    struct stat file = {};
    if (::stat(QFile::encodeName(path).constData(), &file) != 0)
        return found;
    // Each line: "N: KIND ADVISORY|MANDATORY READ|WRITE pid major:minor:inode start end",
    // the device numbers in hexadecimal; "N: -> ..." lines wait for a lock.
    const QByteArray device = QByteArray::number(major(file.st_dev), 16).rightJustified(2, '0') +
                              ':' +
                              QByteArray::number(minor(file.st_dev), 16).rightJustified(2, '0') +
                              ':' + QByteArray::number(static_cast<qulonglong>(file.st_ino));
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return found;
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // A flock is listed as FLOCK, a write lock as POSIX or OFDLCK.
        if (fields.size() < 6 || fields[1] == "->" || fields[5] != device ||
            (fields[1] == "FLOCK") != (kind == Kind::Folder))
            continue;
        const qint64 pid = std::max<qint64>(fields[4].toLongLong(), 0);
        if (!found.contains(pid))
            found.append(pid);
    }
    return found;
}

} // namespace kestovan::platform
