// The database page's SQL actions against a real cluster.
#include "desktop/preferences/DatabaseActions.h"

#include "desktop/servers/DatabaseConnection.h"
#include "tests/desktop/servers/TestCluster.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace kestovan {
namespace {

// Each test gets a new database in the cluster and a connection of its own to prepare and inspect
// it. The actions receive only the settings, so this connection sees what they have committed and
// nothing else.
class DatabaseActionsTest : public test::ClusterTest
{
protected:
    void SetUp() override
    {
        ClusterTest::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check the code
        // would go on to use the cluster.
        if (IsSkipped())
            return;
        // The counter gives k7qz1, k7qz2 and so on. It is static because the fixture object is
        // built anew for each test, and a plain member would start again at 0.
        settings = cluster().settings(
            cluster().createDatabase(QStringLiteral("k7qz") + QString::number(++s_databases)));
        db = DatabaseConnection(settings);
        ASSERT_TRUE(db.connect()) << db.errorMessage().toStdString();
    }

    void run(const QString& statement)
    {
        // A failed assertion leaves only this helper; the test that called it continues.
        ASSERT_TRUE(db.execute(statement).ok())
            << statement.toStdString() << ": " << db.errorMessage().toStdString();
    }

    // Joins the first column of the result with commas. Queries returning several rows need an
    // "order by" for a stable text.
    QString rows(const QString& query)
    {
        const QueryResult result = db.execute(query);
        EXPECT_TRUE(result.ok()) << db.errorMessage().toStdString();
        QStringList lines;
        for (int row = 0; row < result.rows(); ++row)
            lines.append(result.text(row, 0));
        return lines.join(QLatin1Char(','));
    }

    static inline int s_databases = 0; // one database per test
    ConnectionSettings settings;
    DatabaseConnection db{ConnectionSettings()};
};

TEST_F(DatabaseActionsTest, ProjectMailsThatAreOpenBecomeDoneAndRead)
{
    run(QStringLiteral("create table l_200 (id int, state int, mail int, f_3 int)"));
    // Open states 0, 4 and 8 with a project (f_3) change; other states and
    // mails without a project stay.
    run(QStringLiteral("insert into l_200 values (1,0,1,5),(2,4,2,5),(3,8,3,5),(4,2,4,5),"
                       "(5,4,5,0),(6,1,6,9)"));
    const DatabaseActions::Outcome outcome = DatabaseActions::markProjectMailsDone(settings);
    ASSERT_TRUE(outcome.ok) << outcome.output.toStdString();
    // Rows 1, 2 and 3 are counted. Row 3 already has state 8 but changes too, as its mail value
    // goes from 3 to 6.
    EXPECT_EQ(outcome.output, QStringLiteral("UPDATE 3"));
    EXPECT_EQ(
        rows(QStringLiteral("select id || ':' || state || ':' || mail from l_200 order by id")),
        QStringLiteral("1:8:6,2:8:6,3:8:6,4:2:4,5:4:5,6:1:6"));
}

TEST_F(DatabaseActionsTest, MailResetDeletesBothOrNeither)
{
    run(QStringLiteral("create table constant (name text)"));
    run(QStringLiteral("insert into constant values ('imapuid'),('lastIMAPsync'),('smtp'),"
                       "('x_imap_y')"));

    // Without the received table the first delete must not stay done.
    DatabaseActions::Outcome outcome = DatabaseActions::resetMail(settings);
    EXPECT_FALSE(outcome.ok);
    // 42P01 is PostgreSQL's code for a table that does not exist.
    EXPECT_TRUE(outcome.output.startsWith(QStringLiteral("42P01"))) << outcome.output.toStdString();
    EXPECT_EQ(rows(QStringLiteral("select count(*) from constant")), QStringLiteral("4"));

    run(QStringLiteral("create table received (uid text)"));
    run(QStringLiteral("insert into received values ('a'),('b')"));
    outcome = DatabaseActions::resetMail(settings);
    ASSERT_TRUE(outcome.ok) << outcome.output.toStdString();
    // One count for each table: "imapuid" and "x_imap_y" go from constant, "a" and "b" from
    // received.
    EXPECT_EQ(outcome.output, QStringLiteral("DELETE 2, DELETE 2"));
    // "like" tells case apart: the capitalised name stays.
    EXPECT_EQ(rows(QStringLiteral("select name from constant order by name")),
              QStringLiteral("lastIMAPsync,smtp"));
    EXPECT_EQ(rows(QStringLiteral("select count(*) from received")), QStringLiteral("0"));
}

TEST_F(DatabaseActionsTest, UnreachableDatabaseIsAFailure)
{
    ConnectionSettings nowhere = settings;
    // Only the port differs from the working settings, so the failure comes from the missing
    // server and not from a wrong name or database.
    nowhere.port = test::freePort();
    EXPECT_FALSE(DatabaseActions::markProjectMailsDone(nowhere).ok);
    EXPECT_FALSE(DatabaseActions::resetMail(nowhere).ok);
}

// This needs no cluster, as databaseOf only works out settings. The suite has its own name because
// GoogleTest does not allow TEST and TEST_F in one suite.
TEST(DatabaseActionsPlaceTest, SupervisorModeUsesTheServersDatabaseInTheSharedCluster)
{
    test::SharedFolder shared;
    // In supervisor mode the port passed in has no effect: 41000 goes in and 9790 comes out, and
    // the identifier in lower case names the database. Otherwise the database is "data" on the
    // server's own port.
    const ConnectionSettings shared9790 =
        DatabaseActions::databaseOf(QStringLiteral("K7QZ"), 41000, true);
    EXPECT_EQ(shared9790.database, QStringLiteral("k7qz"));
    EXPECT_EQ(shared9790.port, 9790);
    const ConnectionSettings own =
        DatabaseActions::databaseOf(QStringLiteral("K7QZ"), 41000, false);
    EXPECT_EQ(own.database, QStringLiteral("data"));
    EXPECT_EQ(own.port, 41000);
    EXPECT_EQ(own.host, QStringLiteral("localhost"));
}

} // namespace
} // namespace kestovan
