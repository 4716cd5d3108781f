// The beta conversion end to end: a server's own old cluster, made here and
// filled in the older layout, moved into the shared test cluster; and a
// failure put into the dump, the restore and the UUID fill in turn, each of
// which must leave nothing behind but the old data, so that a second try
// succeeds; and a shared cluster that goes away in the middle.
#include "desktop/convert/BetaConversion.h"

#include "tests/desktop/convert/BetaFixture.h"

#include <QDir>

using namespace kestovan;

namespace {

class BetaConversionTest : public test::OldServerTest
{
protected:
    // Runs a conversion to its end and keeps what it logged.
    bool convert()
    {
        BetaConversion conversion(settings());
        QObject::connect(
            &conversion, &BetaConversion::logLine, &conversion,
            [this](const QString& line) { log.append(line); }, Qt::DirectConnection);
        QObject::connect(
            &conversion, &BetaConversion::stepChanged, &conversion,
            [this](const QString& label, int) { steps.append(label); }, Qt::DirectConnection);
        EXPECT_TRUE(conversion.start());
        conversion.wait();
        failure = conversion.failure();
        return conversion.succeeded();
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
};

TEST_F(BetaConversionTest, MovesTheServerIntoTheSharedCluster)
{
    ASSERT_TRUE(convert()) << failure << "\n" << log.join(QLatin1Char('\n'));
    expectConverted();
}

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
