#include "desktop/preferences/ModuleFiles.h"

#include "common/KeptFile.h"
#include "desktop/store/JSON.h"
#include "desktop/store/Stack.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <filesystem>

namespace kestovan::ModuleFiles {
namespace {

// Follows a document's syntax without building it: the list is filled anew
// each time the page shows, and a module tree takes many times its file's
// size and, for a wide group, long to build. The document must be an object,
// no deeper than a module tree may grow; whatever else, a syntax error
// included, only ends the walk.
class ModuleSyntax
{
public:
    bool null() { return value(); }
    bool boolean(bool) { return value(); }
    bool number_integer(JSON::Node::number_integer_t) { return value(); }
    bool number_unsigned(JSON::Node::number_unsigned_t) { return value(); }
    bool number_float(JSON::Node::number_float_t, const JSON::Node::string_t&) { return value(); }
    bool string(JSON::Node::string_t&) { return value(); }
    bool binary(JSON::Node::binary_t&) { return value(); }
    bool key(JSON::Node::string_t&) { return value(); }
    bool start_object(std::size_t) { return open(true); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(false); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&)
    {
        return false;
    }

private:
    // A member lies one level below the container that holds it.
    bool value() const { return m_depth > 0 && m_depth <= Stack::MaxDepth; }
    bool open(bool object)
    {
        if (m_depth == 0 && !object)
            return false;
        return ++m_depth <= Stack::MaxDepth + 1;
    }
    bool close()
    {
        --m_depth;
        return true;
    }

    int m_depth = 0;
};

bool readsAsModule(const QString& path)
{
    const std::optional<QByteArray> bytes = readKeptFile(path, nullptr, JSON::MaxFileSize);
    if (!bytes)
        return false;
    ModuleSyntax syntax;
    return JSON::Node::sax_parse(bytes->cbegin(), bytes->cend(), &syntax);
}

} // namespace

QList<Module> list(const QString& folder)
{
    QList<Module> modules;
    if (folder.isEmpty())
        return modules;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        if (!name.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive))
            continue;
        modules.append(
            {name.section(QLatin1Char('.'), 0, 0), name, !readsAsModule(entry.absoluteFilePath())});
    }
    return modules;
}

namespace {

std::filesystem::path local(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

Failure failure(const std::error_code& error)
{
    return {error.value(), QString::fromLocal8Bit(error.message())};
}

} // namespace

std::optional<Failure> moveInto(const QString& file, const QString& folder)
{
    const QFileInfo source(file);
    if (!source.isFile())
        return Failure{ENOENT, QStringLiteral("Die Datei ") + QDir::toNativeSeparators(file) +
                                   QStringLiteral(" ist nicht vorhanden.")};
    const QString target = QDir(folder).filePath(source.fileName());
    if (QFileInfo::exists(target))
        return Failure{EEXIST, QStringLiteral("Die Datei ") + QDir::toNativeSeparators(target) +
                                   QStringLiteral(" ist schon vorhanden.")};
    const std::filesystem::path from = local(file);
    const std::filesystem::path to = local(target);
    std::error_code error;
    std::filesystem::rename(from, to, error);
    if (error == std::errc::cross_device_link) {
        // Another file system: written whole and synced beside the other
        // modules, and only then removed where it was. A copy cut short (a
        // full disk) is removed again, never left to be read as a module; the
        // copy refuses a file that has appeared meanwhile.
        ReadFault fault = ReadFault::Unopenable;
        const std::optional<QByteArray> content = readKeptFile(file, &fault, JSON::MaxFileSize);
        if (!content)
            return Failure{errno, readFaultText(fault, JSON::MaxFileSize)};
        if (QString reason; !createFile(target, *content, &reason))
            return Failure{errno, reason};
        error.clear();
        std::filesystem::remove(from, error);
        if (error) {
            std::error_code ignored;
            std::filesystem::remove(to, ignored);
        }
    }
    if (error)
        return failure(error);
    return std::nullopt;
}

std::optional<Failure> deactivate(const QString& folder, const QString& fileName)
{
    const QString file = QDir(folder).filePath(fileName);
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || !QFileInfo(file).isFile())
        return Failure{ENOENT, QStringLiteral("Das Modul ") + fileName +
                                   QStringLiteral(" ist nicht vorhanden.")};
    const QString deactivated = QDir(folder).filePath(DeactivatedFolder);
    std::error_code error;
    std::filesystem::create_directories(local(deactivated), error);
    if (error)
        return Failure{error.value(), QStringLiteral("Der Ordner ") +
                                          QDir::toNativeSeparators(deactivated) +
                                          QStringLiteral(" kann nicht angelegt werden.")};
    return moveInto(file, deactivated);
}

} // namespace kestovan::ModuleFiles
