// A connection made by a local user other than the one the tests run as, for
// the listeners that must refuse everyone else. The kernel knows that user by
// the first id of this account's subordinate range (/etc/subuid and
// /etc/subgid): a child process takes it in a user namespace of its own,
// which newuidmap and newgidmap map for it. The child keeps our network, so
// it reaches our loopback listeners, and the sockets it opens belong to that
// id for the kernel, in its socket diagnostics and in /proc/net/tcp.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <sys/types.h>

namespace kestovan::test {

class OtherUser
{
public:
    // Why no other user can be played here, or empty. newuidmap, newgidmap
    // and the subordinate ranges come with scripts/setup.
    static QString unavailableReason();

    // Connects to 127.0.0.1:`port` as that user and sends `bytes`; then it
    // reads until the listener ends the connection. With a `borrowedPort` it
    // connects from 127.0.0.2 on that port: the source port of a connection
    // of ours, which every account sees, on another loopback address.
    OtherUser(quint16 port, const QByteArray& bytes, quint16 borrowedPort = 0);

    // As above from 127.0.0.1, but it closes its sending side after `bytes`,
    // before the constructor returns, and still reads.
    static std::unique_ptr<OtherUser> halfClosing(quint16 port, const QByteArray& bytes);

    enum class Lock
    {
        Flock, // a flock on the file or folder opened read-only
        Read,  // an fcntl read lock on the file opened read-only
        Write, // an fcntl write lock on the file opened for writing
    };
    // Takes `lock` on `path` as that user and holds it until it is ended;
    // failure() says why it could not.
    static std::unique_ptr<OtherUser> holding(const QString& path, Lock lock);
    // Whether that user is also a member of our account's group, as the
    // administrators who share a folder through its group are.
    enum class Groups
    {
        OwnOnly,
        AlsoOurs,
    };
    // Runs `program` as that user with our environment; what it writes to
    // its output and error is in received() once waitEnded() has seen it end.
    static std::unique_ptr<OtherUser> running(const QString& program,
                                              const QStringList& arguments = {},
                                              Groups groups = Groups::OwnOnly);
    // Ends the child if it still runs.
    ~OtherUser();
    OtherUser(const OtherUser&) = delete;
    OtherUser& operator=(const OtherUser&) = delete;

    // What went wrong on the way to the connection, or empty once it is made.
    QString failure() const { return m_failure; }
    // The port of its end of the connection.
    quint16 localPort() const { return m_localPort; }
    // The process that connects, holds the lock or runs the program.
    pid_t pid() const { return m_child; }
    // The user id that the kernel gives its sockets.
    static uid_t kernelUid();

    // Whether the listener ended the connection (closed or reset it) within
    // the time; what it had sent before is in received().
    bool waitEnded(std::chrono::milliseconds timeout);
    QByteArray received() const { return m_received; }

    // What the child does once it is that user (defined where it is done).
    struct Task;

private:
    explicit OtherUser(const Task& task);
    void finish();

    pid_t m_child = -1;
    int m_report = -1; // the child's pipe: its port first, then what it reads
    QString m_failure;
    quint16 m_localPort = 0;
    QByteArray m_received;
};

} // namespace kestovan::test
