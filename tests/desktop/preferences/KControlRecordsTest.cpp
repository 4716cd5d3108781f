// The pages against the real control process stand-in: what the page writes
// is stored with its exact bytes and comes back after the server restarts,
// and what it could not store is never shown as saved.
#include "FakeServers.h"
#include "desktop/preferences/PrefPanel.h"
#include "desktop/preferences/PrefServerClass.h"
#include "desktop/ui/controls/Button.h"
#include "desktop/ui/controls/MediumList.h"
#include "tests/stand-ins/kcontrol/KControlHarness.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/SmallDisk.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <functional>

namespace kestovan {
namespace {

using namespace std::chrono_literals;

class KControlRecordsTest : public ::testing::Test
{
protected:
    KControlRecordsTest()
    {
        test::application();
        servers.add(QString::fromLatin1(test::ServerUnderTest::Id), QStringLiteral("Lager"), true);
    }
    ~KControlRecordsTest() override
    {
        if (PrefPanel* open = PrefPanel::instance())
            delete open;
    }

    // Connects the window's server to the control process.
    void connectTo(test::FrameLink& link)
    {
        servers.links[QString::fromLatin1(test::ServerUnderTest::Id)] =
            [&link](const QString& keyword, const QString& value) {
                link.send(keyword.toUtf8(), value.toUtf8());
                return true;
            };
    }

    // Hands the next reply to the window, as the control channel does.
    QByteArray deliverReply(test::FrameLink& link)
    {
        const std::optional<test::Message> reply = link.waitFor("kRPR", 10s);
        EXPECT_TRUE(reply);
        if (!reply)
            return {};
        PrefPanel::deliver(QString::fromLatin1(test::ServerUnderTest::Id),
                           QString::fromUtf8(reply->value));
        return reply->value;
    }

    static void choosePage(PrefPanel& window, int row)
    {
        auto* list = window.findChild<MediumList*>(QStringLiteral("NavigationList"));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->row(row)).center());
    }
    static void chooseServerPage(PrefPanel& window) { choosePage(window, ServerRow); }

    static constexpr int ServerRow = 2;
    static constexpr int BackupRow = 4;

    test::DialogScript dialogs;
    test::FakeServers servers;
};

