#include "balancer/EpollEventDispatcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimerEvent>
#include <algorithm>
#include <chrono>
#include <climits>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kestovan::balancer {
namespace {

constexpr qint64 NanosPerMilli = 1'000'000;

// By QSocketNotifier::Type: what each notifier asks of epoll, and what wakes
// it. An error or a hang-up wakes every notifier of the descriptor, so that
// the one that is listening learns of it.
constexpr std::array<quint32, 3> Interest = {EPOLLIN, EPOLLOUT, EPOLLPRI};
constexpr std::array<quint32, 3> Wakes = {
    EPOLLIN | EPOLLHUP | EPOLLERR, EPOLLOUT | EPOLLHUP | EPOLLERR, EPOLLPRI | EPOLLHUP | EPOLLERR};

qint64 now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Rounded up, so that a timer is never woken for before it is due.
int toMillis(qint64 nanos)
{
    return static_cast<int>(std::min<qint64>((nanos + NanosPerMilli - 1) / NanosPerMilli, INT_MAX));
}

} // namespace

EpollEventDispatcher::EpollEventDispatcher(QObject* parent)
    : QAbstractEventDispatcher(parent), m_epoll(::epoll_create1(EPOLL_CLOEXEC)),
      m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.fd = m_wake;
    if (m_epoll < 0 || m_wake < 0 || ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &wake) != 0)
        qFatal("The event dispatcher cannot be set up: %s", qPrintable(qt_error_string()));
}

EpollEventDispatcher::~EpollEventDispatcher()
{
    ::close(m_wake);
    ::close(m_epoll);
}

bool EpollEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    m_interrupted.store(false);
    emit awake();
    QCoreApplication::sendPostedEvents();

    const bool withTimers = !flags.testFlag(QEventLoop::X11ExcludeTimers);
    const bool withNotifiers = !flags.testFlag(QEventLoop::ExcludeSocketNotifiers);
    const bool mayWait = flags.testFlag(QEventLoop::WaitForMoreEvents) && !m_interrupted.load();
    if (mayWait)
        emit aboutToBlock();
    if (m_interrupted.load())
        return false;

    int timeout = 0;
    if (mayWait && !(withNotifiers && m_alwaysReady > 0))
        timeout = withTimers ? timerWait() : -1;
    const quint64 before = m_registrations;
    int handled = 0;
    // The eventfd is read before the flag is cleared: a wake-up that comes
    // between the two finds the flag still set and writes nothing, and its
    // event is sent at the start of the next pass. Cleared first, a wake-up
    // in between would write, be read here, and leave the flag set with the
    // eventfd empty, so that no later wake-up would ever write again.
    const auto takeWakeUp = [this] {
        eventfd_t count = 0;
        ::eventfd_read(m_wake, &count);
        m_wakePending.store(false);
        return 1;
    };
    if (withNotifiers) {
        std::array<epoll_event, 64> ready;
        const int count = ::epoll_wait(m_epoll, ready.data(), int(ready.size()), timeout);
        for (int i = 0; i < count; ++i) {
            if (ready[i].data.fd == m_wake)
                handled += takeWakeUp();
            else
                handled += activateNotifiers(ready[i].data.fd, ready[i].events, before);
        }
        if (m_alwaysReady > 0) {
            QList<int> always;
            for (auto it = m_watched.cbegin(); it != m_watched.cend(); ++it)
                if (it->alwaysReady)
                    always.append(it.key());
            for (int fd : always)
                handled += activateNotifiers(fd, EPOLLIN | EPOLLOUT, before);
        }
    } else {
        pollfd wake{m_wake, POLLIN, 0};
        if (::poll(&wake, 1, timeout) > 0)
            handled += takeWakeUp();
    }
    if (withTimers)
        handled += activateTimers();
    return handled > 0;
}

// Each notifier is looked up again before it is activated: the one before it
// may have disabled or deleted it, or put another in its place.
int EpollEventDispatcher::activateNotifiers(int fd, quint32 events, quint64 before)
{
    int activated = 0;
    for (std::size_t type = 0; type < Wakes.size(); ++type) {
        if ((events & Wakes[type]) == 0)
            continue;
        const auto it = m_watched.constFind(fd);
        if (it == m_watched.cend())
            break;
        QSocketNotifier* notifier = it->notifiers[type];
        if (notifier == nullptr || it->registered[type] > before)
            continue;
        QEvent event(QEvent::SockAct);
        QCoreApplication::sendEvent(notifier, &event);
        ++activated;
    }
    return activated;
}

void EpollEventDispatcher::registerSocketNotifier(QSocketNotifier* notifier)
{
    const int fd = int(notifier->socket());
    const auto type = std::size_t(notifier->type());
    if (fd < 0) {
        qWarning("QSocketNotifier: Internal error");
        return;
    }
    auto it = m_watched.find(fd);
    const bool added = it == m_watched.end();
    if (added)
        it = m_watched.insert(fd, Watched{});
    if (it->notifiers[type] != nullptr && it->notifiers[type] != notifier)
        qWarning("QSocketNotifier: Multiple socket notifiers for same socket %d", fd);
    it->notifiers[type] = notifier;
    it->registered[type] = ++m_registrations;
    updateInterest(fd, *it, added);
}

