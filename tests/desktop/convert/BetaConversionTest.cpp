// The beta conversion end to end: a server's own old cluster, made here and
// filled in the older layout, moved into the shared test cluster; and a
// failure put into the dump, the restore and the UUID fill in turn, each of
// which must leave nothing behind but the old data, so that a second try
// succeeds; a shared cluster that goes away in the middle; and a password key
// that is missing or kept in a file others may read, which must stop the run
// before anything changes; and a database without the files and user tables,
// which is moved all the same.
#include "desktop/convert/BetaConversion.h"

#include "common/InstallPaths.h"
#include "tests/desktop/convert/BetaFixture.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>

using namespace kestovan;

namespace {

class BetaConversionTest : public test::OldServerTest
{
protected:
    // Runs a conversion to its end and keeps what it logged.
    bool convert() { return convert(settings()); }
    bool convert(const BetaConversion::Settings& with)
    {
        BetaConversion conversion(with);
        QObject::connect(
            &conversion, &BetaConversion::logLine, &conversion,
            [this](const QString& line) { log.append(line); }, Qt::DirectConnection);
        QObject::connect(
            &conversion, &BetaConversion::stepChanged, &conversion,
            [this](const QString& label, int) { steps.append(label); }, Qt::DirectConnection);
        EXPECT_TRUE(conversion.start());
        conversion.wait();
        failure = conversion.failure();
        users = conversion.users();
        usersNotConverted = conversion.usersNotConverted();
        return conversion.succeeded();
    }

