#include "tests/desktop/convert/UuidFixture.h"

namespace kestovan::test {

QString UuidDatabaseTest::makeFixture(bool withUuidColumns)
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    QString name = (QString::fromLatin1(info->test_suite_name()) + QLatin1Char('_') +
                    QString::fromLatin1(info->name()))
                       .toLower();
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    cluster().createDatabase(name);
    DatabaseConnection db = open(name);
    const QString uuidList = withUuidColumns ? QStringLiteral(", id uuid, attuid uuid") : QString();
    const QString uuidSub =
        withUuidColumns ? QStringLiteral(", id uuid, parentid uuid") : QString();
    sql(db, QStringLiteral("CREATE TABLE l_300 (docid bigint, credate timestamp, attid bigint, "
                           "f_1 text%1)")
                .arg(uuidList));
    sql(db, QStringLiteral("CREATE TABLE l_300_10 (parent bigint, itemid bigint%1)").arg(uuidSub));
    sql(db, QStringLiteral("CREATE TABLE l_301 (docid bigint, credate timestamp, attid bigint)"));
    sql(db, QStringLiteral("CREATE TABLE files (fileid bigint, parent bigint, list text, "
                           "credate timestamp)"));
    sql(db, QStringLiteral("INSERT INTO l_301 VALUES (1, '2021-03-01 12:00:00', 0)"));
    sql(db, QStringLiteral("INSERT INTO files VALUES (7, 2, '300', '2019-05-05 05:05:05'), "
                           "(8, 4, '300', '2019-06-06 06:06:06')"));
    if (withUuidColumns) {
        sql(db, QStringLiteral("INSERT INTO l_300 VALUES "
                               "(1, '2021-03-01 12:00:00.750', 0, 'one', NULL, NULL), "
                               "(2, '0002-11-30 00:00:00', 7, 'two', NULL, NULL), "
                               "(3, NULL, NULL, 'three', NULL, NULL), "
                               "(4, '2020-01-01 00:00:00', 8, 'four', '%1', '%2')")
                    .arg(QLatin1String(PresetRowId), QLatin1String(PresetAttuid)));
        sql(db, QStringLiteral("INSERT INTO l_300_10 VALUES "
                               "(1, 1, NULL, NULL), (1, 2, NULL, NULL), (2, 1, NULL, NULL), "
                               "(4, 1, NULL, NULL), (4, 2, '%1', NULL), (1, 3, NULL, '%2'), "
                               "(9, 1, NULL, NULL)")
                    .arg(QLatin1String(PresetSubId), QLatin1String(PresetParentId)));
    }
    return name;
}

DatabaseConnection UuidDatabaseTest::open(const QString& database)
{
    DatabaseConnection db(cluster().settings(database));
    EXPECT_TRUE(db.connect()) << db.errorMessage().toStdString();
    return db;
}

void UuidDatabaseTest::sql(DatabaseConnection& db, const QString& statement)
{
    db.execute(statement);
    ASSERT_FALSE(db.hasError()) << statement.toStdString() << ": "
                                << db.errorMessage().toStdString();
}

QString UuidDatabaseTest::value(DatabaseConnection& db, const QString& query)
{
    const QueryResult result = db.execute(query);
    EXPECT_TRUE(result.ok()) << query.toStdString() << ": " << result.errorMessage().toStdString();
    return result.rows() > 0 ? result.text(0, 0) : QString();
}

QStringList UuidDatabaseTest::rows(DatabaseConnection& db, const QString& query)
{
    const QueryResult result = db.execute(query);
    EXPECT_TRUE(result.ok()) << query.toStdString() << ": " << result.errorMessage().toStdString();
    QStringList out;
    for (int r = 0; r < result.rows(); ++r) {
        QStringList fields;
        for (int c = 0; c < result.columns(); ++c)
            fields.append(result.isNull(r, c) ? QStringLiteral("-") : result.text(r, c));
        out.append(fields.join(QLatin1Char('|')));
    }
    return out;
}

} // namespace kestovan::test

#include <ctime>

namespace kestovan::test {

LocalZone::LocalZone(const char* zone) : m_old(qgetenv("TZ"))
{
    qputenv("TZ", zone);
    tzset();
}

LocalZone::~LocalZone()
{
    if (m_old.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", m_old);
    tzset();
}

} // namespace kestovan::test
