// The beta converter window with a real conversion: a server's own old cluster
// moved into the shared test cluster from the first tick to the window's own
// close, the UUID bars shown while the UUID steps run, and a failure put into
// the dump, the restore and the UUID fill in turn, each of which must show the
// error, ask for the server to be stopped, keep the window until OK, report
// the conversion as failed to the opener, and leave the old data for a second
// try that succeeds. A success that left a user without a hash, or out of
// "register", says so.
#include "desktop/convert/betaconverter.h"

#include "desktop/convert/ConvertOpeners.h"
#include "desktop/ui/controls/Button.h"
#include "desktop/ui/controls/MediumStatic.h"
#include "tests/desktop/convert/BetaFixture.h"
#include "tests/desktop/convert/WindowPictures.h"
#include "tests/desktop/ui/controls/WidgetTesting.h"
#include "tests/support/ScriptedDialogs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QTest>
#include <QThread>
#include <atomic>

using namespace kestovan;
using namespace std::chrono_literals;

namespace {

constexpr auto FastTicks = 40ms;
constexpr int ConversionTimeoutMs = 240000;

class BetaConverterWindowTest : public test::OldServerTest
{
protected:
    void SetUp() override
    {
        test::ensureApplication();
        OldServerTest::SetUp();
    }

    // Everything the window showed in its label, in order, without repeats.
    static void follow(betaconverter& window, QStringList& shown)
    {
        QObject::connect(window.converterTimer(), &QTimer::timeout, &window, [&window, &shown] {
            const QString now = window.explain()->text();
            if (shown.isEmpty() || shown.last() != now)
                shown.append(now);
        });
        QObject::connect(&window.conversion(), &BetaConversion::stepChanged, &window,
                         [&shown](const QString& label, int) {
                             if (shown.isEmpty() || shown.last() != label)
                                 shown.append(label);
                         });
    }

    // The window closes once the conversion has succeeded; a failed one
    // stays open with its error, which ends a wait as well.
    static bool failedOrClosed(const betaconverter& window)
    {
        return !window.isVisible() || window.outcome() == betaconverter::Outcome::Failed;
    }

    test::DialogScript dialogs;
};

TEST_F(BetaConverterWindowTest, ConvertsFromTheFirstTickAndClosesItself)
{
    betaconverter window(settings());
    EXPECT_EQ(window.dialog()->text(),
              QString::fromUtf8("Die Datenbank wird für die Betafunktionen vorbereitet,\n"
                                "bitte haben Sie einen Augenblick geduld."));
    EXPECT_EQ(window.explain()->text(), QStringLiteral("Anlegen der neuen Datenbank..."));
    EXPECT_EQ(window.progress()->value(), 10);
    EXPECT_EQ(window.progress()->maximum(), 130);
    EXPECT_TRUE(window.ok()->isHidden());
    EXPECT_TRUE(window.progressTable()->isHidden());
    EXPECT_TRUE(window.progressitems()->isHidden());
    EXPECT_EQ(window.minimumSize(), QSize(600, 138));
    EXPECT_EQ(window.maximumSize(), QSize(600, 700));
    EXPECT_FALSE(window.converterTimer()->isActive()) << "no tick before the window is shown";
    EXPECT_FALSE(window.windowFlags() & Qt::WindowCloseButtonHint);

    int stops = 0;
    QObject::connect(&window, &betaconverter::serverStopRequested, [&] { ++stops; });
    QStringList shown;
    follow(window, shown);

    // The worker waits at the module step until the window has shown the
    // counters of the definition's pass, so that the bars are seen for sure.
    std::atomic<bool> barsSeen{false};
    int tablesMaximum = -1;
    QObject::connect(window.converterTimer(), &QTimer::timeout, &window, [&] {
        if (barsSeen || window.progressTable()->isHidden() ||
            window.explain()->text() != BetaConversion::label(BetaConversion::Step::UuidModules))
            return;
        tablesMaximum = window.progressTable()->maximum();
        test::saveWindowPicture(window, QStringLiteral("betaconverter-running"));
        barsSeen = true;
    });
    QObject::connect(
        &window.conversion(), &BetaConversion::stepChanged, &window.conversion(),
        [&](const QString& label, int) {
            if (label != BetaConversion::label(BetaConversion::Step::UuidModules))
                return;
            QElapsedTimer waited;
            waited.start();
            while (!barsSeen && waited.elapsed() < 30000)
                QThread::msleep(10);
        },
        Qt::DirectConnection);

    window.setTimerPeriod(FastTicks);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return failedOrClosed(window); }, ConversionTimeoutMs));
    ASSERT_TRUE(window.succeeded()) << window.conversion().failure() << "\n"
                                    << shown.join(QLatin1Char('\n'));
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(stops, 0);
    EXPECT_TRUE(barsSeen);
    EXPECT_EQ(tablesMaximum, 3) << "the definition's three lists";
    // The fixture's third user keeps its password in another form: the end
    // says so, with the log that names the user, instead of a bare "Fertig".
    EXPECT_TRUE(shown.contains(QStringLiteral("Fertig ...")));
    EXPECT_EQ(shown.last(),
              QString::fromUtf8("Fertig, aber die Passwörter von 1 von 3 Benutzern sind nicht "
                                "umgestellt.\nNäheres steht in Kestovan_Server_Log.txt."));
    ASSERT_EQ(dialogs->messages.size(), 1);
    EXPECT_TRUE(dialogs->messages[0].contains(QStringLiteral("1 von 3 Benutzern")));
    EXPECT_TRUE(dialogs->messages[0].contains(
        QDir::toNativeSeparators(old.dataPath() + QStringLiteral("/Logs/Kestovan_Server_Log.txt"))))
        << dialogs->messages[0];
    test::saveWindowPicture(window, QStringLiteral("betaconverter-users-left"));
    EXPECT_TRUE(shown.contains(BetaConversion::label(BetaConversion::Step::Restore)));
    EXPECT_FALSE(shown.contains(BetaConversion::label(BetaConversion::Step::Failed)));
    expectConvertedData();
}

