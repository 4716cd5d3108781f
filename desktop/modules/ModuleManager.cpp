#include "desktop/modules/ModuleManager.h"

#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Loc.h"
#include "desktop/modules/ModuleExportDialog.h"
#include "desktop/modules/ModuleTree.h"
#include "desktop/store/DataModule.h"
#include "desktop/ui/controls/Anchoring.h"
#include "desktop/ui/controls/Button.h"
#include "desktop/ui/controls/MediumList.h"
#include "desktop/ui/controls/MediumStatic.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QTreeWidgetItemIterator>

namespace kestovan {

namespace {

constexpr QSize ContentSize{396, 460};
constexpr QSize SmallestSize{396, 304};

// The list's columns: the caption shown, an empty one, the value of an entry
// that holds a text, and the row's path in the module.
constexpr int CaptionColumn = 0;
constexpr int ValueColumn = 2;
constexpr int PathColumn = 3;
constexpr int ColumnCount = 4;

const QString SaveFailed = QStringLiteral("Fehler beim Speichern des Moduls");
const QString ProtectedMark = QStringLiteral(" (geschützt)");

// The opening error, with what is wrong where it is more than a missing file.
QString openingError(int code)
{
    namespace Codes = DataModule::ErrorCodes;
    QString reason;
    switch (code) {
    case Codes::ModuleReadDamaged:
        reason = QStringLiteral("Die Datei ist beschädigt: Sie enthält kein lesbares Modul.");
        break;
    case Codes::ModuleReadNotAFile:
        reason = QStringLiteral("Unter diesem Namen steht keine gewöhnliche Datei.");
        break;
    case Codes::ModuleReadTooLarge:
        reason = QStringLiteral("Die Datei ist größer als %1 MB.")
                     .arg(JSON::MaxFileSize / (1024 * 1024));
        break;
    case Codes::ModuleReadUnreadable:
        reason = QStringLiteral("Die Datei kann nicht gelesen werden.");
        break;
    case Codes::ModulesFolderMissing:
        reason = QStringLiteral("Der Ordner Modules des Servers fehlt.");
        break;
    default:
        break;
    }
    const QString message =
        QStringLiteral("Das Modul konnte nicht geöffnet werden (Fehler %1)").arg(code);
    return reason.isEmpty() ? message : message + QStringLiteral(": ") + reason;
}

// A message box names this many of the members, and counts the rest; a
// name longer than a line is cut, since the box does not break a word.
constexpr qsizetype NamedMembers = 10;
constexpr qsizetype LongestName = 60;
// Each new editor window opens this far below and right of the last one.
constexpr QPoint Cascade{24, 24};

QString shortened(const QString& name)
{
    return name.size() <= LongestName ? name : name.left(LongestName - 1) + QChar(0x2026);
}

QString unkeptMessage(const QStringList& members)
{
    QStringList named;
    for (qsizetype i = 0; i < members.size() && i < NamedMembers; ++i)
        named << u'"' + shortened(members[i]) + u'"';
    QString list = named.join(QStringLiteral(", "));
    if (members.size() > NamedMembers)
        list += QStringLiteral(" und %1 weitere").arg(members.size() - NamedMembers);
    return QStringLiteral("Das Modul enthält Einträge, die der Editor nicht unverändert speichern "
                          "kann: %1. Es wird nur angezeigt; die Datei wird nicht überschrieben.")
        .arg(list);
}

// The file a module name of a folder stands for, links resolved where it exists.
QString moduleFile(const QString& folder, const QString& name)
{
    const QFileInfo file(QDir(folder).filePath(name));
    const QString canonical = file.canonicalFilePath();
    return canonical.isEmpty() ? file.absoluteFilePath() : canonical;
}

bool samePath(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

ModuleManager::ModuleManager(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("ModuleManager"));
    // The title stays; the mark of unsaved changes takes the placeholder.
    setWindowTitle(Loc::ModuleManager() + QStringLiteral("[*]"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);
    resize(ContentSize);
    setMinimumSize(SmallestSize);
    createControls();
}

void ModuleManager::createControls()
{
    ModuleNameTx = new MediumStatic(Loc::ModuleManager(), this);
    ObjectList = new MediumList(this);
    DeleteBut = new Button(Loc::ARemove(), this);
    CopyBut = new Button(Loc::ACopy(), this);
    PasteBut = new Button(Loc::APaste(), this);
    ExportBut = new Button(Loc::ModuleManagerExport(), this);
    CancelBut = new Button(Loc::ACancel(), this);
    SaveBut = new Button(Loc::ASave(), this);

    using A = Anchor;
    // clang-format off
    place(ModuleNameTx, { 20,  15, 356,  20}, A::Top | A::Left);
    place(ObjectList,   { 20,  42, 356, 321}, A::Left | A::Top | A::Right | A::Bottom);
    place(DeleteBut,    { 20, 375,  80,  22}, A::Bottom | A::Left);
    place(CopyBut,      {112, 375,  80,  22}, A::Bottom | A::Left);
    place(PasteBut,     {204, 375,  80,  22}, A::Bottom | A::Left);
    place(ExportBut,    {296, 375,  80,  22}, A::Bottom | A::Right);
    place(CancelBut,    { 20, 418, 100,  22}, A::Bottom | A::Left);
    place(SaveBut,      {276, 418, 100,  22}, A::Bottom | A::Right);
    // clang-format on

    ModuleNameTx->setObjectName(QStringLiteral("ModuleNameTx"));
    ObjectList->setObjectName(QStringLiteral("ObjectList"));
    DeleteBut->setObjectName(QStringLiteral("DeleteBut"));
    CopyBut->setObjectName(QStringLiteral("CopyBut"));
    PasteBut->setObjectName(QStringLiteral("PasteBut"));
    ExportBut->setObjectName(QStringLiteral("ExportBut"));
    CancelBut->setObjectName(QStringLiteral("CancelBut"));
    SaveBut->setObjectName(QStringLiteral("SaveBut"));

    QFont bold = ModuleNameTx->font();
    bold.setBold(true);
    ModuleNameTx->setFont(bold);
    connect(ModuleNameTx, &MediumStatic::Open, this, [this] {
        QFont f = ModuleNameTx->font();
        f.setBold(true);
        ModuleNameTx->setFont(f);
    });

    ObjectList->setColumnCount(ColumnCount);
    for (int column = 1; column < ColumnCount; ++column)
        ObjectList->setColumnHidden(column, true);
    ObjectList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ObjectList->setDragEnabled(false);
    ObjectList->installEventFilter(this);
    connect(ObjectList, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* item) { ObjectList_ExpandRow(item); });
    // Child rows live only while their group is open, so that the next
    // opening shows the tree as it is then.
    connect(ObjectList, &QTreeWidget::itemCollapsed, this,
            [](QTreeWidgetItem* item) { qDeleteAll(item->takeChildren()); });
    connect(ObjectList, &QTreeWidget::itemSelectionChanged, this, [this] { ObjectList_Change(); });

    DeleteBut->Enable(false);
    CopyBut->Enable(false);
    SaveBut->Enable(false);
    connect(DeleteBut, &Button::Action, this, [this] { DeleteBut_Action(); });
    connect(CopyBut, &Button::Action, this, [this] { CopyBut_Action(); });
    connect(PasteBut, &Button::Action, this, [this] { PasteBut_Action(); });
    connect(ExportBut, &Button::Action, this, [this] { ExportBut_Action(); });
    connect(CancelBut, &Button::Action, this, [this] { close(); });
    connect(SaveBut, &Button::Action, this, [this] { SaveBut_Action(); });

    // The file commands, as keys of the window.
    auto* save = new QAction(Loc::ASave(), this);
    save->setShortcut(QKeySequence::Save);
    connect(save, &QAction::triggered, this, [this] { SaveBut_Action(); });
    auto* closeWindow = new QAction(Loc::ACancel(), this);
    closeWindow->setShortcut(QKeySequence::Close);
    connect(closeWindow, &QAction::triggered, this, [this] { close(); });
    auto* reload = new QAction(QStringLiteral("Reload"), this);
    reload->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(reload, &QAction::triggered, this, [this] { FileReload_Action(); });
    addActions({save, closeWindow, reload});
}

ModuleManager* ModuleManager::Open(const QString& modulesFolder, const QString& name)
{
    const QString file = moduleFile(modulesFolder, name);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* open = qobject_cast<ModuleManager*>(widget);
        if (open && open->m_document.Loaded() &&
            moduleFile(open->m_document.Folder(), open->m_document.FileName()) == file) {
            open->showNormal();
            open->raise();
            open->activateWindow();
            return open;
        }
    }
    QPointer<ModuleManager> window = new ModuleManager;
    window->placeBesideOthers();
    window->show();
    if (!window->Set(modulesFolder, name, true))
        return nullptr;
    return window;
}

void ModuleManager::placeBesideOthers()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    QRect frame(QPoint(), size());
    frame.moveCenter(area.center());
    // Below and right of the newest editor, so that none hides another; back
    // to the top once the screen's edge is reached.
    const ModuleManager* last = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* editor = qobject_cast<ModuleManager*>(widget);
        if (editor && editor != this && editor->isVisible() &&
            (!last || editor->m_opened > last->m_opened))
            last = editor;
    }
    if (last) {
        frame.moveTopLeft(last->pos() + Cascade);
        if (!area.contains(frame))
            frame.moveTopLeft(area.topLeft() + Cascade);
    }
    move(frame.topLeft());
    static quint64 opened = 0;
    m_opened = ++opened;
}

