/*
 * Looks up one key by reading the file anew at each call, so an edit shows at the next lookup. The
 * checks run in order, existence, permissions, reading, then the key, and the first that fails
 * sets the source and ends the lookup with an empty value.
 */
#include "common/Secrets.h"

#include "common/InstallPaths.h"
#include "common/KeptFile.h"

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
    const std::optional<QByteArray> content = readKeptFile(secret.file);
    if (!content) {
        secret.source = Source::Unreadable;
        return secret;
    }
    secret.source = Source::NoKey;
    for (const QByteArray& raw : content->split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // The test colon > 0 skips lines without a name; the first matching line wins, and only
        // its first colon separates, so "k:a:b" gives "a:b".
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
