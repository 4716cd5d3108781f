/*
 * Builds the new text of a server configuration file from its old text and the general settings,
 * then swaps it in. rewrite() reads the file, lets lines() merge old and new, replaces the file
 * and finally restores its time. lines() itself touches no file, so the merging rules can be tried
 * on plain bytes.
 */
#include "desktop/preferences/ServerConfigurationFile.h"

#include "common/KeptFile.h"
#include "common/LeadingNumber.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <optional>

namespace kestovan::ServerConfigurationFile {
namespace {

// One line of the old file, without its line end. A line with no colon has an empty key and value
// and lives on only through its text.
struct Line
{
    QString key;
    QString value;
    QString text;
};

// These must be the same keys that lines() writes at the top. One missing here would appear twice
// in the new file; one too many would be dropped from it.
constexpr std::array OwnKeys{"id",        "name",    "baseport",  "datapath",  "autostart",
                             "dbrestart", "special", "converted", "dbversion", "logall"};

bool isOwnKey(const QString& key)
{
    for (const char* own : OwnKeys) {
        if (key.compare(QLatin1String(own), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QList<Line> parse(const QByteArray& content)
{
    QList<Line> parsed;
    for (QString text : QString::fromUtf8(content).split(QLatin1Char('\n'))) {
        if (text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        // Blank lines are left out here and so do not reach the new file; this also absorbs the
        // empty piece after the last line end.
        if (text.isEmpty())
            continue;
        // Only the first colon divides: "datapath:C:/data" gives the key "datapath" and the value
        // "C:/data".
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        Line line{colon < 0 ? QString() : text.left(colon),
                  colon < 0 ? QString() : text.mid(colon + 1), text};
        parsed.append(line);
    }
    return parsed;
}

// The first match wins if a key is repeated. A key present with no value returns an empty text,
// not nullopt, so the callers' fallback applies only to a missing key.
std::optional<QString> valueOf(const QList<Line>& parsed, const char* key)
{
    for (const Line& line : parsed) {
        if (line.key.compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
            return line.value;
    }
    return std::nullopt;
}

QString flag(bool on)
{
    return on ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

QStringList lines(const QByteArray& oldContent, const GeneralSettings& settings)
{
    const QList<Line> old = parse(oldContent);
    const QString version = valueOf(old, "dbversion").value_or(AssumedVersion);
    // "110300" already counts as current and is written back as "120000", while a file without the
    // key falls back to "080418" and stays older.
    const bool older = leadingNumber(version) < CurrentVersionFrom;
    const QString False = flag(false);

    QStringList result{
        QStringLiteral("id:") + settings.id,
        QStringLiteral("name:") + settings.name,
        QStringLiteral("baseport:") + QString::number(settings.basePort),
        QStringLiteral("datapath:") + settings.dataPath,
        QStringLiteral("autostart:") + flag(settings.autostart),
        QStringLiteral("dbrestart:") + flag(settings.dbrestart),
        QStringLiteral("special:") + (older ? valueOf(old, "special").value_or(False) : flag(true)),
        QStringLiteral("converted:") +
            (older ? valueOf(old, "converted").value_or(False) : flag(true)),
        QStringLiteral("dbversion:") + (older ? version : CurrentVersion),
        QStringLiteral("logall:") + valueOf(old, "logall").value_or(False),
    };
    for (const Line& line : old) {
        if (!isOwnKey(line.key))
            result.append(line.text);
    }
    return result;
}

QString rewrite(const QString& path, const GeneralSettings& settings)
{
    ReadFault fault = ReadFault::Unopenable;
    const std::optional<QByteArray> oldContent = readKeptFile(path, &fault);
    if (!oldContent)
        return readFaultText(fault);

    // The reader orders the server files by the earlier of their birth and
    // their last change; the new file gets the old one's time back so that
    // the server keeps its place in the list.
    const QFileInfo info(path);
    // Some file systems report no birth time, hence the validity check. A file born in March and
    // changed in May gets March as its change time after a rewrite in June, and so sorts as
    // before.
    QDateTime created = info.lastModified();
    if (info.birthTime().isValid() && info.birthTime() < created)
        created = info.birthTime();

    QByteArray content;
    for (const QString& line : lines(*oldContent, settings))
        content += line.toUtf8() + '\n';
    QString error;
    if (!replaceFile(path, content, &error))
        return error;

    // Append opens the file for writing without emptying it, which setFileTime() needs. The new
    // content is already in place, so a failure here is not reported.
    QFile written(path);
    if (written.open(QIODevice::Append))
        written.setFileTime(created, QFileDevice::FileModificationTime);
    return {};
}

} // namespace kestovan::ServerConfigurationFile