bool ModuleManager::CloseAll()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* editor = qobject_cast<ModuleManager*>(widget);
        if (editor && editor->isVisible() && !editor->close())
            return false;
    }
    return true;
}

bool ModuleManager::Set(const QString& modulesFolder, const QString& name, bool fill)
{
    const int error = m_document.Open(modulesFolder, name);
    if (error != 0) {
        DieWithError(error);
        return false;
    }
    ModuleNameTx->setText(m_document.IsProtected() ? name + ProtectedMark : name);
    if (fill)
        FillList();
    if (!m_document.Savable())
        dialogs().Message(unkeptMessage(m_document.Unkept()));
    return true;
}

void ModuleManager::DieWithError(int code)
{
    dialogs().Message(openingError(code));
    close();
}

QTreeWidgetItem* ModuleManager::makeRow(const ModuleTree::Row& row)
{
    auto* item = new QTreeWidgetItem;
    fillRow(item, row);
    return item;
}

void ModuleManager::fillRow(QTreeWidgetItem* item, const ModuleTree::Row& row)
{
    item->setText(CaptionColumn, row.caption);
    item->setText(ValueColumn, row.value);
    item->setText(PathColumn, row.path);
    item->setChildIndicatorPolicy(row.folder ? QTreeWidgetItem::ShowIndicator
                                             : QTreeWidgetItem::DontShowIndicatorWhenChildless);
    if (row.folder)
        ObjectList->setRootIsDecorated(true);
    // Most rows keep the list's font; only a change of weight sets one.
    if (row.bold != item->font(CaptionColumn).bold()) {
        QFont font;
        font.setBold(row.bold);
        item->setFont(CaptionColumn, font);
    }
}

