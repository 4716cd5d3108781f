// The record UUID's form across the whole range of instants, the edges of the
// 11-digit range, the first days of 1970 and instants before it, the creation
// instant that the passes read from a row, and the two classes that make many
// of them quickly.
#include "desktop/convert/RecordUuid.h"

#include "desktop/convert/CreationInstants.h"
#include "desktop/convert/RandomUuids.h"
#include "tests/desktop/convert/UuidFixture.h"
#include "tests/support/TestEnvironment.h"

#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>
#include <gtest/gtest.h>

using namespace kestovan;

namespace {

qint64 utcMs(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc()).toMSecsSinceEpoch();
}

const QUuid Random(QStringLiteral("{00112233-4455-6677-8899-aabbccddeeff}"));

TEST(RecordUuid, TimeDigitsAndRandomDigitsGoWhereTheyBelong)
{
    // digit 12 of the random UUID, then 13 to 16, "8" and 18 to 20, then 21 to 32
    EXPECT_EQ(RecordUuid::createuuid(utcMs(2021, 3, 1, 12), Random),
              QStringLiteral("177eda8d-2005-6677-8899-aabbccddeeff"));

    struct Case
    {
        const char* what;
        qint64 ms;
        const char* prefix;
    };
    const Case cases[] = {
        {"an ordinary instant", utcMs(2021, 3, 1, 12), "177eda8d-200"},
        {"first second with 11 digits", utcMs(2004, 11, 3, 19, 53, 48), "10000000-0e0"},
        {"last second with 11 digits", utcMs(2527, 6, 23, 6, 20, 44), "ffffffff-e60"},
        {"10 digits overlap", utcMs(2000, 1, 1), "dc6acfac-c00"},
        {"10 digits below the range", utcMs(2004, 11, 3, 19, 53, 47), "fffffffc-cf8"},
        {"12 digits drop digit 9", utcMs(2527, 6, 23, 6, 20, 45), "10000000-248"},
        {"the first instant of 1970", 0, "00000000-000"},
        {"one second into 1970", 1000, "000003e8-3e8"},
        {"the last second with 7 digits", utcMs(1970, 1, 4, 2, 33, 55), "0ffffe38-e38"},
        {"the first second with 8 digits", utcMs(1970, 1, 4, 2, 33, 56), "10000220-220"},
        {"the last second before 1970", -1000, "ffffffff-c18"},
        {"the schema's default date", utcMs(2, 11, 30), "ffffc78a-000"},
    };
    const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-8[0-9a-f]{3}-[0-9a-f]{12}$"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString a = RecordUuid::createuuid(c.ms);
        const QString b = RecordUuid::createuuid(c.ms);
        EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
        EXPECT_TRUE(a.startsWith(QLatin1String(c.prefix))) << a.toStdString();
        EXPECT_FALSE(QUuid::fromString(a).isNull());
        EXPECT_NE(a, b);
        EXPECT_EQ(a.left(12), b.left(12));
    }
}

TEST(RecordUuid, OrderFollowsTheInstantWithinTheRange)
{
    const QString earlier = RecordUuid::createuuid(utcMs(2021, 3, 1, 12));
    const QString later = RecordUuid::createuuid(utcMs(2021, 3, 1, 12, 0, 1));
    EXPECT_LT(earlier, later);
    EXPECT_LT(QUuid::fromString(earlier), QUuid::fromString(later));
}

TEST(RecordUuid, CreationInstantIsTheLocalReadingOfCredateOrNow)
{
    const test::LocalZone berlin("Europe/Berlin");
    // 12:00 on a winter day in Berlin is 11:00 UTC; in summer 10:00.
    const qint64 winterWall = utcMs(2021, 3, 1, 12) / 1000;
    const qint64 summerWall = utcMs(2021, 7, 1, 12) / 1000;
    EXPECT_EQ(RecordUuid::creationInstant(winterWall), utcMs(2021, 3, 1, 11));
    EXPECT_EQ(RecordUuid::creationInstant(summerWall), utcMs(2021, 7, 1, 10));

    test::ManualClock clock;
    clock.setNow(QDateTime(QDate(2022, 5, 6), QTime(7, 8, 9, 654), QTimeZone::utc()));
    EXPECT_EQ(RecordUuid::creationInstant(std::nullopt), utcMs(2022, 5, 6, 7, 8, 9));
}

TEST(CreationInstants, GiveWhatTheLocalReadingGivesAcrossEveryChangeOfOffset)
{
    struct Span
    {
        const char* zone;
        qint64 from; // wall-clock seconds
        qint64 to;
        qint64 step;
    };
    const qint64 hour = 3600;
    const Span spans[] = {
        // Into and out of summer time, through the skipped and the repeated hour.
        {"Europe/Berlin", utcMs(2021, 3, 20) / 1000, utcMs(2021, 4, 5) / 1000, 7 * 60},
        {"Europe/Berlin", utcMs(2021, 10, 25) / 1000, utcMs(2021, 11, 5) / 1000, 7 * 60},
        // The schema's default date and a year after the zone's tables end.
        {"Europe/Berlin", utcMs(2, 11, 29) / 1000, utcMs(2, 12, 2) / 1000, hour},
        {"Europe/Berlin", utcMs(2100, 3, 20) / 1000, utcMs(2100, 4, 5) / 1000, 3 * hour},
        // A zone that skipped a whole day.
        {"Pacific/Apia", utcMs(2011, 12, 25) / 1000, utcMs(2012, 1, 5) / 1000, 13 * 60},
        {"UTC", utcMs(1969, 12, 25) / 1000, utcMs(1970, 1, 5) / 1000, hour},
    };
    for (const Span& span : spans) {
        SCOPED_TRACE(span.zone);
        const test::LocalZone zone(span.zone);
        CreationInstants instants;
        // Forwards and backwards, so that remembered stretches serve rows on both sides.
        for (qint64 wall = span.from; wall < span.to; wall += span.step)
            ASSERT_EQ(instants.of(wall), RecordUuid::creationInstant(wall)) << wall;
        for (qint64 wall = span.to; wall > span.from; wall -= span.step)
            ASSERT_EQ(instants.of(wall), RecordUuid::creationInstant(wall)) << wall;
    }
}

TEST(RandomUuids, AreNewVersionFourUuidsAcrossTheirBatches)
{
    const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    RandomUuids randoms;
    QSet<QUuid> seen;
    for (int i = 0; i < 3000; ++i) {
        const QUuid uuid = randoms.next();
        ASSERT_TRUE(form.match(uuid.toString(QUuid::WithoutBraces)).hasMatch())
            << uuid.toString().toStdString();
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 3000);
}

} // namespace
