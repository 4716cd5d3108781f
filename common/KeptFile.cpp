#include "common/KeptFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kestovan {
namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// After the rename the folder entry still has to reach the disk. When that
// sync fails, the folder names either the old file or the new one, each
// whole, so it is not counted as a failed save.
void syncFolder(const QString& path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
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
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(m_file.errorString());
    return true;
}

bool KeptFile::write(const char* data, qint64 size)
{
    if (!m_error.isEmpty() || !m_file.isOpen())
        return fail(QStringLiteral("the file is not open"));
    // A short write is followed by one more, whose failure gives the reason
    // (a full disk takes what fits before it says so).
    for (qint64 done = 0; done < size;) {
        const qint64 written = m_file.write(data + done, size - done);
        if (written <= 0)
            return fail(m_file.errorString());
        done += written;
    }
    return true;
}

bool KeptFile::commit()
{
    if (!m_error.isEmpty() || !m_file.isOpen())
        return fail(QStringLiteral("the file is not open"));
    // The rename must not be reached before the bytes are on the disk: a
    // file system that allocates late reports a full disk only here.
    while (::fsync(m_file.handle()) != 0) {
        if (errno != EINTR)
            return fail(systemError(errno));
    }
    if (!m_file.commit())
        return fail(m_file.errorString());
    syncFolder(m_file.fileName());
    return true;
}

bool replaceFile(const QString& path, const QByteArray& content, QString* error)
{
    KeptFile file(path);
    const bool saved = file.open() && file.write(content) && file.commit();
    if (!saved && error)
        *error = file.error();
    return saved;
}

bool appendToFile(const QString& path, const QByteArray& content, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const qint64 before = file.size();
    for (qint64 done = 0; done < content.size();) {
        const qint64 written = file.write(content.constData() + done, content.size() - done);
        if (written <= 0) {
            if (error)
                *error = file.errorString();
            // Only our own part is cut: a line that another process appended
            // meanwhile is not ours to take.
            if (file.size() == before + done)
                file.resize(before);
            return false;
        }
        done += written;
    }
    return true;
}

} // namespace kestovan
