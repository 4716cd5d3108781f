// The balancer's event dispatcher where its callers change what it watches
// while it delivers: timers that kill timers, notifiers deleted by the
// handler before them, a zero timer beside a socket that is always ready.
// The process's own event loop runs on it (see ensureCoreApplication).
#include "balancer/EpollEventDispatcher.h"

#include "tests/balancer/Harness.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMap>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>
#include <array>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace kestovan;
using namespace kestovan::test;

namespace {

class EpollEventDispatcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureCoreApplication();
        ASSERT_NE(
            qobject_cast<balancer::EpollEventDispatcher*>(QAbstractEventDispatcher::instance()),
            nullptr);
    }

    // A connected pair of non-blocking stream sockets, closed at the end.
    std::array<int, 2> socketPair()
    {
        std::array<int, 2> pair{};
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair.data()),
                  0);
        m_fds.insert(m_fds.end(), pair.begin(), pair.end());
        return pair;
    }

    void TearDown() override
    {
        for (int fd : m_fds)
            ::close(fd);
    }

    // One pass of the loop that may wait, as QEventLoop::exec makes them.
    static void pass() { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); }

private:
    std::vector<int> m_fds;
};

// Timers are QObject::startTimer's, so each is one pass's worth of QTimerEvents.
class TimerCounter : public QObject
{
public:
    std::function<void(int)> onTimer;
    QMap<int, int> fired;

protected:
    void timerEvent(QTimerEvent* event) override
    {
        ++fired[event->timerId()];
        if (onTimer)
            onTimer(event->timerId());
    }
};

TEST_F(EpollEventDispatcherTest, ATimerKilledOrStartedWhileTimersFireIsNotSentInThatPass)
{
    TimerCounter counter;
    const int first = counter.startTimer(0);
    const int second = counter.startTimer(0);
    int started = 0;
    // Whichever fires first kills the other, due in the same pass, and starts a new one.
    counter.onTimer = [&](int id) {
        counter.killTimer(id == first ? second : first);
        if (started == 0)
            started = counter.startTimer(0);
        counter.onTimer = nullptr;
    };
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.fired.value(first) + counter.fired.value(second), 1);
    ASSERT_NE(started, 0);
    EXPECT_EQ(counter.fired.value(started), 0);

    // A zero timer fires once in each pass, however many passes there are.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(counter.fired.value(started), 5);
    EXPECT_EQ(QAbstractEventDispatcher::instance()->registeredTimers(&counter).size(), 2);
}

TEST_F(EpollEventDispatcherTest, ANotifierDeletedBeforeItsTurnIsNotActivated)
{
    // Two descriptors ready in one wait, and read and write on one descriptor:
    // whichever notifier comes first deletes the others.
    const auto a = socketPair();
    const auto b = socketPair();
    ASSERT_EQ(::write(a[1], "x", 1), 1);
    ASSERT_EQ(::write(b[1], "x", 1), 1);
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers;
    notifiers.push_back(std::make_unique<QSocketNotifier>(a[0], QSocketNotifier::Read));
    notifiers.push_back(std::make_unique<QSocketNotifier>(a[0], QSocketNotifier::Write));
    notifiers.push_back(std::make_unique<QSocketNotifier>(b[0], QSocketNotifier::Read));
    notifiers.push_back(std::make_unique<QSocketNotifier>(b[0], QSocketNotifier::Write));
    int activations = 0;
    for (auto& notifier : notifiers)
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(),
                         [&, self = notifier.get()] {
                             ++activations;
                             for (auto& other : notifiers)
                                 if (other.get() != self)
                                     other.reset();
                         });
    pass();
    EXPECT_EQ(activations, 1);
    // The one left still hears its descriptor; the others' are forgotten.
    pass();
    EXPECT_EQ(activations, 2);
}

