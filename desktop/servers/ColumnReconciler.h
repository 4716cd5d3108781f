// Table definitions and their reconciliation with the tables of a database.
//
// A definition string lists a table's columns: "NAME,type;NAME,type;". The
// type map turns it into the column list of a "create table"; the
// reconciliation compares an existing table's columns with it and adds the
// missing columns and retypes the differing ones. Columns are never removed,
// and a retype that would change a stored value is refused: a whole-number
// column is widened, never narrowed.
#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace kestovan {

class DatabaseConnection;
class QueryResult;
class SearchIndexes;

class ColumnReconciler
{
public:
    struct Column
    {
        QString name;
        int typeCode; // see ConvertType
    };
    using RecordSet = std::optional<std::vector<Column>>;

    ColumnReconciler(DatabaseConnection& mdb, SearchIndexes& indexes);

    // Appends the column list of the definition to `columns`. Throws, leaving
    // `columns` as it was, when a column name is not a plain SQL name.
    static void UpdateFields(const QString& definition, QString& columns);
    // The column list without the default clauses that carry no type.
    static QString plainColumns(const QString& columns);
    static QString ConvertType(int code);
    // The code of a column type as the cluster reports it in a result.
    static int typeCode(unsigned oid);
    static QString GetDefault(const QString& type);
    static RecordSet columnsOf(const QueryResult& result);

    // The current columns of the table being compared (mRecordSet).
    void setRecordSet(RecordSet columns) { m_recordSet = std::move(columns); }
    const RecordSet& recordSet() const { return m_recordSet; }

    bool IsFieldDefEqual(const QString& columns, const QString& plain, const QString& table);
    void CheckType(const QString& table, const QString& name, const QString& typeWord,
                   int position);
    void FindFieldsToAdd(const QString& columns, const QString& existingNames);
    void dbAddDelColumn(const QString& table);
    void dbMod(const QString& table, const QString& items, const QString& mode);

    const QString& fieldsToAdd() const { return m_fieldsToAdd; }
    const QString& typesToChange() const { return m_typesToChange; }

private:
    void addColumn(const QString& table, const QString& name, const QString& type);
    void retypeColumn(const QString& table, const QString& name, const QString& type);
    // Widens the sequences that feed the column to `type`, inside the open
    // transaction; false when the cluster refuses.
    bool widenSequences(const QString& table, const QString& name, const QString& type);
    void reloadRecordSet(const QString& table);
    bool hasColumn(const QString& name) const;

    DatabaseConnection& m_mdb;
    SearchIndexes& m_indexes;
    RecordSet m_recordSet;
    QString m_fieldsToAdd;
    QString m_typesToChange;
    bool m_ftsUpdated =
        false; // the table's full-text index has been rebuilt in this reconciliation
};

} // namespace kestovan
