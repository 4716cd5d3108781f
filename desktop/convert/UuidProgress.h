// How far a UUID pass has got, written by the pass on its worker thread and
// read by whatever shows it: each counter is read and written whole, and the
// section name under a lock, so a reader never sees half a value. One reading
// may mix values of different moments; the next shows the newer ones.
#pragma once

#include <QMutex>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>

namespace kestovan {

class UuidProgress
{
public:
    struct Counter
    {
        std::atomic<qint64> value{0};
        std::atomic<qint64> max{0};
    };

    Counter overall; // module folder items (the repair only)
    Counter tables;  // list definitions of the definition in work
    Counter items;   // rows of the list in work

    void setModuleName(const QString& name);
    QString moduleName() const;

    // Called by the pass after it has moved the counters; tells the listener at
    // most every Interval, so that a pass over many rows does not flood the
    // event thread. Set the listener before the pass starts.
    static constexpr std::chrono::milliseconds Interval{100};
    void setListener(std::function<void()> listener) { m_listener = std::move(listener); }
    void changed();

private:
    mutable QMutex m_mutex;
    QString m_moduleName;
    std::function<void()> m_listener;
    std::atomic<qint64> m_lastTold{0};
};

} // namespace kestovan
