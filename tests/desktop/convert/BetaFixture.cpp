/*
 * Builds an old server's own PostgreSQL cluster with sample data, and checks what a conversion
 * leaves there and what it puts into the shared cluster. SetUp creates and fills the old cluster,
 * records the row count of each table in counts and stops the cluster again. Between steps it
 * stays stopped, so a helper that reads or changes its data starts it first and stops it
 * afterwards. A test may damage the old data through breakConversionAt, runs the conversion with
 * settings(), and then compares the result with counts through one of the two expect functions.
 */
#include "tests/desktop/convert/BetaFixture.h"

#include "common/InstallPaths.h"
#include "desktop/convert/PasswordCipher.h"
#include "desktop/convert/PasswordHash.h"
#include "desktop/monitor/ServerClass.h"
#include "desktop/servers/ConnectionSettings.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace kestovan::test {

const QString OldServerTest::Key = QStringLiteral("k3yOf10Chr");
const QString OldServerTest::Programs = paths::systemPostgresBin();
// SetUp and both expect functions walk this list in order, so their lists of counts can be
// compared position by position.
const QStringList OldServerTest::Tables{QStringLiteral("userlist"), QStringLiteral("files"),
                                        QStringLiteral("l_300"),    QStringLiteral("l_300_10"),
                                        QStringLiteral("l_301"),    QStringLiteral("l_302")};

// A constructor cannot return a result: it leaves success in ok and the program's words in output,
// and SetUp asserts on ok before it starts the cluster.
OldServer::OldServer(int clusterPort)
{
    QDir().mkpath(dataPath() + QStringLiteral("/Logs"));
    QDir().mkpath(dataPath() + QStringLiteral("/Modules"));
    // The port becomes the server's base port, and the server listens on the
    // ports above it too: all of them are taken, or a neighbouring test may
    // take one of them while this one needs it.
    // The supervisor's base port lies below its shared cluster, and its block
    // reaches a server's span below that. The lowest free block is often in
    // there when other tests have given lower ports back; each block taken
    // stays ours, so the next one asked for lies above it.
    const int systemBase = clusterPort - ClusterPortOffset;
    // With a system base of 5000 and a span of 10, for example, a block starting at 4990 ends at
    // 4999 and is accepted, while one starting at 4991 would reach the base and is refused.
    const auto inSystemBlock = [&](int candidate) {
        return candidate > systemBase - KMonitor::ServerClass::OwnPortSpan &&
               candidate <= clusterPort;
    };
    // A port of 0 ends the loop as well, so that a search without a result does not go on for
    // ever.
    do
        port = freePortBlock(KMonitor::ServerClass::OwnPortSpan);
    while (port != 0 && inSystemBlock(port));
    // With trust, connections need no password. The option -N skips waiting for the files to reach
    // the disk, which a cluster made for one test can do without.
    ok = pg(QStringLiteral("initdb"),
            {QStringLiteral("-D"), cluster(), QStringLiteral("-U"),
             QStringLiteral("kestovanserver"), QStringLiteral("--auth=trust"), QStringLiteral("-E"),
             QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("-N")});
}

bool OldServer::start()
{
    // Because of -w the call returns once the server accepts connections, so callers may connect
    // at once. The server listens on TCP at the loopback address only, as an empty
    // unix_socket_directories turns its sockets off.
    return pg(QStringLiteral("pg_ctl"),
              {QStringLiteral("start"), QStringLiteral("-w"), QStringLiteral("-s"),
               QStringLiteral("-l"), m_dir.filePath(QStringLiteral("old.log")),
               QStringLiteral("-o"),
               QStringLiteral("-p %1 -c listen_addresses=127.0.0.1 "
                              "-c unix_socket_directories='' -c fsync=off")
                   .arg(port),
               QStringLiteral("-D"), cluster()});
}

bool OldServer::runs()
{
    // The status command exits with 0 when a server runs on this data directory and with another
    // code when none does.
    return pg(QStringLiteral("pg_ctl"),
              {QStringLiteral("status"), QStringLiteral("-D"), cluster()});
}

void OldServer::stop()
{
    // Stopping a cluster that is not running counts as an error for pg_ctl, so that is asked
    // first. The fast mode ends open sessions instead of waiting for their clients to leave.
    if (runs())
        pg(QStringLiteral("pg_ctl"),
           {QStringLiteral("stop"), QStringLiteral("-w"), QStringLiteral("-m"),
            QStringLiteral("fast"), QStringLiteral("-D"), cluster()});
}

