#include "common/Secrets.h"

#include "common/InstallPaths.h"

#include <QFile>
#include <QFileInfo>

namespace kestovan::secrets {

QString value(const QString& key, const QString& file)
{
    const QString path = file.isEmpty() ? paths::secrets() : file;
    const QFileDevice::Permissions loose = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                           QFileDevice::ReadOther | QFileDevice::WriteOther;
    QFile f(path);
    if ((f.permissions() & loose) != 0 || !f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0 && line.left(colon).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

} // namespace kestovan::secrets
