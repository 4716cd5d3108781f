// The menus: which items the rule offers, the backup, restore and server
// commands on a running server, and the about box.
#include "WindowFixture.h"
#include "common/ShellForm.h"
#include "desktop/core/Loc.h"
#include "desktop/ui/controls/Button.h"
#include "desktop/ui/controls/MediumList.h"
#include "desktop/ui/controls/MediumStatic.h"
#include "desktop/ui/controls/NavButtonClass.h"
#include "desktop/ui/controls/SmallStatic.h"
#include "desktop/ui/main/AboutDialog.h"
#include "desktop/ui/main/Canvas.h"
#include "desktop/ui/main/MenuBar1.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QTest>
#include <algorithm>
#include <functional>

namespace kestovan::test {
namespace {

using KMonitor::Status;

// The item is looked up by name and used unchecked, so the name has to be one the menu bar knows.
bool enabled(const char* item)
{
    return MenuBar1::instance().item(QLatin1String(item))->isEnabled();
}

// Runs the rule first without a server and then with one in each of four states. Adding a server
// and the about box need no selection; removing one and opening its backup log do.
TEST_F(WindowTest, MenusOfferWhatTheSelectedServerAllows)
{
    openWindow();
    window->EnableMenuItems();
    EXPECT_TRUE(enabled("MenuFileAddServer"));
    EXPECT_TRUE(enabled("MenuHelpAbout"));
    EXPECT_FALSE(enabled("MenuFileRemoveServer"));
    EXPECT_FALSE(enabled("MenuBackupOpenLog"));
    EXPECT_FALSE(
        MenuBar1::instance().item(QStringLiteral("MenuBackupCreateComplete"))->isVisible());
    EXPECT_EQ(window->menuBar()->actions().size(), 4);

    // The window is built anew so that it opens with the server's file already in place.
    window.reset();
    writeServer(QStringLiteral("AAA2"), QStringLiteral("First"));
    openWindow();
    struct Case
    {
        Status status;
        bool backups;
    };
    // The backup commands depend on the state and are offered for Active alone. The other items
    // checked are enabled in each of the four states.
    for (const Case c : {Case{Status::Stopped, false}, Case{Status::Pending, false},
                         Case{Status::Closing, false}, Case{Status::Active, true}}) {
        window->selectedServer()->status = c.status;
        // The status is written straight into the entry, so the rule has to be run by hand before
        // the items are read.
        window->EnableMenuItems();
        EXPECT_TRUE(enabled("MenuFilePreferences"));
        EXPECT_TRUE(enabled("MenuFileRemoveServer"));
        EXPECT_TRUE(enabled("MenuFileServerLog"));
        EXPECT_TRUE(enabled("MenuBackupOpenLog"));
        EXPECT_EQ(enabled("MenuBackupCreate"), c.backups);
        EXPECT_EQ(enabled("MenuBackupCreateAs"), c.backups);
        EXPECT_EQ(enabled("MenuBackupRestoreFrom"), c.backups);
    }
}

TEST_F(WindowTest, BackupsAreAskedForWithTheFolderInShellForm)
{
    writeServer(QStringLiteral("AAA2"), QStringLiteral("First"));
    openWindow();
    ControlPeer peer;
    runSelected(peer);
    EXPECT_TRUE(window->MenuBackupCreate());
    const std::optional<frames::KeywordMessage> now = peer.waitForKeyword("kCRB");
    ASSERT_TRUE(now);
    // A backup without a chosen folder sends the keyword with an empty value.
    EXPECT_EQ(now->value, QByteArray());

    EXPECT_TRUE(window->MenuBackupCreateAs()); // chooser cancelled: nothing sent
    const QString folder = QDir(shared.path()).filePath(QStringLiteral("My Backups"));
    dialogs->chosenPaths = {folder};
    EXPECT_TRUE(window->MenuBackupCreateAs());
    QList<QByteArray> values;
    // Each round collects the messages afresh, since received() gives the whole list so far. Two
    // are expected: the empty one from the plain backup and the one with the folder. Had the
    // cancelled chooser sent something, it would stand at index 1 and fail the comparison below.
    waitFor([&] {
        values.clear();
        for (const frames::KeywordMessage& m : peer.received()) {
            if (m.keyword == "kCRB")
                values.append(m.value);
        }
        return values.size() == 2;
    });
    ASSERT_EQ(values.size(), 2);
    EXPECT_EQ(values.at(1), toShellForm(folder).toUtf8());
    // Spelled out besides the comparison with toShellForm(), so that the blank is known to carry
    // its backslash.
    EXPECT_TRUE(values.at(1).contains("My\\ Backups"));
}

// Walks through one restore in order: no file, a refusal at the question, a path that cannot be
// sent, then a yes. After the yes the server is stopped with kQIT, and its answer triggers kREB.
// The rest checks that nothing disturbs the restore once it has begun.
TEST_F(WindowTest, RestoreGoesAheadOnlyOnAYesAndRefusesPathsAFrameCannotCarry)
{
    writeServer(QStringLiteral("AAA2"), QStringLiteral("First"));
    openWindow();
    ControlPeer peer;
    runSelected(peer, "a,b,c,d;");
    // Waits for the one user row, which shows that the peer's data has reached the window before
    // the restore starts.
    ASSERT_TRUE(waitFor([&] { return window->UserList()->rowCount() == 1; }));
    // The blanks in the name make the escaping visible in the request further down.
    const QString backup = QDir(shared.path()).filePath(QStringLiteral("backup of monday.dump"));
    QFile file(backup);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    EXPECT_FALSE(window->MenuBackupRestoreFrom()); // no file chosen
    EXPECT_EQ(dialogs->choosers.last(), Loc::BackupSelectRestoreFile());

    dialogs->chosenPaths = {backup};
    dialogs->answers = {Answer::None};
    // Answering no still returns true: the command was carried out, with the cancellation as its
    // result. The text stands both in the server's entry and in the label, and no restore is
    // marked as running.
    EXPECT_TRUE(window->MenuBackupRestoreFrom());
    EXPECT_EQ(window->selectedServer()->BackupStatus, Loc::MenuBackupRestoreCancelled());
    EXPECT_EQ(window->BackupStatusTx()->text(), Loc::MenuBackupRestoreCancelled());
    EXPECT_FALSE(window->selectedServer()->RestoreInProgress);

    // Adds a control character to an otherwise good path. The command returns false here, unlike
    // after a no.
    dialogs->chosenPaths = {backup + QChar(1)};
    EXPECT_FALSE(window->MenuBackupRestoreFrom());

    dialogs->chosenPaths = {backup};
    dialogs->answers = {Answer::Action};
    EXPECT_TRUE(window->MenuBackupRestoreFrom());
    const std::optional<frames::KeywordMessage> stop = peer.waitForKeyword("kQIT");
    ASSERT_TRUE(stop);
    // The yes first brings a stop request, not the restore itself.
    EXPECT_EQ(stop->value, "short");
    EXPECT_TRUE(window->selectedServer()->RestoreInProgress);
    // The path is kept in the entry in shell form, because the request that uses it goes out after
    // the stop has been answered.
    EXPECT_EQ(window->selectedServer()->RestorePath, toShellForm(backup));
    EXPECT_EQ(window->BackupStatusTx()->text(), Loc::MenuBackupRestoreDisconnect());

    // A click below the server buttons before the stop is answered leaves
    // the restore's connection alone.
    QTest::mouseClick(window->ServerListCanvas(), Qt::LeftButton, {},
                      QPoint(20, window->ServerListCanvas()->height() - 10));
    // The entry is still selected and still closing, so the answer to the stop can find its
    // restore.
    EXPECT_EQ(window->selectedServer()->status, Status::Closing);
    // Takes the messages afresh at each call, and holds them in one list so that begin and end
    // belong to the same copy.
    const auto count = [&](const QByteArray& keyword) {
        const QList<frames::KeywordMessage> sent = peer.received();
        return std::count_if(sent.begin(), sent.end(),
                             [&](const frames::KeywordMessage& m) { return m.keyword == keyword; });
    };

    // The control process has stopped: the restore request follows, once.
    peer.send("kQIT");
    const std::optional<frames::KeywordMessage> restore = peer.waitForKeyword("kREB");
    ASSERT_TRUE(restore);
    EXPECT_TRUE(restore->value.contains("backup\\ of\\ monday.dump"));
    // A second answer to the stop must not send the restore request again; the count of kREB at
    // the end checks that.
    peer.send("kQIT");
    // A stop from the button while the restore is under way is refused with
    // a message: the control process restores on, and nothing overrides it.
    const qsizetype shown = dialogs->messages.size();
    // The message count was taken before this call, so exactly one new message proves that the
    // button answered and did not pass over the press in silence.
    window->StartButton_Action();
    ASSERT_EQ(dialogs->messages.size(), shown + 1);
    EXPECT_TRUE(dialogs->messages.last().contains(QStringLiteral("restore of this server")));
    // Quit and Remove are refused alike: the restart after the restore is
    // this window's, and it starts the server from its file.
    EXPECT_TRUE(window->MenuFileQuit());
    EXPECT_TRUE(dialogs->messages.last().contains(QStringLiteral("before you quit")));
    // close() returns false when the window ignores the close event, so closing by the window
    // frame is refused like the Quit command.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->MenuFileRemoveServer());
    EXPECT_EQ(dialogs->messages.last(), Loc::PrefPanelServerQuitFirst());
    // The refused removal has left the configuration file in place, from which the server is to be
    // started again.
    EXPECT_TRUE(QFile::exists(window->selectedServer()->ConfFile));
    // The condition stays false, so this is a plain pause. Surplus requests have time to arrive
    // before they are counted.
    waitFor([] { return false; }, 200);
    // One stop request in total: the button, Quit, the closing and Remove have not added another.
    EXPECT_EQ(count("kQIT"), 1);
    EXPECT_EQ(count("kREB"), 1);
    EXPECT_TRUE(window->selectedServer()->RestoreInProgress);
}

// Remove is tried on a running server, then declined, then confirmed, and at last with the file
// already gone.
TEST_F(WindowTest, RemoveDeletesTheFileTheServerWasReadFrom)
{
    // The file name differs from the identifier, so deleting a name made up from the ID would miss
    // this file.
    writeServer(QStringLiteral("AAA2"), QStringLiteral("First"), {},
                QStringLiteral("old name.conf"));
    writeServer(QStringLiteral("BBB3"), QStringLiteral("Second"));
    openWindow();
    window->selectedServer()->status = Status::Active;
    EXPECT_FALSE(window->MenuFileRemoveServer());
    EXPECT_EQ(dialogs->messages.last(), Loc::PrefPanelServerQuitFirst());

    window->selectedServer()->status = Status::Stopped;
    dialogs->answers = {Answer::None};
    // A no returns true and both servers stay, whereas the refusal for a running server returned
    // false.
    EXPECT_TRUE(window->MenuFileRemoveServer());
    EXPECT_EQ(registry->lastIndex(), 2);

    // Read before the removal, because afterwards the selected server is another one.
    const QString data = window->selectedServer()->GetDataPath();
    dialogs->answers = {Answer::Action};
    // While the confirmation is open the window shows the server left.
    QStringList behind;
    // Runs while a message is open and notes what the window shows behind it at that moment.
    dialogs->whileShown = [&](const QString&) {
        behind.append(window->ServerNameLabel()->text());
        behind.append(window->StartButton()->isVisible() ? QStringLiteral("start") : QString());
    };
    EXPECT_TRUE(window->MenuFileRemoveServer());
    // Taken away again so that the later removal does not add to the list.
    dialogs->whileShown = {};
    // Already during the question the heading names the second server and its start button is
    // visible, so the selection moves on before the answer is in effect.
    EXPECT_EQ(behind, (QStringList{QStringLiteral("Second"), QStringLiteral("start")}));
    EXPECT_FALSE(QFile::exists(QDir(configurations).filePath(QStringLiteral("old name.conf"))));
    EXPECT_TRUE(QFile::exists(QDir(configurations).filePath(QStringLiteral("BBB3.conf"))));
    EXPECT_EQ(registry->lastIndex(), 1);
    EXPECT_EQ(dialogs->messages.last(), Loc::MainWindowRemoveServerConfirm());
    // The removal deletes the configuration but leaves the data, and opens its folder for the
    // user. The next check makes sure that the folder still exists.
    EXPECT_EQ(dialogs->openedFolders.last(), data);
    EXPECT_TRUE(QFileInfo(data).isDir());
    // The second server has moved up to number 1 and is selected there, as servers are counted
    // from 1.
    EXPECT_EQ(window->SelectedServerNum(), 1);
    EXPECT_EQ(window->selectedServer()->ID, QStringLiteral("BBB3"));

    // A file that has gone meanwhile is no success.
    QFile::remove(QDir(configurations).filePath(QStringLiteral("BBB3.conf")));
    dialogs->answers = {Answer::Action};
    // The same yes now returns false, because there is no file left to delete, and the message
    // begins with the failure text.
    EXPECT_FALSE(window->MenuFileRemoveServer());
    EXPECT_TRUE(dialogs->messages.last().startsWith(Loc::MainWindowRemoveServerFailed()));
}

// The fields stand in the order a row reads.
// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding)
struct LeaveCase
{
    // Names the case in the trace of a failed check.
    const char* what;
    bool toMain;                                // done to the file of "Main", else of "Zwei"
    std::function<void(const QString&)> change; // done to that file, with "Zwei" selected
    QStringList listed;                         // the buttons afterwards
    QString shown;                              // the heading afterwards, empty for none
};

// Each case starts with Main and Zwei listed and Zwei selected, changes one file and reads the
// configurations again. Buttons, selection, heading and menu then have to agree on the same
// server, or on none.
TEST_F(WindowTest, ASelectedServerThatLeavesTheListGivesWayToTheFirstListed)
{
    // The file is closed when the lambda returns, so the added line is on disk before the
    // configurations are read again.
    const auto hide = [](const QString& file) {
        QFile conf(file);
        ASSERT_TRUE(conf.open(QIODevice::Append));
        conf.write("hide:True\n");
    };
    const auto remove = [](const QString& file) { ASSERT_TRUE(QFile::remove(file)); };
    const QList<LeaveCase> cases = {
        {"hidden while selected", false, hide, {QStringLiteral("MAIN")}, QStringLiteral("Main")},
        {"its file removed", false, remove, {QStringLiteral("MAIN")}, QStringLiteral("Main")},
        // The selection follows its server to its new place.
        {"the one above it hidden", true, hide, {QStringLiteral("ZWEI")}, QStringLiteral("Zwei")},
        {"the only one left hidden", false, hide, {}, QString()},
    };
    // Static, so the sink needs no capture and the list still exists if a failed ASSERT leaves the
    // test before the sink is taken off.
    static QStringList reports;
    platform::systemlog::setSink([](const QString& line) { reports.append(line); });
    for (const LeaveCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The old window goes before its files do, so each case opens a new window on two fresh
        // files.
        window.reset();
        for (const QString& file : QDir(configurations).entryList({QStringLiteral("*.conf")}))
            QFile::remove(QDir(configurations).filePath(file));
        const QString main = writeServer(QStringLiteral("MAIN"), QStringLiteral("Main"));
        const QString zwei = writeServer(QStringLiteral("ZWEI"), QStringLiteral("Zwei"));
        openWindow();
        // For the case that ends with an empty list Main has to go too. Its file is deleted after
        // the opening, so the window still shows both buttons and Zwei can be clicked in second
        // place.
        if (c.listed.isEmpty())
            remove(main);
        Canvas* list = window->ServerListCanvas();
        // The height adds up to 51, which falls on the second button; the next check confirms that
        // Zwei was selected.
        QTest::mouseClick(list, Qt::LeftButton, {}, {20, 12 + 26 + 13});
        ASSERT_EQ(window->ServerNameLabel()->text(), QStringLiteral("Zwei"));

        c.change(c.toMain ? main : zwei);
        // Drops reports from the opening and the click, so the check at the end of the round
        // covers the reading and what follows it.
        reports.clear();
        registry->ReadConfigurations(true);

        QStringList buttons;
        // Buttons are numbered from 1, and the first number without a button ends the loop.
        for (qint64 n = 1; window->serverButton(n); ++n)
            buttons.append(window->serverButton(n)->ID);
        EXPECT_EQ(buttons, c.listed);
        KMonitor::ServerClass* entry = window->selectedServer();
        EXPECT_EQ(entry ? entry->Name : QString(), c.shown);
        EXPECT_EQ(window->ServerNameLabel()->isVisible(), !c.shown.isEmpty());
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(window->ServerNameLabel()->text(), c.shown);
            // In the case where Main is hidden, Zwei moves from number 2 to 1, so the button is
            // found through the current number and must be the marked one.
            EXPECT_TRUE(window->serverButton(window->SelectedServerNum())->Selected);
        }
        // Every opening of a menu runs the rule; it offers only what the
        // listed selection allows, and Remove asks about the server shown.
        window->EnableMenuItems();
        EXPECT_EQ(enabled("MenuFileRemoveServer"), !c.shown.isEmpty());
        if (!c.shown.isEmpty()) {
            // Answers no, so the command runs on the selected server without changing the list.
            // The registry's last index then equals the number of buttons, which means that a
            // hidden server is not counted.
            dialogs->answers = {Answer::None};
            EXPECT_TRUE(window->MenuFileRemoveServer());
            EXPECT_EQ(registry->lastIndex(), c.listed.size());
        }
        EXPECT_EQ(reports, QStringList());
    }
    // Removes the sink so that later tests do not write into this list.
    platform::systemlog::setSink({});
}

// The about box is followed through its life: opened, asked for again while open, closed by a
// click and opened anew.
TEST_F(WindowTest, HelpOpensThePagesAndTheAboutBoxIsOneWindow)
{
    openWindow();
    EXPECT_TRUE(window->MenuHelpManual());
    EXPECT_TRUE(window->MenuHelpKestovanHome());
    ASSERT_EQ(dialogs->openedAddresses.size(), 2);
    EXPECT_EQ(dialogs->openedAddresses.at(0), QUrl(Loc::KestovanURLManual()));

    EXPECT_TRUE(window->MenuHelpAbout());
    AboutDialog* about = AboutDialog::current();
    ASSERT_TRUE(about);
    EXPECT_EQ(about->VersionTx()->text(), QStringLiteral("Kestovan Server 8.10.1 (1)"));
    EXPECT_EQ(about->size(), AboutDialog::Size);
    EXPECT_TRUE(window->MenuHelpAbout());
    // The same pointer shows that the second call reused the open box instead of making another.
    EXPECT_EQ(AboutDialog::current(), about);

    // A click on the web label opens the address. The click near the corner, which is beside that
    // label, closes the box.
    QTest::mouseClick(about->WebTx(), Qt::LeftButton);
    EXPECT_EQ(dialogs->openedAddresses.last(), QUrl(Loc::KestovanURL()));
    QTest::mouseClick(about, Qt::LeftButton, {}, {5, 5});
    // The box may disappear some time after the click, so the test waits until current() is null
    // before opening it again.
    ASSERT_TRUE(waitFor([] { return AboutDialog::current() == nullptr; }));
    EXPECT_TRUE(window->MenuHelpAbout());
    EXPECT_NE(AboutDialog::current(), nullptr);
    // Closes the new box so that it does not stay open after the test.
    AboutDialog::current()->close();
}

} // namespace
} // namespace kestovan::test
