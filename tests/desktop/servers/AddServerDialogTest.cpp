// The add-server dialog as a window: its opening, the folder choice and its
// checks, the link that opens the folder, the country, and that every way of
// closing reads the server list again without disturbing running servers.
#include "desktop/servers/AddServerDialog.h"

#include "common/InstallPaths.h"
#include "common/ShellForm.h"
#include "desktop/core/App.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Loc.h"
#include "desktop/core/Preferences.h"
#include "desktop/core/StatusLog.h"
#include "desktop/monitor/Registry.h"
#include "desktop/servers/ServerCreation.h"
#include "desktop/ui/controls/Button.h"
#include "desktop/ui/controls/MediumEdit.h"
#include "desktop/ui/controls/MediumStatic.h"
#include "desktop/ui/controls/SystemPop.h"
#include "tests/desktop/servers/TestCluster.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace kestovan;

namespace {

// Each test has its own shared folder, registry and main window. What the dialog asks the user is
// answered by the script in dialogs, so no test waits for input.
class AddServerDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = paths::root();
        configurations = paths::configurations();
        QDir().mkpath(configurations);
        BuilderModule::ConfigurationsFolder = configurations;
        Preferences::Betafunction = false;
        HandleModule::HomeCountry = QStringLiteral("DE");
        // The log is a single shared instance, so rows from earlier tests are removed before rows
        // are counted.
        StatusLog::instance().clear();
        registry.pause = [](std::chrono::milliseconds) {};
        // The same rectangle as in the first placeOn check below.
        main.setGeometry(100, 80, 901, 600);
    }
    void TearDown() override
    {
        // These are static values that outlive the fixture; without the reset the next test would
        // start with this one's folder and country.
        BuilderModule::ConfigurationsFolder.clear();
        HandleModule::HomeCountry = QStringLiteral("DE");
    }

    // A shown dialog, as the main window opens it.
    AddServerDialog* open()
    {
        auto* dialog = new AddServerDialog(registry, &main);
        // The dialog deletes itself after closing. Tests therefore hold it in a QPointer, which
        // turns null then, and must not delete it themselves.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        return dialog;
    }

    // Makes the folder with its children, nested ones such as "database/Base" included, and
    // returns its full path.
    QString folder(const QString& name, const QStringList& children = {})
    {
        QString path = QDir(shared.path()).filePath(name);
        QDir().mkpath(path);
        for (const QString& c : children)
            QDir().mkpath(QDir(path).filePath(c));
        return path;
    }

    void writeServer(const QString& id, qint64 basePort)
    {
        QFile file(QDir(configurations).filePath(id + QStringLiteral(".conf")));
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("id:" + id.toUtf8() +
                   "\nname:Running\nbaseport:" + QByteArray::number(basePort) + "\n");
    }

    // Declared first because members are initialised in this order and a QWidget such as main
    // needs the application. The comma expression makes the application and then yields 0; the
    // number itself is not used.
    int applicationMade = (test::application(), 0);
    test::SharedFolder shared;
    test::DialogScript dialogs;
    App app;
    KMonitor::Registry registry;
    QWidget main;
    QString root;
    QString configurations;
};

TEST_F(AddServerDialogTest, OpensBelowTheMainWindowWithTheDefaultFolderAndHomeCountry)
{
    // Centred across the main window and 100 below its top: 100 + (901 - 340) / 2 = 380 and 80 +
    // 100 = 180. The second case has a window narrower than the dialog: (11 - 340) / 2 is cut to
    // -164, and -7 - 164 = -171.
    EXPECT_EQ(AddServerDialog::placeOn({100, 80, 901, 600}, {340, 244}), QPoint(380, 180));
    EXPECT_EQ(AddServerDialog::placeOn({-7, 0, 11, 10}, {340, 244}), QPoint(-171, 100));

    // Set before opening, because the dialog takes its country from here when it is made.
    HandleModule::HomeCountry = QStringLiteral("AT");
    QPointer<AddServerDialog> dialog = open();
    EXPECT_EQ(dialog->NewDataPath(), toShellForm(root));
    EXPECT_EQ(dialog->DataPathText(), toShellForm(root));
    // Opening alone logs the default folder once; the test of the folder choice has to clear this
    // row.
    EXPECT_EQ(StatusLog::instance().rows().size(), 1);
    EXPECT_TRUE(
        StatusLog::instance().rows().at(0).endsWith(StatusLog::Filtered("DataPath = " + root)));
    EXPECT_EQ(dialog->CountrySelect()->Get(), QStringLiteral("AT"));
    EXPECT_TRUE(dialog->NameEdit()->text().isEmpty());
    EXPECT_TRUE(dialog->tID().isEmpty());
    dialog->close();
}

