// The clock that every time stamp, trim interval and long period is read from.
// Tests replace it, so that nothing waits for an hour to pass.
#pragma once

#include <QDateTime>
#include <chrono>

namespace kestovan::platform {

class Clock
{
public:
    virtual ~Clock() = default;
    // Local wall-clock time, for time stamps in logs and files.
    virtual QDateTime now() const = 0;
    // Monotonic time, for intervals.
    virtual std::chrono::steady_clock::time_point ticks() const = 0;
};

// The clock in force; the system clock unless a test has set another.
const Clock& clock();
// Sets the clock in force; nullptr restores the system clock. The caller keeps ownership.
void setClock(const Clock* clock);

} // namespace kestovan::platform
