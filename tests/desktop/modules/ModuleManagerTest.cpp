// The module editor window with real widgets, keys and clicks, on real module
// files: the tree, the editing buttons and keys, the protection messages,
// saving, the close question and quitting.
#include "desktop/modules/ModuleManager.h"

#include "desktop/modules/ModuleExportDialog.h"
#include "desktop/ui/controls/MediumEdit.h"
#include "desktop/ui/controls/MediumList.h"
#include "desktop/ui/controls/MediumStatic.h"
#include "tests/desktop/modules/WindowTestSupport.h"

#include <QScreen>
#include <QTimer>
#include <QTreeWidgetItemIterator>
#include <functional>
#include <sys/stat.h>

namespace kestovan::test {
namespace {

const QString Contacts = QStringLiteral("Contacts.json");
// The message expected when writing the file fails; the window then has to stay open with its
// changes.
const QString SaveFailed = QStringLiteral("Fehler beim Speichern des Moduls");
// One message for several causes: text that does not parse, a file whose top level is an array,
// and nesting that is too deep.
constexpr const char* Damaged = "Das Modul konnte nicht geöffnet werden (Fehler 60201): Die Datei "
                                "ist beschädigt: Sie enthält kein lesbares Modul.";
// The column with the full dotted path of a row, such as "list.orders". Column 0 has the caption,
// which can be empty or differ from the key, so the tests find rows by path.
constexpr int PathColumn = 3;

// Drives the editor through its widgets. The helpers work on `list`, the object list of the window
// opened last, and on the rows it shows at that moment. Questions and messages go to `dialogs`,
// which takes its replies from `answers` in order and records what was asked and said.
class ModuleManagerTest : public WindowTest
{
protected:
    // Opens a module and points `list` at the new window's object list. When opening fails the
    // result is null and `list` keeps its old value, so a test has to check the window before it
    // uses the helpers.
    QPointer<ModuleManager> open(const QString& name = Contacts)
    {
        // Closing can delete the window. A QPointer then turns null by itself, which is how the
        // tests tell a closed window from one that stayed open.
        QPointer<ModuleManager> window = ModuleManager::Open(folder(), name);
        if (window)
            list = control<MediumList>(window, "ObjectList");
        return window;
    }

    // The paths from top to bottom as the list shows them. Rows below a closed group are not among
    // them, so the positions that the tests use depend on which groups are open.
    QStringList shownPaths() const
    {
        QStringList paths;
        // row() gives null behind the last row, which ends the loop.
        for (int i = 0; QTreeWidgetItem* item = list->row(i); ++i)
            paths << item->text(PathColumn);
        return paths;
    }

    // Finds a row by its path among those shown. A missing row is recorded as a failure and gives
    // null, so the caller must check the result before using it.
    QTreeWidgetItem* rowOf(const QString& path) const
    {
        for (int i = 0; QTreeWidgetItem* item = list->row(i); ++i) {
            if (item->text(PathColumn) == path)
                return item;
        }
        ADD_FAILURE() << "no row " << path.toStdString();
        return nullptr;
    }

    // Makes the row the only selected one and the current one, as a click would. The ASSERT
    // returns from this helper alone; the test goes on after a failure.
    void select(const QString& path)
    {
        // Clears first, so that a row selected earlier does not stay selected beside the new one.
        list->clearSelection();
        QTreeWidgetItem* item = rowOf(path);
        ASSERT_NE(item, nullptr);
        list->setCurrentItem(item);
        item->setSelected(true);
    }

    // Opens one group. Its own row must be shown already, so parents have to be opened before
    // their children: "style" before "style.list".
    void expand(const QString& path)
    {
        QTreeWidgetItem* item = rowOf(path);
        ASSERT_NE(item, nullptr);
        item->setExpanded(true);
    }

    Button* button(ModuleManager* window, const char* name)
    {
        return control<Button>(window, name);
    }

    // Presses the key on the next modal box that the application shows;
    // `keyPressed` tells whether it came.
    void pressOnNextBox(Qt::Key key)
    {
        // Reset on each call, so an earlier key press can't pass for this one.
        keyPressed = false;
        // Kept in a member because the function schedules itself again after this method has
        // returned; a local one would be gone by then.
        pressKey = [this, key] {
            // A modal box runs its own event loop, so this timer fires while the call that opened
            // the box is still waiting for the answer.
            if (QWidget* box = QApplication::activeModalWidget()) {
                QTest::keyClick(box, key);
                keyPressed = true;
                return;
            }
            // No box yet: look again in 10 ms. It goes on until one appears, so use it just where
            // a box is sure to come.
            QTimer::singleShot(10, pressKey);
        };
        QTimer::singleShot(10, pressKey);
    }

