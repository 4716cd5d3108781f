#include "desktop/monitor/ConfigurationFile.h"

#include "common/LeadingNumber.h"

#include <QDateTime>
#include <QDir>
#include <algorithm>

namespace kestovan::KMonitor::ConfigurationFile {

Setting split(const QString& line)
{
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return {};
    return {line.left(colon), line.mid(colon + 1)};
}

QStringList lines(const QByteArray& content)
{
    QStringList result = QString::fromUtf8(content).split(QLatin1Char('\n'));
    for (QString& line : result) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    // A final line feed ends the last line; it does not begin another one.
    if (result.size() > 1 && result.last().isEmpty())
        result.removeLast();
    return result;
}

bool is(const QString& key, const char* name)
{
    return key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

bool flag(const QString& value)
{
    return value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

qint64 number(const QString& value)
{
    return leadingInteger(value);
}

Kind kindOf(const QString& fileName)
{
    if (fileName.compare(QLatin1String(SystemFile), Qt::CaseInsensitive) == 0)
        return Kind::System;
    if (fileName.compare(QLatin1String(MonitorFile), Qt::CaseInsensitive) == 0)
        return Kind::Other;
    if (fileName.endsWith(QLatin1String(Suffix), Qt::CaseInsensitive))
        return Kind::Server;
    return Kind::Other;
}

QList<QFileInfo> byCreation(const QString& folder)
{
    struct Item
    {
        QFileInfo info;
        QDateTime created;
    };
    QList<Item> items;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName() == QLatin1String(".DS_Store"))
            continue;
        QDateTime created = entry.lastModified();
        const QDateTime birth = entry.birthTime();
        if (birth.isValid() && birth < created)
            created = birth;
        items.append({entry, created});
    }
    // Equal times keep the order of the names.
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.created < b.created; });
    QList<QFileInfo> result;
    for (const Item& item : items)
        result.append(item.info);
    return result;
}

QString serverFile(const QString& folder, const QString& id)
{
    const QString name = id + QLatin1String(Suffix);
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || id.contains(QLatin1Char('\0')) ||
        id == QLatin1String(".") || id == QLatin1String(".."))
        return {};
    return QDir(folder).filePath(name);
}

} // namespace kestovan::KMonitor::ConfigurationFile
