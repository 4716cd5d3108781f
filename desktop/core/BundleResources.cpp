#include "desktop/core/BundleResources.h"

#include "desktop/core/HtmlEntities.h"
#include "desktop/core/Sound.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>

namespace kestovan {
namespace {

struct Loaded
{
    bool done = false;
    QString text;
};

struct Cache
{
    QString folder; // empty: beside the executable
    Loaded appDef, countryFile, countryList, localizeFile;
    bool soundDone = false;
    std::unique_ptr<Sound> sound;
    QImage splash, logo;
};

Cache& cache()
{
    static Cache c;
    return c;
}

const QString& loadText(Loaded& slot, const QString& name)
{
    if (slot.done)
        return slot.text;
    // Marked first: a file that fails is not tried again in this run.
    slot.done = true;
    QFile file(QDir(resources::folder()).filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return slot.text;
    slot.text = QString::fromUtf8(file.readAll());
    return slot.text;
}

QImage loadImage(QImage& slot, const QString& name)
{
    if (slot.isNull())
        slot.load(QDir(resources::folder()).filePath(name));
    return slot;
}

// The records of a table: the pieces between carriage returns, without the
// text after the last one.
QStringList records(const QString& table)
{
    QStringList pieces = table.split(QLatin1Char('\r'));
    pieces.removeLast();
    return pieces;
}

} // namespace

const QString& AppDef()
{
    return loadText(cache().appDef, QStringLiteral("AppDef.json"));
}
const QString& CountryFile()
{
    return loadText(cache().countryFile, QStringLiteral("CountryFile.txt"));
}
const QString& CountryList()
{
    return loadText(cache().countryList, QStringLiteral("CountryList.txt"));
}
const QString& LocalizeFile()
{
    return loadText(cache().localizeFile, QStringLiteral("LocalizeFile.txt"));
}

QImage splash()
{
    return loadImage(cache().splash, QStringLiteral("splash.png"));
}
QImage ProductLogo()
{
    return loadImage(cache().logo, QStringLiteral("ProductLogo.png"));
}

const Sound* SoundBidip()
{
    Cache& c = cache();
    if (!c.soundDone) {
        c.soundDone = true;
        const QString path = QDir(resources::folder()).filePath(QStringLiteral("SoundBidip.wav"));
        if (QFileInfo(path).isFile())
            c.sound = std::make_unique<Sound>(path);
    }
    return c.sound.get();
}

namespace resources {

QString folder()
{
    const Cache& c = cache();
    if (!c.folder.isEmpty())
        return c.folder;
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QStringLiteral("/../Resources"));
}

void setFolder(const QString& path)
{
    cache() = Cache{};
    cache().folder = path;
}

QString CountryFileValue(const QString& table, const QString& column, const QString& code)
{
    // Every piece counts here, the one after the last carriage return too.
    const QStringList lines = table.split(QLatin1Char('\r'));
    const QStringList header = lines.value(0).split(QLatin1Char('\t'));
    qsizetype index = -1;
    for (qsizetype i = 0; i < header.size(); ++i) {
        if (header[i].compare(column, Qt::CaseInsensitive) == 0) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return {};
    for (qsizetype n = 1; n < lines.size(); ++n) {
        const QStringList fields = lines[n].split(QLatin1Char('\t'));
        if (fields.value(0).compare(code, Qt::CaseInsensitive) == 0)
            return fields.value(index);
    }
    return {};
}

QList<QPair<QString, QString>> CountryEntries(const QString& table)
{
    struct Entry
    {
        QString code;
        QString name;
    };
    QList<Entry> first, rest;
    QHash<QString, std::pair<bool, qsizetype>> place; // lower-case code -> (first group, index)
    for (const QString& record : records(DecodeEntities(table))) {
        const QStringList fields = record.split(QLatin1Char('\t'));
        const QString code = fields.value(0);
        const QString name = fields.value(3).isEmpty() ? fields.value(2) : fields.value(3);
        const QString key = code.toLower();
        if (const auto known = place.constFind(key); known != place.constEnd()) {
            (known->first ? first : rest)[known->second].name = name;
            continue;
        }
        const bool marked = fields.value(1).compare(QLatin1String("1"), Qt::CaseInsensitive) == 0;
        QList<Entry>& group = marked ? first : rest;
        place.insert(key, {marked, group.size()});
        group.append({code, name});
    }
    QList<QPair<QString, QString>> out;
    out.reserve(first.size() + rest.size() + 1);
    for (const Entry& e : first)
        out.append({e.code, e.name});
    out.append({QStringLiteral("00"), QString()});
    for (const Entry& e : rest)
        out.append({e.code, e.name});
    return out;
}

QHash<QString, QString> LocalizeEntries(const QString& table)
{
    QHash<QString, QString> out;
    for (const QString& record : records(DecodeEntities(table))) {
        const QStringList fields = record.split(QLatin1Char('\t'));
        const QString text = fields.value(2).isEmpty() ? fields.value(1) : fields.value(2);
        out.insert(fields.value(0).toLower(), text);
    }
    return out;
}

} // namespace resources
} // namespace kestovan
