// The module editor's document: opening, the editing rules, the shared
// clipboard, and saving into the folder the module came from.
#include "desktop/modules/ModuleDocument.h"

#include "desktop/store/DataModule.h"
#include "tests/desktop/modules/WindowTestSupport.h"

namespace kestovan::test {
namespace {

// Opens modules from a test folder as ModuleDocument objects, edits them and compares the tree or
// the saved JSON with what is expected. Edits address items by dotted paths such as "list.orders",
// change the tree in memory and set Modified(); a successful Save writes the file and clears that
// mark. The clipboard is shared by all documents, so an item copied from one can be pasted into
// another. Outcome tells whether an edit was carried out, ignored or refused by protection.
const QString Contacts = QStringLiteral("Contacts.json");

class ModuleDocumentTest : public ModulesFolderTest
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can count on a
    // loaded document.
    void SetUp() override { ASSERT_EQ(document.Open(folder(), Contacts), 0); }

    // Lists the keys of one level in their order; an empty path means the top level. A path that
    // leads to no level gives an empty list.
    QStringList keys(const QString& path) const
    {
        QStringList out;
        const Stack& tree = document.Tree();
        // Holds the level that GetStack returned for as long as the raw pointer below is used.
        const auto nested = path.isEmpty() ? nullptr : tree.GetStack(path, 0);
        const Stack* level = path.isEmpty() ? &tree : nested.get();
        // Positions in a Stack start at 1, so the last one is Count() itself.
        for (qsizetype i = 1; level && i <= level->Count(); ++i)
            out << level->Key(i);
        return out;
    }