// Rows go into the list in one step per level: added one at a time, each row
// would have the list lay out the rows after it again.
QList<QTreeWidgetItem*> ModuleManager::makeRows(const QList<ModuleTree::Row>& rows)
{
    QList<QTreeWidgetItem*> items;
    items.reserve(rows.size());
    for (const ModuleTree::Row& row : rows)
        items.append(makeRow(row));
    return items;
}

void ModuleManager::FillList()
{
    ObjectList->clear();
    ObjectList->addTopLevelItems(makeRows(ModuleTree::TopRows(m_document.Tree())));
}

void ModuleManager::ObjectList_ExpandRow(QTreeWidgetItem* item)
{
    // Only groups open; the contents of the closed groups stay out of view.
    if (item->childCount() > 0 || item->childIndicatorPolicy() != QTreeWidgetItem::ShowIndicator)
        return;
    item->addChildren(makeRows(ModuleTree::ChildRows(m_document.Tree(), item->text(PathColumn))));
}

// Rows exist only below open groups, so the iterator walks the rows shown, top
// down, one step per row.
QTreeWidgetItem* ModuleManager::findRow(const QString& path) const
{
    for (QTreeWidgetItemIterator it(ObjectList); *it; ++it) {
        if (samePath((*it)->text(PathColumn), path))
            return *it;
    }
    return nullptr;
}

