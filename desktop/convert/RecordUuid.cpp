#include "desktop/convert/RecordUuid.h"

#include "platform/Clock.h"

#include <QTimeZone>

namespace kestovan::RecordUuid {

namespace {

// The first group of the UUID holds eight time digits; shorter counts (the
// first three days of 1970) are padded so that the text stays a valid UUID.
constexpr int FirstGroupDigits = 8;
constexpr int TimeTailDigits = 3;

QString hexCount(qint64 ms)
{
    // A negative count becomes its two's complement: sixteen digits of "f...".
    QString digits = QString::number(static_cast<quint64>(ms), 16);
    if (digits.size() < FirstGroupDigits)
        digits = digits.rightJustified(FirstGroupDigits, QLatin1Char('0'));
    return digits;
}

} // namespace

QString timePart(qint64 msSinceEpoch)
{
    const QString t = hexCount(msSinceEpoch);
    return (t.left(FirstGroupDigits) + QLatin1Char('-') + t.right(TimeTailDigits)).toLower();
}

QString createuuid(qint64 msSinceEpoch, const QUuid& random)
{
    // 32 digits of the random UUID; "digit n" below counts from 1.
    const QString r = QString::fromLatin1(random.toRfc4122().toHex());
    QString out;
    out.reserve(36);
    out += timePart(msSinceEpoch);
    out += r.mid(11, 1); // digit 12
    out += QLatin1Char('-');
    out += r.mid(12, 4); // digits 13 to 16, the version digit first
    out += QStringLiteral("-8");
    out += r.mid(17, 3); // digits 18 to 20
    out += QLatin1Char('-');
    out += r.mid(20); // digits 21 to 32
    return out.toLower();
}

QString createuuid(qint64 msSinceEpoch)
{
    return createuuid(msSinceEpoch, QUuid::createUuid());
}

QString createuuid(const QDateTime& instant)
{
    return createuuid(instant.toMSecsSinceEpoch());
}

QString sqlCreateuuid(const QString& timePartText)
{
    // In the text form of a random UUID, characters 13 to 19 are digit 12, "-",
    // digits 13 to 16 and "-", and characters 21 to 36 are digits 18 to 20, "-"
    // and digits 21 to 32: the time part takes characters 1 to 12 and the
    // variant digit at 20 becomes "8".
    return QStringLiteral("overlay(overlay(gen_random_uuid()::text placing %1 from 1 for 12) "
                          "placing '8' from 20 for 1)::uuid")
        .arg(timePartText);
}

qint64 creationInstant(std::optional<qint64> credateWallSeconds)
{
    if (!credateWallSeconds) {
        QDateTime now = platform::clock().now().toLocalTime();
        now.setTime(QTime(now.time().hour(), now.time().minute(), now.time().second()));
        return now.toMSecsSinceEpoch();
    }
    const QDateTime wall = QDateTime::fromSecsSinceEpoch(*credateWallSeconds, QTimeZone::utc());
    return QDateTime(wall.date(), wall.time(), Qt::LocalTime).toMSecsSinceEpoch();
}

} // namespace kestovan::RecordUuid
