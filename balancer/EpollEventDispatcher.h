// The balancer's event dispatcher: socket readiness from epoll(7), timers
// from a list kept in order of their deadlines, and wake-ups through an
// eventfd. The balancer holds a connection to every idle worker of its pool
// beside the ones it relays; a dispatcher that hands the kernel the whole set
// of descriptors on each wake-up pays for every one of them in each relayed
// message, while epoll keeps the set in the kernel and reports only what is
// ready, so a wake-up costs what it delivers.
#pragma once

#include <QAbstractEventDispatcher>
#include <QHash>
#include <array>
#include <atomic>
#include <vector>

class QSocketNotifier;

namespace kestovan::balancer {

class EpollEventDispatcher : public QAbstractEventDispatcher
{
    Q_OBJECT

public:
    explicit EpollEventDispatcher(QObject* parent = nullptr);
    ~EpollEventDispatcher() override;

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;

    void registerSocketNotifier(QSocketNotifier* notifier) override;
    void unregisterSocketNotifier(QSocketNotifier* notifier) override;

    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType,
                       QObject* object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject* object) override;
    QList<TimerInfo> registeredTimers(QObject* object) const override;
    int remainingTime(int timerId) override;

    void wakeUp() override;
    void interrupt() override;

private:
    // The notifiers of one descriptor, by QSocketNotifier::Type, each with the
    // number of its registration.
    struct Watched
    {
        std::array<QSocketNotifier*, 3> notifiers = {};
        std::array<quint64, 3> registered = {};
        // Descriptors that epoll does not take, such as regular files, are
        // always ready, as poll(2) has them.
        bool alwaysReady = false;
    };

    struct Timer
    {
        int id;
        qint64 interval;
        Qt::TimerType type;
        QObject* object;
        qint64 deadline; // nanoseconds of the monotonic clock
        quint64 registered;
        bool inEvent = false;
    };

    void updateInterest(int fd, Watched& watched, bool added);
    int activateNotifiers(int fd, quint32 events, quint64 before);
    int activateTimers();
    void insertTimer(const Timer& timer);
    std::vector<Timer>::iterator findTimer(int timerId);
    // Milliseconds until the next timer is due, -1 with none.
    int timerWait() const;

    int m_epoll;
    int m_wake;
    std::atomic<bool> m_wakePending = false;
    std::atomic<bool> m_interrupted = false;
    QHash<int, Watched> m_watched;
    qsizetype m_alwaysReady = 0;
    // In order of their deadlines; a timer that comes due again goes behind
    // the others due at the same time.
    std::vector<Timer> m_timers;
    // Counts registrations, so that what was registered after a wait is not
    // handed readiness or a deadline that the wait found before it.
    quint64 m_registrations = 0;
};

} // namespace kestovan::balancer
