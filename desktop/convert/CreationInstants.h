// The creation instants of many rows, as RecordUuid::creationInstant gives
// them. Reading a wall-clock time as local time is slow, and a pass reads one
// for every row; but the machine's zone keeps one offset from UTC for months
// at a time. So the reading is made once for each such stretch, and the rows
// that fall well inside a stretch are worked out from its offset. Rows near a
// change of offset, where a wall-clock time may be skipped or repeated, are
// always read in full.
#pragma once

#include <QTimeZone>
#include <optional>
#include <vector>

namespace kestovan {

class CreationInstants
{
public:
    // Takes the machine's time zone as it is now.
    CreationInstants();

    // Milliseconds since 1970 UTC; see RecordUuid::creationInstant.
    qint64 of(std::optional<qint64> credateWallSeconds);

private:
    struct Stretch
    {
        qint64 from; // UTC seconds, the first with this offset
        qint64 to;   // UTC seconds, the first with another
        qint64 offset;
    };
    void remember(qint64 utcSeconds, qint64 offset);

    QTimeZone m_zone;
    std::vector<Stretch> m_stretches;
};

} // namespace kestovan
