#include "common/Secrets.h"

#include "common/InstallPaths.h"

#include <QFile>
#include <QFileInfo>

namespace kestovan::secrets {

Secret lookup(const QString& key, const QString& file)
{
    Secret secret;
    secret.file = file.isEmpty() ? paths::secrets() : file;
    const QFileDevice::Permissions loose = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                           QFileDevice::ReadOther | QFileDevice::WriteOther;
    QFile f(secret.file);
    if (!f.exists()) {
        secret.source = Source::NoFile;
        return secret;
    }
    if ((f.permissions() & loose) != 0) {
        secret.source = Source::TooOpen;
        return secret;
    }
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        secret.source = Source::Unreadable;
        return secret;
    }
    secret.source = Source::NoKey;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0 && line.left(colon).trimmed().compare(key, Qt::CaseInsensitive) == 0) {
            secret.value = line.mid(colon + 1).trimmed();
            secret.source = Source::Found;
            return secret;
        }
    }
    return secret;
}

QString value(const QString& key, const QString& file)
{
    return lookup(key, file).value;
}

} // namespace kestovan::secrets
