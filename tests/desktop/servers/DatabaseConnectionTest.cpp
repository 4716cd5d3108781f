/*
 * Checks database connections against a running test cluster, and the default settings without
 * one. A connection is made from settings and opened with connect; statements then return results,
 * while the error state stays on the connection. Values travel as bound parameters, names and
 * literals through the connection's own quoting. Failed connections are tried on a free port and
 * on a database that does not exist.
 */
#include "desktop/servers/DatabaseConnection.h"

#include "common/Errors.h"
#include "tests/desktop/servers/TestCluster.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace kestovan;

namespace {

// Adds nothing to the cluster fixture but a suite name of its own.
class DatabaseConnectionTest : public test::ClusterTest
{
};

} // namespace

TEST(ConnectionSettings, DefaultsReachTheSharedClusterAsTheServerRole)
{
    test::SharedFolder shared;
    const ConnectionSettings s = ConnectionSettings::forDatabase(QStringLiteral("ab2c"));
    EXPECT_EQ(s.host, QStringLiteral("localhost"));
    EXPECT_EQ(s.port, 9790);
    EXPECT_EQ(s.user, QStringLiteral("kestovanserver"));
    EXPECT_EQ(s.applicationName, QStringLiteral("MyApp"));
    EXPECT_EQ(s.database, QStringLiteral("ab2c"));
    EXPECT_TRUE(s.password.isEmpty()); // no secrets file in a new shared folder
}

TEST_F(DatabaseConnectionTest, BoundValuesArriveUnchangedAndRefusalsCarryTheirSqlState)
{
    DatabaseConnection db(cluster().settings());
    ASSERT_TRUE(db.connect()) << db.errorMessage().toStdString();

    // Quotes, a semicolon and a comment sign would change the statement if the value were pasted
    // into its text.
    const QString hostile = QStringLiteral("x'); drop table y; -- \"ä\"");
    // The null QString has to arrive as an SQL null and not as an empty text, which the "t" for n
    // proves.
    QueryResult echo = db.execute(QStringLiteral("select $1::text as v, $2::text is null as n, "
                                                 "current_setting('application_name') as app"),
                                  {hostile, QString()});
    ASSERT_TRUE(echo.ok());
    EXPECT_EQ(echo.text(0, echo.column(QStringLiteral("v"))), hostile);
    EXPECT_EQ(echo.text(0, echo.column(QStringLiteral("n"))), QStringLiteral("t"));
    EXPECT_EQ(echo.text(0, echo.column(QStringLiteral("app"))), QStringLiteral("MyApp"));

    QueryResult missing = db.execute(QStringLiteral("select * from no_such_table"));
    EXPECT_FALSE(missing.ok());
    EXPECT_TRUE(db.hasError());
    // The SQLSTATE for a table that does not exist.
    EXPECT_EQ(db.errorCode(), QStringLiteral("42P01"));
    EXPECT_FALSE(db.errorMessage().isEmpty());

    // Two statements in one text are refused: a statement is always one.
    EXPECT_FALSE(db.execute(QStringLiteral("select 1; select 2")).ok());

    EXPECT_TRUE(db.execute(QStringLiteral("select 1")).ok());
    // A successful statement clears the error of the one before.
    EXPECT_FALSE(db.hasError());
}

TEST_F(DatabaseConnectionTest, QuotedNamesAreTakenExactlyAndTransactionsRollBack)
{
    DatabaseConnection db(cluster().settings());
    ASSERT_TRUE(db.connect());
    const QString odd = QStringLiteral("t\"; drop table x; --");
    ASSERT_TRUE(db.execute(QStringLiteral("create table ") + db.identifier(odd) +
                           QStringLiteral(" (v text)"))
                    .ok());
    QueryResult found =
        db.execute(QStringLiteral("select count(*) from pg_class where relname = $1"), {odd});
    // Exactly one table bears the odd name, so the quote inside it was doubled and did not end the
    // identifier.
    EXPECT_EQ(found.integer(0, 0), 1);

    ASSERT_TRUE(db.begin());
    db.execute(QStringLiteral("insert into ") + db.identifier(odd) + QStringLiteral(" values (") +
               db.literal(QStringLiteral("it's")) + QStringLiteral(")"));
    // The division by zero aborts the transaction, so the row inserted before it must be gone
    // after the rollback.
    EXPECT_FALSE(db.execute(QStringLiteral("select 1/0")).ok());
    db.rollback();
    EXPECT_EQ(db.errorCode(),
              QStringLiteral("22012")); // the failure, not the rollback, is reported
    QueryResult rows = db.execute(QStringLiteral("select count(*) from ") + db.identifier(odd));
    EXPECT_EQ(rows.integer(0, 0), 0);
}

TEST_F(DatabaseConnectionTest, AnUnreachableClusterOrDatabaseIsAFailedConnection)
{
    ConnectionSettings nowhere = cluster().settings();
    // A free port has no listener, so the connection attempt is refused.
    nowhere.port = test::freePort();
    DatabaseConnection closed(nowhere);
    EXPECT_FALSE(closed.connect());
    EXPECT_FALSE(closed.isConnected());
    EXPECT_FALSE(closed.errorMessage().isEmpty());
    EXPECT_FALSE(closed.execute(QStringLiteral("select 1")).ok());
    // Quoting a name needs an open connection; without one it throws instead of returning an
    // unquoted name.
    EXPECT_THROW(closed.identifier(QStringLiteral("x")), Error);

    DatabaseConnection absent(cluster().settings(QStringLiteral("nodb")));
    EXPECT_FALSE(absent.connect());
}