QTreeWidgetItem* ModuleManager::childRow(QTreeWidgetItem* parent, const QString& path) const
{
    // The rows below a row follow its entries one to one, so the entry's
    // position names its row without a walk through a wide group.
    const qsizetype dot = path.lastIndexOf(u'.');
    const Stack& tree = m_document.Tree();
    const std::shared_ptr<Stack> group = dot < 0 ? nullptr : tree.GetStack(path.left(dot), 0);
    if (const Stack* level = dot < 0 ? &tree : group.get()) {
        const qsizetype position = level->VNum(path.mid(dot + 1));
        if (position == 0 || position > parent->childCount())
            return nullptr;
        QTreeWidgetItem* row = parent->child(static_cast<int>(position - 1));
        if (samePath(row->text(PathColumn), path))
            return row;
    }
    for (int i = 0; i < parent->childCount(); ++i) {
        if (samePath(parent->child(i)->text(PathColumn), path))
            return parent->child(i);
    }
    return nullptr;
}

QTreeWidgetItem* ModuleManager::parentRow(QTreeWidgetItem* row) const
{
    return row->parent() ? row->parent() : ObjectList->invisibleRootItem();
}

QTreeWidgetItem* ModuleManager::selectedRow() const
{
    const QTreeWidgetItemIterator selected(ObjectList, QTreeWidgetItemIterator::Selected);
    return *selected;
}

QString ModuleManager::SelectedPath() const
{
    const QTreeWidgetItem* row = selectedRow();
    return row ? row->text(PathColumn) : QString();
}

void ModuleManager::selectRow(QTreeWidgetItem* row)
{
    ObjectList->setCurrentItem(row);
    row->setSelected(true);
}

void ModuleManager::moveRow(QTreeWidgetItem* row, int direction)
{
    // Taken out and put back, the row keeps its children and the list shifts
    // only the row it passes; no other row is made again.
    QTreeWidgetItem* parent = parentRow(row);
    const int at = parent->indexOfChild(row);
    const int to = at + direction;
    if (to >= 0 && to < parent->childCount()) {
        const bool expanded = row->isExpanded();
        parent->takeChild(at);
        parent->insertChild(to, row);
        row->setExpanded(expanded);
    }
    selectRow(row);
}

void ModuleManager::showPasted(const QString& path)
{
    // Down the rows shown on the way to the pasted entry.
    const QStringList segments = path.split(u'.');
    QTreeWidgetItem* level = ObjectList->invisibleRootItem();
    QString prefix;
    qsizetype depth = 0;
    for (; depth < segments.size(); ++depth) {
        const QString next = prefix.isEmpty() ? segments[depth] : prefix + u'.' + segments[depth];
        QTreeWidgetItem* row = childRow(level, next);
        if (!row)
            break;
        level = row;
        prefix = next;
    }
    const Stack& tree = m_document.Tree();
    if (depth == segments.size()) {
        // In place of a shown entry: the row shows the new item, and an open
        // row opens again on its new contents.
        if (const auto row = ModuleTree::RowAt(tree, path))
            fillRow(level, *row);
        if (level->isExpanded()) {
            level->setExpanded(false);
            level->setExpanded(true);
        } else {
            qDeleteAll(level->takeChildren());
        }
        return;
    }
    // Appended, with any parents that were missing: the first new entry goes
    // last below the deepest row shown, when that row shows its children. A
    // text on the way has become a level, so that row is shown anew too.
    if (level != ObjectList->invisibleRootItem()) {
        if (const auto row = ModuleTree::RowAt(tree, prefix))
            fillRow(level, *row);
        if (!level->isExpanded())
            return;
    }
    const QString added = prefix.isEmpty() ? segments[0] : prefix + u'.' + segments[depth];
    if (const auto row = ModuleTree::RowAt(tree, added))
        level->addChild(makeRow(*row));
}

void ModuleManager::refreshCaptions(const QString& path)
{
    // An item's caption is its localized name, an entry of its own, and a
    // field's the name of the list of the same key: a change at the path can
    // alter the rows above it and the fields of the list it lies in.
    const Stack& tree = m_document.Tree();
    const QStringList segments = path.split(u'.');
    QTreeWidgetItem* level = ObjectList->invisibleRootItem();
    QString prefix;
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
        prefix = prefix.isEmpty() ? segments[i] : prefix + u'.' + segments[i];
        level = childRow(level, prefix);
        if (!level)
            break;
        if (const auto row = ModuleTree::RowAt(tree, prefix))
            fillRow(level, *row);
    }
    if (segments.size() < 2 || !samePath(segments[0], QStringLiteral("list")))
        return;
    QTreeWidgetItem* fields = childRow(ObjectList->invisibleRootItem(), QStringLiteral("field"));
    const QString key = u'.' + segments[1];
    QList<QTreeWidgetItem*> shown;
    if (fields)
        shown.append(fields);
    while (!shown.isEmpty()) {
        QTreeWidgetItem* row = shown.takeLast();
        for (int i = 0; i < row->childCount(); ++i)
            shown.append(row->child(i));
        const QString rowPath = row->text(PathColumn);
        if (row != fields && rowPath.endsWith(key, Qt::CaseInsensitive)) {
            if (const auto fresh = ModuleTree::RowAt(tree, rowPath))
                fillRow(row, *fresh);
        }
    }
}

