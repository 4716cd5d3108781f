/*
 * Feeds argument lists to the option parser and checks the three outcomes a caller has to tell
 * apart: preferences, an error text, or neither when help was asked for. Accepted lists are
 * checked through the preferences they yield, including the ports derived from the base port. The
 * banner test then reuses parsed preferences to fix the start-up lines word for word.
 */
#include "preferences/Preferences.h"

#include <gtest/gtest.h>

using namespace kestovan::control;

namespace {

// One command line, without the program name, and the checks to run on the preferences parsed from
// it.
struct Accepted
{
    QStringList arguments;
    std::function<void(const Preferences&)> check;
};

} // namespace

TEST(Preferences, WrittenFormsOfTheOptionsAreRead)
{
    const std::vector<Accepted> cases{
        {{},
         [](const Preferences& p) {
             // With no arguments the base port is 9700 and the others are fixed offsets from it:
             // monitor +2, postgres +90.
             EXPECT_EQ(p.controlPort(), 9700);
             EXPECT_EQ(p.monitorPort(), 9702);
             EXPECT_EQ(p.postgresPort(), 9790);
             EXPECT_FALSE(p.startproxy);
             EXPECT_TRUE(p.startmail);
             EXPECT_EQ(p.developermode, "pro");
             EXPECT_EQ(p.tryCounter, 5);
         }},
        {{"-baseport=40000"},
         [](const Preferences& p) {
             EXPECT_EQ(p.socketPort(), 40010);
             EXPECT_EQ(p.apiPort(), 40020);
             EXPECT_EQ(p.filesPort(), 40030);
             EXPECT_EQ(p.mailPort(), 40040);
             EXPECT_EQ(p.postgresPort(), 40090);
         }},
        {{"--baseport", "41000", "-tryCounter", "1"},
         [](const Preferences& p) {
             // A value may follow as a separate word or after an equals sign, and one or two
             // dashes mean the same.
             EXPECT_EQ(p.baseport, 41000);
             EXPECT_EQ(p.tryCounter, 1);
         }},
        {{"-startmail=false", "--startapi=0", "-startproxy", "-startsocket=F", "-startfiles=True"},
         [](const Preferences& p) {
             EXPECT_FALSE(p.startmail);
             EXPECT_FALSE(p.startapi);
             EXPECT_TRUE(p.startproxy); // a switch alone means true
             EXPECT_FALSE(p.startsocket);
             EXPECT_TRUE(p.startfiles);
         }},
        // Reading stops at the first word that is not an option: a switch takes
        // no separate value, so "false" ends the options here.
        {{"-startmail", "false", "-baseport=1"},
         [](const Preferences& p) {
             // True is also the default, so this alone proves little; the base port still at 9700
             // shows that the later option was not read.
             EXPECT_TRUE(p.startmail);
             EXPECT_EQ(p.baseport, 9700);
         }},
        {{"-devmode", "dev", "--", "-bogus"},
         [](const Preferences& p) { EXPECT_EQ(p.developermode, "dev"); }},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ParsedOptions parsed = parseOptions(c.arguments);
        // Must stop the test here, since the next line dereferences the optional.
        ASSERT_TRUE(parsed.preferences) << parsed.error.toStdString();
        c.check(*parsed.preferences);
    }
}

TEST(Preferences, RefusedOptionsSayWhyAndHelpIsNoError)
{
    // For 65500 the postgres port would be 65500 + 90 = 65590, above the highest port, 65535;
    // 65445 is the last base that leaves room for it.
    const std::vector<QStringList> refused{
        {"-bogus"},
        {"-baseport=abc"},
        {"-baseport"},
        {"-startmail=yes"},
        {"---baseport=1"},
        {"-baseport=0"},
        {"-baseport=65500"}, // the database port would not
                             // fit
        {"-BASEPORT=9700"},  // names are exact
    };
    for (const QStringList& arguments : refused) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const ParsedOptions parsed = parseOptions(arguments);
        EXPECT_FALSE(parsed.preferences);
        EXPECT_FALSE(parsed.error.isEmpty());
    }
    // Help yields no preferences either, so the empty error is what sets it apart from a refusal.
    for (const char* help : {"-h", "--help", "-help"}) {
        const ParsedOptions parsed = parseOptions({help});
        EXPECT_FALSE(parsed.preferences) << help;
        EXPECT_TRUE(parsed.error.isEmpty()) << help;
    }
    const QString usage = usageText();
    EXPECT_TRUE(usage.contains("-baseport int"));
    EXPECT_TRUE(usage.contains("baserport for control to start everything (default 9700)"));
    EXPECT_TRUE(usage.contains("start in developer mode (default \"pro\")"));
}

TEST(Preferences, BannerShowsPortsSwitchesAndDeveloperMode)
{
    Preferences p =
        *parseOptions({"-baseport=40000", "-startmail=false", "-startapi=false"}).preferences;
    const QStringList banner = bannerLines(p, QString());
    // The whole list is compared, so order counts too: Mail comes before Files although its port
    // is higher.
    EXPECT_EQ(banner, (QStringList{"Kestovan-Control", "version ==>  0.1.0 alpha",
                                   "Control Port: 40000", "Socket Port: 40010", "Api Port: 40020",
                                   "Mail Port: 40040", "Files Port: 40030", "Postgres Port: 40090",
                                   "start Mail false", "start Socket true", "start Api false",
                                   "start files true", "start Postgres true"}));
    // The option is still at its default "pro" here, so the line comes from the second argument
    // alone; the comparison is case-sensitive, as "DEV" shows.
    EXPECT_TRUE(bannerLines(p, "dev").contains("developermode on"));
    EXPECT_FALSE(bannerLines(p, "DEV").contains("developermode on"));
    // Now the other way round: the second argument is empty and the option alone turns the line
    // on.
    p.developermode = "dev";
    EXPECT_TRUE(bannerLines(p, QString()).contains("developermode on"));
}
