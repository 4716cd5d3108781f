// What most tests need around them: a shared folder of their own, a clock they
// can move, free loopback ports, and the way to the built programs.
#pragma once

#include "platform/Clock.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <chrono>

namespace kestovan::test {

// A temporary shared folder, set as KESTOVAN_SHARED_DIR for the test's lifetime.
class SharedFolder
{
public:
    SharedFolder();
    ~SharedFolder();
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;

    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious;
};

// A clock that stands still until the test moves it. Installed while it lives.
class ManualClock final : public platform::Clock
{
public:
    ManualClock();
    ~ManualClock() override;
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    QDateTime now() const override { return m_now; }
    std::chrono::steady_clock::time_point ticks() const override { return m_ticks; }

    void advance(std::chrono::milliseconds by);
    void setNow(const QDateTime& now) { m_now = now; }

private:
    QDateTime m_now;
    std::chrono::steady_clock::time_point m_ticks;
};

// A loopback port that nothing listens on at the moment of asking, and that
// no other test takes while this one runs.
quint16 freePort();
// The first of `count` consecutive loopback ports that nothing listens on at
// the moment of asking. They lie below the range from which the kernel hands
// out ports to outgoing connections, so that no connection made meanwhile
// takes one, and no other test of this machine is given any of them until
// this test's process ends: each block is held by locks that every test on
// this machine's loopback sees, whatever its account or root file system.
quint16 freePortBlock(int count);
// The first of `blocks` such blocks of `count` ports, each `step` ports above
// the one before: for servers whose base ports the application derives from
// one another.
quint16 freePortBlocks(int count, int blocks, int step);

// The TCP ports below the kernel's own range on which one of these processes
// listens outside every block that this test process holds: at a test's end,
// each is a port that another test may hold, and a test that listens there
// can fail either test. (A port the kernel picks is no other test's.)
QList<quint16> listenersOutsideHeldBlocks(const QList<qint64>& pids);

// A process id that no process can have, above the kernel's highest: for
// peers that play a control process which is not running. (A small number
// such as 4711 names some live process now and then, the pids of a busy
// machine wrapping round within minutes.)
inline constexpr qint64 NoProcessId = (qint64{1} << 22) + 1;

// Makes `count` connections to 127.0.0.1:`port` and leaves each at once, every
// second one by a reset: a burst of peers that have gone before they are taken.
void connectAndLeave(quint16 port, int count);

// Connects to 127.0.0.1:`port`, sends until the listener's side takes no more,
// and closes: its end of stream then waits behind the data that the listener
// has not read. The kernel knows that the process closed its end, while the
// listener's side of the connection still looks open and has no peer to name.
// The listener must not take the connection before it is closed (stop it with
// SIGSTOP meanwhile). The connection's source port, or 0 when it failed.
quint16 connectAndCloseUnread(quint16 port);

// Stops the process with SIGSTOP and waits until it has stopped: until then it
// may still take a connection made meanwhile.
bool stopProcess(qint64 pid);

// A figure of the kernel's account of a process's memory, in bytes: "VmRSS"
// for what it holds now, "VmHWM" for the most it ever held; 0 when unknown.
qint64 processMemory(qint64 pid, const QByteArray& field);

// The processor time a process has used so far, its own and the kernel's on
// its behalf, in milliseconds; -1 once it has gone.
qint64 processorTime(qint64 pid);

// A program of the build's bin/ folder, or of tests/ for test peers.
QString builtProgram(const QString& name);
QString resourcesFolder();

} // namespace kestovan::test
