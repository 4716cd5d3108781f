// An exclusive lock on a file or folder, for programs of which only one may
// run on one folder at a time. The system releases the lock when the process
// ends, however it ends, so a crash leaves nothing to clean up; programs
// started meanwhile do not inherit it.
//
// Two kinds, because they keep different accounts out. A folder lock is a
// flock on a read-only descriptor: nothing has to be created for it and no
// clean-up deletes it, but every account that may read the folder can take
// it too. A write lock is an fcntl lock on a file opened for writing: only an
// account that may write the file can hold it, and it is created when it is
// missing.
#pragma once

#include <QList>
#include <QString>

namespace kestovan::platform {

class FileLock
{
public:
    enum class Kind
    {
        Folder,
        Write
    };

    // Opens the file or folder and takes the lock without waiting. A write
    // lock's file is created with the rights `mode` when it is missing, and
    // given them when it is this account's; its group's rights go to the
    // group of the folder it is in.
    FileLock(const QString& path, Kind kind, unsigned mode = 0644);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // True when this object holds the lock.
    bool held() const { return m_held; }
    // Why the lock is not held: another process holds it (busy), or the file
    // could not be opened.
    bool busy() const { return m_busy; }
    QString error() const { return m_error; }

    // The processes that hold a lock of this kind on `path` as the system
    // lists them; a holder that this process may not see counts as 0.
    static QList<qint64> holders(const QString& path, Kind kind);

private:
    int m_fd = -1;
    bool m_held = false;
    bool m_busy = false;
    QString m_error;
};

} // namespace kestovan::platform