TEST_F(AddServerDialogTest, TheFolderChoiceChecksWhatTheFolderHolds)
{
    const QString empty = folder(QStringLiteral("Empty"));
    const QString used = folder(QStringLiteral("Used"), {QStringLiteral("Something")});
    const QString old = folder(QStringLiteral("Old Server"), {QStringLiteral("database/Base")});
    // Modules directly inside the Database folder is what gets a folder refused, whether the
    // folder itself or its Database child is chosen.
    const QString wrong = folder(QStringLiteral("Wrong"), {QStringLiteral("Database/Modules")});
    const struct
    {
        QString chosen; // empty: the chooser is cancelled
        QString taken;  // empty: the choice is refused
        QString message;
    } cases[] = {
        {{}, {}, QStringLiteral("Problem mit dem ausgewählten Ordner!")},
        {empty, empty, {}},
        {used, used, Loc::AddServerDialogConfirm()},
        {old, old, {}},
        // The Database folder itself stands for its parent.
        {QDir(old).filePath(QStringLiteral("database")), old, {}},
        {wrong, {}, Loc::AddServerDialogModulesFolderError()},
        {QDir(wrong).filePath(QStringLiteral("Database")),
         {},
         Loc::AddServerDialogModulesFolderError()},
    };
    for (const auto& c : cases) {
        QPointer<AddServerDialog> dialog = open();
        // Cleared after opening, so that only the choice is counted: one row for a folder taken,
        // none for a refusal.
        StatusLog::instance().clear();
        dialogs->messages.clear();
        // For the cancelled case this list holds one empty path.
        dialogs->chosenPaths = QStringList{c.chosen};
        dialog->SelectFolderButton_Action();
        // A refused choice leaves the default folder in place, both in the stored path and in the
        // shown one.
        const QString expected = toShellForm(c.taken.isEmpty() ? root : c.taken);
        EXPECT_EQ(dialog->NewDataPath(), expected) << c.chosen.toStdString();
        EXPECT_EQ(dialog->DataPathText(), expected) << c.chosen.toStdString();
        // A message does not always mean refusal: the used folder brings up the confirmation and
        // is still taken.
        EXPECT_EQ(dialogs->messages, c.message.isEmpty() ? QStringList() : QStringList{c.message})
            << c.chosen.toStdString();
        EXPECT_EQ(StatusLog::instance().rows().size(), c.taken.isEmpty() ? 0 : 1);
        dialog->close();
    }
}

TEST_F(AddServerDialogTest, TheLabelOpensTheChosenFolderWithItsBlanks)
{
    // Too long for the label: shortened there, whole everywhere else.
    const QString chosen =
        folder(QStringLiteral("With Blank/Ein sehr langer Ordnername für die Filiale München Süd"));
    QPointer<AddServerDialog> dialog = open();
    dialogs->chosenPaths = QStringList{chosen};
    dialog->SelectFolderButton_Action();
    EXPECT_EQ(dialog->DataPathText(), toShellForm(chosen));
    // The shell form puts a backslash before each blank; the doubled one here is a single
    // backslash in the text.
    EXPECT_TRUE(dialog->DataPathText().contains(QStringLiteral("/With\\ Blank/")));
    EXPECT_EQ(dialog->DataPathTx()->toolTip(), toShellForm(chosen));
    // The label's own text is the shortened one, so it must differ, while the tool tip carries the
    // whole path.
    EXPECT_NE(dialog->DataPathTx()->text(), toShellForm(chosen));

    // A press on the label and a release anywhere opens it.
    QTest::mousePress(dialog->DataPathTx(), Qt::LeftButton);
    QTest::mouseRelease(dialog->DataPathTx(), Qt::LeftButton, {}, QPoint(-50, -50));
    // The folder is opened by its plain path, not by the shell form with its backslashes.
    EXPECT_EQ(dialogs->openedFolders, QStringList{chosen});
    dialog->close();
}

