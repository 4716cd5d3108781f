/*
 * Keeps the section name under a mutex and limits how often the listener is told.
 */
#include "desktop/convert/UuidProgress.h"

#include <QMutexLocker>

namespace kestovan {

void UuidProgress::setModuleName(const QString& name)
{
    const QMutexLocker lock(&m_mutex);
    m_moduleName = name;
}

QString UuidProgress::moduleName() const
{
    const QMutexLocker lock(&m_mutex);
    return m_moduleName;
}

void UuidProgress::changed()
{
    if (!m_listener)
        return;
    using namespace std::chrono;
    const qint64 now = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    qint64 last = m_lastTold.load();
    // When two threads find the interval over together, the exchange lets one through, so the
    // listener is called once.
    if (now - last < Interval.count() || !m_lastTold.compare_exchange_strong(last, now))
        return;
    m_listener();
}

} // namespace kestovan
