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
// ReadJSONModule's codes for a module that gives no tree: the file is not
// there, it holds no JSON object (or nests too deep), it is no regular file,
// it is larger than JSON::MaxFileSize, it may not be read, or the server has
// no Modules folder.
inline constexpr int ModuleReadFileNotFound = 60200;
inline constexpr int ModuleReadDamaged = 60201;
inline constexpr int ModuleReadNotAFile = 60202;
inline constexpr int ModuleReadTooLarge = 60203;
inline constexpr int ModuleReadUnreadable = 60204;
inline constexpr int ModulesFolderMissing = 60205;
} // namespace ErrorCodes

// The module file `name` of the folder as a tree; none when it can't be read
// (a FIFO, a device or a folder, or a file larger than JSON::MaxFileSize), is
// no JSON object or nests deeper than Stack::MaxDepth (dotted names
// counted), with `error` set to the code that says which (see ErrorCodes);
// a missing folder and a damaged file are reported too. `unkept`, when given, receives the members
// that the tree does not hold as the file has them (see StackBuilder): saving the tree over the
// file would lose them. `stamp`, when given, receives the stamp of the bytes that were read.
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
// The name a module is saved under: the first ".kmod", then the first ".kex"
// (in any letter case, anywhere in the name) becomes ".json".
QString SavedName(const QString& name);
// A new tree holding the members of a JSON object; none for anything else.
std::shared_ptr<Stack> convertJSONtoStack(const JSON::Node& node);
// True when the path is given and exists.
bool Valid(const QString& item);

} // namespace kestovan::DataModule
