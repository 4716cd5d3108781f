// The balancer's rules that need no sockets: identifiers, the pool size, the
// setup record, the start-up arguments, log entries and error reports.
#include "balancer/App.h"
#include "balancer/DiscoveryClass.h"
#include "balancer/HandleModule.h"
#include "balancer/KServer.h"
#include "balancer/ServerSetup.h"
#include "platform/SystemLog.h"
#include "tests/balancer/Harness.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kestovan;
using namespace kestovan::balancer;

namespace {

// Checks the number encoding first and then the object identifiers. The encoding writes a number
// in base 16 with substituted digits, padded to six; the identifiers must not clash even when case
// is lost.
TEST(BalancerRules, IdentifiersAreShortDistinctAndFreeOfSeparators)
{
    EXPECT_EQ(App::ECB16(0).size(), 6);
    // Zero is the padding digit throughout, so the six characters must be equal.
    EXPECT_EQ(App::ECB16(0), QString(6, App::ECB16(0).at(0)));
    EXPECT_EQ(App::ECB16(-1).size(), 8);
    // As 32 bits, -1 has eight digits of value 15, so the text is eight times the character that
    // stands for 15.
    EXPECT_EQ(App::ECB16(-1), QString(8, App::ECB16(15).back()));
    QSet<QString> digits;
    for (int n = 0; n < 16; ++n)
        digits.insert(App::ECB16(n).back().toUpper());
    EXPECT_EQ(digits.size(), 16) << "the substitution tells every digit apart, also without case";

    App app({{}, {}});
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = app.UniqueObjectID();
        EXPECT_GE(id.size(), 12);
        EXPECT_LE(id.size(), 16);
        // These characters part the fields of frames, lists and log entries. An identifier with a
        // comma, for example, would make four parts of a user list entry.
        for (const QChar c : id)
            EXPECT_FALSE(QStringLiteral(",;:\t\1").contains(c) || c.unicode() < 32);
        seen.insert(id.toUpper());
    }
    EXPECT_EQ(seen.size(), 200);
}

TEST(BalancerRules, PoolSizeFollowsTheUserLimit)
{
    // The pairs stand on both sides of a step. From 50 on the values fit one worker for each ten
    // users begun: 50 gives 5, 51 gives 6, 60 still 6 and 61 gives 7. Zero and a negative limit
    // still keep one worker.
    const std::pair<int, int> table[] = {{-4, 1}, {0, 1},  {2, 1},  {3, 2},  {5, 2},  {10, 3},
                                         {20, 4}, {50, 5}, {51, 6}, {60, 6}, {61, 7}, {101, 11}};
    for (const auto& [limit, size] : table)
        EXPECT_EQ(KServer::PoolSizeFor(limit), size) << "user limit " << limit;
}

TEST(BalancerRules, SetupRecordSwitchesTheListeners)
{
    // The fields stand in the order a row reads; the padding of a few rows is of no account.
    // NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding)
    struct Case
    {
        QByteArray record;
        bool internal;
        QString internalAddress;
        int internalPort;
        bool external;
        int externalPort;
    };
    // Kept apart from the field texts because a hex escape runs on over hex digits: "\x1d"
    // directly followed by 0 in one literal would be a different character.
    const QByteArray g = "\x1c";
    const QByteArray f = "\x1d";
    // The second group counts, with type, address and port for the internal listener and then the
    // same for the external one. Without that group the internal listener is on and the external
    // off. A port of "0" or "abc" falls back to 7744 or 7755, the type is matched without regard
    // to case, and a port is read even where its listener is off, as the last row shows with 1.
    const Case cases[] = {
        {"", true, "", 7744, false, 7755},
        {"only a first group", true, "", 7744, false, 7755},
        {"first" + g + "wg_tcp" + f + "10.0.0.7" + f + "0" + f, true, "10.0.0.7", 7744, false,
         7755},
        {g + "" + f + "" + f + "" + f + "WG_TCP" + f + "" + f + "abc", false, "", 7744, true, 7755},
        {g + "WG_TCP" + f + "" + f + "8800" + f + "WG_TCP" + f + "" + f + "8801" + f + g + "x",
         true, "", 8800, true, 8801},
        {g + "TCP" + f + "" + f + "1" + f + "none", false, "", 1, false, 7755},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record.toStdString());
        const ServerSetup setup = ServerSetup::parse(c.record);
        EXPECT_EQ(setup.internalOn, c.internal);
        EXPECT_EQ(setup.internalAddress, c.internalAddress);
        EXPECT_EQ(setup.internalPort, c.internalPort);
        EXPECT_EQ(setup.externalOn, c.external);
        EXPECT_EQ(setup.externalPort, c.externalPort);
    }
}

