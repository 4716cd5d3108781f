#include "platform/FileLock.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kestovan::platform {

FileLock::FileLock(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // Close-on-exec: a control process started by the holder would otherwise
    // keep the lock after the holder has ended.
    m_fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
        m_held = true;
        return;
    }
    m_busy = errno == EWOULDBLOCK;
    m_error = QString::fromLocal8Bit(std::strerror(errno));
    ::close(m_fd);
    m_fd = -1;
}

FileLock::~FileLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace kestovan::platform
