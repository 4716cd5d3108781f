#include "desktop/preferences/ModuleFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
        modules.append({name.section(QLatin1Char('.'), 0, 0), name});
    }
    return modules;
}

QString moveInto(const QString& file, const QString& folder)
{
    const QFileInfo source(file);
    if (!source.isFile())
        return QStringLiteral("Die Datei ") + QDir::toNativeSeparators(file) +
               QStringLiteral(" ist nicht vorhanden.");
    const QString target = QDir(folder).filePath(source.fileName());
    if (QFileInfo::exists(target))
        return QStringLiteral("Die Datei ") + QDir::toNativeSeparators(target) +
               QStringLiteral(" ist schon vorhanden.");
    QFile moving(file);
    if (moving.rename(target))
        return {};
    return moving.errorString();
}

QString deactivate(const QString& folder, const QString& fileName)
{
    const QString file = QDir(folder).filePath(fileName);
    if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')) || !QFileInfo(file).isFile())
        return QStringLiteral("Das Modul ") + fileName + QStringLiteral(" ist nicht vorhanden.");
    const QString deactivated = QDir(folder).filePath(DeactivatedFolder);
    if (!QDir().mkpath(deactivated))
        return QStringLiteral("Der Ordner ") + QDir::toNativeSeparators(deactivated) +
               QStringLiteral(" kann nicht angelegt werden.");
    return moveInto(file, deactivated);
}

} // namespace kestovan::ModuleFiles
