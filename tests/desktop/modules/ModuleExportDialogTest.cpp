// The export dialog with real widgets and keys: its fields and their rules,
// filling from the module, and the export into a real file.
#include "desktop/modules/ModuleExportDialog.h"

#include "desktop/modules/ModuleManager.h"
#include "desktop/ui/controls/MediumCheck.h"
#include "desktop/ui/controls/MediumEdit.h"
#include "tests/desktop/modules/WindowTestSupport.h"

#include <QFileInfo>
#include <QLabel>

namespace kestovan::test {
namespace {

// Works the export dialog as a user would, mostly from the Export button of a real editor window.
// Opening fills the fields from the editor's document; a valid export puts them back into that
// document and then writes a copy to a chosen file. The scripted dialogs supply that choice and
// collect messages and opened addresses. Closing a dialog deletes it only when events are handled,
// so the tests call settle() and then look at a QPointer, which has become null.
const QString Contacts = QStringLiteral("Contacts.json");

class ModuleExportDialogTest : public WindowTest
{
protected:
    void SetUp() override
    {
        editor = ModuleManager::Open(folder(), Contacts);
        ASSERT_TRUE(editor);
    }

    // The dialog as the editor's Export button opens it.
    QPointer<ModuleExportDialog> openDialog()
    {
        click(control<Button>(editor, "ExportBut"));
        const auto opened = editor->findChildren<ModuleExportDialog*>();
        return opened.isEmpty() ? nullptr : opened.last();
    }

    MediumEdit* edit(QWidget* dialog, const char* name)
    {
        return control<MediumEdit>(dialog, name);
    }
    MediumCheck* check(QWidget* dialog, const char* name)
    {
        return control<MediumCheck>(dialog, name);
    }

