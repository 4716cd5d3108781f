// What most tests need around them: a shared folder of their own, a clock they
// can move, free loopback ports, and the way to the built programs.
#pragma once

#include "platform/Clock.h"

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

// A loopback port that nothing listens on at the moment of asking.
quint16 freePort();
// The first of `count` consecutive free loopback ports, starting from a random
// place in 20000..60000 so that tests running side by side rarely meet, and
// below the ports that the kernel hands out by itself.
quint16 freePortBlock(int count);

// A program of the build's bin/ folder, or of tests/ for test peers.
QString builtProgram(const QString& name);
QString resourcesFolder();

} // namespace kestovan::test
