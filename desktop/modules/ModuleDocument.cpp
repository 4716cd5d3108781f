#include "desktop/modules/ModuleDocument.h"

#include "desktop/modules/StackCopy.h"
#include "desktop/store/DataModule.h"

#include <QDir>

namespace kestovan {

namespace {

// The item last copied in any editor. Its path is DataModule's clipboard key;
// the item itself is kept as a tree, because the text form would lose its
// empty values and its arrays.
std::shared_ptr<const Stack>& clipboardItem()
{
    static std::shared_ptr<const Stack> item;
    return item;
}

bool isPath(const QString& path, const char* key)
{
    return path.compare(QLatin1String(key), Qt::CaseInsensitive) == 0;
}

const QString ProtectedPath = QStringLiteral("minfo.protected");

} // namespace

int ModuleDocument::read(const QString& folder, const QString& name)
{
    int error = 0;
    QStringList unkept;
    DataModule::FileStamp stamp;
    auto tree = DataModule::ReadJSONModule(folder, name, error, &unkept, &stamp);
    if (!tree)
        return error > 0 ? error : DataModule::ErrorCodes::ModuleReadUnreadable;
    m_tree = std::move(tree);
    m_unkept = std::move(unkept);
    // An older name is saved under another file; that one is what a save replaces.
    const QString saved = DataModule::SavedName(name);
    m_stamp = saved == name ? stamp : DataModule::StampOf(QDir(folder).filePath(saved));
    return 0;
}

int ModuleDocument::Open(const QString& modulesFolder, const QString& name)
{
    const int error = read(modulesFolder, name);
    if (error != 0)
        return error;
    m_folder = modulesFolder;
    m_fileName = name;
    return 0;
}

int ModuleDocument::Reload()
{
    const int error = read(m_folder, m_fileName);
    if (error == 0)
        m_modified = false;
    return error;
}

bool ModuleDocument::Save()
{
    if (!Savable())
        return false;
    if (!DataModule::SaveModule(m_folder, m_fileName, *m_tree))
        return false;
    m_stamp = DataModule::StampOf(savedPath());
    m_modified = false;
    return true;
}

QString ModuleDocument::savedPath() const
{
    return QDir(m_folder).filePath(DataModule::SavedName(m_fileName));
}

bool ModuleDocument::ChangedOnDisk() const
{
    return Loaded() && DataModule::StampOf(savedPath()) != m_stamp;
}

bool ModuleDocument::SaveCopy(const QString& file, const Stack& copy) const
{
    return Savable() && DataModule::SaveModuleAs(file, copy);
}

bool ModuleDocument::holdsUnkept(const QString& path) const
{
    // Unkept members are named by their paths in the file, which the tree's
    // paths follow without regard to case.
    const QString below = path + u'.';
    for (const QString& member : m_unkept) {
        if (member.compare(path, Qt::CaseInsensitive) == 0 ||
            member.startsWith(below, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool ModuleDocument::IsProtected() const
{
    return m_tree->Accepts(ProtectedPath);
}

ModuleDocument::Outcome ModuleDocument::Remove(const QString& path)
{
    if (path.isEmpty() || isPath(path, "app"))
        return Outcome::Ignored;
    if (isPath(path, "minfo") && IsProtected())
        return Outcome::Protected;
    m_tree->Remove(path, 0);
    m_modified = true;
    return Outcome::Changed;
}

ModuleDocument::Outcome ModuleDocument::Copy(const QString& path)
{
    if (IsProtected())
        return Outcome::Protected;
    if (path.isEmpty() || isPath(path, "app") || isPath(path, "minfo"))
        return Outcome::Ignored;
    const auto item = m_tree->GetStack(path, 0);
    if (!item)
        return Outcome::Ignored;
    if (holdsUnkept(path))
        return Outcome::Unkept;
    DataModule::ClipboardDesignerKey = path;
    clipboardItem() = copyOf(*item, EmptyValues::Keep);
    return Outcome::Copied;
}

bool ModuleDocument::ClipboardFilled()
{
    return clipboardItem() && !DataModule::ClipboardDesignerKey.isEmpty();
}

bool ModuleDocument::PasteReplaces() const
{
    return ClipboardFilled() && m_tree->HasKey(DataModule::ClipboardDesignerKey, 0);
}

ModuleDocument::Outcome ModuleDocument::Paste()
{
    if (!ClipboardFilled())
        return Outcome::Ignored;
    // Each paste gets a tree of its own: the store keeps the very object it is
    // given, and two modules must never share one.
    m_tree->AddStack(DataModule::ClipboardDesignerKey, 0,
                     copyOf(*clipboardItem(), EmptyValues::Keep));
    m_modified = true;
    return Outcome::Changed;
}

ModuleDocument::Outcome ModuleDocument::Move(const QString& path, int direction)
{
    if (path.isEmpty())
        return Outcome::Ignored;
    m_tree->Move(path, direction);
    m_modified = true;
    return Outcome::Changed;
}

ModuleDocument::Outcome ModuleDocument::CreateUpdateItem(const QString& path)
{
    const QString version = m_tree->Get(QStringLiteral("app.sysversion"));
    if (path.isEmpty() || version.isEmpty())
        return Outcome::Ignored;
    const QString items = QStringLiteral("update.") + version + QStringLiteral(".item");
    // The next number is the count plus one, as the update lists in use are
    // numbered; after a removal it may fall on an existing entry and replace it.
    const qsizetype next = m_tree->Count(items) + 1;
    m_tree->Set(items + u'.' + QString::number(next) + QStringLiteral(".key"), path);
    m_modified = true;
    return Outcome::Changed;
}

void ModuleDocument::ClearClipboard()
{
    clipboardItem().reset();
    DataModule::ClipboardDesignerKey.clear();
}

} // namespace kestovan