TEST(BalancerRules, ArgumentsAreReadByPosition)
{
    // The index is the meaning: 1 is the name, 3 the control ID, 4 the base port, 5 and 6 the
    // database, 7 the folder, 8 the setup, 9 the version and 10 the beta switch. Index 2 is not
    // looked at here.
    const QStringList arguments{"KBalancer",
                                QString::fromLatin1(QByteArray("Büro").toBase64()),
                                "anything",
                                "Ctrl-7",
                                "40000x",
                                "db.example",
                                "5433",
                                QString::fromLatin1(QByteArray("/srv/Büro Daten").toBase64()),
                                QString::fromLatin1(QByteArray("a\x1c"
                                                               "b")
                                                        .toBase64()),
                                "8100100",
                                "BETA"};
    const auto settings = App::ReadArguments(arguments);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->serverName, QStringLiteral("Büro"));
    EXPECT_EQ(settings->controlId, QStringLiteral("Ctrl-7"));
    // Numbers are read up to the first character that is no digit, so "40000x" gives 40000 rather
    // than 0.
    EXPECT_EQ(settings->basePort, 40000);
    EXPECT_EQ(settings->dbHost, QStringLiteral("db.example"));
    EXPECT_EQ(settings->dbPort, 5433);
    EXPECT_EQ(settings->dataFolder, QStringLiteral("/srv/Büro Daten"));
    EXPECT_EQ(settings->serverSetup, QByteArray("a\x1c"
                                                "b"));
    EXPECT_TRUE(settings->betaFunction);

    // The first nine entries are kept and the version is put at index 9. "abc" has no leading
    // digits and passes like "0", while "9e9" below is refused.
    for (const char* version : {"8100100", "0", "-5", "", "abc"})
        EXPECT_TRUE(App::ReadArguments(arguments.mid(0, 9) << version)) << version;
    for (const char* version : {"7", "8100101", "9e9"})
        EXPECT_FALSE(App::ReadArguments(arguments.mid(0, 9) << version)) << version;
    EXPECT_FALSE(App::ReadArguments(arguments.mid(0, 10) << "yes")->betaFunction);
    // Missing arguments do not make the reading fail; they leave their defaults, here a base port
    // of 0.
    EXPECT_EQ(App::ReadArguments({"KBalancer"})->basePort, 0);
}

TEST(BalancerRules, DiscoveryAnswerBreaksTheNameEvery76Characters)
{
    // 57 bytes are 19 groups of three and give 19 times four characters. A name that fills the
    // line exactly must get no line break after it.
    const QString name(57, QLatin1Char('n')); // 76 Base64 characters exactly
    EXPECT_EQ(DiscoveryClass::answer(QHostAddress("10.0.0.2"), 7744, name),
              "10.0.0.2;7744;" + name.toUtf8().toBase64());
    // Three more bytes make 80 characters, so four go to a second line. The address and port in
    // front are not counted towards the 76.
    const QByteArray longer = DiscoveryClass::answer(QHostAddress("10.0.0.2"), 7744, name + "nnn");
    EXPECT_EQ(longer.split('\n').size(), 2);
    EXPECT_EQ(longer.split('\n')[0].size(), QByteArray("10.0.0.2;7744;").size() + 76);
}

