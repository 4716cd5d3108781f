/*
 * Turns the main window's settings into lines of text and back. The reader starts from default
 * settings and overwrites a field for each key it knows, so a partial file still gives a usable
 * result. The writer builds the whole text first and then hands it to one replacing call.
 */
#include "desktop/ui/main/MonitorConf.h"

#include "common/KeptFile.h"
#include "common/LeadingNumber.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace kestovan::MonitorConf {

QString path(const QString& configurationsFolder)
{
    return QDir(configurationsFolder).filePath(QLatin1String(FileName));
}

std::optional<MonitorSettings> read(const QString& file)
{
    const std::optional<QByteArray> bytes = readKeptFile(file);
    if (!bytes)
        return std::nullopt;
    const QString content = QString::fromUtf8(*bytes);

    MonitorSettings settings;
    // The pair comes first in the pattern, so "\r\n" counts as one break, not two.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    for (const QString& line : content.split(lineEnd)) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // Skips lines without a colon (-1) and lines with nothing before it (0).
        if (colon < 1)
            continue;
        const QString key = line.left(colon);
        // Only the first colon separates: "lastselectedserver:a:b" gives "a:b".
        const QString value = line.mid(colon + 1);
        auto is = [&](const char* name) {
            return key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
        };
        if (is("left"))
            settings.left = leadingInteger(value);
        else if (is("top"))
            settings.top = leadingInteger(value);
        else if (is("width"))
            settings.width = leadingInteger(value);
        else if (is("height"))
            settings.height = leadingInteger(value);
        else if (is("lastselectedserver"))
            settings.lastSelectedServer = value;
    }
    return settings;
}

QString text(const MonitorSettings& settings)
{
    // An absent width or height is written as 0. The server goes in last, so a "%1" inside it is
    // not taken for a placeholder.
    return QStringLiteral("left:%1\ntop:%2\nwidth:%3\nheight:%4\nlastselectedserver:%5\n")
        .arg(settings.left)
        .arg(settings.top)
        .arg(settings.width.value_or(0))
        .arg(settings.height.value_or(0))
        .arg(settings.lastSelectedServer);
}

bool write(const QString& file, const MonitorSettings& settings, QString* error)
{
    if (!QFileInfo(QFileInfo(file).absolutePath()).isDir()) {
        if (error)
            *error = QStringLiteral("the folder is missing");
        return false;
    }
    return replaceFile(file, text(settings).toUtf8(), error);
}

} // namespace kestovan::MonitorConf
