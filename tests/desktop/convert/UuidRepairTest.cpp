// The repair on its worker thread: the three passes in order, one repair of a
// server at a time, and a stop that rolls back the list in work.
#include "desktop/convert/UuidRepair.h"

#include "tests/desktop/convert/UuidFixture.h"

#include <QTemporaryDir>
#include <atomic>

using namespace kestovan;

namespace {

class UuidRepairTest : public test::UuidDatabaseTest
{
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
    const QStringList before = rows(holder, QStringLiteral("SELECT * FROM l_300 ORDER BY docid"));
    // Holds the first list, so that the repair waits inside its transaction.
    sql(holder, QStringLiteral("BEGIN"));
    sql(holder, QStringLiteral("LOCK TABLE l_300 IN ACCESS EXCLUSIVE MODE"));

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

} // namespace
