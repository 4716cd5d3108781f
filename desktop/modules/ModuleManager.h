// The module editor window: one module file of a server as a tree of groups
// and items, with Remove, Copy, Paste, moving with Ctrl+Up and Ctrl+Down,
// Save, Cancel and Export. Each window holds its own tree; the clipboard is
// shared by all of them. The work on the tree is ModuleDocument's; the window
// shows its rows, keeps the view across changes and asks the questions.
#pragma once

#include "desktop/modules/ModuleDocument.h"

#include <QStringList>
#include <QWidget>

class QTreeWidgetItem;

namespace kestovan {

class Button;
class MediumList;
class MediumStatic;
namespace ModuleTree {
struct Row;
}

class ModuleManager : public QWidget
{
    Q_OBJECT

public:
    explicit ModuleManager(QWidget* parent = nullptr);

    // Opens a window on the module `name` of the Modules folder it lies in,
    // or raises the one already open on that file: two windows on one file
    // would each save their own tree over the other's. The window saves
    // there, whatever server is selected later. When the module can't be
    // read, the window shows the opening error, closes, and none is returned.
    static ModuleManager* Open(const QString& modulesFolder, const QString& name);

    // Asks every open editor with changes whether to save them, as quitting
    // does; false when one of them stays open (the user cancelled, or its
    // module could not be written), and quitting must then stop.
    static bool CloseAll();

    // Loads the module; with `fill` the tree shows its top level. False when
    // it could not be read: the window has then shown the error and closed.
    bool Set(const QString& modulesFolder, const QString& name, bool fill);
    // Rebuilds the top level with every group closed.
    void FillList();
    // Rebuilds the tree from the module, opening the groups that were open and
    // selecting the row that was selected; with `modified` the window counts
    // as changed from then on.
    void ReOpen(bool modified);
    // Tells the user and answers true when the module is protected.
    bool DieOnProtection();

    ModuleDocument& Document() { return m_document; }
    // The path of the selected row (the topmost, when several are), or "".
    QString SelectedPath() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    // Puts a new window where it hides no other editor window.
    void placeBesideOthers();
    void ObjectList_ExpandRow(QTreeWidgetItem* item);
    void ObjectList_Change();
    bool ObjectList_KeyDown(int key, Qt::KeyboardModifiers modifiers);
    void DeleteBut_Action();
    void CopyBut_Action();
    void PasteBut_Action();
    void ExportBut_Action();
    void SaveBut_Action();
    void FileReload_Action();
    // Writes the module; on failure tells the user and keeps the changes.
    // When the file changed since it was read, asks first whether to
    // overwrite it, reload it (dropping the changes) or keep the window as it is.
    bool writeModule();
    // Reads the file again and shows it; false when it can no longer be read.
    bool reloadModule();
    // The close question; true when the window may close.
    bool mayClose();
    void DieWithError(int code);
    void showModified();
    QTreeWidgetItem* makeRow(const ModuleTree::Row& row);
    void fillRow(QTreeWidgetItem* item, const ModuleTree::Row& row);
    // A change shows in the rows it touches: the list is never made again
    // for it, so that a change costs the same in a group of 60 and of 60,000.
    void moveRow(QTreeWidgetItem* row, int direction);
    void showPasted(const QString& path);
    void refreshCaptions(const QString& path);
    void showChanged();
    QTreeWidgetItem* childRow(QTreeWidgetItem* parent, const QString& path) const;
    QTreeWidgetItem* parentRow(QTreeWidgetItem* row) const;
    QTreeWidgetItem* selectedRow() const;
    void selectRow(QTreeWidgetItem* row);
    QList<QTreeWidgetItem*> makeRows(const QList<ModuleTree::Row>& rows);
    QTreeWidgetItem* findRow(const QString& path) const;

    ModuleDocument m_document;
    // The order in which the windows were placed.
    quint64 m_opened = 0;

    MediumStatic* ModuleNameTx = nullptr;
    MediumList* ObjectList = nullptr;
    Button* DeleteBut = nullptr;
    Button* CopyBut = nullptr;
    Button* PasteBut = nullptr;
    Button* ExportBut = nullptr;
    Button* CancelBut = nullptr;
    Button* SaveBut = nullptr;
};

} // namespace kestovan