    // Belongs to its window and is dangling once that window is gone. Tests with several windows
    // must point it at the one they mean.
    MediumList* list = nullptr;
    std::function<void()> pressKey;
    // Without this check a test would also pass when no box came up at all.
    bool keyPressed = false;
};

TEST_F(ModuleManagerTest, OpensWithTheTopLevelAndTheButtonsAsTheSelectionAllows)
{
    auto window = open();
    ASSERT_TRUE(window);
    EXPECT_EQ(control<MediumStatic>(window, "ModuleNameTx")->text(), Contacts);
    EXPECT_EQ(shownPaths(), (QStringList{"app", "minfo", "navigation", "field", "list", "style",
                                         "update", "remark"}));
    EXPECT_EQ(rowOf(QStringLiteral("list"))->text(0), QStringLiteral("Lists"));
    EXPECT_TRUE(rowOf(QStringLiteral("list"))->font(0).bold());
    EXPECT_FALSE(rowOf(QStringLiteral("remark"))->font(0).bold());
    // Nothing is selected yet, so there is nothing to remove or copy, and nothing has changed that
    // could be saved. Pasting needs no selection.
    EXPECT_TRUE(button(window, "DeleteBut")->Disabled());
    EXPECT_TRUE(button(window, "CopyBut")->Disabled());
    EXPECT_TRUE(button(window, "SaveBut")->Disabled());
    EXPECT_FALSE(button(window, "PasteBut")->Disabled());
    EXPECT_FALSE(window->isWindowModified());

    select(QStringLiteral("field"));
    EXPECT_FALSE(button(window, "DeleteBut")->Disabled());
    EXPECT_FALSE(button(window, "CopyBut")->Disabled());
    // The buttons follow the selection in both directions, not just when something gets selected.
    list->clearSelection();
    EXPECT_TRUE(button(window, "DeleteBut")->Disabled());

    // Closed groups show no contents; a collapsed group loses its rows.
    expand(QStringLiteral("minfo"));
    expand(QStringLiteral("field"));
    // "field" is still at position 3, after app, minfo and navigation: the open minfo group has
    // added no rows of its own.
    EXPECT_EQ(shownPaths().mid(3, 3), (QStringList{"field", "field.contacts", "field.orders"}));
    // Collapsing takes the child rows out of the tree, so pointers to them must not be used
    // afterwards.
    rowOf(QStringLiteral("field"))->setExpanded(false);
    EXPECT_EQ(rowOf(QStringLiteral("field"))->childCount(), 0);
    expectClearLayout(*window);
}

TEST_F(ModuleManagerTest, CtrlUpMovesTheItemSavesAndCloses)
{
    // Read before the window opens, to show later that the save changed the order in "list" and
    // left the other groups as they were.
    const Json original = readJson(path(Contacts));
    auto window = open();
    ASSERT_TRUE(window);
    expand(QStringLiteral("list"));
    select(QStringLiteral("list.orders"));
    // The key goes to the list, which handles the move, and not to the window.
    QTest::keyClick(list, Qt::Key_Up, Qt::ControlModifier);

    // Four rows come before "list", so the slice starts at 4 and covers the group and its four
    // items. "list.orders" was second and is now first.
    EXPECT_EQ(shownPaths().mid(4, 5), (QStringList{"list", "list.orders", "list.contacts",
                                                   "list.invoices", "list.archive"}));
    // The selection moves along with the item, so pressing the key again would move the same item.
    EXPECT_EQ(window->SelectedPath(), QStringLiteral("list.orders"));
    EXPECT_TRUE(window->isWindowModified());
    EXPECT_FALSE(button(window, "SaveBut")->Disabled());

    // A successful save also closes the window. That is why the pointer is null after settle(),
    // with no question asked.
    click(button(window, "SaveBut"));
    settle();
    EXPECT_FALSE(window);
    EXPECT_TRUE(dialogs->questions.isEmpty());
    const Json saved = readJson(path(Contacts));
    std::vector<std::string> order;
    // The order of the members is the result being tested, so it is read from the file and not
    // looked up by key.
    for (const auto& [key, value] : saved["list"].items())
        order.push_back(key);
    EXPECT_EQ(order, (std::vector<std::string>{"orders", "contacts", "invoices", "archive"}));
    EXPECT_EQ(saved["field"], original["field"]);
    EXPECT_EQ(saved["style"], original["style"]);
    EXPECT_EQ(saved["list"]["contacts"], original["list"]["contacts"]);
}

TEST_F(ModuleManagerTest, MoveKeysAtTheEndsAndWithoutSelection)
{
    auto window = open();
    ASSERT_TRUE(window);
    // Without the Control key the arrows move the selection as usual.
    select(QStringLiteral("app"));
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(window->SelectedPath(), QStringLiteral("minfo"));
    EXPECT_FALSE(window->isWindowModified());

    // With no row selected there is no item to move, and the window must not count as changed.
    list->clearSelection();
    QTest::keyClick(list, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_FALSE(window->isWindowModified());

    // The first item can't go higher, but the window counts as changed.
    select(QStringLiteral("app"));
    QTest::keyClick(list, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(shownPaths().first(), QStringLiteral("app"));
    EXPECT_TRUE(window->isWindowModified());

    // From the top, one step down swaps the first two rows, and the selection stays on "app".
    QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(shownPaths().mid(0, 2), (QStringList{"minfo", "app"}));
    EXPECT_EQ(window->SelectedPath(), QStringLiteral("app"));
}

TEST_F(ModuleManagerTest, RebuildKeepsOpenGroupsAndSelection)
{
    auto window = open();
    ASSERT_TRUE(window);
    // Opened from the outside in, since a row can be found only once its parent is open.
    expand(QStringLiteral("style"));
    expand(QStringLiteral("style.list"));
    expand(QStringLiteral("list"));
    select(QStringLiteral("style.list.wide"));
    click(button(window, "DeleteBut"));

    // Position 5 is the first row below "list", after app, minfo, navigation, field and list
    // itself. All three opened groups are still open, and of the rows only "style.list.wide" is
    // missing.
    EXPECT_EQ(shownPaths().mid(5),
              (QStringList{"list.contacts", "list.orders", "list.invoices", "list.archive", "style",
                           "style.list", "style.list.compact", "style.print", "update", "remark"}));
    // The removed item was the selected one. No neighbour takes its place, so a second click on
    // the button can't remove something unintended.
    EXPECT_EQ(window->SelectedPath(), QString());
    EXPECT_TRUE(button(window, "DeleteBut")->Disabled());
    EXPECT_TRUE(window->isWindowModified());
}

TEST_F(ModuleManagerTest, ProtectedModuleRefusesTheInformationCopyAndExport)
{
    Json protectedModule = readJson(path(Contacts));
    // Upper case on purpose: the flag counts in either spelling.
    protectedModule["minfo"]["protected"] = "TRUE";
    writeText(path(Contacts), QByteArray::fromStdString(protectedModule.dump(4)));
    auto window = open();
    ASSERT_TRUE(window);
    EXPECT_EQ(control<MediumStatic>(window, "ModuleNameTx")->text(),
              QString::fromUtf8("Contacts.json (geschützt)"));
    const QString refused =
        QString::fromUtf8("This action is not allowed because the module is protected.");

    // The same item for all three buttons. Removing and copying the information are refused, and
    // so is the export, with the same message each time.
    select(QStringLiteral("minfo"));
    click(button(window, "DeleteBut"));
    click(button(window, "CopyBut"));
    click(button(window, "ExportBut"));
    EXPECT_EQ(dialogs->messages, (QStringList{refused, refused, refused}));
    EXPECT_EQ(rowOf(QStringLiteral("minfo"))->text(0), QStringLiteral("Module info"));
    EXPECT_FALSE(window->isWindowModified());
    // The refusal has to come before the export dialog is made, not when it is confirmed.
    EXPECT_EQ(window->findChildren<QWidget*>(QStringLiteral("ModuleExportDialog")).size(), 0);

    // The settings are never removed, and say nothing; other items go.
    select(QStringLiteral("app"));
    // Still three messages afterwards: for this item the button does nothing and gives no reason.
    click(button(window, "DeleteBut"));
    EXPECT_EQ(dialogs->messages.size(), 3);
    EXPECT_FALSE(window->isWindowModified());
    select(QStringLiteral("remark"));
    click(button(window, "DeleteBut"));
    EXPECT_FALSE(shownPaths().contains(QStringLiteral("remark")));
}

TEST_F(ModuleManagerTest, CopyInOneWindowPastesIntoAnother)
{
    auto source = open();
    ASSERT_TRUE(source);
    expand(QStringLiteral("list"));
    select(QStringLiteral("list.contacts"));
    click(button(source, "CopyBut"));
    // Copying leaves the module as it is, so closing the source would ask nothing.
    EXPECT_FALSE(source->isWindowModified());

    // A module without a "list" group, so the paste has to create the group before it can put the
    // item in.
    module(QStringLiteral("Bare.json"), "{\"remark\": \"x\"}");
    auto target = open(QStringLiteral("Bare.json"));
    ASSERT_TRUE(target);
    click(button(target, "PasteBut"));
    EXPECT_TRUE(dialogs->questions.isEmpty());
    // The new group is added at the end and is closed, so the pasted "list.contacts" itself has no
    // row yet.
    EXPECT_EQ(shownPaths(), (QStringList{"remark", "list"}));
    EXPECT_TRUE(target->isWindowModified());

    // Over its own item the source asks first; only the action button replaces.
    list = control<MediumList>(source, "ObjectList");
    // Written straight into the tree, to tell the item now in the module from the copy made
    // earlier.
    source->Document().Tree().Set(QStringLiteral("list.contacts.note"), QStringLiteral("edited"));
    // Three pastes, three answers. The box closed without an answer and Cancel leave the edited
    // note alone; the last one replaces the item.
    dialogs->answers = {Answer::None, Answer::Cancel, Answer::Action};
    for (int i = 0; i < 3; ++i)
        click(button(source, "PasteBut"));
    ASSERT_EQ(dialogs->questions.size(), 3);
    const Question& asked = dialogs->questions.first();
    EXPECT_EQ(asked.message, QStringLiteral("modm.past.exis"));
    EXPECT_EQ(asked.action, QStringLiteral("genl.repl"));
    EXPECT_EQ(asked.cancel, QStringLiteral("genl.canc"));
    EXPECT_TRUE(asked.caution);
    // The note is empty again, as it was when the item was copied. The whole item was replaced,
    // not merged with the edited one.
    EXPECT_EQ(source->Document().Tree().Get(QStringLiteral("list.contacts.note")), QString());
    EXPECT_TRUE(source->isWindowModified());
}

TEST_F(ModuleManagerTest, CloseQuestionAnswers)
{
    const QByteArray before = readBytes(path(Contacts));
    // What each answer does to the window and to the file. Discard closes without writing, Save
    // writes and closes, and the other two leave both as they were.
    const struct
    {
        Answer answer;
        bool staysOpen;
        bool written;
    } cases[] = {
        {Answer::None, true, false}, // Escape or the close box
        {Answer::Cancel, true, false},
        {Answer::Alternative, false, false},
        {Answer::Action, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        // Puts the original bytes back, so that each case starts with the same file whatever the
        // one before it wrote.
        writeText(path(Contacts), before);
        dialogs->questions.clear();
        auto window = open();
        ASSERT_TRUE(window);
        select(QStringLiteral("remark"));
        click(button(window, "DeleteBut"));
        // Must be set before the click, because the question is asked and answered during it.
        dialogs->answers = {c.answer};
        click(button(window, "CancelBut"));
        settle();
        ASSERT_EQ(dialogs->questions.size(), 1);
        EXPECT_EQ(dialogs->questions.first().message,
                  QStringLiteral("Do you want to save changes?"));
        EXPECT_EQ(dialogs->questions.first().alternative, QStringLiteral("Discard"));
        EXPECT_EQ(static_cast<bool>(window), c.staysOpen);
        if (window) {
            EXPECT_TRUE(window->isWindowModified());
            EXPECT_FALSE(button(window, "SaveBut")->Disabled());
            // The window must be gone before the next round: open() on the same module would raise
            // this one, changes included, instead of reading the file.
            delete window.data();
        }
        // Any difference in the bytes counts as written, so a mere reformatting of the file would
        // show up here too.
        EXPECT_EQ(readBytes(path(Contacts)) != before, c.written);
    }
    // An unchanged window closes without a question.
    dialogs->questions.clear();
    auto window = open();
    window->close();
    settle();
    EXPECT_FALSE(window);
    EXPECT_TRUE(dialogs->questions.isEmpty());
}

TEST_F(ModuleManagerTest, EscapeOnTheRealQuestionKeepsTheWindow)
{
    auto window = open();
    ASSERT_TRUE(window);
    select(QStringLiteral("remark"));
    click(button(window, "DeleteBut"));
    setDialogs(nullptr); // the application's own question boxes
    // Scheduled before close(), which does not return until the box has been answered.
    pressOnNextBox(Qt::Key_Escape);
    // close() returns false when the window refuses to close, which is what Escape must lead to.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(keyPressed);
    settle();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isWindowModified());
}

// Enter on the question about a file that another program changed keeps
// that change: the safe answer is the default one.
TEST_F(ModuleManagerTest, EnterOnTheRealChangedOnDiskQuestionKeepsTheOtherChange)
{
    auto window = open();
    ASSERT_TRUE(window);
    select(QStringLiteral("remark"));
    click(button(window, "DeleteBut"));
    Json file = readJson(path(Contacts));
    // Changes the file behind the window's back, in a member that the window has not touched. A
    // save from the tree would lose it.
    file["added"] = "other program";
    writeText(path(Contacts), QByteArray::fromStdString(file.dump(4)));
    // The bytes as the other program left them. Comparing them at the end shows that Enter wrote
    // nothing.
    const QByteArray theirs = readBytes(path(Contacts));
    setDialogs(nullptr); // the application's own question boxes
    // Enter presses the box's default button, so this tests which button is the default and not
    // just what the buttons do.
    pressOnNextBox(Qt::Key_Return);
    click(button(window, "SaveBut"));
    EXPECT_TRUE(keyPressed);
    settle();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isWindowModified());
    EXPECT_EQ(readBytes(path(Contacts)), theirs);
}

TEST_F(ModuleManagerTest, FailedSaveKeepsTheWindowTheChangesAndTheFile)
{
    const QByteArray before = readBytes(path(Contacts));
    auto window = open();
    ASSERT_TRUE(window);
    select(QStringLiteral("remark"));
    click(button(window, "DeleteBut"));
    {
        // As long as the limit of 64 bytes lasts, the module can't be written in full. The braces
        // end it before the checks.
        FileSizeLimit limit(64);
        click(button(window, "SaveBut"));
    }
    settle();
    ASSERT_TRUE(window);
    EXPECT_EQ(dialogs->messages, QStringList{SaveFailed});
    EXPECT_TRUE(window->isWindowModified());
    // The save button has to stay usable, so that the user can try again once the cause is gone.
    EXPECT_FALSE(button(window, "SaveBut")->Disabled());
    // The failed attempt must not leave a shortened file behind: the old content is there byte for
    // byte.
    EXPECT_EQ(readBytes(path(Contacts)), before);

    // Quitting asks, the save fails again, and the quit stops.
    dialogs->answers = {Answer::Action};
    {
        FileSizeLimit limit(64);
        EXPECT_FALSE(ModuleManager::CloseAll());
    }
    settle();
    EXPECT_TRUE(window);
    EXPECT_EQ(dialogs->messages, (QStringList{SaveFailed, SaveFailed}));
    EXPECT_EQ(readBytes(path(Contacts)), before);
}

// A file with members the tree would merge or drop opens for viewing, says
// which members those are, and is never written from the tree, whatever road
// is taken: Save, the close question, Export (here or over the module
// itself) and Copy of an item that holds such members.
TEST_F(ModuleManagerTest, ModuleWithMembersTheTreeCannotKeepIsNeverWrittenFromTheTree)
{
    // Three members that the tree can't keep: "dup" has the name of "Dup" in other letter case,
    // "a.b" contains the dot that separates the parts of a path, and the last has an empty name.
    // The message names them in the order of the file; the first of the two equal names is not
    // listed.
    const QByteArray file = R"({"a":"12", "Dup":1, "dup":2, "a.b":"dotted", "":"emptykey",)"
                            R"( "remark":"x", "other":"y", "list":{"keep":{"k":"v"}}})";
    const QString odd = QStringLiteral("Odd.json");
    module(odd, file);
    auto window = open(odd);
    ASSERT_TRUE(window);
    ASSERT_EQ(dialogs->messages.size(), 1);
    const QString refusal = dialogs->messages[0];
    EXPECT_EQ(refusal,
              QString::fromUtf8("Das Modul enthält Einträge, die der Editor nicht unverändert "
                                "speichern kann: \"dup\", \"a.b\", \"\". Es wird nur angezeigt; "
                                "die Datei wird nicht überschrieben."));

    select(QStringLiteral("other"));
    // Changes in the window are still possible. The window counts as modified, yet the save button
    // stays off, unlike in an ordinary module.
    click(button(window, "DeleteBut"));
    EXPECT_TRUE(window->isWindowModified());
    EXPECT_TRUE(button(window, "SaveBut")->Disabled());
    // The shortcut needs an active window. Without the wait, the key press could go nowhere and
    // the test would pass without having tried the save.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    settle();

    // Export refuses before any dialog, for the module's own file as for any other.
    const QString elsewhere = path(QStringLiteral("Elsewhere.json"));
    for (const QString& target : {path(odd), elsewhere}) {
        SCOPED_TRACE(target.toStdString());
        dialogs->messages.clear();
        // A target is ready in case a dialog did come up. An export that went through would then
        // show in the file checks.
        dialogs->chosenPaths = {target};
        click(button(window, "ExportBut"));
        settle();
        EXPECT_TRUE(window->findChildren<QWidget*>(QStringLiteral("ModuleExportDialog")).isEmpty());
        EXPECT_EQ(dialogs->messages, QStringList{refusal});
    }
    // Nor does a dialog bound to the window by other means write the copy.
    dialogs->messages.clear();
    // Goes around the button and its refusal, to test that Export() of the dialog has a check of
    // its own.
    auto* export_ = new ModuleExportDialog(window);
    export_->show();
    export_->Set(window);
    // Name, ID, developer and email are the required fields. With them filled in, missing
    // information can't be the reason why nothing is written.
    control<MediumEdit>(export_, "ModuleNameEdit")->setText(QStringLiteral("Odd"));
    control<MediumEdit>(export_, "ModuleIDEdit")->setText(QStringLiteral("ODD"));
    control<MediumEdit>(export_, "DeveloperEdit")->setText(QStringLiteral("Dev"));
    control<MediumEdit>(export_, "EmailEdit")->setText(QStringLiteral("dev@kestovan.example"));
    dialogs->chosenPaths = {elsewhere};
    export_->Export();
    EXPECT_FALSE(QFile::exists(elsewhere));
    delete export_;

    // An item that holds an unkept member stays off the clipboard; one that
    // does not is copied.
    dialogs->messages.clear();
    // "a" itself is an ordinary value, but "a.b" would have its place below it in the tree, so
    // copying "a" is refused.
    select(QStringLiteral("a"));
    click(button(window, "CopyBut"));
    EXPECT_EQ(dialogs->messages, QStringList{refusal});
    // Nothing has reached the clipboard so far, which makes the later true a result of copying
    // "list.keep".
    EXPECT_FALSE(ModuleDocument::ClipboardFilled());
    expand(QStringLiteral("list"));
    select(QStringLiteral("list.keep"));
    click(button(window, "CopyBut"));
    EXPECT_TRUE(ModuleDocument::ClipboardFilled());

    // Closing asks; Save refuses with the same words and keeps the window.
    dialogs->messages.clear();
    // The answer chooses Save, the one way out of the close question that would write the file.
    dialogs->answers = {Answer::Action};
    window->close();
    settle();
    ASSERT_TRUE(window);
    EXPECT_EQ(dialogs->messages, QStringList{refusal});
    EXPECT_EQ(readBytes(path(odd)), file);
    // Discarding is the way left to close such a window, and it leaves the file alone.
    dialogs->answers = {Answer::Alternative};
    window->close();
    settle();
    EXPECT_FALSE(window);
    EXPECT_EQ(readBytes(path(odd)), file);
    EXPECT_FALSE(QFile::exists(elsewhere));
}

// Inside an array the same rule holds at every depth: an array that would
// not be written back as the file has it is named on opening, and neither
// Save, nor the close question, nor Export writes the module from the tree.
TEST_F(ModuleManagerTest, ArraysThatSavingWouldChangeAreNamedAndNeverWritten)
{
    const struct
    {
        const char* what;
        QByteArray member;
        const char* named;
    } cases[] = {
        {"the reproduction",
         R"("arr":[123456789012345678901234567890,0.10000000000000001,{"z":1,"a":2,"a":3}])",
         "arr"},
        {"a large whole number", R"("big":[1, 123456789012345678901234567890])", "big"},
        {"a number too small for a double", R"("tiny":[1e-400])", "tiny"},
        {"more digits than a double holds", R"("p":[0.10000000000000001])", "p"},
        {"a name given twice in a nested object", R"("g":{"deep":[[1,[{"x":{"y":1,"y":2}}]]]})",
         "g.deep"},
        {"a name given twice, once escaped", R"("esc":[{"\u0061":1,"a":2}])", "esc"},
        {"a dotted name", R"("x.y":"v")", "x.y"},
    };
    const QString odd = QStringLiteral("Arrays.json");
    const QString elsewhere = path(QStringLiteral("Elsewhere.json"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The odd member stands between ordinary ones, so the case also shows that its neighbours
        // can still be shown and moved.
        const QByteArray file =
            R"({"remark":"x", "other":"y", )" + c.member + R"(, "list":{"keep":{"k":"v"}}})";
        module(odd, file);
        dialogs->messages.clear();
        auto window = open(odd);
        ASSERT_TRUE(window);
        const QString refusal =
            QString::fromUtf8("Das Modul enthält Einträge, die der Editor nicht unverändert "
                              "speichern kann: \"%1\". Es wird nur angezeigt; die Datei wird "
                              "nicht überschrieben.")
                .arg(QString::fromUtf8(c.named));
        EXPECT_EQ(dialogs->messages, QStringList{refusal});

        select(QStringLiteral("other"));
        // A move this time instead of a removal: it too marks the window as changed without
        // enabling the save button.
        QTest::keyClick(list, Qt::Key_Up, Qt::ControlModifier);
        EXPECT_TRUE(window->isWindowModified());
        EXPECT_TRUE(button(window, "SaveBut")->Disabled());
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
        settle();
        ASSERT_TRUE(window);
        // Compared byte by byte, because a parsed comparison could miss lost digits and doubled
        // names, the very things this is about.
        EXPECT_EQ(readBytes(path(odd)), file);

        dialogs->messages.clear();
        dialogs->chosenPaths = {elsewhere};
        click(button(window, "ExportBut"));
        settle();
        EXPECT_TRUE(window->findChildren<QWidget*>(QStringLiteral("ModuleExportDialog")).isEmpty());
        EXPECT_EQ(dialogs->messages, QStringList{refusal});

        dialogs->messages.clear();
        // First Save, which is refused and keeps the window, then Discard further down, which
        // closes it. The next round needs the window gone, as it writes the same file name again.
        dialogs->answers = {Answer::Action};
        window->close();
        settle();
        ASSERT_TRUE(window);
        EXPECT_EQ(dialogs->messages, QStringList{refusal});
        dialogs->answers = {Answer::Alternative};
        window->close();
        settle();
        EXPECT_FALSE(window);
        EXPECT_EQ(readBytes(path(odd)), file);
        EXPECT_FALSE(QFile::exists(elsewhere));
    }
}

// Another writer of the open module's file (another program, the export
// dialog aimed at the module itself): saving asks before it writes over the
// newer file, on every road that saves, and Reload shows what is there now.
TEST_F(ModuleManagerTest, AFileChangedSinceItWasReadIsNotSavedOverUnasked)
{
    // Stands in for the other program: reads the current file, sets one member and writes it back.
    // Calls add up, so the second one keeps what the first one added.
    const auto changeFile = [&](const char* member) {
        Json file = readJson(path(Contacts));
        file[member] = "other program";
        writeText(path(Contacts), QByteArray::fromStdString(file.dump(4)));
    };
    auto window = open();
    ASSERT_TRUE(window);
    select(QStringLiteral("remark"));
    click(button(window, "DeleteBut"));
    changeFile("added");
    const QByteArray theirs = readBytes(path(Contacts));

    // Cancel, and the close box on the question, keep both the file and the window's changes.
    for (const Answer answer : {Answer::Cancel, Answer::None}) {
        // One answer for one question. The list of questions is emptied at the end of each round,
        // so the count of 1 holds for both.
        dialogs->answers = {answer};
        click(button(window, "SaveBut"));
        settle();
        ASSERT_TRUE(window);
        ASSERT_EQ(dialogs->questions.size(), 1);
        EXPECT_TRUE(dialogs->questions[0].caution);
        EXPECT_EQ(dialogs->questions[0].action, QString::fromUtf8("Überschreiben"));
        EXPECT_EQ(dialogs->questions[0].alternative, QStringLiteral("Neu laden"));
        dialogs->questions.clear();
        EXPECT_TRUE(window->isWindowModified());
        EXPECT_EQ(readBytes(path(Contacts)), theirs);
    }
    // The close question's Save asks the same.
    dialogs->answers = {Answer::Action, Answer::Cancel};
    window->close();
    settle();
    ASSERT_TRUE(window);
    EXPECT_EQ(dialogs->questions.size(), 2);
    EXPECT_EQ(readBytes(path(Contacts)), theirs);

    // Reload drops this window's change and shows the file as it is now.
    dialogs->questions.clear();
    // The alternative on this question is to reload, not to discard and close, so the window stays
    // open.
    dialogs->answers = {Answer::Alternative};
    click(button(window, "SaveBut"));
    settle();
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->isWindowModified());
    // "added" comes from the other program's file and "remark" is back: the tree was read again,
    // not merged with the removal.
    EXPECT_TRUE(shownPaths().contains(QStringLiteral("added")));
    EXPECT_TRUE(shownPaths().contains(QStringLiteral("remark")));
    EXPECT_EQ(readBytes(path(Contacts)), theirs);

    // After the reload the file is the one read: saving asks nothing. A
    // change made meanwhile is written over only when the user says so.
    select(QStringLiteral("remark"));
    click(button(window, "DeleteBut"));
    changeFile("again");
    dialogs->questions.clear();
    // The action overwrites. The window's tree was read with "added" in it but knows nothing of
    // "again", so the file keeps the first, loses the second and lacks the removed "remark".
    dialogs->answers = {Answer::Action};
    click(button(window, "SaveBut"));
    settle();
    EXPECT_FALSE(window);
    EXPECT_EQ(dialogs->questions.size(), 1);
    const Json saved = readJson(path(Contacts));
    EXPECT_TRUE(saved.contains("added"));
    EXPECT_FALSE(saved.contains("again"));
    EXPECT_FALSE(saved.contains("remark"));

    // A window's own save is what it wrote last: the next save asks nothing,
    // while an export over the module's file is another writer.
    window = open();
    ASSERT_TRUE(window);
    dialogs->questions.clear();
    select(QStringLiteral("update"));
    click(button(window, "DeleteBut"));
    // The shortcut is sent to the window and so needs it active. It saves and closes like the
    // button.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    settle();
    EXPECT_FALSE(window);
    EXPECT_TRUE(dialogs->questions.isEmpty());
    window = open();
    ASSERT_TRUE(window);
    click(button(window, "ExportBut"));
    auto* exporting = window->findChild<ModuleExportDialog*>();
    ASSERT_NE(exporting, nullptr);
    control<MediumEdit>(exporting, "ModuleIDEdit")->setText(QStringLiteral("CONTACTS"));
    // The export is aimed at the module's own file, which makes the dialog the other writer.
    dialogs->chosenPaths = {path(Contacts)};
    click(control<Button>(exporting, "ExportBut"));
    settle();
    // Taken after the export and before the save, so the last check shows that Cancel kept the
    // exported file.
    const QByteArray exported = readBytes(path(Contacts));
    dialogs->answers = {Answer::Cancel};
    click(button(window, "SaveBut"));
    settle();
    ASSERT_TRUE(window);
    EXPECT_EQ(dialogs->questions.size(), 1);
    EXPECT_EQ(readBytes(path(Contacts)), exported);
}

// Edit on a module that is open already raises its window, by whatever name
// the file is reached: two windows on one file would each write their own tree.
TEST_F(ModuleManagerTest, OneWindowPerModuleFile)
{
    auto first = open();
    ASSERT_TRUE(first);
    // A second name for the same file. Comparing names would take it for another module, so the
    // check has to be on the file that the name leads to.
    ASSERT_TRUE(QFile::link(path(Contacts), path(QStringLiteral("Linked.json"))));
    for (const QString& name : {Contacts, QStringLiteral("Linked.json")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(ModuleManager::Open(folder(), name), first.data());
    }
    module(QStringLiteral("Other.json"), R"({"remark":"x"})");
    QPointer<ModuleManager> other = ModuleManager::Open(folder(), QStringLiteral("Other.json"));
    ASSERT_TRUE(other);
    EXPECT_NE(other.data(), first.data());
    int editors = 0;
    // Counts the visible editors, as one opened in vain and hidden would not show in the returned
    // pointers. Three calls for the first file and one for the other must give 2.
    for (QWidget* widget : QApplication::topLevelWidgets())
        editors += qobject_cast<ModuleManager*>(widget) && widget->isVisible() ? 1 : 0;
    EXPECT_EQ(editors, 2);
}

// Member names too long for a line are cut in the box; new windows are
// placed below and right of the last one, on the screen, and none on another.
TEST_F(ModuleManagerTest, LongNamesAreCutAndWindowsCascade)
{
    // The same huge name given twice makes a module with a member that can't be kept, so the
    // message has to quote the name.
    const QByteArray longName(100000, 'n');
    module(QStringLiteral("Long.json"), R"({")" + longName + R"(":1,")" + longName + R"(":2})");
    QList<QPointer<ModuleManager>> windows{open(QStringLiteral("Long.json"))};
    ASSERT_TRUE(windows[0]);
    ASSERT_EQ(dialogs->messages.size(), 1);
    EXPECT_LT(dialogs->messages[0].size(), 300);
    // 59 letters and then the ellipsis: 60 characters in place of 100000.
    EXPECT_TRUE(dialogs->messages[0].contains(QString(59, u'n') + QChar(0x2026)));

    module(QStringLiteral("Other.json"), R"({"remark":"x"})");
    windows << open() << open(QStringLiteral("Other.json"));
    // The part of the screen that taskbars and the like leave free. Each window has to lie in it
    // completely.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (qsizetype i = 0; i < windows.size(); ++i) {
        ASSERT_TRUE(windows[i]);
        EXPECT_TRUE(area.contains(windows[i]->geometry()));
        // The first window has no predecessor to compare with. The others are 24 pixels further
        // right and down than the one before, so none covers another exactly.
        if (i > 0) {
            EXPECT_EQ(windows[i]->pos(), windows[i - 1]->pos() + QPoint(24, 24));
        }
    }
    EXPECT_NE(windows[0]->pos(), area.topLeft());
}

// Remove, moves and paste change the rows they touch and leave every other
// row as it was (the same row, not one made again), and the list then shows
// what a fresh rebuild of the module shows, captions of other rows included.
TEST_F(ModuleManagerTest, ChangesTouchOnlyTheirRowsAndShowWhatARebuildShows)
{
    // "field.7" takes its caption from the name of "list.7", which lets the steps below test a
    // caption that depends on another row. The 200 list items are far more than the rows a step
    // may touch.
    QByteArray file = R"({"field":{"7":{"1":{"name":"x"}}},)"
                      R"("style":{"one":{"list":{"a":"1"},"w":"2"},"two":{}},"list":{)";
    // Writes the items "1" to "200" with the names "List 1" to "List 200", with a comma before
    // each but the first.
    for (int i = 1; i <= 200; ++i)
        file += (i > 1 ? "," : "") + QByteArray(R"(")") + QByteArray::number(i) +
                R"(":{"name":{"en":"List )" + QByteArray::number(i) + R"("},"w":1})";
    file += "}}";
    module(QStringLiteral("Wide.json"), file);
    auto window = open(QStringLiteral("Wide.json"));
    ASSERT_TRUE(window);
    // "style" comes before "style.one", whose row exists only once its parent is open.
    for (const char* group : {"field", "style", "style.one", "list"})
        expand(QString::fromUtf8(group));

    // The rows as pointers, to tell a row that was kept from one made again with the same text.
    const auto rows = [&] {
        QList<QTreeWidgetItem*> items;
        for (QTreeWidgetItemIterator it(list); *it; ++it)
            items << *it;
        return items;
    };
    // One line of text for each row: path, caption and column 2, then B for bold and F for a row
    // that shows the sign for opening it, or a dash for either. Two equal lists look the same to
    // the user.
    const auto shown = [&] {
        QStringList out;
        for (QTreeWidgetItem* row : rows())
            out << row->text(PathColumn) + u'|' + row->text(0) + u'|' + row->text(2) +
                       (row->font(0).bold() ? u'B' : u'-') +
                       (row->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator ? u'F'
                                                                                      : u'-');
        return out;
    };
    struct Step
    {
        const char* what;
        std::function<void()> act;
        // Pasting has to make a row, so "list.7" is exempt there. With null, each row shown after
        // the step must have been there before it.
        const char* made; // the row that may be made anew; nullptr: none
    };
    const auto key = [&](const char* path, Qt::Key k) {
        // `path` and `k` are captured by copy, since the returned function runs long after this
        // call has ended; the window and the list are reached by reference.
        return [&, path, k] {
            select(QString::fromUtf8(path));
            QTest::keyClick(list, k, Qt::ControlModifier);
        };
    };
    const auto press = [&](const char* path, const char* name) {
        return [&, path, name] {
            // A null path leaves the selection alone, as for Paste, which needs none.
            if (path)
                select(QString::fromUtf8(path));
            click(button(window, name));
        };
    };
    // The order matters, because the steps build on each other. "list.7" is copied before it is
    // removed, the first paste then adds it at the end, and the second finds it there and replaces
    // it.
    const Step steps[] = {
        {"Ctrl+Down", key("list.1", Qt::Key_Down), nullptr},
        {"Ctrl+Down on an open item", key("style.one", Qt::Key_Down), nullptr},
        {"Ctrl+Up on the first row", key("field", Qt::Key_Up), nullptr},
        {"Ctrl+Down on the last item", key("list.200", Qt::Key_Down), nullptr},
        {"Remove", press("list.5", "DeleteBut"), nullptr},
        {"Remove inside an open item", press("style.one.list", "DeleteBut"), nullptr},
        {"Copy", press("list.7", "CopyBut"), nullptr},
        {"Remove the item whose name captions a field", press("list.7", "DeleteBut"), nullptr},
        {"Paste appends", press(nullptr, "PasteBut"), "list.7"},
        {"Paste in place", press(nullptr, "PasteBut"), "list.7"},
    };
    dialogs->answers = {Answer::Action, Answer::Action};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Taken anew for each step, because ReOpen() at the end of the previous one rebuilt the
        // list. The pointers are only compared, not followed, as a removed row may be gone.
        const QList<QTreeWidgetItem*> before = rows();
        step.act();
        for (QTreeWidgetItem* row : rows()) {
            if (!step.made || row->text(PathColumn) != QString::fromUtf8(step.made)) {
                EXPECT_TRUE(before.contains(row)) << row->text(PathColumn).toStdString();
            }
        }
        // Recognised by the beginning of the step's text. Whoever rewords that step has to change
        // this too, or the check is skipped without notice.
        if (QByteArray(step.what).startsWith("Remove the item whose name")) {
            // Without "list.7" there is no name to show, so the caption of a row in another group
            // must become empty at once.
            EXPECT_EQ(rowOf(QStringLiteral("field.7"))->text(0), QString());
        }
        // Kept before the rebuild, which serves as the yardstick: whatever the step failed to
        // update would differ from it.
        const QStringList changed = shown();
        const QString selected = window->SelectedPath();
        // Rebuilds the rows from the edited tree, not from the file: the changes made so far must
        // still be there afterwards.
        window->ReOpen(false);
        EXPECT_EQ(changed, shown());
        EXPECT_EQ(window->SelectedPath(), selected);
    }
    EXPECT_TRUE(window->isWindowModified());
    // The caption is back, since the pasted item brought its name along.
    EXPECT_EQ(rowOf(QStringLiteral("field.7"))->text(0), QStringLiteral("List 7"));
    EXPECT_EQ(shownPaths().last(), QStringLiteral("list.7"));
    // Below "field" and "field.7". "style.one" was moved behind "style.two" with its open
    // contents, of which "w" is left after the removal of "list".
    EXPECT_EQ(shownPaths().mid(2, 4),
              (QStringList{"style", "style.two", "style.one", "style.one.w"}));
}

TEST_F(ModuleManagerTest, QuittingClosesEveryEditorThatAgrees)
{
    auto unchanged = open();
    auto changed = open();
    ASSERT_TRUE(unchanged && changed);
    select(QStringLiteral("remark"));
    click(button(changed, "DeleteBut"));

    // One Cancel is enough for CloseAll() to give false, so the application must not quit.
    dialogs->answers = {Answer::Cancel};
    EXPECT_FALSE(ModuleManager::CloseAll());
    settle();
    EXPECT_TRUE(changed);

    // Discarding counts as agreeing to close, so this time CloseAll() gives true.
    dialogs->answers = {Answer::Alternative};
    EXPECT_TRUE(ModuleManager::CloseAll());
    settle();
    EXPECT_FALSE(unchanged);
    EXPECT_FALSE(changed);
    EXPECT_EQ(dialogs->questions.size(), 2);
}

// Each kind of failure says what is wrong, then the window closes.
TEST_F(ModuleManagerTest, ModulesThatCannotBeOpenedShowTheErrorAndClose)
{
    module(QStringLiteral("Broken.json"), "this is no module");
    // Valid JSON, but its top level is an array. It gets the same message as text that does not
    // parse.
    module(QStringLiteral("List.json"), "[1, 2]");
    // Opening a pipe for reading normally waits for a writer, and none comes here. The editor must
    // refuse it by its kind, or the test would hang.
    ASSERT_EQ(mkfifo(QFile::encodeName(path(QStringLiteral("Fifo.json"))).constData(), 0600), 0);
    ASSERT_TRUE(QDir(folder()).mkdir(QStringLiteral("Folder.json")));
    {
        // Sparse: past the limit without costing the disk anything.
        QFile huge(path(QStringLiteral("Huge.json")));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        huge.write("{}");
        // One byte over the limit, the smallest size that must be refused. The file is closed at
        // the end of the block, before the editor looks at it.
        ASSERT_TRUE(huge.resize(JSON::MaxFileSize + 1));
    }
    module(QStringLiteral("Locked.json"), "{}");
    ASSERT_TRUE(
        QFile::setPermissions(path(QStringLiteral("Locked.json")), QFileDevice::WriteOwner));
    // The file name, the folder and the full message. The last case has a module that exists, but
    // a folder that does not; the error is then about the folder.
    const struct
    {
        const char* name;
        QString folder;
        const char* shown;
    } cases[] = {
        {"Missing.json", folder(), "Das Modul konnte nicht geöffnet werden (Fehler 60200)"},
        {"Broken.json", folder(), Damaged},
        {"List.json", folder(), Damaged},
        {"Fifo.json", folder(),
         "Das Modul konnte nicht geöffnet werden (Fehler 60202): Unter diesem Namen steht keine "
         "gewöhnliche Datei."},
        {"Folder.json", folder(),
         "Das Modul konnte nicht geöffnet werden (Fehler 60202): Unter diesem Namen steht keine "
         "gewöhnliche Datei."},
        {"Huge.json", folder(),
         "Das Modul konnte nicht geöffnet werden (Fehler 60203): Die Datei ist größer als 256 MB."},
        {"Locked.json", folder(),
         "Das Modul konnte nicht geöffnet werden (Fehler 60204): Die Datei kann nicht gelesen "
         "werden."},
        {"Contacts.json", path(QStringLiteral("NoModules")),
         "Das Modul konnte nicht geöffnet werden (Fehler 60205): Der Ordner Modules des Servers "
         "fehlt."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->messages.clear();
        // Open() gives null here instead of a window that is about to close, so a caller must
        // check the result.
        EXPECT_EQ(ModuleManager::Open(c.folder, QString::fromUtf8(c.name)), nullptr);
        settle();
        EXPECT_EQ(dialogs->messages, QStringList{QString::fromUtf8(c.shown)});
        // After the message no editor may be left behind, not even a hidden one.
        for (QWidget* widget : QApplication::topLevelWidgets())
            EXPECT_EQ(qobject_cast<ModuleManager*>(widget), nullptr);
    }
}

// Modules that parse but hold what no designer writes: the editor shows what
// it can, every row opens, and every button works on every row.
TEST_F(ModuleManagerTest, OddModulesOpenAndEveryRowCanBeWorkedOn)
{
    // Builds objects nested in each other, with the number 1 in the innermost: a depth of 2 gives
    // {"style":{"style":1}}.
    const auto nested = [](int depth) {
        QByteArray json;
        for (int i = 0; i < depth; ++i)
            json += "{\"style\":";
        json += "1";
        for (int i = 0; i < depth; ++i)
            json += "}";
        return json;
    };
    // Values where groups are expected, empty and dotted names, arrays within arrays, a protected
    // module, and one nested exactly as deep as Stack allows.
    const std::pair<const char*, QByteArray> cases[] = {
        {"Empty.json", "{}"},
        {"Scalars.json", R"({"field":5,"style":"x","list":null,"minfo":[1,2],"app":true})"},
        {"Keys.json", R"({"":{"":""},"a.b":{"c.d":{"name":{"en":7}}},"style":{"list":[{}]}})"},
        {"Protected.json", R"({"minfo":{"protected":"TRUE"},"field":{"x":{"y":[[[]]]}}})"},
        {"Deep.json", nested(Stack::MaxDepth)},
    };
    for (const auto& [name, json] : cases) {
        SCOPED_TRACE(name);
        module(QString::fromLatin1(name), json);
        QPointer<ModuleManager> window = open(QString::fromLatin1(name));
        ASSERT_TRUE(window);
        // Rows open one level at a time, as the administrator opens them.
        for (int round = 0; round < 3; ++round) {
            // The end is found by asking for the next row each time and not by a count taken
            // before, as opening a row adds others while the loop runs.
            for (int i = 0; QTreeWidgetItem* item = list->row(i); ++i)
                item->setExpanded(true);
        }
        // Walks through a list of paths taken at the start. The rows themselves change under the
        // loop, so row pointers could not be kept this way.
        for (const QString& path : shownPaths()) {
            // A removal takes the rows below the removed item with it.
            if (!window || !shownPaths().contains(path))
                continue;
            select(path);
            // Removing comes last, since it takes away the row that the other two are to be tried
            // on.
            for (const char* control : {"CopyBut", "PasteBut", "DeleteBut"}) {
                Button* pressed = button(window, control);
                if (pressed && pressed->isEnabled())
                    QTest::mouseClick(pressed, Qt::LeftButton);
                settle();
                // Once the window or the selection is gone, there is nothing left for the next
                // button to work on.
                if (!window || list->selectedItems().isEmpty())
                    break;
            }
        }
        // Most rounds leave changes behind, so the close question may come; Discard lets the
        // window go.
        dialogs->answers = {Answer::Alternative};
        if (window)
            window->close();
        settle();
        // Does nothing if closing has already deleted the window, as the pointer is null then.
        delete window.data();
    }
    // Nested past what any designer writes, a module is refused as unreadable.
    module(QStringLiteral("Deeper.json"), nested(5000));
    // The refusal is the ordinary message for an unreadable module, so nesting this deep must be
    // noticed before it can exhaust the call stack.
    EXPECT_EQ(open(QStringLiteral("Deeper.json")), nullptr);
    settle();
    EXPECT_EQ(dialogs->messages.last(), QString::fromUtf8(Damaged));
}

TEST_F(ModuleManagerTest, ReloadDiscardsTheChangesWhenTheUserSaysSo)
{
    auto window = open();
    ASSERT_TRUE(window);
    expand(QStringLiteral("list"));
    select(QStringLiteral("list.archive"));
    click(button(window, "DeleteBut"));
    // Selected after the removal, to see whether the selection outlives the reload.
    select(QStringLiteral("list.orders"));

    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // The first Ctrl+R gets no answer and must leave the list as it is; the second gets the
    // alternative, which drops the changes.
    dialogs->answers = {Answer::None, Answer::Alternative};
    QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier);
    EXPECT_FALSE(shownPaths().contains(QStringLiteral("list.archive")));
    QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier);
    ASSERT_EQ(dialogs->questions.size(), 2);
    EXPECT_EQ(dialogs->questions.first().alternative, QStringLiteral("Don't Save"));
    // The removed item is back, and its row is shown, so the reload has also kept "list" open.
    EXPECT_TRUE(shownPaths().contains(QStringLiteral("list.archive")));
    EXPECT_EQ(window->SelectedPath(), QStringLiteral("list.orders"));
    EXPECT_FALSE(window->isWindowModified());
}

} // namespace
} // namespace kestovan::test
