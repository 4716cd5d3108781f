#include "desktop/core/Loc.h"

#include "desktop/core/BundleResources.h"
#include "desktop/core/HandleModule.h"

#include <QDir>
#include <QFile>
#include <QHash>

namespace kestovan::Loc {
namespace {

QString unescaped(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\\' || i + 1 == text.size()) {
            out.append(text[i]);
            continue;
        }
        const QChar next = text[++i];
        if (next == u'n')
            out.append(u'\n');
        else if (next == u'r')
            out.append(u'\r');
        else if (next == u't')
            out.append(u'\t');
        else
            out.append(next);
    }
    return out;
}

using Table = QHash<QString, QString>;

// One table per language, read once from the Resources folder in force.
const Table& translations(const QString& language)
{
    static QHash<QString, Table> tables;
    const QString path =
        QDir(resources::folder())
            .filePath(QStringLiteral("Localization/") + language + QStringLiteral(".txt"));
    if (const auto known = tables.constFind(path); known != tables.constEnd())
        return *known;
    Table table;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QString text = QString::fromUtf8(line);
            const qsizetype tab = text.indexOf(QLatin1Char('\t'));
            if (tab > 0)
                table.insert(text.left(tab), unescaped(QStringView(text).mid(tab + 1)));
        }
    }
    return *tables.insert(path, table);
}

QStringList languagesFor(const QString& language)
{
    const QStringList wanted = language.isEmpty() ? QLocale().uiLanguages() : QStringList{language};
    QStringList out;
    for (QString name : wanted) {
        name.replace(QLatin1Char('-'), QLatin1Char('_'));
        out.append(name);
        const QString base = name.section(QLatin1Char('_'), 0, 0);
        if (base != name)
            out.append(base);
    }
    return out;
}

} // namespace

void Init(const QLocale& locale)
{
    guarded("Loc.Init", [&] {
        const bool hasLanguage =
            locale.language() != QLocale::C && locale.language() != QLocale::AnyLanguage;
        Language = hasLanguage ? QLocale::languageToCode(locale.language()) : QString();
        Country = locale.territory() != QLocale::AnyTerritory
                      ? QLocale::territoryToCode(locale.territory())
                      : QString();
        DecimalSeparator = locale.decimalPoint();
        ThousandSeparator = locale.groupSeparator();
        if (Language.isEmpty())
            Language = QStringLiteral("en");
        if (Country.isEmpty())
            Country = QStringLiteral("us");
    });
}

QString Lookup(const QString& key, const QString& fallback, const QString& language)
{
    for (const QString& candidate : languagesFor(language)) {
        const Table& table = translations(candidate);
        if (const auto found = table.constFind(key); found != table.constEnd())
            return *found;
    }
    return fallback;
}

#define KESTOVAN_LOC_DEFINE(name, text)                                                            \
    QString name(const QString& language)                                                          \
    {                                                                                              \
        return Lookup(QStringLiteral("Loc." #name), QStringLiteral(text), language);               \
    }
KESTOVAN_LOC_TEXTS(KESTOVAN_LOC_DEFINE)
#undef KESTOVAN_LOC_DEFINE

} // namespace kestovan::Loc
