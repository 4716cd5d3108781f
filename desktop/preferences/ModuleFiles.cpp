#include "desktop/preferences/ModuleFiles.h"

#include "common/KeptFile.h"
#include "desktop/store/JSON.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <filesystem>

namespace kestovan::ModuleFiles {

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
        qint64 error = 0;
        const std::optional<JSON::Node> document = JSON::Load(entry.absoluteFilePath(), error);
        modules.append(
            {name.section(QLatin1Char('.'), 0, 0), name, !document || !document->is_object()});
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
