// An exclusive lock on a file or folder, for programs of which only one may
// run on one folder at a time. The system releases the lock when the process
// ends, however it ends, so a crash leaves nothing to clean up; programs
// started meanwhile do not inherit it. The lock is taken on a read-only
// descriptor: every account that may read the folder meets it, and nothing
// has to be created or may be deleted for it.
#pragma once

#include <QString>

namespace kestovan::platform {

class FileLock
{
public:
    // Opens the existing file or folder and takes the lock without waiting.
    explicit FileLock(const QString& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // True when this object holds the lock.
    bool held() const { return m_held; }
    // Why the lock is not held: another process holds it (busy), or the file
    // could not be opened.
    bool busy() const { return m_busy; }
    QString error() const { return m_error; }

private:
    int m_fd = -1;
    bool m_held = false;
    bool m_busy = false;
    QString m_error;
};

} // namespace kestovan::platform
