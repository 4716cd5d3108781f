#include "desktop/convert/RecordUuid.h"

#include "platform/Clock.h"

#include <QTimeZone>
#include <algorithm>

namespace kestovan::RecordUuid {

namespace {

// The first group of the UUID holds eight time digits; shorter counts (the
// first three days of 1970) are padded so that the text stays a valid UUID.
constexpr int FirstGroupDigits = 8;
constexpr int TimeTailDigits = 3;
constexpr int TimePartLength = FirstGroupDigits + 1 + TimeTailDigits;
constexpr int UuidLength = 36;
constexpr char HexDigits[] = "0123456789abcdef";

// The passes make two UUIDs for every row, so the text is put together in
// place rather than from pieces.
void writeTimePart(char* out, qint64 ms)
{
    // A negative count becomes its two's complement: sixteen digits of "f...".
    auto count = static_cast<quint64>(ms);
    char digits[16];
    int length = 0;
    do {
        digits[15 - length++] = HexDigits[count & 0xf];
        count >>= 4;
    } while (count != 0);
    while (length < FirstGroupDigits)
        digits[15 - length++] = '0';
    const char* first = digits + 16 - length;
    std::copy(first, first + FirstGroupDigits, out);
    out[FirstGroupDigits] = '-';
    std::copy(digits + 16 - TimeTailDigits, digits + 16, out + FirstGroupDigits + 1);
}

} // namespace

QString timePart(qint64 msSinceEpoch)
{
    char out[TimePartLength];
    writeTimePart(out, msSinceEpoch);
    return QString::fromLatin1(out, TimePartLength);
}

QString createuuid(qint64 msSinceEpoch, const QUuid& random)
{
    // The 32 digits of the random UUID in byte order; "digit n" counts from 1.
    const quint8 bytes[16] = {
        quint8(random.data1 >> 24),
        quint8(random.data1 >> 16),
        quint8(random.data1 >> 8),
        quint8(random.data1),
        quint8(random.data2 >> 8),
        quint8(random.data2),
        quint8(random.data3 >> 8),
        quint8(random.data3),
        random.data4[0],
        random.data4[1],
        random.data4[2],
        random.data4[3],
        random.data4[4],
        random.data4[5],
        random.data4[6],
        random.data4[7],
    };
    char r[32];
    for (int i = 0; i < 16; ++i) {
        r[2 * i] = HexDigits[bytes[i] >> 4];
        r[2 * i + 1] = HexDigits[bytes[i] & 0xf];
    }
    char out[UuidLength];
    writeTimePart(out, msSinceEpoch);
    char* at = out + TimePartLength;
    *at++ = r[11]; // digit 12
    *at++ = '-';
    at = std::copy(r + 12, r + 16, at); // digits 13 to 16, the version digit first
    *at++ = '-';
    *at++ = '8';
    at = std::copy(r + 17, r + 20, at); // digits 18 to 20
    *at++ = '-';
    std::copy(r + 20, r + 32, at); // digits 21 to 32
    return QString::fromLatin1(out, UuidLength);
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
    // The same wall clock reading in local time (the constructor's default zone).
    return QDateTime(wall.date(), wall.time()).toMSecsSinceEpoch();
}

} // namespace kestovan::RecordUuid