void ModuleManager::showChanged()
{
    ObjectList_Change();
    m_document.MarkModified();
    showModified();
}

void ModuleManager::ReOpen(bool modified)
{
    const QString selected = SelectedPath();
    QStringList expanded;
    for (QTreeWidgetItemIterator it(ObjectList); *it; ++it) {
        if ((*it)->isExpanded())
            expanded << (*it)->text(PathColumn);
    }
    FillList();
    // From the top down, so a group's parent is open before its own turn.
    for (const QString& path : expanded) {
        if (QTreeWidgetItem* item = findRow(path))
            item->setExpanded(true);
    }
    if (QTreeWidgetItem* item = selected.isEmpty() ? nullptr : findRow(selected)) {
        ObjectList->setCurrentItem(item);
        item->setSelected(true);
    }
    ObjectList_Change();
    if (modified)
        m_document.MarkModified();
    showModified();
}

void ModuleManager::showModified()
{
    setWindowModified(m_document.Modified());
    SaveBut->Enable(m_document.Modified() && m_document.Savable());
}

void ModuleManager::ObjectList_Change()
{
    const bool any = !ObjectList->selectedItems().isEmpty();
    DeleteBut->Enable(any);
    CopyBut->Enable(any);
}

bool ModuleManager::DieOnProtection()
{
    if (!m_document.IsProtected())
        return false;
    dialogs().Message(Loc::ModuleManagerProtectedError());
    return true;
}

void ModuleManager::DeleteBut_Action()
{
    guarded("ModuleManager.DeleteBut.Action", [&] {
        QTreeWidgetItem* row = selectedRow();
        if (!row)
            return;
        const QString path = row->text(PathColumn);
        switch (m_document.Remove(path)) {
        case ModuleDocument::Outcome::Protected:
            DieOnProtection();
            break;
        case ModuleDocument::Outcome::Changed:
            // The row goes with its entry, and nothing stays selected.
            delete row;
            ObjectList->clearSelection();
            refreshCaptions(path);
            showChanged();
            break;
        default:
            break;
        }
    });
}

void ModuleManager::CopyBut_Action()
{
    guarded("ModuleManager.CopyBut.Action", [&] {
        switch (m_document.Copy(SelectedPath())) {
        case ModuleDocument::Outcome::Protected:
            DieOnProtection();
            break;
        case ModuleDocument::Outcome::Unkept:
            dialogs().Message(unkeptMessage(m_document.Unkept()));
            break;
        default:
            break;
        }
    });
}

void ModuleManager::PasteBut_Action()
{
    guarded("ModuleManager.PasteBut.Action", [&] {
        if (!ModuleDocument::ClipboardFilled())
            return;
        if (m_document.PasteReplaces()) {
            // Word identifiers, shown as they stand. Only the action button
            // replaces: Escape and the close box leave the module alone.
            Question question;
            question.message = QStringLiteral("modm.past.exis");
            question.action = QStringLiteral("genl.repl");
            question.cancel = QStringLiteral("genl.canc");
            question.caution = true;
            if (dialogs().Ask(question) != Answer::Action)
                return;
        }
        const QString path = DataModule::ClipboardDesignerKey;
        if (m_document.Paste() == ModuleDocument::Outcome::Changed) {
            showPasted(path);
            refreshCaptions(path);
            showChanged();
        }
    });
}

bool ModuleManager::ObjectList_KeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    if (!(modifiers & Qt::ControlModifier) || (key != Qt::Key_Up && key != Qt::Key_Down))
        return false;
    guarded("ModuleManager.ObjectList.KeyDown", [&] {
        QTreeWidgetItem* row = selectedRow();
        if (!row)
            return;
        const int direction = key == Qt::Key_Up ? -1 : 1;
        m_document.Move(row->text(PathColumn), direction);
        moveRow(row, direction);
        showChanged();
    });
    return true;
}

