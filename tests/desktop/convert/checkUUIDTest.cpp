// The UUID repair window with a real repair: progress shown while the passes
// work and the window closed at their end; a failure that keeps the window
// open with its reason; a second repair of the same server refused while the
// first runs; and a close during the run that rolls the list in work back and
// closes once the worker has ended.
#include "desktop/convert/checkUUID.h"

#include "desktop/ui/controls/Button.h"
#include "desktop/ui/controls/MediumStatic.h"
#include "tests/desktop/convert/UuidFixture.h"
#include "tests/desktop/convert/WindowPictures.h"
#include "tests/desktop/ui/controls/WidgetTesting.h"
#include "tests/support/TestEnvironment.h"

#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

using namespace kestovan;
using namespace std::chrono_literals;

namespace {

constexpr auto FastTicks = 30ms;
constexpr int RepairTimeoutMs = 60000;

class CheckUuidWindowTest : public test::UuidDatabaseTest
{
protected:
    void SetUp() override
    {
        test::ensureApplication();
        UuidDatabaseTest::SetUp();
    }

    std::unique_ptr<checkUUID> window(const QString& id, const QString& database)
    {
        auto w = std::make_unique<checkUUID>(id, cluster().settings(database), data.path(),
                                             QString::fromLatin1(test::FixtureAppDef));
        w->setTimerPeriod(FastTicks);
        return w;
    }

    // Holds the first list, so that the repair waits inside its transaction.
    void lockFirstList(DatabaseConnection& holder)
    {
        sql(holder, QStringLiteral("BEGIN"));
        sql(holder, QStringLiteral("LOCK TABLE l_300 IN ACCESS EXCLUSIVE MODE"));
    }

    // A repair that succeeded closes its window; one that failed or was
    // refused stays open with its reason, which ends a wait as well.
    static bool ended(const checkUUID& w)
    {
        return !w.isVisible() || w.outcome() == checkUUID::Outcome::Failed ||
               w.outcome() == checkUUID::Outcome::Refused;
    }

    QTemporaryDir data;
};

TEST_F(CheckUuidWindowTest, ShowsProgressAndClosesWhenThePassesHaveEnded)
{
    const QString name = makeFixture();
    DatabaseConnection holder = open(name);
    lockFirstList(holder);
    auto w = window(QStringLiteral("ABCD"), name);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Find empty UUID"));
    EXPECT_TRUE(w->PushButton1()->isHidden());
    w->show();

    // The passes wait at the first list: the window shows how far they are.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->Label1()->text() == QLatin1String("Appdef"); },
                                RepairTimeoutMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->tableProgress()->maximum() == 3; }, 5000))
        << "the definition's three lists scale the table bar";
    EXPECT_GT(w->modulProgress()->maximum(), 0);
    EXPECT_TRUE(w->PushButton1()->isHidden());
    test::saveWindowPicture(*w, QStringLiteral("checkUUID-running"));

    sql(holder, QStringLiteral("ROLLBACK"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended(*w); }, RepairTimeoutMs));
    ASSERT_EQ(w->outcome(), checkUUID::Outcome::Succeeded) << w->Label1()->text().toStdString();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->result(), QDialog::Accepted);
    EXPECT_EQ(value(holder, QStringLiteral("SELECT count(*) FROM l_300 WHERE id IS NULL")),
              QStringLiteral("0"));
    EXPECT_EQ(value(holder, QStringLiteral("SELECT count(*) FROM files WHERE parentid IS NULL")),
              QStringLiteral("0"));
}

TEST_F(CheckUuidWindowTest, AFailureKeepsTheWindowOpenWithItsReason)
{
    // The commonest failure: no cluster answers.
    ConnectionSettings nobody = cluster().settings(QStringLiteral("zzzz"));
    nobody.port = test::freePort();
    auto w = std::make_unique<checkUUID>(QStringLiteral("ZZZZ"), nobody, data.path(),
                                         QString::fromLatin1(test::FixtureAppDef));
    w->setTimerPeriod(FastTicks);
    w->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->outcome() == checkUUID::Outcome::Failed; },
                                RepairTimeoutMs));
    QTest::qWait(5 * FastTicks.count());
    EXPECT_TRUE(w->isVisible()) << "a failed repair is never closed as if done";
    EXPECT_TRUE(w->PushButton1()->isVisible());
    EXPECT_TRUE(w->Label1()->text().startsWith(QString::fromUtf8("Die UUID-Reparatur ist nicht")))
        << w->Label1()->text();
    EXPECT_FALSE(w->repair().failure().isEmpty());
    // The reason runs to several lines, and the label holds it whole above the bars.
    const QRect label = w->Label1()->geometry();
    EXPECT_GT(w->Label1()->heightForWidth(label.width()), 51) << w->Label1()->text();
    EXPECT_GE(label.height(), w->Label1()->heightForWidth(label.width()));
    EXPECT_GT(w->modulProgress()->y(), label.bottom());
    EXPECT_LE(w->rowsProgress()->geometry().bottom(), w->height());
    test::saveWindowPicture(*w, QStringLiteral("checkUUID-failed"));

    test::pointerClick(w->PushButton1(), {40, 10});
    EXPECT_FALSE(w->isVisible());
}

TEST_F(CheckUuidWindowTest, ASecondRepairIsRefusedAndAClosedRepairRollsBack)
{
    const QString name = makeFixture();
    DatabaseConnection holder = open(name);
    const QStringList before = rows(holder, QStringLiteral("SELECT * FROM l_300 ORDER BY docid"));
    lockFirstList(holder);

    auto first = window(QStringLiteral("ABCD"), name);
    first->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->outcome() == checkUUID::Outcome::Running; },
                                RepairTimeoutMs));

    auto second = window(QStringLiteral("abcd"), name);
    second->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->outcome() == checkUUID::Outcome::Refused; },
                                RepairTimeoutMs));
    EXPECT_TRUE(second->isVisible());
    EXPECT_TRUE(second->PushButton1()->isVisible());
    EXPECT_EQ(second->Label1()->text(),
              QString::fromUtf8("Für diesen Server läuft bereits eine UUID-Reparatur."));
    test::saveWindowPicture(*second, QStringLiteral("checkUUID-refused"));
    second->close();
    EXPECT_FALSE(second->isVisible());

    // The close box while the passes wait: the window stays until they have stopped.
    first->close();
    EXPECT_EQ(first->outcome(), checkUUID::Outcome::Stopping);
    QTest::qWait(5 * FastTicks.count());
    EXPECT_TRUE(first->isVisible()) << "it waits for the worker";
    sql(holder, QStringLiteral("ROLLBACK"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first->isVisible(); }, RepairTimeoutMs));
    EXPECT_EQ(first->outcome(), checkUUID::Outcome::Stopped);
    EXPECT_FALSE(first->repair().isRunning());
    EXPECT_EQ(rows(holder, QStringLiteral("SELECT * FROM l_300 ORDER BY docid")), before)
        << "the list in work is rolled back";

    auto third = window(QStringLiteral("ABCD"), name);
    third->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended(*third); }, RepairTimeoutMs));
    EXPECT_EQ(third->outcome(), checkUUID::Outcome::Succeeded)
        << "the server is free again: " << third->Label1()->text().toStdString();
    EXPECT_FALSE(third->isVisible());
}

} // namespace
