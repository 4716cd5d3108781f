#include "desktop/convert/ListDefinitions.h"

#include "common/Errors.h"
#include "desktop/servers/ApplicationDefinition.h"

namespace kestovan {

namespace {

const JSON::Node* member(const JSON::Node& node, const char* name)
{
    if (!node.is_object())
        return nullptr;
    const auto found = node.find(name);
    return found == node.end() ? nullptr : &*found;
}

const JSON::Node* objectId(const JSON::Node& entry)
{
    const JSON::Node* object = member(entry, "obj");
    return object ? member(*object, "id") : nullptr;
}

Error missing(const QString& what, size_t position)
{
    return Error(ErrorKind::KeyNotFound,
                 QStringLiteral("list definition %1 has no %2").arg(position).arg(what));
}

} // namespace

QString ListDefinition::table() const
{
    return (QStringLiteral("l_") + name).toLower();
}

QString ListDefinition::subTable(const QString& subList) const
{
    return (QStringLiteral("l_") + name + QLatin1Char('_') + subList).toLower();
}

bool hasListDefinitions(const JSON::Node& document)
{
    return member(document, "field") != nullptr;
}

std::vector<ListDefinition> listDefinitions(const JSON::Node& document, ListNaming naming)
{
    const JSON::Node* fields = member(document, "field");
    if (!fields)
        throw Error(ErrorKind::KeyNotFound, QStringLiteral("the definition has no \"field\""));
    std::vector<ListDefinition> lists;
    size_t position = 0;
    for (const JSON::Node& entry : *fields) {
        ListDefinition list;
        if (const JSON::Node* name = member(entry, "list"))
            list.name = ApplicationDefinition::text(*name);
        else if (naming == ListNaming::ListMember)
            throw missing(QStringLiteral("\"list\""), position);
        else if (const JSON::Node* id = objectId(entry))
            list.name = ApplicationDefinition::text(*id);
        if (const JSON::Node* subs = member(entry, "sub")) {
            for (const JSON::Node& sub : *subs) {
                const JSON::Node* id = objectId(sub);
                if (!id)
                    throw missing(QStringLiteral("sub-list name (\"obj\" with \"id\")"), position);
                list.subLists.append(ApplicationDefinition::text(*id));
            }
        }
        lists.push_back(std::move(list));
        ++position;
    }
    return lists;
}

} // namespace kestovan