void EpollEventDispatcher::unregisterSocketNotifier(QSocketNotifier* notifier)
{
    const int fd = int(notifier->socket());
    const auto type = std::size_t(notifier->type());
    const auto it = m_watched.find(fd);
    if (it == m_watched.end() || it->notifiers[type] != notifier)
        return;
    it->notifiers[type] = nullptr;
    if (std::any_of(it->notifiers.cbegin(), it->notifiers.cend(),
                    [](QSocketNotifier* other) { return other != nullptr; })) {
        updateInterest(fd, *it, false);
        return;
    }
    // Removed while the descriptor is still open: epoll forgets a descriptor
    // by itself only once no copy of it is left open.
    if (it->alwaysReady)
        --m_alwaysReady;
    else
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    m_watched.erase(it);
}

void EpollEventDispatcher::updateInterest(int fd, Watched& watched, bool added)
{
    if (watched.alwaysReady)
        return;
    epoll_event interest{};
    for (std::size_t type = 0; type < Interest.size(); ++type)
        if (watched.notifiers[type] != nullptr)
            interest.events |= Interest[type];
    interest.data.fd = fd;
    if (::epoll_ctl(m_epoll, added ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &interest) == 0)
        return;
    // A descriptor closed and opened again under its notifiers is new to epoll.
    if (errno == EEXIST || errno == ENOENT) {
        if (::epoll_ctl(m_epoll, added ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &interest) == 0)
            return;
    }
    if (errno == EPERM) {
        watched.alwaysReady = true;
        ++m_alwaysReady;
    } else
        qErrnoWarning("epoll_ctl");
}

void EpollEventDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType,
                                         QObject* object)
{
    insertTimer({timerId, interval, timerType, object, now() + interval * NanosPerMilli,
                 ++m_registrations});
}

bool EpollEventDispatcher::unregisterTimer(int timerId)
{
    const auto it = findTimer(timerId);
    if (it == m_timers.end())
        return false;
    m_timers.erase(it);
    return true;
}

bool EpollEventDispatcher::unregisterTimers(QObject* object)
{
    const auto removed = std::remove_if(m_timers.begin(), m_timers.end(),
                                        [object](const Timer& t) { return t.object == object; });
    const bool any = removed != m_timers.end();
    m_timers.erase(removed, m_timers.end());
    return any;
}

QList<QAbstractEventDispatcher::TimerInfo>
EpollEventDispatcher::registeredTimers(QObject* object) const
{
    QList<TimerInfo> timers;
    for (const Timer& t : m_timers)
        if (t.object == object)
            timers.append(TimerInfo(t.id, int(t.interval), t.type));
    return timers;
}

int EpollEventDispatcher::remainingTime(int timerId)
{
    const auto it = findTimer(timerId);
    if (it == m_timers.end())
        return -1;
    return toMillis(std::max<qint64>(it->deadline - now(), 0));
}

void EpollEventDispatcher::wakeUp()
{
    if (!m_wakePending.exchange(true))
        ::eventfd_write(m_wake, 1);
}

void EpollEventDispatcher::interrupt()
{
    m_interrupted.store(true);
    wakeUp();
}

// Every timer that was due when the pass began fires once, in order of its
// deadline, unless it was killed meanwhile; one that is registered while
// timers fire waits for the next pass, so a zero timer cannot hold the loop.
// A timer whose event is still being handled further up is not sent again.
int EpollEventDispatcher::activateTimers()
{
    const qint64 start = now();
    std::vector<std::pair<int, quint64>> due;
    for (const Timer& t : m_timers) {
        if (t.deadline > start)
            break;
        due.emplace_back(t.id, t.registered);
    }
    int fired = 0;
    for (const auto& [id, registered] : due) {
        auto it = findTimer(id);
        if (it == m_timers.end() || it->registered != registered)
            continue;
        Timer timer = *it;
        m_timers.erase(it);
        // A timer that fell behind starts again from now rather than catch up.
        timer.deadline += timer.interval * NanosPerMilli;
        if (timer.deadline < start)
            timer.deadline = start + timer.interval * NanosPerMilli;
        const bool nested = timer.inEvent;
        timer.inEvent = true;
        insertTimer(timer);
        if (timer.interval > 0)
            ++fired;
        if (nested)
            continue;
        QTimerEvent event(id);
        QCoreApplication::sendEvent(timer.object, &event);
        it = findTimer(id);
        if (it != m_timers.end() && it->registered == registered)
            it->inEvent = false;
    }
    return fired;
}

void EpollEventDispatcher::insertTimer(const Timer& timer)
{
    const auto at = std::upper_bound(
        m_timers.begin(), m_timers.end(), timer.deadline,
        [](qint64 deadline, const Timer& other) { return deadline < other.deadline; });
    m_timers.insert(at, timer);
}

std::vector<EpollEventDispatcher::Timer>::iterator EpollEventDispatcher::findTimer(int timerId)
{
    return std::find_if(m_timers.begin(), m_timers.end(),
                        [timerId](const Timer& t) { return t.id == timerId; });
}

int EpollEventDispatcher::timerWait() const
{
    if (m_timers.empty())
        return -1;
    return toMillis(std::max<qint64>(m_timers.front().deadline - now(), 0));
}

} // namespace kestovan::balancer
