// The repair on its worker thread: the three passes in order, one repair of a
// server at a time, a stop that rolls back the list in work, and a connection
// that dies in the middle.
#include "desktop/convert/UuidRepair.h"

#include "tests/desktop/convert/UuidFixture.h"

#include <QTemporaryDir>
#include <QThread>
#include <atomic>

using namespace kestovan;

namespace {

class UuidRepairTest : public test::UuidDatabaseTest
{
protected:
    // Holds the list table in a transaction of `holder`, so that a repair
    // waits there; returns its rows as they were.
    static QStringList hold(DatabaseConnection& holder, const QString& table)
    {
        QStringList before = rows(holder, QStringLiteral("SELECT * FROM ") + table +
                                              QStringLiteral(" ORDER BY docid"));
        sql(holder, QStringLiteral("BEGIN"));
        sql(holder,
            QStringLiteral("LOCK TABLE ") + table + QStringLiteral(" IN ACCESS EXCLUSIVE MODE"));
        return before;
    }
};

TEST_F(UuidRepairTest, RunsTheThreePassesOnItsThread)
{
    const QString name = makeFixture();
    QTemporaryDir data;
    UuidRepair repair(QStringLiteral("ABCD"), cluster().settings(name), data.path(),
                      QString::fromLatin1(test::FixtureAppDef));
    std::atomic<int> told{0};
    QObject::connect(
        &repair, &UuidRepair::progressChanged, &repair, [&] { ++told; }, Qt::DirectConnection);
    ASSERT_TRUE(repair.start());
    repair.wait();
    EXPECT_EQ(repair.failure(), QString());
    EXPECT_GT(told.load(), 0);
    DatabaseConnection db = open(name);
    EXPECT_EQ(value(db, QStringLiteral("SELECT count(*) FROM l_300 WHERE id IS NULL")),
              QStringLiteral("0"));
    EXPECT_EQ(value(db, QStringLiteral("SELECT count(*) FROM files WHERE id IS NULL "
                                       "OR parentid IS NULL")),
              QStringLiteral("0"))
        << "the file links ran last";
    EXPECT_EQ(repair.progress().moduleName(), QStringLiteral("backwards search files"));
    EXPECT_FALSE(repair.start()) << "a repair runs once";
}

TEST_F(UuidRepairTest, ASecondRepairOfTheServerIsRefusedAndAStopRollsBack)
{
    const QString name = makeFixture();
    QTemporaryDir data;
    DatabaseConnection holder = open(name);
    // The repair waits inside the transaction of the first list.
    const QStringList before = hold(holder, QStringLiteral("l_300"));

    auto first =
        std::make_unique<UuidRepair>(QStringLiteral("ABCD"), cluster().settings(name), data.path(),
                                     QString::fromLatin1(test::FixtureAppDef));
    ASSERT_TRUE(first->start());
    UuidRepair second(QStringLiteral("abcd"), cluster().settings(name), data.path(),
                      QString::fromLatin1(test::FixtureAppDef));
    EXPECT_FALSE(second.start());

    first->cancel();
    sql(holder, QStringLiteral("ROLLBACK"));
    first->wait();
    EXPECT_NE(first->failure(), QString());
    EXPECT_EQ(rows(holder, QStringLiteral("SELECT * FROM l_300 ORDER BY docid")), before);
    first.reset();

    EXPECT_TRUE(second.start()) << "the server is free again";
    second.wait();
    EXPECT_EQ(second.failure(), QString());
}

TEST_F(UuidRepairTest, AConnectionThatDiesKeepsTheListsDoneAndASecondRepairFinishes)
{
    const QString name = makeFixture();
    QTemporaryDir data;
    DatabaseConnection holder = open(name);
    // The repair waits at the second list, after it has done the first.
    const QStringList before = hold(holder, QStringLiteral("l_301"));
    UuidRepair repair(QStringLiteral("ABCD"), cluster().settings(name), data.path(),
                      QString::fromLatin1(test::FixtureAppDef));
    ASSERT_TRUE(repair.start());

    DatabaseConnection watcher = open(name);
    const QString waiting = QStringLiteral(
        "FROM pg_stat_activity WHERE datname = current_database() AND wait_event_type = 'Lock'");
    bool waits = false;
    for (int i = 0; i < 400 && !waits; ++i) {
        waits = value(watcher, QStringLiteral("SELECT count(*) ") + waiting) != QStringLiteral("0");
        if (!waits)
            QThread::msleep(25);
    }
    ASSERT_TRUE(waits) << "the repair never reached the held list";
    sql(watcher, QStringLiteral("SELECT pg_terminate_backend(pid) ") + waiting);
    repair.wait();
    sql(holder, QStringLiteral("ROLLBACK"));

    EXPECT_NE(repair.failure(), QString()) << "a repair cut short is not reported as done";
    EXPECT_EQ(value(holder, QStringLiteral("SELECT count(*) FROM l_300 WHERE id IS NULL")),
              QStringLiteral("0"))
        << "the list done before stays done";
    EXPECT_EQ(rows(holder, QStringLiteral("SELECT * FROM l_301 ORDER BY docid")), before);

    UuidRepair second(QStringLiteral("ABCD"), cluster().settings(name), data.path(),
                      QString::fromLatin1(test::FixtureAppDef));
    ASSERT_TRUE(second.start());
    second.wait();
    EXPECT_EQ(second.failure(), QString());
    EXPECT_EQ(value(holder, QStringLiteral("SELECT count(*) FROM l_301 WHERE id IS NULL")),
              QStringLiteral("0"));
    EXPECT_EQ(value(holder, QStringLiteral("SELECT count(*) FROM files WHERE id IS NULL "
                                           "OR parentid IS NULL")),
              QStringLiteral("0"));
}

} // namespace
