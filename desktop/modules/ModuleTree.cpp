#include "desktop/modules/ModuleTree.h"

#include "desktop/core/Loc.h"

#include <array>
#include <utility>

namespace kestovan::ModuleTree {

namespace {

using Caption = QString (*)(const QString&);

const std::array<std::pair<const char*, Caption>, 14> GroupCaptions = {{
    {"field", &Loc::ModuleManagerGroupFields},
    {"list", &Loc::ModuleManagerGroupLists},
    {"doc", &Loc::ModuleManagerGroupDocuments},
    {"print", &Loc::ModuleManagerGroupPrintForms},
    {"report", &Loc::ModuleManagerGroupReports},
    {"style", &Loc::ModuleManagerGroupStyles},
    {"vlist", &Loc::ModuleManagerGroupValueLists},
    {"count", &Loc::ModuleManagerGroupCounters},
    {"navigation", &Loc::ModuleManagerGroupNavigationBar},
    {"app", &Loc::ModuleManagerGroupModuleSettings},
    {"minfo", &Loc::ModuleManagerGroupInfo},
    {"text", &Loc::ModuleManagerGroupText},
    {"graphic", &Loc::ModuleManagerGroupGraphics},
    {"color", &Loc::ModuleManagerGroupColors},
}};

bool sameKey(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// Groups whose contents the editor keeps to itself.
bool isClosedGroup(const QString& key)
{
    return sameKey(key, "navigation") || sameKey(key, "app") || sameKey(key, "minfo");
}

// The caption of an item below an opened group: its localized name, else its
// localized caption. There is no fallback to another language.
QString itemCaption(const Stack& module, const QString& parent, const QString& key)
{
    QString name = module.Get(parent + u'.' + key + QStringLiteral(".name.") + Loc::Language);
    if (!name.isEmpty())
        return name;
    return module.Get(parent + u'.' + key + QStringLiteral(".caption.") + Loc::Language);
}

} // namespace

QString GroupToText(const QString& key)
{
    for (const auto& [group, caption] : GroupCaptions) {
        if (sameKey(key, group))
            return caption({});
    }
    return {};
}

QList<Row> TopRows(const Stack& module)
{
    QList<Row> rows;
    for (qsizetype i = 1; i <= module.Count(); ++i) {
        const QString key = module.Key(i);
        const StackValue value = module.Value(i);
        if (value.isStack())
            rows.append({GroupToText(key), {}, key, !isClosedGroup(key), true});
        else
            rows.append({key, value.text, key, false, false});
    }
    return rows;
}

QList<Row> ChildRows(const Stack& module, const QString& path)
{
    QList<Row> rows;
    const auto group = module.GetStack(path, 0);
    if (!group)
        return rows;
    const QString top = path.section(u'.', 0, 0);
    const bool fields = sameKey(top, "field");
    const bool styles = sameKey(path, "style");
    for (qsizetype i = 1; i <= group->Count(); ++i) {
        const QString key = group->Key(i);
        const StackValue value = group->Value(i);
        const QString childPath = path + u'.' + key;
        if (!value.isStack()) {
            rows.append({key, value.text, childPath, false, false});
            continue;
        }
        // A field is named by the list of the same key; a style sheet holds
        // groups of its own, captioned as the top level captions them.
        QString caption;
        if (fields)
            caption = module.Get(QStringLiteral("list.") + key + QStringLiteral(".name.") +
                                 Loc::Language);
        else if (styles)
            caption = GroupToText(key);
        else
            caption = itemCaption(module, path, key);
        rows.append({caption, {}, childPath, styles, false});
    }
    return rows;
}

} // namespace kestovan::ModuleTree