TEST_F(EpollEventDispatcherTest, NotifiersOfOneDescriptorHearWhatEachAsksAndBothHearThePeersEnd)
{
    const auto pair = socketPair();
    QSocketNotifier readable(pair[0], QSocketNotifier::Read);
    QSocketNotifier writable(pair[0], QSocketNotifier::Write);
    int reads = 0;
    int writes = 0;
    QObject::connect(&readable, &QSocketNotifier::activated, [&] { ++reads; });
    QObject::connect(&writable, &QSocketNotifier::activated, [&] { ++writes; });

    pass();
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(writes, 1);
    writable.setEnabled(false);
    ASSERT_EQ(::write(pair[1], "x", 1), 1);
    pass();
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(writes, 1);
    // Level-triggered: what is not read is reported again.
    pass();
    EXPECT_EQ(reads, 2);

    readable.setEnabled(false);
    writable.setEnabled(true);
    ::shutdown(pair[1], SHUT_RDWR);
    pass();
    EXPECT_EQ(writes, 2);
    readable.setEnabled(true);
    pass();
    EXPECT_EQ(reads, 3);
    EXPECT_EQ(writes, 3);
}

TEST_F(EpollEventDispatcherTest, AZeroTimerAndABusySocketLeaveRoomForTheOthers)
{
    const auto pair = socketPair();
    ASSERT_EQ(::write(pair[1], "x", 1), 1);
    QSocketNotifier busy(pair[0], QSocketNotifier::Read);
    int reads = 0;
    QObject::connect(&busy, &QSocketNotifier::activated, [&] { ++reads; });
    int zero = 0;
    QTimer zeroTimer;
    QObject::connect(&zeroTimer, &QTimer::timeout, [&] { ++zero; });
    zeroTimer.start(0);

    // A regular file is always ready, as poll(2) has it; epoll does not take it.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QSocketNotifier always(file.handle(), QSocketNotifier::Read);
    int fileReads = 0;
    QObject::connect(&always, &QSocketNotifier::activated, [&] { ++fileReads; });

    QEventLoop loop;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_GE(elapsed.elapsed(), 50);
    EXPECT_GT(reads, 10);
    EXPECT_GT(zero, 10);
    EXPECT_GT(fileReads, 10);
}

TEST_F(EpollEventDispatcherTest, AnEventPostedFromAnotherThreadWakesTheWaitingLoop)
{
    QEventLoop loop;
    QElapsedTimer elapsed;
    elapsed.start();
    std::unique_ptr<QThread> poster(QThread::create([&loop] {
        QThread::msleep(50);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    }));
    poster->start();
    // Nothing else would wake it: no timer and no socket.
    loop.exec();
    poster->wait();
    EXPECT_GE(elapsed.elapsed(), 50);
    EXPECT_LT(elapsed.elapsed(), 5000);
}

TEST_F(EpollEventDispatcherTest, NoWakeUpIsLostWhileAnotherThreadPostsDuringEveryPass)
{
    // The poster posts without pause, so that its wake-ups fall into every
    // moment of the loop's passes. A wake-up swallowed once would leave each
    // later post waiting with nothing to wake the loop; the socket below is
    // written only if the posts stop being taken, and ends the wait then.
    const std::array<int, 2> rescue = socketPair();
    QSocketNotifier rescued(rescue[0], QSocketNotifier::Read);
    QEventLoop loop;
    bool wasRescued = false;
    QObject::connect(&rescued, &QSocketNotifier::activated, [&] {
        wasRescued = true;
        loop.quit();
    });
    constexpr int Posts = 300000;
    std::atomic<int> handled = 0;
    QObject target;
    std::unique_ptr<QThread> poster(QThread::create([&] {
        for (int i = 0; i < Posts; ++i)
            QMetaObject::invokeMethod(
                &target,
                [&] {
                    if (++handled == Posts)
                        loop.quit();
                },
                Qt::QueuedConnection);
        QElapsedTimer waited;
        waited.start();
        while (handled.load() < Posts && waited.elapsed() < 10000)
            QThread::msleep(1);
        if (handled.load() < Posts) {
            EXPECT_EQ(::write(rescue[1], "x", 1), 1);
        }
    }));
    poster->start();
    loop.exec();
    poster->wait();
    EXPECT_FALSE(wasRescued) << "a wake-up was lost after " << handled.load() << " posts";
    EXPECT_EQ(handled.load(), Posts);
}

} // namespace