    QString serverLog() const
    {
        QFile file(old.dataPath() + QStringLiteral("/Logs/Kestovan_Server_Log.txt"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    void expectNothingLeft()
    {
        expectOldDataOnly();
        EXPECT_EQ(steps.last(), BetaConversion::label(BetaConversion::Step::Failed));
        EXPECT_FALSE(failure.isEmpty());
    }

    void expectConverted()
    {
        expectConvertedData();
        EXPECT_TRUE(
            log.join(QLatin1Char('\n')).contains(QLatin1String("Can't decrypt old password")));
        EXPECT_EQ(steps.last(), BetaConversion::label(BetaConversion::Step::Cleanup));
    }

    QStringList log;
    QStringList steps;
    QString failure;
    int users = -1;
    int usersNotConverted = -1;
};

TEST_F(BetaConversionTest, MovesTheServerIntoTheSharedCluster)
{
    ASSERT_TRUE(convert()) << failure << "\n" << log.join(QLatin1Char('\n'));
    expectConverted();
    // The user whose password is in another form is counted, and named where
    // the administrator finds it after the application has quit.
    EXPECT_EQ(users, 3);
    EXPECT_EQ(usersNotConverted, 1);
    EXPECT_TRUE(serverLog().contains(QStringLiteral("Passwords hashed: 2, not converted: 1")));
    EXPECT_TRUE(serverLog().contains(QStringLiteral("Can't decrypt old password of user 3")));
}

// An old server folder need not hold a Logs folder: the old cluster's log
// then needs its folder made.
TEST_F(BetaConversionTest, AnOldFolderWithoutLogsIsMoved)
{
    const QString logs = old.dataPath() + QStringLiteral("/Logs");
    ASSERT_TRUE(!QFileInfo::exists(logs) || QDir(logs).removeRecursively());
    ASSERT_TRUE(convert()) << failure << "\n" << log.join(QLatin1Char('\n'));
    expectConverted();
    EXPECT_TRUE(QFileInfo(old.dataPath() + QStringLiteral("/Logs")).isDir());
}

// A run whose application was killed leaves its working database; the next
// run says so in both logs before it drops it.
TEST_F(BetaConversionTest, TheWorkingDatabaseOfACutOffRunIsNamedAndDropped)
{
    {
        DatabaseConnection admin = open(QStringLiteral("postgres"));
        sql(admin, QStringLiteral("CREATE DATABASE abcd_converting"));
    }
    ASSERT_TRUE(convert()) << failure << "\n" << log.join(QLatin1Char('\n'));
    expectConverted();
    const QString said = QStringLiteral(
        "Eine abgebrochene Konvertierung hat die Datenbank abcd_converting hinterlassen; sie "
        "wird gelöscht.");
    EXPECT_TRUE(log.contains(said)) << log.join(QLatin1Char('\n'));
    EXPECT_TRUE(serverLog().contains(said)) << serverLog();
}

TEST_F(BetaConversionTest, ADatabaseWithoutFilesOrUsersIsMovedAndWhatNeedsThemIsPassedOver)
{
    // What the first start of a migrated server leaves in its own cluster.
    inOld({QStringLiteral("DROP TABLE files CASCADE"),
           QStringLiteral("DROP TABLE userlist CASCADE")});
    ASSERT_TRUE(convert()) << failure << "\n" << log.join(QLatin1Char('\n'));
    EXPECT_TRUE(newDatabaseExists());
    const QString all = log.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QLatin1String("Table files does not exist, passed over"))) << all;
    EXPECT_TRUE(all.contains(QLatin1String("Table userlist does not exist, passed over"))) << all;
    EXPECT_EQ(users, 0);
    EXPECT_EQ(steps.last(), BetaConversion::label(BetaConversion::Step::Cleanup));
}

struct KeyCase
{
    const char* what;
    QByteArray secrets; // the file's content; none when empty
    QFileDevice::Permissions mode;
    const char* reason; // in the failure
};

void PrintTo(const KeyCase& key, std::ostream* out)
{
    *out << key.what;
}

class BetaKeyTest : public BetaConversionTest, public ::testing::WithParamInterface<KeyCase>
{
};

TEST_P(BetaKeyTest, AKeyThatDecryptsNoPasswordStopsBeforeAnythingChanges)
{
    // The key as the installation keeps it, read the way an installed
    // conversion reads it.
    test::SharedFolder shared;
    const KeyCase& key = GetParam();
    if (!key.secrets.isEmpty()) {
        QDir().mkpath(paths::root());
        QFile file(paths::secrets());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(key.secrets);
        file.close();
        ASSERT_TRUE(file.setPermissions(key.mode));
    }
    BetaConversion::Settings installed = BetaConversion::Settings::installed(
        QStringLiteral("ABCD"), old.port, cluster().port(), old.dataPath(), true,
        QString::fromLatin1(test::FixtureAppDef));
    installed.programs = Programs;
    installed.cluster = cluster().settings();
    const bool open = (key.mode & QFileDevice::ReadOther) != 0;
    EXPECT_TRUE(installed.passwordKey.isEmpty()) << "an open file is not trusted";
    EXPECT_EQ(installed.keyProblem.contains(QDir::toNativeSeparators(paths::secrets())), open);

    ASSERT_FALSE(convert(installed)) << log.join(QLatin1Char('\n'));
    expectNothingLeft();
    EXPECT_TRUE(failure.contains(QLatin1String(key.reason))) << failure;
    EXPECT_FALSE(steps.contains(BetaConversion::label(BetaConversion::Step::CreateDatabases)))
        << "the key is checked before the new database is made";
    // The reasons outlast the application: they are in the server's log.
    EXPECT_TRUE(serverLog().contains(QStringLiteral("decrypts none of the 3 stored passwords")))
        << serverLog();
    if (open) {
        EXPECT_TRUE(log.contains(installed.keyProblem));
        EXPECT_TRUE(serverLog().contains(installed.keyProblem));
    }
}

const KeyCase keyCases[] = {
    {"missing", {}, {}, "no passwordkey in"},
    {"not in the file", "dbpassword:\n", QFileDevice::ReadOwner | QFileDevice::WriteOwner,
     "no passwordkey in"},
    {"readable by others", "passwordkey:k3yOf10Chr\n",
     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
         QFileDevice::ReadOther,
     "the secrets file is not used"},
};

INSTANTIATE_TEST_SUITE_P(Key, BetaKeyTest, ::testing::ValuesIn(keyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& p) {
                             return std::to_string(p.index);
                         });

class BetaFailureTest : public BetaConversionTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(BetaFailureTest, AFailureLeavesTheOldDataAndASecondTrySucceeds)
{
    const QString fault = QString::fromLatin1(GetParam());
    const QString dump = old.dataPath() + QStringLiteral("/beta/database.dump");
    breakConversionAt(fault);
    ASSERT_FALSE(convert()) << log.join(QLatin1Char('\n'));
    expectNothingLeft();
    if (fault == QLatin1String("uuid")) {
        EXPECT_TRUE(log.join(QLatin1Char('\n')).contains(QLatin1String("l_302")));
    }
    // The failed program's own words stay in the server's log.
    const char* const reason = fault == QLatin1String("dump")      ? "pg_dump"
                               : fault == QLatin1String("restore") ? "pg_restore"
                                                                   : "l_302";
    EXPECT_TRUE(serverLog().contains(QStringLiteral("Beta conversion of ABCD failed")))
        << serverLog();
    EXPECT_TRUE(serverLog().contains(QLatin1String(reason))) << serverLog();

