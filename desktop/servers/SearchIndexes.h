// The search indexes of a server database: the named indexes that every
// schema run makes sure of, and the full-text index of a list table, which is
// rebuilt when one of its text fields changes.
//
// A list table's full-text index covers the full-text fields of its list, as
// the application definition types them, joined into one text.
#pragma once

#include "desktop/servers/ApplicationDefinition.h"

#include <QString>

namespace kestovan {

class DatabaseConnection;

class SearchIndexes
{
public:
    // `definition` may be none; then no column is a full-text field.
    SearchIndexes(DatabaseConnection& mdb, const ApplicationDefinition* definition);

    // Runs `statement` unless the table already has an index of that name.
    void UpdateFTSIndexNew(const QString& table, const QString& index, const QString& statement);
    bool dbIndexExistsNew(const QString& table, const QString& index);
    // Whether "l_" + listPart + suffix exists on the table "l_" + listPart.
    bool dbIndexExists(const QString& listPart, const QString& suffix);

    // Whether the column is one of the list table's full-text fields.
    bool IsFTSField(const QString& table, const QString& column) const;
    static bool getFTSField(const ApplicationDefinition::Json& entry, const QString& subListId,
                            const QString& objectId);
    static bool isFullTextType(const QString& type);

    // Rebuilds the table's full-text index. The old index is dropped only in
    // the transaction that makes the new one, so a failed rebuild keeps it.
    void UpdateFTSIndex(const QString& table);
    // Makes the index "L_" + listPart + "_FTS" over `expression`, or over the
    // list's full-text fields when it is empty; true when the index exists after.
    bool CreateFTSIndex(const QString& listPart, const QString& expression);
    // coalesce(f_1,'')||' '||coalesce(f_11,'') over the full-text fields that
    // are columns of the table; empty when there are none.
    QString fullTextExpression(const QString& listPart);

private:
    bool indexExists(const QString& table, const QString& index);

    DatabaseConnection& m_mdb;
    const ApplicationDefinition* m_definition;
};

} // namespace kestovan