bool ModuleManager::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ObjectList && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        return ObjectList_KeyDown(key->key(), key->modifiers());
    }
    return QWidget::eventFilter(watched, event);
}

void ModuleManager::ExportBut_Action()
{
    guarded("ModuleManager.ExportBut.Action", [&] {
        if (!m_document.Loaded()) {
            dialogs().Message(Loc::ModuleManagerExportError());
            return;
        }
        if (DieOnProtection())
            return;
        // The copy is made from the tree, so it would lose what the tree does
        // not keep, wherever it is written.
        if (!m_document.Savable()) {
            dialogs().Message(unkeptMessage(m_document.Unkept()));
            return;
        }
        auto* dialog = new ModuleExportDialog(this);
        dialog->show();
        dialog->Set(this);
    });
}

bool ModuleManager::writeModule()
{
    if (!m_document.Savable()) {
        dialogs().Message(unkeptMessage(m_document.Unkept()));
        return false;
    }
    if (m_document.ChangedOnDisk()) {
        Question question;
        question.message = QString::fromUtf8(
            "Die Moduldatei wurde verändert, seit dieses Fenster sie gelesen hat.");
        question.explanation =
            QString::fromUtf8("Überschreiben ersetzt die neue Fassung der Datei durch die "
                              "dieses Fensters; Neu laden verwirft die Änderungen hier.");
        question.action = QString::fromUtf8("Überschreiben");
        question.alternative = QStringLiteral("Neu laden");
        question.cancel = Loc::ACancel();
        question.caution = true;
        // Enter must not throw away the other program's change.
        question.cancelByDefault = true;
        switch (dialogs().Ask(question)) {
        case Answer::Action:
            break;
        case Answer::Alternative:
            reloadModule();
            return false;
        default:
            // Cancel, Escape and the close box keep the window and its changes.
            return false;
        }
    }
    if (!m_document.Save()) {
        dialogs().Message(SaveFailed);
        return false;
    }
    showModified();
    return true;
}

void ModuleManager::SaveBut_Action()
{
    guarded("ModuleManager.Save", [&] {
        if (m_document.Modified() && writeModule())
            close();
    });
}

void ModuleManager::FileReload_Action()
{
    guarded("ModuleManager.FileReload.Action", [&] {
        if (m_document.Modified()) {
            Question question;
            question.message = QStringLiteral("Do you want to save changes?");
            question.explanation = QStringLiteral("If you don't save, your changes will be lost. ");
            question.action = QStringLiteral("Save");
            question.alternative = QStringLiteral("Don't Save");
            question.cancel = Loc::ACancel();
            const Answer answer = dialogs().Ask(question);
            if (answer == Answer::Action) {
                // Saving ends the window's work; there is nothing left to reload.
                if (writeModule())
                    close();
                return;
            }
            if (answer != Answer::Alternative)
                return;
        }
        reloadModule();
    });
}

bool ModuleManager::reloadModule()
{
    // A file that can no longer be read leaves the window as it is.
    if (const int error = m_document.Reload(); error != 0) {
        dialogs().Message(openingError(error));
        return false;
    }
    ReOpen(false);
    if (!m_document.Savable())
        dialogs().Message(unkeptMessage(m_document.Unkept()));
    return true;
}

bool ModuleManager::mayClose()
{
    if (!m_document.Modified())
        return true;
    Question question;
    question.message = Loc::ModuleManagerSaveChanges();
    question.explanation = Loc::ModuleManagerIfDontSave();
    question.action = Loc::ASave();
    question.alternative = Loc::ADiscard();
    question.cancel = Loc::ACancel();
    switch (dialogs().Ask(question)) {
    case Answer::Action:
        return writeModule();
    case Answer::Alternative:
        return true;
    default:
        // Cancel, Escape and the close box keep the window and its changes.
        return false;
    }
}

void ModuleManager::closeEvent(QCloseEvent* event)
{
    // A failure inside the question keeps the window, and with it the changes.
    bool close = false;
    guarded("ModuleManager.CancelClose", [&] { close = mayClose(); });
    if (close)
        event->accept();
    else
        event->ignore();
}

} // namespace kestovan
