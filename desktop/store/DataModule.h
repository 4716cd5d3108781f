// A server's module files: one JSON document each in its Modules folder, read
// into a Stack and saved back in the formatted layout. Callers pass the
// Modules folder of the server they mean; nothing here knows which is selected.
// Also the module editor's clipboard, shared by all its windows.
#pragma once

#include "desktop/store/JSON.h"
#include "desktop/store/Stack.h"

#include <QString>
#include <memory>

namespace kestovan::DataModule {

// What a module file held when it was read or written: its size, its time
// and a digest of its bytes. A file that anyone has changed since no longer
// has the same stamp; a missing or unreadable one has an empty stamp.
struct FileStamp
{
    qint64 size = -1;
    qint64 modifiedMs = 0;
    QByteArray digest;
    bool operator==(const FileStamp&) const = default;
};

// Key of the module item last copied in any module editor window.
inline QString ClipboardDesignerKey;
// That item's subtree in the text form (Stack::GetDef).
inline QString ClipBoardDesigner;

namespace ErrorCodes {
// ReadJSONModule's code for a module file that is not there.
inline constexpr int ModuleReadFileNotFound = 60200;
} // namespace ErrorCodes

// The module file `name` of the folder as a tree; none when it can't be read
// (a FIFO, a device or a folder, or a file larger than JSON::MaxFileSize), is
// no JSON object or nests deeper than Stack::MaxDepth (dotted names
// counted). Sets `error` to ModuleReadFileNotFound for a missing file; reports
// a missing folder. `unkept`, when given, receives the members that the tree
// does not hold as the file has them (see StackBuilder): saving the tree over
// the file would lose them. `stamp`, when given, receives the stamp of the
// bytes that were read.
std::shared_ptr<Stack> ReadJSONModule(const QString& modulesFolder, const QString& name, int& error,
                                      QStringList* unkept = nullptr, FileStamp* stamp = nullptr);
// The stamp of the file as it is now.
FileStamp StampOf(const QString& file);
// Saves the tree as module `name` of the folder (see SavedName); false on failure.
bool SaveModule(const QString& modulesFolder, const QString& name, const Stack& tree);
// Saves a document as module `name` of the folder (see SavedName); false on failure.
bool SaveJSONModule(const QString& modulesFolder, const QString& name, const JSON::Node& document);
// Saves the tree to a file the user chose (the export); false on failure.
bool SaveModuleAs(const QString& file, const Stack& tree);
// The name a module is saved under: a final ".kmod" or ".kex" becomes ".json".
QString SavedName(const QString& name);
// A new tree holding the members of a JSON object; none for anything else.
std::shared_ptr<Stack> convertJSONtoStack(const JSON::Node& node);
// True when the path is given and exists.
bool Valid(const QString& item);

} // namespace kestovan::DataModule