TEST_F(AddServerDialogTest, TheCountryChoiceOutlivesACancel)
{
    QPointer<AddServerDialog> dialog = open();
    // A lower-case code is accepted and comes back in capitals. The choice reaches HomeCountry at
    // once, before any button is pressed.
    dialog->CountrySelect()->Set(QStringLiteral("ch"));
    ASSERT_EQ(dialog->CountrySelect()->Get(), QStringLiteral("CH"));
    EXPECT_EQ(HandleModule::HomeCountry, QStringLiteral("CH"));
    QTest::mouseClick(dialog->GeneralCancelButton(), Qt::LeftButton);
    // Cancel does not take the choice back, so the dialog opened next starts with CH.
    EXPECT_EQ(HandleModule::HomeCountry, QStringLiteral("CH"));

    dialog = open();
    EXPECT_EQ(dialog->CountrySelect()->Get(), QStringLiteral("CH"));
    dialog->close();
}

TEST_F(AddServerDialogTest, EveryWayOfClosingReadsTheListAndKeepsRunningServersRunning)
{
    writeServer(QStringLiteral("RUNS"), 40000);
    registry.ReadConfigurations(true);
    ASSERT_EQ(registry.lastIndex(), 1);
    registry.SelectedServerNum = 1;
    const std::function<void(AddServerDialog&)> closings[] = {
        [](AddServerDialog& d) { QTest::mouseClick(d.GeneralCancelButton(), Qt::LeftButton); },
        [](AddServerDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); },
        [](AddServerDialog& d) { d.close(); }, // the close box
    };
    for (const auto& closeIt : closings) {
        // Set in each round, since the closing before has read the list again. A status lost in
        // that reading would show in the check at the end.
        registry.server(1)->status = KMonitor::Status::Active;
        // The spies must exist before the dialog closes, as they record only signals sent after
        // they were made.
        QSignalSpy selection(&registry, &KMonitor::Registry::serverSelectionRequested);
        QSignalSpy read(&registry, &KMonitor::Registry::serverListChanged);
        QPointer<AddServerDialog> dialog = open();
        closeIt(*dialog);
        // Deletion on closing is only posted as an event. Without handling it here the dialog
        // would still exist and the null check would fail.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(dialog.isNull());
        EXPECT_FALSE(read.isEmpty());
        ASSERT_EQ(selection.size(), 1);
        // An empty id asks for no particular server, in contrast to the id of a new server after
        // adding one.
        EXPECT_EQ(selection[0].at(0).toString(), QString());
        // Looked up by id again, because the list was read anew in between.
        const qint64 n = registry.ServerNum(QStringLiteral("RUNS"));
        ASSERT_NE(n, 0);
        EXPECT_EQ(registry.server(n)->status, KMonitor::Status::Active);
        EXPECT_EQ(registry.SelectedServerNum, 1);
    }
}

TEST_F(AddServerDialogTest, AddMakesTheServerClosesAndSelectsIt)
{
    QPointer<AddServerDialog> dialog = open();
    QSignalSpy selection(&registry, &KMonitor::Registry::serverSelectionRequested);

    // Without a name the dialog stays open and nothing is read or written.
    QTest::mouseClick(dialog->GeneralSaveButton(), Qt::LeftButton);
    // Exactly one message, the one about the missing name; no other check may speak up.
    EXPECT_EQ(dialogs->messages, QStringList{Loc::PrefPanelGeneralNameError()});
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(selection.isEmpty());

    QTest::keyClicks(dialog->NameEdit(), QStringLiteral("Filiale"));
    QTest::mouseClick(dialog->GeneralSaveButton(), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    ASSERT_EQ(selection.size(), 1);
    const QString id = selection[0].at(0).toString();
    // The id is made while adding and not known beforehand, so only its length is checked and the
    // entry is then found through it.
    ASSERT_EQ(id.size(), 4);
    const qint64 n = registry.ServerNum(id);
    ASSERT_NE(n, 0);
    // The entry is already in the registry under its new name, so the list was read again before
    // this point.
    EXPECT_EQ(registry.server(n)->Name, QStringLiteral("Filiale"));
}

} // namespace