    if (fault == QLatin1String("dump"))
        QDir(dump).removeRecursively();
    else if (fault == QLatin1String("restore"))
        inOld({QStringLiteral("ALTER TABLE l_301 OWNER TO kestovanserver")});
    else
        inOld({QStringLiteral("DROP TRIGGER refuse ON l_302")});
    log.clear();
    steps.clear();
    ASSERT_TRUE(convert()) << failure << "\n" << log.join(QLatin1Char('\n'));
    expectConverted();
}

INSTANTIATE_TEST_SUITE_P(Steps, BetaFailureTest, ::testing::Values("dump", "restore", "uuid"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             return std::string(p.param);
                         });

TEST_F(BetaConversionTest, ASharedClusterThatGoesAwayLeavesNothingToStartOn)
{
    // Once the users are in register, every database that the conversion uses
    // stops answering: the run can take back nothing.
    const QString gone = QStringLiteral("('postgres', 'register', 'abcd_converting')");
    auto shutOut = [&](bool shut) {
        DatabaseConnection admin = open(QStringLiteral("template1"));
        sql(admin, QStringLiteral("UPDATE pg_database SET datallowconn = %1 WHERE datname IN ")
                           .arg(shut ? QStringLiteral("false") : QStringLiteral("true")) +
                       gone);
        if (shut)
            sql(admin, QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                      "WHERE datname IN ") +
                           gone);
    };
    BetaConversion conversion(settings());
    QObject::connect(
        &conversion, &BetaConversion::stepChanged, &conversion,
        [&](const QString& label, int) {
            if (label == BetaConversion::label(BetaConversion::Step::UuidModules))
                shutOut(true);
        },
        Qt::DirectConnection);
    ASSERT_TRUE(conversion.start());
    conversion.wait();
    shutOut(false);

    EXPECT_FALSE(conversion.succeeded());
    EXPECT_FALSE(conversion.failure().isEmpty());
    EXPECT_FALSE(newDatabaseExists()) << "the server's start would convert it again";
    EXPECT_FALSE(old.runs());

    ASSERT_TRUE(convert()) << failure << "\n" << log.join(QLatin1Char('\n'));
    expectConverted();
}

TEST(BetaConversionIdentifier, RefusesNamesThatTheProgramsReadAsSettings)
{
    EXPECT_TRUE(BetaConversion::acceptableIdentifier(QStringLiteral("ABCD")));
    EXPECT_TRUE(BetaConversion::acceptableIdentifier(QStringLiteral("ABCD-32")));
    for (const char* id : {"", "-h", "host=evil", "postgresql://x", "a b", "a;b", "a\"b", "a'b"})
        EXPECT_FALSE(BetaConversion::acceptableIdentifier(QString::fromLatin1(id))) << id;
}

} // namespace
