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

namespace {

Row topRow(const QString& key, const StackValue& value)
{
    if (value.isStack())
        return {GroupToText(key), {}, key, !isClosedGroup(key), true};
    return {key, value.text, key, false, false};
}

Row childRow(const Stack& module, const QString& path, const QString& key, const StackValue& value)
{
    const QString childPath = path + u'.' + key;
    if (!value.isStack())
        return {key, value.text, childPath, false, false};
    // A field is named by the list of the same key; a style sheet holds
    // groups of its own, captioned as the top level captions them.
    const bool styles = sameKey(path, "style");
    QString caption;
    if (sameKey(path.section(u'.', 0, 0), "field"))
        caption =
            module.Get(QStringLiteral("list.") + key + QStringLiteral(".name.") + Loc::Language);
    else if (styles)
        caption = GroupToText(key);
    else
        caption = itemCaption(module, path, key);
    return {caption, {}, childPath, styles, false};
}

} // namespace

QList<Row> TopRows(const Stack& module)
{
    QList<Row> rows;
    rows.reserve(module.Count());
    for (qsizetype i = 1; i <= module.Count(); ++i)
        rows.append(topRow(module.Key(i), module.Value(i)));
    return rows;
}

QList<Row> ChildRows(const Stack& module, const QString& path)
{
    QList<Row> rows;
    const auto group = module.GetStack(path, 0);
    if (!group)
        return rows;
    rows.reserve(group->Count());
    for (qsizetype i = 1; i <= group->Count(); ++i)
        rows.append(childRow(module, path, group->Key(i), group->Value(i)));
    return rows;
}

std::optional<Row> RowAt(const Stack& module, const QString& path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    const QString parent = dot < 0 ? QString() : path.left(dot);
    std::shared_ptr<Stack> group;
    const Stack* level = &module;
    if (!parent.isEmpty()) {
        group = module.GetStack(parent, 0);
        level = group.get();
    }
    const qsizetype position = level ? level->VNum(path.mid(dot + 1)) : 0;
    if (position == 0)
        return std::nullopt;
    if (parent.isEmpty())
        return topRow(level->Key(position), level->Value(position));
    return childRow(module, parent, level->Key(position), level->Value(position));
}

} // namespace kestovan::ModuleTree