    QPointer<ModuleManager> editor;
};

TEST_F(ModuleExportDialogTest, FreshDialogShowsTheDefaults)
{
    // Made without an editor, so the fields show their own starting values and nothing from a
    // module.
    ModuleExportDialog dialog;
    dialog.show();
    EXPECT_EQ(edit(&dialog, "Version1Edit")->text(), QStringLiteral("1"));
    EXPECT_EQ(edit(&dialog, "Version2Edit")->text(), QStringLiteral("0"));
    EXPECT_EQ(edit(&dialog, "Version3Edit")->text(), QStringLiteral("0"));
    EXPECT_EQ(edit(&dialog, "BetaVersionEdit")->text(), QStringLiteral("0"));
    // Both fields depend on a check box, and both boxes start unchecked.
    EXPECT_FALSE(edit(&dialog, "BetaVersionEdit")->isEnabled());
    EXPECT_FALSE(edit(&dialog, "PasswordEdit")->isEnabled());
    EXPECT_EQ(edit(&dialog, "PasswordEdit")->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(check(&dialog, "BetaCheck")->isChecked());
    EXPECT_FALSE(check(&dialog, "ProtectedCheck")->isChecked());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Export module"));
    expectClearLayout(dialog);
}

TEST_F(ModuleExportDialogTest, SetFillsTheFieldsAndTheBoxesDriveTheirFields)
{
    // Set before the dialog opens, because the fields are filled at that moment. "True" counts as
    // set in spite of its capital letter, and of "3.7" only the 3 goes into the beta field.
    editor->Document().Tree().Set(QStringLiteral("minfo.beta"), QStringLiteral("True"));
    editor->Document().Tree().Set(QStringLiteral("minfo.betaversion"), QStringLiteral("3.7"));
    auto dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(edit(dialog, "ModuleNameEdit")->text(), QStringLiteral("Contacts"));
    EXPECT_EQ(edit(dialog, "ModuleIDEdit")->text(), QStringLiteral("KST-CONTACTS"));
    EXPECT_EQ(edit(dialog, "Version3Edit")->text(), QStringLiteral("7"));
    EXPECT_EQ(edit(dialog, "BetaVersionEdit")->text(), QStringLiteral("3"));
    EXPECT_TRUE(edit(dialog, "BetaVersionEdit")->isEnabled());
    EXPECT_EQ(edit(dialog, "URLEdit")->text(), QStringLiteral("https://www.kestovan.example/"));

    // Clearing the box only disables the field. Its text stays, so checking the box again brings
    // back the same number.
    QTest::mouseClick(check(dialog, "BetaCheck"), Qt::LeftButton);
    EXPECT_FALSE(edit(dialog, "BetaVersionEdit")->isEnabled());
    EXPECT_EQ(edit(dialog, "BetaVersionEdit")->text(), QStringLiteral("3"));
    QTest::mouseClick(check(dialog, "ProtectedCheck"), Qt::LeftButton);
    EXPECT_TRUE(edit(dialog, "PasswordEdit")->isEnabled());
}

TEST_F(ModuleExportDialogTest, IdFieldTakesTypedLettersInUpperCase)
{
    auto dialog = openDialog();
    ASSERT_TRUE(dialog);
    MediumEdit* id = edit(dialog, "ModuleIDEdit");
    id->clear();
    // The letters are changed while typing; the hyphen and the digit pass as they are.
    QTest::keyClicks(id, QStringLiteral("ab-1"));
    EXPECT_EQ(id->text(), QStringLiteral("AB-1"));

    // Editing keys and shortcuts are the field's own.
    id->setCursorPosition(1);
    QTest::keyClick(id, Qt::Key_Delete);
    EXPECT_EQ(id->text(), QStringLiteral("A-1"));
    QTest::keyClick(id, Qt::Key_Backspace);
    EXPECT_EQ(id->text(), QStringLiteral("-1"));
    // With Control held, A has to select the text and not be typed as a letter. The q then
    // replaces the whole selection.
    QTest::keyClick(id, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(id->selectedText(), QStringLiteral("-1"));
    QTest::keyClicks(id, QStringLiteral("q"));
    EXPECT_EQ(id->text(), QStringLiteral("Q"));

    // Return and Escape neither export nor close.
    QTest::keyClick(id, Qt::Key_Return);
    QTest::keyClick(id, Qt::Key_Escape);
    settle();
    // The pointer is tested first, since it would be null if the dialog had closed.
    EXPECT_TRUE(dialog && dialog->isVisible());
    EXPECT_FALSE(editor->isWindowModified());
}

TEST_F(ModuleExportDialogTest, ExportWritesTheEditorsModuleAndTheCopy)
{
    auto dialog = openDialog();
    ASSERT_TRUE(dialog);
    // One empty field is enough to stop the export. The message comes before anything is taken
    // over, so the editor is still unmodified.
    edit(dialog, "EmailEdit")->clear();
    click(control<Button>(dialog, "ExportBut"));
    EXPECT_EQ(dialogs->messages,
              QStringList{QString::fromUtf8("Bitte Füllen Sie alle Felder aus.")});
    EXPECT_TRUE(dialog);
    EXPECT_FALSE(editor->isWindowModified());

    edit(dialog, "EmailEdit")->setText(QStringLiteral("new@kestovan.example"));
    QTest::mouseClick(check(dialog, "ProtectedCheck"), Qt::LeftButton);
    QTest::keyClicks(edit(dialog, "PasswordEdit"), QStringLiteral("geheim"));
    const QString exported = path(QStringLiteral("Exported.json"));
    // The answer for the file dialog must be ready before the click, because the export asks for
    // the file during it.
    dialogs->chosenPaths = {exported};
    click(control<Button>(dialog, "ExportBut"));
    settle();
    EXPECT_FALSE(dialog);

    const Json file = readJson(exported);
    // Collected in file order, so the comparison covers the order as well. The entries that only
    // the export adds stand at the end.
    std::vector<std::string> keys;
    for (const auto& [key, value] : file["minfo"].items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "id", "version", "beta", "developer",
                                              "protected", "pw", "releasedate"}));
    EXPECT_EQ(file["minfo"]["version"], "2.10.7");
    EXPECT_EQ(file["minfo"]["developer"]["email"], "new@kestovan.example");
    EXPECT_EQ(file["minfo"]["pw"], "6GNuoBPmgvr2H1bOHLGrXA==");
    EXPECT_EQ(file["minfo"]["releasedate"],
              QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString());

    // The editor has the new information, unsaved, without the stamps.
    EXPECT_TRUE(editor->isWindowModified());
    // The new information is a change like any other, so the editor offers to save it.
    EXPECT_FALSE(control<Button>(editor, "SaveBut")->Disabled());
    EXPECT_EQ(editor->Document().Tree().Get(QStringLiteral("minfo.developer.email")),
              QStringLiteral("new@kestovan.example"));
    // Protection is written to the exported copy only; the module in the editor can still be
    // edited freely.
    EXPECT_FALSE(editor->Document().Tree().HasKey(QStringLiteral("minfo.protected")));
    // The module had a German name before, as the cancel test shows. The exported information
    // replaces the old block, so that entry is gone.
    EXPECT_FALSE(editor->Document().Tree().HasKey(QStringLiteral("minfo.name.de")));
    // Exporting writes a copy. The document stays tied to its own file, and a later Save does not
    // go to the exported one.
    EXPECT_EQ(editor->Document().FileName(), Contacts);
}

TEST_F(ModuleExportDialogTest, CancelledAndFailedSaves)
{
    // No file chosen: nothing written, the dialog closes, the editor keeps the information.
    auto dialog = openDialog();
    ASSERT_TRUE(dialog);
    // No path was prepared, so the file dialog returns no choice. The editor is modified all the
    // same, which shows that the fields are taken over before the file is asked for.
    click(control<Button>(dialog, "ExportBut"));
    settle();
    EXPECT_FALSE(dialog);
    EXPECT_TRUE(editor->isWindowModified());
    EXPECT_TRUE(dialogs->messages.isEmpty());

    // A place that can't be written: the dialog stays for another choice.
    dialog = openDialog();
    ASSERT_TRUE(dialog);
    // The folder does not exist, so the file can't be created there.
    dialogs->chosenPaths = {path(QStringLiteral("NoSuchFolder/Exported.json"))};
    click(control<Button>(dialog, "ExportBut"));
    settle();
    EXPECT_TRUE(dialog);
    const QString unwritable = path(QStringLiteral("NoSuchFolder/Exported.json"));
    EXPECT_EQ(dialogs->messages,
              QStringList{QStringLiteral("Fehler beim Speichern des Moduls: ") + unwritable});

    // The second choice is written, and the dialog goes.
    dialogs->chosenPaths = {path(QStringLiteral("Exported.json"))};
    click(control<Button>(dialog, "ExportBut"));
    settle();
    EXPECT_FALSE(dialog);
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("Exported.json"))));
}

TEST_F(ModuleExportDialogTest, CancelLeavesTheModuleAndTheLinkOpensThePage)
{
    auto dialog = openDialog();
    ASSERT_TRUE(dialog);
    QLabel* link = control<QLabel>(dialog, "StaticText11522");
    // The link reacts to the press: the release lies outside the label, and the page has still
    // been opened, exactly once.
    QTest::mousePress(link, Qt::LeftButton, {}, link->rect().center());
    QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(-50, -50));
    EXPECT_EQ(dialogs->openedAddresses.size(), 1);
    EXPECT_TRUE(dialog && dialog->isVisible());

    click(control<Button>(dialog, "CancelBut"));
    settle();
    EXPECT_FALSE(dialog);
    // Cancel differs from an export without a chosen file: nothing reaches the document, so it
    // stays unmodified.
    EXPECT_FALSE(editor->isWindowModified());
    // The German name is the entry that taking over the fields would have removed, so its presence
    // shows that the old block was left alone.
    EXPECT_EQ(editor->Document().Tree().Get(QStringLiteral("minfo.name.de")),
              QStringLiteral("Kontakte"));
}

} // namespace
} // namespace kestovan::test