    ModuleDocument document;
};

TEST_F(ModulesFolderTest, ModulesThatCannotBeReadGiveTheOpeningError)
{
    // The first text breaks off in the middle. The second is valid JSON, but its top level is an
    // array and not an object; both count as damaged.
    module(QStringLiteral("Broken.json"), "{ \"field\": ");
    module(QStringLiteral("Array.json"), "[1, 2]");
    namespace Codes = DataModule::ErrorCodes;
    const struct
    {
        QString folder;
        QString name;
        int code;
    } cases[] = {
        {folder(), QStringLiteral("Missing.json"), Codes::ModuleReadFileNotFound},
        {folder(), QStringLiteral("Broken.json"), Codes::ModuleReadDamaged},
        {folder(), QStringLiteral("Array.json"), Codes::ModuleReadDamaged},
        {path(QStringLiteral("NoSuchFolder")), Contacts, Codes::ModulesFolderMissing},
        {folder(), QStringLiteral("../Contacts.json"), Codes::ModuleReadFileNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // A new document for each case, so the empty tree shows what a failed Open leaves behind
        // without an earlier success.
        ModuleDocument document;
        EXPECT_EQ(document.Open(c.folder, c.name), c.code);
        EXPECT_FALSE(document.Loaded());
        EXPECT_EQ(document.Tree().Count(), 0);
    }
}

TEST_F(ModuleDocumentTest, MovingOneItemAndSavingChangesOnlyThatOrder)
{
    // Read before saving, because Save writes to the same file.
    const Json original = readJson(path(Contacts));
    // A step of -1 goes towards the front: "orders" passes "contacts" and becomes the first list.
    EXPECT_EQ(document.Move(QStringLiteral("list.orders"), -1), ModuleDocument::Outcome::Changed);
    EXPECT_TRUE(document.Modified());
    ASSERT_TRUE(document.Save());
    EXPECT_FALSE(document.Modified());

    Json expected = Json::object();
    for (const auto& [key, value] : original.items()) {
        if (key != "list") {
            expected[key] = value;
            continue;
        }
        // Built anew, since assigning to a key that already exists would keep its old place. Keys
        // are kept in the order in which they are added.
        Json list = Json::object();
        list["orders"] = value["orders"];
        list["orders"]["visible"] = 1;
        list["contacts"] = value["contacts"];
        list["invoices"] = value["invoices"];
        list["archive"] = value["archive"];
        expected["list"] = list;
    }
    // The store's own conversions: a flag is read as "1", a text that looks
    // like a number is saved as one, and the text "false" as false.
    expected["app"]["sysversion"] = 812;
    expected["minfo"]["beta"] = false;
    // Compared as text, so the order of the keys and the difference between 812 and "812" count
    // too.
    EXPECT_EQ(readJson(path(Contacts)).dump(4), expected.dump(4));
}

TEST_F(ModuleDocumentTest, MovesKeepKeysAndStopAtTheEnds)
{
    // From third to last place. The same move again, and moving "app" up from the first place,
    // must change nothing in the order.
    document.Move(QStringLiteral("list.invoices"), 1);
    EXPECT_EQ(keys(QStringLiteral("list")),
              (QStringList{"contacts", "orders", "archive", "invoices"}));
    document.Move(QStringLiteral("list.invoices"), 1);
    document.Move(QStringLiteral("app"), -1);
    EXPECT_EQ(keys(QStringLiteral("list")),
              (QStringList{"contacts", "orders", "archive", "invoices"}));
    EXPECT_EQ(keys({}).first(), QStringLiteral("app"));
    // Nothing moved, but the move still counts as a change.
    EXPECT_TRUE(document.Modified());
}

TEST_F(ModuleDocumentTest, AFailedSaveKeepsTheOldFileAndTheChanges)
{
    const QByteArray before = readBytes(path(Contacts));
    document.Remove(QStringLiteral("remark"));
    {
        // The module is larger than 64 bytes, so writing fails partway. The limit ends with this
        // block, which lets the second Save succeed.
        FileSizeLimit limit(64);
        EXPECT_FALSE(document.Save());
    }
    EXPECT_EQ(readBytes(path(Contacts)), before);
    EXPECT_TRUE(document.Modified());
    // A failed save must not leave a partly written or temporary file beside the module.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList{Contacts});
    // Once writing works again, the same changes are saved.
    ASSERT_TRUE(document.Save());
    EXPECT_FALSE(readJson(path(Contacts)).contains("remark"));
}

TEST_F(ModuleDocumentTest, SavesIntoTheFolderItWasOpenedFromUnderItsNewName)
{
    QTemporaryDir other;
    writeText(QDir(other.path()).filePath(QStringLiteral("Old.kmod")), "{\"remark\": \"x\"}");
    ModuleDocument older;
    // The name given is Old.kmod, but Save writes Old.json, and into the folder passed to Open
    // rather than the fixture's folder.
    ASSERT_EQ(older.Open(other.path(), QStringLiteral("Old.kmod")), 0);
    older.Remove(QStringLiteral("remark"));
    ASSERT_TRUE(older.Save());
    // The only key was removed, so an empty object is left; it is still written as a file.
    EXPECT_EQ(readJson(QDir(other.path()).filePath(QStringLiteral("Old.json"))), Json::object());
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Old.json"))));
}

TEST_F(ModuleDocumentTest, ProtectionRulesForRemoveAndCopy)
{
    using O = ModuleDocument::Outcome;
    const struct
    {
        const char* protection; // the text at minfo.protected; nullptr: none
        // Only the word "true" protects, in upper or lower case. "1" does not, although other
        // flags may be stored that way.
        bool isProtected;
    } protections[] = {
        {"true", true}, {"TRUE", true}, {"1", false}, {"false", false}, {nullptr, false}};
    for (const auto& p : protections) {
        SCOPED_TRACE(p.protection ? p.protection : "(none)");
        // Opened again for each round, because the removals below change the tree. Nothing is
        // saved, so the file stays the same for the next round.
        ModuleDocument d;
        ASSERT_EQ(d.Open(folder(), Contacts), 0);
        if (p.protection)
            d.Tree().Set(QStringLiteral("minfo.protected"), QString::fromUtf8(p.protection));
        EXPECT_EQ(d.IsProtected(), p.isProtected);
        // "app" can't be removed in any case, and the answer is Ignored even for a protected
        // module.
        EXPECT_EQ(d.Remove(QStringLiteral("app")), O::Ignored);
        EXPECT_EQ(d.Remove(QStringLiteral("minfo")), p.isProtected ? O::Protected : O::Changed);
        // "minfo" is still there exactly when its removal was refused. Protection would be lost if
        // the item that carries it could be removed.
        EXPECT_EQ(d.Tree().IsStack(QStringLiteral("minfo")), p.isProtected);
        // Other items go, protected or not; a protected module gives nothing to copy.
        EXPECT_EQ(d.Remove(QStringLiteral("list.archive")), O::Changed);
        EXPECT_FALSE(d.Tree().HasKey(QStringLiteral("list.archive")));
        EXPECT_EQ(d.Copy(QStringLiteral("list.orders")), p.isProtected ? O::Protected : O::Copied);
    }
}

TEST_F(ModuleDocumentTest, CopyTakesOnlyWholeItems)
{
    using O = ModuleDocument::Outcome;
    // Puts a known item on the clipboard first, so the loop can show that a refused copy does not
    // replace or clear it.
    ASSERT_EQ(document.Copy(QStringLiteral("list.orders")), O::Copied);
    for (const char* refused : {"app", "MINFO", "remark", "app.sysversion", "nothing"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(document.Copy(QString::fromUtf8(refused)), O::Ignored);
        EXPECT_EQ(DataModule::ClipboardDesignerKey, QStringLiteral("list.orders"));
    }
    // Copying only reads the tree and must not make the document look changed.
    EXPECT_FALSE(document.Modified());
}

TEST_F(ModuleDocumentTest, PastedItemIsTheWholeItemAndLandsAtItsPath)
{
    ASSERT_EQ(document.Copy(QStringLiteral("list.contacts")), ModuleDocument::Outcome::Copied);

    // Into a module without lists: the group and the item are appended.
    const QString bare = module(QStringLiteral("Bare.json"), "{\"remark\": \"x\"}");
    ModuleDocument target;
    ASSERT_EQ(target.Open(folder(), bare), 0);
    EXPECT_FALSE(target.PasteReplaces());
    EXPECT_EQ(target.Paste(), ModuleDocument::Outcome::Changed);
    EXPECT_TRUE(target.Modified());
    ASSERT_TRUE(target.Save());
    const Json saved = readJson(path(bare));
    // "remark" is still first, so the pasted group was added behind it.
    EXPECT_EQ(saved.begin().key(), "remark");
    // Empty values, the empty level and the array all come along.
    EXPECT_EQ(saved["list"]["contacts"], readJson(path(Contacts))["list"]["contacts"]);

    // A paste is a tree of its own: editing it leaves the clipboard alone.
    target.Tree().Set(QStringLiteral("list.contacts.note"), QStringLiteral("edited"));
    ModuleDocument third;
    ASSERT_EQ(third.Open(folder(), bare), 0);
    // The saved file already has the pasted list. It is removed first, so what is there afterwards
    // can come only from the clipboard.
    third.Tree().Remove(QStringLiteral("list"));
    third.Paste();
    // A key that does not exist reads as an empty text. If the clipboard shared its tree with the
    // first paste, "edited" would appear here.
    EXPECT_EQ(third.Tree().Get(QStringLiteral("list.contacts.note")), QString());
}

TEST_F(ModuleDocumentTest, PasteOverAnExistingItemReplacesItInPlace)
{
    ModuleDocument source;
    ASSERT_EQ(source.Open(folder(), Contacts), 0);
    // Changed in memory only, so the clipboard item differs from the one that the fixture's
    // document read from the same file.
    source.Tree().Set(QStringLiteral("list.orders.width"), QStringLiteral("999"));
    source.Tree().Remove(QStringLiteral("list.orders.visible"));
    ASSERT_EQ(source.Copy(QStringLiteral("list.orders")), ModuleDocument::Outcome::Copied);

    EXPECT_TRUE(document.PasteReplaces());
    document.Paste();
    // "orders" keeps its second place; removing it and appending the new one would put it last.
    EXPECT_EQ(keys(QStringLiteral("list")),
              (QStringList{"contacts", "orders", "invoices", "archive"}));
    EXPECT_EQ(document.Tree().Get(QStringLiteral("list.orders.width")), QStringLiteral("999"));
    // The old item is replaced and not merged: a merge would have kept its "visible" entry.
    EXPECT_FALSE(document.Tree().HasKey(QStringLiteral("list.orders.visible")));
}

TEST_F(ModuleDocumentTest, PasteWithAnEmptyClipboardDoesNothing)
{
    // The clipboard does not belong to a document, so this holds only if nothing from an earlier
    // test is left on it.
    EXPECT_FALSE(ModuleDocument::ClipboardFilled());
    EXPECT_EQ(document.Paste(), ModuleDocument::Outcome::Ignored);
    EXPECT_FALSE(document.Modified());
}

TEST_F(ModuleDocumentTest, ReloadDropsTheChanges)
{
    document.Remove(QStringLiteral("field"));
    ASSERT_EQ(document.Reload(), 0);
    EXPECT_TRUE(document.Tree().IsStack(QStringLiteral("field")));
    EXPECT_FALSE(document.Modified());

    // A file that has become unreadable leaves the tree as it was.
    document.Remove(QStringLiteral("field"));
    // Reload has to read the new content successfully before it gives up the old tree. Here that
    // fails, so "field" stays removed and the change stays unsaved.
    writeText(path(Contacts), "not json");
    EXPECT_EQ(document.Reload(), DataModule::ErrorCodes::ModuleReadDamaged);
    EXPECT_FALSE(document.Tree().HasKey(QStringLiteral("field")));
    EXPECT_TRUE(document.Modified());
}

TEST_F(ModuleDocumentTest, UpdateItemsAreNumberedAfterTheExistingOnes)
{
    EXPECT_EQ(document.CreateUpdateItem(QStringLiteral("field.orders")),
              ModuleDocument::Outcome::Changed);
    // The number after "update" is the module's app.sysversion, 812. Item 1 is already taken, so
    // the new entry becomes item 2.
    EXPECT_EQ(document.Tree().Get(QStringLiteral("update.812.item.2.key")),
              QStringLiteral("field.orders"));

    // Without a system version there is no group to put the item in, and the call is ignored.
    document.Tree().Remove(QStringLiteral("app.sysversion"));
    EXPECT_EQ(document.CreateUpdateItem(QStringLiteral("field.orders")),
              ModuleDocument::Outcome::Ignored);
}

} // namespace
} // namespace kestovan::test
