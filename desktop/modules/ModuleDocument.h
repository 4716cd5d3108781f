// One module file as the module editor holds it: the tree read from the file,
// the folder and name it came from, whether it has unsaved changes, and the
// editing operations with the rules that protect a module. No widgets: the
// editor window shows the rows and asks the questions that these answers call for.
//
// The module clipboard is shared by every document for the life of the
// application: an item copied in one editor can be pasted into any other.
#pragma once

#include "desktop/store/DataModule.h"
#include "desktop/store/Stack.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace kestovan {

class ModuleDocument
{
public:
    // What an editing operation did.
    enum class Outcome
    {
        Changed,   // the tree was changed (or, for a move, asked to change)
        Copied,    // the item is on the clipboard
        Protected, // refused: the module is protected, and the user must be told
        Unkept,    // refused: the item holds members the tree does not keep
        Ignored,   // nothing to do for this item
    };

    ModuleDocument() = default;

    // Reads the module `name` of `modulesFolder`. 0 on success; otherwise the
    // opening error code that says what is wrong (DataModule::ErrorCodes),
    // and the document keeps the tree it had: a document never goes on
    // without a tree.
    int Open(const QString& modulesFolder, const QString& name);
    // Reads the same file again; on success the changes are gone.
    int Reload();
    // Writes the tree back into the folder it was opened from, whatever server
    // is selected by then. False when nothing was written: the old file is
    // then whole and the changes are kept. A module with members the tree
    // does not keep is never written over.
    bool Save();
    // True when the file that Save would replace is no longer what this
    // document read or last wrote: another program or another window has
    // written it (or removed it) since, and saving would undo that.
    bool ChangedOnDisk() const;
    // The members of the file that the tree does not hold as the file has
    // them (see StackBuilder), by their paths in the file; saving would lose
    // them, so such a module is only viewed. Empty for a module that fits.
    const QStringList& Unkept() const { return m_unkept; }
    bool Savable() const { return m_unkept.isEmpty(); }
    // Writes a copy made from the tree (the export) to a file the user chose;
    // refused, like Save, for a module with members the tree does not keep.
    bool SaveCopy(const QString& file, const Stack& copy) const;

    const QString& Folder() const { return m_folder; }
    const QString& FileName() const { return m_fileName; }
    bool Loaded() const { return !m_fileName.isEmpty(); }
    // The tree; an empty one before a module is open.
    Stack& Tree() { return *m_tree; }
    const Stack& Tree() const { return *m_tree; }
    bool Modified() const { return m_modified; }
    void MarkModified() { m_modified = true; }

    // Only the text "true" (in any letter case) protects a module: module
    // files in use carry exactly that.
    bool IsProtected() const;

    // Removes the item and all below it. The module settings are never
    // removed, and the module information only from an unprotected module.
    Outcome Remove(const QString& path);
    // Puts the whole item (empty values and empty levels included) on the
    // clipboard. Nothing is copied from a protected module, nor the settings,
    // the module information or a single value, nor an item that holds
    // members the tree does not keep: pasted, it would write them lost.
    Outcome Copy(const QString& path);
    // Whether the clipboard holds an item, and whether pasting it would
    // replace an entry of this module (which the user is asked about first).
    static bool ClipboardFilled();
    bool PasteReplaces() const;
    // Puts the clipboard's item at the path it was copied from: in place of an
    // entry that is there, else appended with any missing parents.
    Outcome Paste();
    // Moves the item one place among its siblings (-1 up, +1 down); keys stay.
    // A move at either end changes nothing but still counts as a change.
    Outcome Move(const QString& path, int direction);
    // Records the item in the update list of the module's current system
    // version ("update.<version>.item.<n>.key"); ignored without a version.
    Outcome CreateUpdateItem(const QString& path);

    // Empties the module clipboard (the application never does; tests start clean).
    static void ClearClipboard();

private:
    // True when one of the unkept members lies at or below the path.
    bool holdsUnkept(const QString& path) const;
    int read(const QString& folder, const QString& name);
    QString savedPath() const;

    QString m_folder;
    QString m_fileName;
    std::shared_ptr<Stack> m_tree = std::make_shared<Stack>();
    QStringList m_unkept;
    DataModule::FileStamp m_stamp;
    bool m_modified = false;
};

} // namespace kestovan