ConnectionSettings OldServer::settings(const QString& database) const
{
    ConnectionSettings s;
    s.port = port;
    s.database = database;
    return s;
}

// Each call overwrites output, and runs() and stop() come through here too, so a message has to be
// read before the next call.
bool OldServer::pg(const QString& program, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    // Errors go into the same text as normal output, so that a failed assertion can print the
    // program's own reason.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(OldServerTest::Programs + QLatin1Char('/') + program, arguments);
    process.waitForFinished(120000);
    output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void OldServerTest::SetUp()
{
    UuidDatabaseTest::SetUp();
    // A skip or a fatal failure in the base's SetUp returns from that function only; without this
    // check the code would go on without a usable shared cluster.
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(old.ok) << old.output;
    ASSERT_TRUE(old.start()) << old.output;
    DatabaseConnection postgres = open(QStringLiteral("postgres"));
    // The shared cluster may still hold databases from an earlier test. FORCE ends sessions that
    // are open in them, which would otherwise make the drop fail.
    sql(postgres, QStringLiteral("DROP DATABASE IF EXISTS register WITH (FORCE)"));
    sql(postgres, QStringLiteral("DROP DATABASE IF EXISTS abcd WITH (FORCE)"));
    sql(postgres, QStringLiteral("DROP DATABASE IF EXISTS abcd_converting WITH (FORCE)"));
    {
        DatabaseConnection oldPostgres(old.settings(QStringLiteral("postgres")));
        ASSERT_TRUE(oldPostgres.connect()) << oldPostgres.errorMessage();
        sql(oldPostgres, QStringLiteral("CREATE DATABASE data"));
    }
    DatabaseConnection data = oldData();
    sql(data, QStringLiteral("CREATE TABLE userlist (userid bigint, name text, passw text, "
                             "admpassw text)"));
    sql(data, QStringLiteral("CREATE TABLE files (fileid bigint, parent bigint, list text, "
                             "credate timestamp)"));
    sql(data, QStringLiteral("CREATE TABLE l_300 (docid bigint, credate timestamp, "
                             "attid bigint, f_1 text)"));
    sql(data, QStringLiteral("CREATE TABLE l_300_10 (parent bigint, itemid bigint)"));
    sql(data, QStringLiteral("CREATE TABLE l_301 (docid bigint, credate timestamp, "
                             "attid bigint)"));
    sql(data, QStringLiteral("CREATE TABLE l_302 (docid bigint, credate timestamp, "
                             "attid bigint)"));
    // User 1 has no admin password, user 2 has both passwords and a name with a quote and a comma,
    // and user 3 has a text that EncryptStored did not make. Only the first two can therefore get
    // hashes.
    data.execute(
        QStringLiteral("INSERT INTO userlist VALUES ($1, 'Anna', $2, ''), "
                       "($3, 'O''Brien, Pat', $4, $5), ($6, 'Old form', $7, '')"),
        {QStringLiteral("1"), PasswordCipher::EncryptStored(QStringLiteral("secret1"), Key),
         QStringLiteral("2"), PasswordCipher::EncryptStored(QStringLiteral("secret2"), Key),
         PasswordCipher::EncryptStored(QStringLiteral("admin2"), Key), QStringLiteral("3"),
         QStringLiteral("c2VjcmV0Mw==")});
    ASSERT_FALSE(data.hasError()) << data.errorMessage();
    sql(data, QStringLiteral("INSERT INTO files VALUES (7, 2, '300', '2019-05-05 05:05:05')"));
    // The dates cover an ordinary one, one in the year 2 and a missing one. Row 2 alone refers to
    // file 7, which the attuid check relies on.
    sql(data, QStringLiteral("INSERT INTO l_300 VALUES (1, '2021-03-01 12:00:00', 0, 'a'), "
                             "(2, '0002-11-30 00:00:00', 7, 'b'), (3, NULL, 0, 'c')"));
    // Parents 1 and 2 exist in l_300 but 9 does not: three rows can be linked to a parent, and the
    // fourth must still be carried over, since row counts are compared.
    sql(data, QStringLiteral("INSERT INTO l_300_10 VALUES (1, 1), (1, 2), (2, 1), (9, 1)"));
    sql(data, QStringLiteral("INSERT INTO l_301 VALUES (1, '2021-03-01 12:00:00', 0)"));
    sql(data, QStringLiteral("INSERT INTO l_302 VALUES (1, '2021-03-01 12:00:00', 0), "
                             "(2, '2021-03-02 12:00:00', 0)"));
    // Taken after the last insert, in the order of Tables: 3, 1, 3, 4, 1, 2.
    for (const QString& table : Tables)
        counts.append(value(data, QStringLiteral("SELECT count(*) FROM ") + table));
    QFile module(old.dataPath() + QStringLiteral("/Modules/Orders.json"));
    ASSERT_TRUE(module.open(QIODevice::WriteOnly));
    module.write(R"({"field": [{"list": "302"}, {"list": "301"}]})");
    module.close();
    // The connection data is still open here; the fast stop ends its session.
    old.stop();
}

// The old cluster must be running. A failed connect is recorded but does not stop the test, as
// ASSERT cannot be used in a function that returns a value.
DatabaseConnection OldServerTest::oldData()
{
    DatabaseConnection db(old.settings());
    EXPECT_TRUE(db.connect()) << db.errorMessage();
    return db;
}

void OldServerTest::inOld(const QStringList& statements)
{
    ASSERT_TRUE(old.start()) << old.output;
    {
        // The block ends the connection's life before the cluster is stopped.
        DatabaseConnection data = oldData();
        for (const QString& statement : statements)
            sql(data, statement);
    }
    old.stop();
}

// Any step other than dump and restore gets the trigger. The damage stays in the old data until
// the test takes it back.
void OldServerTest::breakConversionAt(const QString& step)
{
    if (step == QLatin1String("dump")) {
        // A folder where the dump should be written.
        QDir().mkpath(old.dataPath() + QStringLiteral("/beta/database.dump"));
    } else if (step == QLatin1String("restore")) {
        // Roles belong to a cluster and are not part of a database's dump, so olduser is unknown
        // where the table is restored and cannot be made its owner there.
        inOld({QStringLiteral("CREATE ROLE olduser"),
               QStringLiteral("ALTER TABLE l_301 OWNER TO olduser")});
    } else {
        // The trigger travels with the dump and fires on UPDATE only: loading the rows succeeds,
        // and the first attempt to fill in an id in l_302 fails.
        inOld({QStringLiteral("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                              "$$ BEGIN RAISE EXCEPTION 'injected'; END $$"),
               QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON l_302 "
                              "FOR EACH ROW EXECUTE FUNCTION refuse()")});
    }
}

BetaConversion::Settings OldServerTest::settings()
{
    BetaConversion::Settings s;
    s.ID = QStringLiteral("ABCD");
    s.BasePort = old.port;
    s.DataPath = old.dataPath();
    s.LogsFolder = old.dataPath() + QStringLiteral("/Logs");
    DatabaseConnection postgres = open(QStringLiteral("postgres"));
    // Asked afresh at each call, because a failed run may have left register behind, and the
    // second try must then not create it again.
    s.createRegister =
        value(postgres, QStringLiteral("SELECT count(*) FROM pg_database WHERE "
                                       "datname = 'register'")) == QStringLiteral("0");
    s.programs = Programs;
    s.cluster = cluster().settings();
    s.appDef = QString::fromLatin1(FixtureAppDef);
    s.passwordKey = Key;
    return s;
}

bool OldServerTest::newDatabaseExists()
{
    DatabaseConnection postgres = open(QStringLiteral("postgres"));
    return value(postgres, QStringLiteral("SELECT count(*) FROM pg_database WHERE datname = "
                                          "'abcd'")) == QStringLiteral("1");
}

void OldServerTest::expectOldDataOnly()
{
    EXPECT_FALSE(newDatabaseExists());
    DatabaseConnection postgres = open(QStringLiteral("postgres"));
    // The pattern matches both abcd and abcd_converting.
    EXPECT_EQ(value(postgres,
                    QStringLiteral("SELECT count(*) FROM pg_database WHERE datname LIKE 'abcd%'")),
              QStringLiteral("0"))
        << "the working database is dropped";
    // This has to come before the start below, which would make it fail.
    EXPECT_FALSE(old.runs()) << "the old cluster is stopped again";
    // A failed run may leave register itself, but no users in it.
    if (value(postgres, QStringLiteral("SELECT count(*) FROM pg_database WHERE datname = "
                                       "'register'")) == QStringLiteral("1")) {
        DatabaseConnection reg = open(QStringLiteral("register"));
        EXPECT_EQ(value(reg, QStringLiteral("SELECT count(*) FROM users")), QStringLiteral("0"));
    }
    ASSERT_TRUE(old.start()) << old.output;
    {
        DatabaseConnection data = oldData();
        QStringList now;
        for (const QString& table : Tables)
            now.append(value(data, QStringLiteral("SELECT count(*) FROM ") + table));
        EXPECT_EQ(now, counts) << "the old data is intact";
    }
    old.stop();
}

void OldServerTest::expectConvertedData()
{
    ASSERT_TRUE(newDatabaseExists());
    DatabaseConnection postgres = open(QStringLiteral("postgres"));
    EXPECT_EQ(
        value(postgres, QStringLiteral("SELECT string_agg(datname, ' ') FROM pg_database WHERE "
                                       "datname LIKE 'abcd%'")),
        QStringLiteral("abcd"))
        << "no working database left";
    DatabaseConnection db = open(QStringLiteral("abcd"));
    QStringList now;
    for (const QString& table : Tables)
        now.append(value(db, QStringLiteral("SELECT count(*) FROM ") + table));
    EXPECT_EQ(now, counts) << "equal row counts";

    // Each row comes as one text with its fields parted by a bar, so index 1 is passhash, 2 is
    // admpasshash and 3 is dbid.
    const QStringList users = rows(
        db,
        QStringLiteral("SELECT userid, passhash, admpasshash, dbid FROM userlist ORDER BY userid"));
    ASSERT_EQ(users.size(), 3);
    const QStringList anna = users[0].split(QLatin1Char('|'));
    const QStringList pat = users[1].split(QLatin1Char('|'));
    EXPECT_TRUE(PasswordHash::Verify(QStringLiteral("secret1"), anna[1]));
    EXPECT_EQ(anna[2], QStringLiteral("-"));
    EXPECT_EQ(anna[3], QStringLiteral("abcd"));
    EXPECT_TRUE(PasswordHash::Verify(QStringLiteral("secret2"), pat[1]));
    EXPECT_TRUE(PasswordHash::Verify(QStringLiteral("admin2"), pat[2]));
    EXPECT_EQ(users[2], QStringLiteral("3|-|-|abcd"))
        << "a password in another form stays unconverted";

    DatabaseConnection reg = open(QStringLiteral("register"));
    // The last field tells whether the hash is empty: f for the two converted users, t for user 3,
    // who is registered all the same.
    EXPECT_EQ(
        rows(reg, QStringLiteral("SELECT id, db[1], name, passhash = '' FROM users ORDER BY id")),
        (QStringList{QStringLiteral("1|abcd|Anna|f"), QStringLiteral("2|abcd|O'Brien, Pat|f"),
                     QStringLiteral("3|abcd|Old form|t")}));
    EXPECT_EQ(value(reg, QStringLiteral("SELECT count(DISTINCT uuid) FROM users")),
              QStringLiteral("3"));

    EXPECT_EQ(value(db, QStringLiteral("SELECT count(*) FROM l_300 WHERE id IS NULL")),
              QStringLiteral("0"));
    // Of the four rows, the one with parent 9 drops out of the join; the other three must carry
    // the id of their parent's row.
    EXPECT_EQ(value(db, QStringLiteral(
                            "SELECT count(*) FROM l_300_10 s JOIN l_300 l ON l.docid = s.parent "
                            "WHERE s.parentid = l.id AND s.id IS NOT NULL")),
              QStringLiteral("3"));
    // The join gives a single row, document 2 with file 7, as the other documents have attid 0 and
    // no file has that number.
    EXPECT_EQ(value(db, QStringLiteral("SELECT l.attuid = f.parentid FROM l_300 l JOIN files f "
                                       "ON f.fileid = l.attid")),
              QStringLiteral("t"));
    EXPECT_EQ(value(db, QStringLiteral("SELECT count(*) FROM l_302 WHERE id IS NOT NULL")),
              QStringLiteral("2"));
    EXPECT_EQ(value(db, QStringLiteral("SELECT type FROM files")), QStringLiteral("mail"));
    EXPECT_EQ(value(db, QStringLiteral("SELECT count(*) FROM notifications")), QStringLiteral("0"));
    EXPECT_FALSE(QFileInfo::exists(old.dataPath() + QStringLiteral("/beta"))) << "no dump left";
    EXPECT_FALSE(old.runs());
}

} // namespace kestovan::test
