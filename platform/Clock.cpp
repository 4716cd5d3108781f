#include "platform/Clock.h"

namespace kestovan::platform {
namespace {

class SystemClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    std::chrono::steady_clock::time_point ticks() const override
    {
        return std::chrono::steady_clock::now();
    }
};

const SystemClock systemClock;
const Clock* current = &systemClock;

} // namespace

const Clock& clock()
{
    return *current;
}

void setClock(const Clock* clock)
{
    current = clock ? clock : &systemClock;
}

} // namespace kestovan::platform
