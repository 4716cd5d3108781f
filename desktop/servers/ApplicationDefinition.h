// What the schema work reads of the application definition (the bundle's JSON
// description of the application's lists): the list and sub-list tables with
// their columns, and the field types by which full-text fields are told.
//
// Every name that comes from here and enters a statement must consist of
// letters, digits and "_" only; a table with any other name is refused.
#pragma once

#include <QString>
#include <nlohmann/json.hpp>

namespace kestovan {

class ApplicationDefinition
{
public:
    using Json = nlohmann::ordered_json;

    struct TableDefinition
    {
        QString name;       // "L_" + list id, and "_" + sub-list id for a sub-list
        QString definition; // "NAME,type;..." with the fixed columns first
        QString refused; // a name or type that may not enter a statement; empty when all are sound
    };

    // Parses the text; throws when it is not JSON.
    explicit ApplicationDefinition(const QString& text);

    // True for a non-empty name of letters, digits and "_", short enough that
    // the cluster keeps it whole.
    static bool isSqlName(const QString& name);
    // Throws unless isSqlName(name): the guard before a name enters a statement.
    // Table and column names go in unquoted, so that the cluster keeps them in
    // lower case as the other programs expect.
    static void requireSqlName(const QString& name);
    // A node's value as text: strings as they are, numbers and flags as written.
    static QString text(const Json& node);

    // The lists, in document order. The accessors throw where a key that they
    // need is missing; "sub" alone may be missing.
    int listCount() const;
    QString listId(int list) const;
    int subListCount(int list) const;
    QString subListId(int list, int subList) const;
    TableDefinition listTable(int list) const;
    TableDefinition subListTable(int list, int subList) const;

    // The last list entry whose identifier equals `listId`, or none.
    const Json* lastList(const QString& listId) const;

private:
    const Json& lists() const;
    const Json& list(int index) const;
    // Appends the entries of the field nodes to `definition`; notes in `refused`
    // the first text that may not enter a statement.
    static void appendFields(const Json& fields, QString& definition, QString& refused);

    Json m_root;
};

} // namespace kestovan