TEST(BalancerRules, ReportsGoToTheSystemLogAndTheServiceLog)
{
    test::ManualClock clock;
    QTemporaryDir logs;
    QStringList systemLines;
    // The sink holds a reference to systemLines and is set for the whole process, so it has to be
    // taken out again before this test ends.
    platform::systemlog::setSink([&](const QString& line) { systemLines.append(line); });
    HandleModule::setLogsFolder(logs.path());

    HandleModule::LogError(QStringLiteral("Place.Op"), 7, QStringLiteral("seven"));
    HandleModule::LogError({}, 0, QStringLiteral("no place"));
    try {
        // Thrown and caught so that there is a current exception to hand over. Its kind decides
        // the code 570 expected below; the null exception further down is reported with 400.
        throw Error(ErrorKind::RegExSearchPattern, QStringLiteral("bad pattern"));
    } catch (...) {
        HandleModule::HandleException(std::current_exception(), QStringLiteral("KBalancer.Start"));
    }
    // The carriage return must come out as a space, otherwise one report could look like two
    // entries in a log read by lines.
    HandleModule::HandleException(nullptr, QStringLiteral("Client.RemoveClient"),
                                  QStringLiteral("a\rb"));
    platform::systemlog::setSink({});

    const QString code =
        QStringLiteral(".570.8101.%1").arg(HandleModule::OSVersion(), 2, 10, QLatin1Char('0'));
    // The two handled exceptions and no more: what LogError writes goes to the service log alone.
    ASSERT_EQ(systemLines.size(), 2);
    EXPECT_EQ(systemLines[0],
              QStringLiteral("[KBalancer Error KBalancer.Start") + code +
                  QStringLiteral("] Timestamp: 2024-03-05 14:07:09 KBalancer must quit now."));
    EXPECT_TRUE(systemLines[1].startsWith(
        QStringLiteral("[KBalancer Error Client.RemoveClient.400.8101.")));
    EXPECT_TRUE(systemLines[1].contains(QStringLiteral("] Message: a b Timestamp: ")));

    const QStringList lines =
        QString::fromUtf8(
            test::readFile(QDir(logs.path()).filePath(QLatin1String(HandleModule::ServiceLogName))))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // An opening System entry, the two from LogError and the two exceptions. Number 7 appears as
    // "#7", while number 0 leaves the "#" part out.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[2024-03-05 14:07:09 System] ")));
    EXPECT_EQ(lines[1], QStringLiteral("[2024-03-05 14:07:09 Place.Op #7] seven"));
    EXPECT_EQ(lines[2], QStringLiteral("[2024-03-05 14:07:09 ] no place"));
    EXPECT_EQ(lines[3],
              QStringLiteral("[2024-03-05 14:07:09 KBalancer.Start") + code +
                  QStringLiteral(" #1] Timestamp: 2024-03-05 14:07:09 KBalancer must quit now."));
    // The folder is set for the whole process too, and the temporary one is deleted when this test
    // ends.
    HandleModule::setLogsFolder({});
}

TEST(BalancerRules, ComponentItemNeedsTheExecutableInAFolderOfItsName)
{
    QTemporaryDir components;
    QDir(components.path()).mkpath(QStringLiteral("KServer"));
    // The folder alone does not count as the component; the result stays empty until a file of the
    // same name lies in it.
    EXPECT_TRUE(
        HandleModule::ComponentItem(components.path(), QStringLiteral("KServer")).isEmpty());
    QFile file(QDir(components.path()).filePath(QStringLiteral("KServer/KServer")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(HandleModule::ComponentItem(components.path(), QStringLiteral("KServer")),
              file.fileName());
    // Quotes are added for the space, so that the path stays one word; a path without one is left
    // as it is.
    EXPECT_EQ(HandleModule::MaskPath(QStringLiteral("/a b/c")), QStringLiteral("\"/a b/c\""));
    EXPECT_EQ(HandleModule::MaskPath(QStringLiteral("/a/c")), QStringLiteral("/a/c"));
}

} // namespace
