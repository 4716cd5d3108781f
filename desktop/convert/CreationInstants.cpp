#include "desktop/convert/CreationInstants.h"

#include "desktop/convert/RecordUuid.h"

#include <QDateTime>
#include <limits>

namespace kestovan {

namespace {

// A wall-clock time this far inside a stretch has no other reading: no change
// of offset is larger (the largest on record skipped a whole day).
constexpr qint64 MarginSeconds = 2 * 86400;
// Rows of a few decades at most; an old stretch makes room for a new one.
constexpr size_t MaxStretches = 64;
constexpr qint64 Unbounded = std::numeric_limits<qint64>::max() / 4;

} // namespace

CreationInstants::CreationInstants() : m_zone(QTimeZone::systemTimeZone()) {}

qint64 CreationInstants::of(std::optional<qint64> credateWallSeconds)
{
    if (!credateWallSeconds)
        return RecordUuid::creationInstant(std::nullopt);
    const qint64 wall = *credateWallSeconds;
    for (const Stretch& s : m_stretches) {
        const qint64 utc = wall - s.offset;
        if (utc >= s.from + MarginSeconds && utc < s.to - MarginSeconds)
            return utc * 1000;
    }
    const qint64 instant = RecordUuid::creationInstant(wall);
    remember(instant / 1000, wall - instant / 1000);
    return instant;
}

void CreationInstants::remember(qint64 utcSeconds, qint64 offset)
{
    if (!m_zone.isValid())
        return;
    const QDateTime at = QDateTime::fromSecsSinceEpoch(utcSeconds, QTimeZone::utc());
    // The zone's own tables must tell the offset that the local reading used;
    // where they don't, every row is read in full.
    if (m_zone.offsetFromUtc(at) != offset)
        return;
    const QTimeZone::OffsetData before = m_zone.previousTransition(at.addSecs(1));
    const QTimeZone::OffsetData after = m_zone.nextTransition(at);
    const qint64 from = before.atUtc.isValid() ? before.atUtc.toSecsSinceEpoch() : -Unbounded;
    const qint64 to = after.atUtc.isValid() ? after.atUtc.toSecsSinceEpoch() : Unbounded;
    if (from > utcSeconds || to <= utcSeconds)
        return;
    if (m_stretches.size() == MaxStretches)
        m_stretches.erase(m_stretches.begin());
    m_stretches.push_back({from, to, offset});
}

} // namespace kestovan
