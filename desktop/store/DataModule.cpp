#include "desktop/store/DataModule.h"

#include "desktop/core/HandleModule.h"
#include "desktop/store/StackBuilder.h"
#include "platform/Memory.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace kestovan::DataModule {

namespace {

constexpr QLatin1String CurrentExtension(".json");
constexpr QLatin1String OlderExtensions[] = {QLatin1String(".kmod"), QLatin1String(".kex")};

// A module is a file directly in its folder: a name that would reach past
// it is refused rather than followed.
bool isPlainChildName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

FileStamp stampOf(const QString& file, const QByteArray& bytes)
{
    // The digest only tells one content from another; no one forges against it.
    return {bytes.size(), QFileInfo(file).lastModified().toMSecsSinceEpoch(),
            QCryptographicHash::hash(bytes, QCryptographicHash::Md5)};
}

bool isFolder(const QString& modulesFolder)
{
    return !modulesFolder.isEmpty() && QFileInfo(modulesFolder).isDir();
}

void requireFolder(const QString& modulesFolder)
{
    if (!isFolder(modulesFolder))
        throw Error(ErrorKind::NilObject, QStringLiteral("no Modules folder: ") + modulesFolder);
}

// The file that saving the module of that name replaces.
QString savedFile(const QString& modulesFolder, const QString& name)
{
    requireFolder(modulesFolder);
    if (!isPlainChildName(name))
        throw Error(ErrorKind::Other, QStringLiteral("not a module name: ") + name);
    return QDir(modulesFolder).filePath(SavedName(name));
}

int codeOf(JSON::FileFault fault)
{
    switch (fault) {
    case JSON::FileFault::Missing:
        return ErrorCodes::ModuleReadFileNotFound;
    case JSON::FileFault::NotRegular:
        return ErrorCodes::ModuleReadNotAFile;
    case JSON::FileFault::TooLarge:
        return ErrorCodes::ModuleReadTooLarge;
    case JSON::FileFault::Unopenable:
        break;
    }
    return ErrorCodes::ModuleReadUnreadable;
}

} // namespace

QString SavedName(const QString& name)
{
    // The first place of each older extension, wherever it stands: a copy
    // kept as orders.kmod.bak is saved as orders.json.bak.
    QString saved = name;
    for (const QLatin1String extension : OlderExtensions) {
        const qsizetype at = saved.indexOf(extension, 0, Qt::CaseInsensitive);
        if (at >= 0)
            saved.replace(at, extension.size(), CurrentExtension);
    }
    return saved;
}

std::shared_ptr<Stack> ReadJSONModule(const QString& modulesFolder, const QString& name, int& error,
                                      QStringList* unkept, FileStamp* stamp)
{
    return guarded("DataModule.ReadJSONModule", [&]() -> std::shared_ptr<Stack> {
        if (!isFolder(modulesFolder))
            error = ErrorCodes::ModulesFolderMissing;
        requireFolder(modulesFolder);
        const QString file = QDir(modulesFolder).filePath(name);
        if (!isPlainChildName(name)) {
            error = ErrorCodes::ModuleReadFileNotFound;
            return nullptr;
        }
        // What was freed since the last read (a closed editor's tree, the
        // buffers of a save) goes back first: the heap would keep it beside
        // the fresh pages that the file's bytes and the new tree take.
        platform::returnFreeMemory();
        StackBuilder::Result read;
        {
            JSON::FileFault fault = JSON::FileFault::Missing;
            const std::optional<QByteArray> text = JSON::ReadFile(file, &fault);
            if (!text) {
                error = codeOf(fault);
                return nullptr;
            }
            if (stamp)
                *stamp = stampOf(file, *text);
            // Read straight into the tree: a document held beside it would cost
            // its size again, and the JSON object's member lookup scans its level.
            try {
                read = StackBuilder::fromText(*text);
            } catch (const Error&) {
                error = ErrorCodes::ModuleReadDamaged;
                throw;
            }
        }
        // The file's bytes and the reader's tables lie between the tree's
        // pieces now, where the heap would keep them; a module read again
        // and again (each editor, each reload) would pile them up.
        platform::returnFreeMemory();
        if (unkept)
            *unkept = std::move(read.unkept);
        return std::move(read.tree);
    });
}

FileStamp StampOf(const QString& file)
{
    const std::optional<QByteArray> bytes = JSON::ReadFile(file);
    return bytes ? stampOf(file, *bytes) : FileStamp();
}

bool SaveModule(const QString& modulesFolder, const QString& name, const Stack& tree)
{
    // Written from the tree: the document it stands for is never built whole.
    return guarded("DataModule.SaveModule",
                   [&] { return JSON::Save(tree, savedFile(modulesFolder, name), true); });
}

bool SaveJSONModule(const QString& modulesFolder, const QString& name, const JSON::Node& document)
{
    return guarded("DataModule.SaveJSONModule",
                   [&] { return JSON::Save(document, savedFile(modulesFolder, name), true); });
}

bool SaveModuleAs(const QString& file, const Stack& tree)
{
    return JSON::Save(tree, file, true);
}

std::shared_ptr<Stack> convertJSONtoStack(const JSON::Node& node)
{
    return guarded("DataModule.convertJSONtoStack",
                   [&] { return StackBuilder::fromNode(node).tree; });
}

bool Valid(const QString& item)
{
    return !item.isEmpty() && QFileInfo::exists(item);
}

} // namespace kestovan::DataModule