TEST_F(KControlRecordsTest, ServerAccessIsStoredExactlyAndSurvivesARestart)
{
    test::ServerUnderTest server;
    std::unique_ptr<test::FrameLink> link = server.start(server.sharedClusterMode());
    ASSERT_TRUE(link);
    connectTo(*link);

    PrefPanel& window = PrefPanel::open(servers);
    window.Set(1, QString());
    chooseServerPage(window);
    // A record never written answers the default: internal access alone, on
    // ports of the server's own.
    const QByteArray internalPort = QByteArray::number(server.basePort() + 5);
    const QByteArray externalPort = QByteArray::number(server.basePort() + 6);
    EXPECT_EQ(deliverReply(*link), "%serversetup\x02"
                                   "1\x1cWG_TCP\x1d\x1d" +
                                       internalPort + "\x1d\x1d\x1d" + externalPort + "\x1d");
    auto* external = window.findChild<QCheckBox*>(QStringLiteral("ServerExternalAccessCheck"));
    QTest::mouseClick(external, Qt::LeftButton, {}, QPoint(8, external->height() / 2));
    auto* port = window.findChild<QLineEdit*>(QStringLiteral("ServerExternalPortEdit"));
    port->selectAll();
    QTest::keyClick(port, Qt::Key_Backspace);
    QTest::keyClicks(port, QStringLiteral("7801"));
    QTest::mouseClick(window.findChild<Button*>(QStringLiteral("ServerSaveButton")),
                      Qt::LeftButton);
    deliverReply(*link);
    const QByteArray written = "1\x1cWG_TCP\x1d\x1d" + internalPort +
                               "\x1dWG_TCP\x1d\x1d"
                               "7801\x1d"
                               "0\x1d"
                               "0\x1d"
                               "0\x1d";

    link->send("kQIT", "");
    ASSERT_TRUE(link->waitFor("kQIT"));
    ASSERT_TRUE(server.waitForEnd());
    link = server.start(server.sharedClusterMode());
    ASSERT_TRUE(link);
    connectTo(*link);

    // Entering the page again reads what was saved.
    auto* list = window.findChild<MediumList*>(QStringLiteral("NavigationList"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->row(0)).center());
    chooseServerPage(window);
    EXPECT_EQ(deliverReply(*link), "%serversetup\x02" + written);
    EXPECT_EQ(port->text(), QStringLiteral("7801"));
    EXPECT_TRUE(external->isChecked());
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The control process's records on a full disk: it keeps the plan it had, and
// the page must not show the new one as saved. It says so, keeps the edits to
// be saved again, and Cancel shows what the server holds. With space again the
// same save is stored.
TEST_F(KControlRecordsTest, ABackupPlanTheServerCouldNotStoreIsNotShownAsSaved)
{
    KESTOVAN_ON_SMALL_DISK(256 * 1024);
    // The shared folder, and with it the server's data folder, on the small disk.
    qputenv("TMPDIR", QFile::encodeName(test::SmallDisk::path()));
    test::ServerUnderTest server;
    ASSERT_TRUE(server.dataFolder().startsWith(test::SmallDisk::path()));
    std::unique_ptr<test::FrameLink> link = server.start(server.sharedClusterMode());
    ASSERT_TRUE(link);
    connectTo(*link);
    const QString records = server.dataFolder() + QStringLiteral("/KControl_Preferences.json");

    PrefPanel& window = PrefPanel::open(servers);
    window.Set(1, QString());
    choosePage(window, BackupRow);
    deliverReply(*link);
    auto* keepFirst = window.findChild<QCheckBox*>(QStringLiteral("BackupKeepFirstBackupOfMonth"));
    auto* save = window.findChild<Button*>(QStringLiteral("BackupSaveButton"));
    auto* cancel = window.findChild<Button*>(QStringLiteral("BackupCancelButton"));
    ASSERT_TRUE(keepFirst && save && cancel);
    ASSERT_TRUE(keepFirst->isChecked());
    const auto toggleAndSave = [&] {
        QTest::mouseClick(keepFirst, Qt::LeftButton, {}, QPoint(8, keepFirst->height() / 2));
        QTest::mouseClick(save, Qt::LeftButton);
        return deliverReply(*link);
    };
    const QByteArray unchecked = "%backup\x02multi\x1c"
                                 "14\x1c"
                                 "default\x1c"
                                 "0\x1c"
                                 "0;12;";
    ASSERT_EQ(toggleAndSave(), unchecked);
    const QByteArray stored = contentOf(records);
    ASSERT_FALSE(stored.isEmpty());

    test::SmallDisk::fill();
    dialogs->messages.clear();
    EXPECT_EQ(toggleAndSave(), unchecked) << "the server stored the plan on a full disk";
    EXPECT_EQ(contentOf(records), stored);
    EXPECT_TRUE(keepFirst->isChecked()) << "the administrator's edit was dropped";
    EXPECT_FALSE(save->Disabled()) << "the page shows the plan as saved";
    ASSERT_FALSE(dialogs->messages.isEmpty());
    EXPECT_TRUE(dialogs->messages.back().contains(QStringLiteral("nicht gespeichert")))
        << dialogs->messages.back().toStdString();
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_FALSE(keepFirst->isChecked()) << "Cancel does not show what the server holds";
    EXPECT_TRUE(save->Disabled());

    test::SmallDisk::release();
    dialogs->messages.clear();
    EXPECT_EQ(toggleAndSave(), "%backup\x02multi\x1c"
                               "14\x1c"
                               "default\x1c"
                               "1\x1c"
                               "0;12;");
    EXPECT_TRUE(save->Disabled());
    EXPECT_TRUE(keepFirst->isChecked());
    EXPECT_NE(contentOf(records), stored);
    ASSERT_EQ(dialogs->messages.size(), 1); // the restart notice alone
}

// A slow server: what the administrator changes after a save, before the
// server has answered it, stays on the page, and its reply fills in nothing.
TEST_F(KControlRecordsTest, AnEditMadeBeforeASaveIsAnsweredStaysOnThePage)
{
    test::ServerUnderTest server;
    std::unique_ptr<test::FrameLink> link = server.start(server.sharedClusterMode());
    ASSERT_TRUE(link);
    connectTo(*link);
    PrefPanel& window = PrefPanel::open(servers);
    window.Set(1, QString());
    choosePage(window, BackupRow);
    deliverReply(*link);
    auto* keepFirst = window.findChild<QCheckBox*>(QStringLiteral("BackupKeepFirstBackupOfMonth"));
    auto* save = window.findChild<Button*>(QStringLiteral("BackupSaveButton"));
    ASSERT_TRUE(keepFirst && save);
    ASSERT_TRUE(keepFirst->isChecked());
    QTest::mouseClick(keepFirst, Qt::LeftButton, {}, QPoint(8, keepFirst->height() / 2));
    QTest::mouseClick(save, Qt::LeftButton);
    QTest::mouseClick(keepFirst, Qt::LeftButton, {}, QPoint(8, keepFirst->height() / 2));
    ASSERT_TRUE(keepFirst->isChecked());
    deliverReply(*link);
    EXPECT_TRUE(keepFirst->isChecked()) << "the reply replaced the edit made after the save";
    EXPECT_FALSE(save->Disabled()) << "the edit made after the save counts as saved";
}

// The same full disk when the save comes from the question asked on leaving
// the page or closing the window: the page is gone when the reply comes, and
// the administrator must still be told that nothing was stored.
TEST_F(KControlRecordsTest, ASaveOnLeavingThatTheServerCouldNotStoreIsSaid)
{
    KESTOVAN_ON_SMALL_DISK(256 * 1024);
    qputenv("TMPDIR", QFile::encodeName(test::SmallDisk::path()));
    test::ServerUnderTest server;
    std::unique_ptr<test::FrameLink> link = server.start(server.sharedClusterMode());
    ASSERT_TRUE(link);
    connectTo(*link);
    const QString records = server.dataFolder() + QStringLiteral("/KControl_Preferences.json");

    const struct
    {
        const char* how;
        std::function<void(PrefPanel&)> leave;
    } roads[] = {
        {"another page chosen", [](PrefPanel& window) { choosePage(window, ServerRow); }},
        {"the window closed", [](PrefPanel& window) { window.close(); }},
    };
    test::SmallDisk::fill();
    for (const auto& road : roads) {
        SCOPED_TRACE(road.how);
        PrefPanel& window = PrefPanel::open(servers);
        window.Set(1, QString());
        choosePage(window, BackupRow);
        // The page opened after an earlier road gets its own reply, not the
        // one that answered the write of the page left before.
        ASSERT_EQ(deliverReply(*link), "%backup\x02multi\x1c"
                                       "14\x1c"
                                       "default\x1c"
                                       "1\x1c"
                                       "0;12;");
        auto* keepFirst =
            window.findChild<QCheckBox*>(QStringLiteral("BackupKeepFirstBackupOfMonth"));
        ASSERT_TRUE(keepFirst);
        ASSERT_TRUE(keepFirst->isChecked());
        QTest::mouseClick(keepFirst, Qt::LeftButton, {}, QPoint(8, keepFirst->height() / 2));
        dialogs->messages.clear();
        dialogs->answers = {Answer::Action};
        road.leave(window);
        ASSERT_EQ(dialogs->questions.size(), 1) << "no question about the changes";
        dialogs->questions.clear();
        deliverReply(*link);
        EXPECT_FALSE(QFileInfo::exists(records));
        ASSERT_EQ(dialogs->messages.size(), 1) << "the failed save was not told";
        EXPECT_TRUE(dialogs->messages.back().contains(QStringLiteral("nicht gespeichert")))
            << dialogs->messages.back().toStdString();
        if (window.PrefServer())
            deliverReply(*link); // the page it went on to
    }
}

} // namespace
} // namespace kestovan
