// The time-ordered record UUID that every list, sub-list and file row gets:
// the first twelve characters are the row's creation time in milliseconds
// since 1970 in hexadecimal, the rest come from a new random UUID. Rows of one
// record share the time part, so their UUIDs sort by age.
#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>

namespace kestovan::RecordUuid {

// The record UUID for a creation instant given in milliseconds since 1970 UTC,
// with `random` supplying the random digits. Counts before 1970 are written as
// their 64-bit two's complement; counts of fewer than 8 digits are padded with
// leading zeros, so that every instant gives 36 characters.
QString createuuid(qint64 msSinceEpoch, const QUuid& random);
// The same with a new random UUID (version 4) for each call.
QString createuuid(qint64 msSinceEpoch);
QString createuuid(const QDateTime& instant);

// The first twelve characters of every record UUID of the instant, which the
// instant alone decides.
QString timePart(qint64 msSinceEpoch);
// An SQL expression that makes a record UUID in the cluster, in the layout of
// createuuid: the time part that `timePartText` (a text expression) holds and
// the random digits of a new version 4 UUID of the cluster's own. Rows whose
// UUIDs can be made where they lie need not travel to be given one.
QString sqlCreateuuid(const QString& timePartText);

// A row's creation instant in milliseconds since 1970 UTC: its `credate`, given
// as the whole seconds of its wall-clock reading (a timestamp without zone read
// as if it were UTC), taken as a local time of the machine's time zone; when
// `credate` is null, the clock's current local time, to the whole second.
qint64 creationInstant(std::optional<qint64> credateWallSeconds);

} // namespace kestovan::RecordUuid
