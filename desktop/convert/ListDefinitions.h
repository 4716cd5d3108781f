// The lists that a definition document names: the application definition or a
// module file. Each entry of its "field" member is one list with its name and
// the names of its sub-lists; the tables are "l_" + list and "l_" + list + "_"
// + sub-list, in lower case, as the cluster keeps them.
#pragma once

#include "desktop/store/JSON.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace kestovan {

struct ListDefinition
{
    QString name; // empty when a module's entry names no list
    QStringList subLists;

    QString table() const;
    QString subTable(const QString& subList) const;
};

enum class ListNaming
{
    ListMember,     // the application definition: "list", which must be there
    ListOrObjectId, // module files: "list", else "id" within "obj"
};

// True when the document has the member "field" that holds its lists.
bool hasListDefinitions(const JSON::Node& document);
// The lists in document order. Throws an Error naming what is missing when
// "field" is absent, an application-definition entry has no "list", or a
// sub-list entry has no "id" within "obj".
std::vector<ListDefinition> listDefinitions(const JSON::Node& document, ListNaming naming);

} // namespace kestovan