// A second server whose user ids "register" holds already: its users are left
// out of "register", and the end counts them and the server's log names them.
TEST_F(BetaConverterWindowTest, UsersThatRegisterHoldsAlreadyAreCountedAtTheEnd)
{
    cluster().createDatabase(QStringLiteral("register"));
    DatabaseConnection reg = open(QStringLiteral("register"));
    sql(reg, QStringLiteral("CREATE TABLE users (id bigint PRIMARY KEY, db text[], passhash "
                            "text, avatar uuid, first_name text, last_name text, uuid uuid, name "
                            "text)"));
    sql(reg, QStringLiteral("INSERT INTO users (id, db, name) VALUES (1, ARRAY['kunde'], 'Erste'), "
                            "(2, ARRAY['kunde'], 'Zweite')"));
    betaconverter window(settings());
    QStringList shown;
    follow(window, shown);
    window.setTimerPeriod(FastTicks);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, ConversionTimeoutMs))
        << shown.join(QLatin1Char('\n'));
    EXPECT_TRUE(window.succeeded()) << window.conversion().failure();
    EXPECT_EQ(window.conversion().usersNotCopied(), 2);
    EXPECT_EQ(shown.last(),
              QString::fromUtf8("Fertig, aber die Passwörter von 1 von 3 Benutzern sind nicht "
                                "umgestellt,\nund 2 Benutzer sind nicht in register übernommen. "
                                "Näheres steht in Kestovan_Server_Log.txt."));
    ASSERT_EQ(dialogs->messages.size(), 1);
    EXPECT_TRUE(dialogs->messages[0].contains(
        QString::fromUtf8("2 Benutzer wurden nicht in register übernommen")))
        << dialogs->messages[0];
    QFile log(old.dataPath() + QStringLiteral("/Logs/Kestovan_Server_Log.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(logged.contains(QStringLiteral("users not copied into register: 2"))) << logged;
    for (const char* line : {"User 1 is already in register and is not copied",
                             "User 2 is already in register and is not copied"})
        EXPECT_TRUE(logged.contains(QLatin1String(line))) << line;
    EXPECT_EQ(rows(reg, QStringLiteral("SELECT id, db[1] FROM users ORDER BY id")),
              (QStringList{QStringLiteral("1|kunde"), QStringLiteral("2|kunde"),
                           QStringLiteral("3|abcd")}));
    test::saveWindowPicture(window, QStringLiteral("betaconverter-users-not-copied"));
}

class BetaConverterFailureTest : public BetaConverterWindowTest,
                                 public ::testing::WithParamInterface<const char*>
{
};

TEST_P(BetaConverterFailureTest, ShowsTheErrorUntilOkAndASecondTrySucceeds)
{
    const QString fault = QString::fromLatin1(GetParam());
    const QString dump = old.dataPath() + QStringLiteral("/beta/database.dump");
    breakConversionAt(fault);

    // What the window shows when it waits for OK; then Return presses OK.
    int stops = 0;
    bool okShown = false;
    bool waitedForOk = false;
    bool hooked = false;
    QString errorText;
    QStringList shown;
    QTimer script;
    script.setInterval(FastTicks);
    QObject::connect(&script, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<betaconverter*>(top);
            if (!window || !window->isVisible())
                continue;
            if (!hooked) {
                hooked = true;
                window->setTimerPeriod(FastTicks);
                QObject::connect(window, &betaconverter::serverStopRequested, [&] { ++stops; });
                follow(*window, shown);
            }
            if (window->outcome() != betaconverter::Outcome::Failed)
                continue;
            if (!waitedForOk) {
                // A few ticks later it still waits: the failure does not close it.
                waitedForOk = true;
                return;
            }
            okShown = window->ok()->isVisible();
            errorText = window->explain()->text();
            EXPECT_EQ(stops, 1) << "the failure asks for the stop";
            test::saveWindowPicture(*window, QStringLiteral("betaconverter-failed-") + fault);
            QTest::keyClick(window, Qt::Key_Return);
        }
    });
    script.start();
    const bool succeeded = runBetaConverter(settings(), {});
    script.stop();

    EXPECT_FALSE(succeeded) << "the opener must not start the server";
    EXPECT_TRUE(okShown);
    EXPECT_EQ(errorText, QString::fromUtf8("Fehler!!!\nIn den Logs sind nähere Informationen."));
    EXPECT_EQ(stops, 2) << "the failure and OK each ask for the stop";
    EXPECT_FALSE(shown.contains(QStringLiteral("Fertig ...")));
    expectOldDataOnly();

    if (fault == QLatin1String("dump"))
        QDir(dump).removeRecursively();
    else if (fault == QLatin1String("restore"))
        inOld({QStringLiteral("ALTER TABLE l_301 OWNER TO kestovanserver")});
    else
        inOld({QStringLiteral("DROP TRIGGER refuse ON l_302")});
    betaconverter again(settings());
    again.setTimerPeriod(FastTicks);
    again.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return failedOrClosed(again); }, ConversionTimeoutMs));
    ASSERT_TRUE(again.succeeded()) << again.conversion().failure();
    EXPECT_FALSE(again.isVisible());
    expectConvertedData();
}

INSTANTIATE_TEST_SUITE_P(Steps, BetaConverterFailureTest,
                         ::testing::Values("dump", "restore", "uuid"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             return std::string(p.param);
                         });

} // namespace
