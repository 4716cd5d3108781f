/*
 * Keeps the search indexes of a server database, all over the one connection it is given. Named
 * indexes are looked up and, when absent, created from a fixed statement. The full-text index of a
 * list table is instead rebuilt from the field types in the application definition: UpdateFTSIndex
 * forms the expression, drops the old index and creates the new one in a single transaction.
 * IsFTSField answers from the same field types whether a column belongs to such an index.
 */
#include "desktop/servers/SearchIndexes.h"

#include "desktop/core/HandleModule.h"
#include "desktop/core/StatusLog.h"
#include "desktop/servers/DatabaseConnection.h"

#include <QStringList>

namespace kestovan {

namespace {

constexpr QLatin1String IndexQuery("select * from pg_indexes where tablename=$1 and indexname=$2");

void log(const QString& message)
{
    StatusLog::instance().Log(message);
}

} // namespace

SearchIndexes::SearchIndexes(DatabaseConnection& mdb, const ApplicationDefinition* definition)
    : m_mdb(mdb), m_definition(definition)
{
}

// Only the name decides: an index that exists under it is kept, even if its statement has changed
// since. A failure is logged together with the statement and does not stop the caller's loop.
void SearchIndexes::UpdateFTSIndexNew(const QString& table, const QString& index,
                                      const QString& statement)
{
    guarded("AddServerDialog.UpdateFTSIndexNew", [&] {
        if (dbIndexExistsNew(table.toLower(), index.toLower()))
            return;
        m_mdb.execute(statement);
        if (m_mdb.hasError())
            log(m_mdb.errorMessage() + QLatin1Char(' ') + statement);
    });
}

bool SearchIndexes::indexExists(const QString& table, const QString& index)
{
    // Both names are lowered because pg_indexes holds them as PostgreSQL folded them. A failed
    // query is logged and has no rows, so it counts as "not there".
    const QueryResult found = m_mdb.execute(IndexQuery, {table.toLower(), index.toLower()});
    if (!found.ok())
        log(QStringLiteral("dbInterface.dbIndexExists 1, ") + m_mdb.errorCode() +
            QStringLiteral(", ") + m_mdb.errorMessage() + QStringLiteral(", ") + IndexQuery);
    return found.rows() > 0;
}

bool SearchIndexes::dbIndexExistsNew(const QString& table, const QString& index)
{
    return guarded("AddServerDialog.dbIndexExistsNew", [&] { return indexExists(table, index); });
}

bool SearchIndexes::dbIndexExists(const QString& listPart, const QString& suffix)
{
    return guarded("AddServerDialog.dbIndexExists", [&] {
        // With "259_10" and "_fts" this looks for index l_259_10_fts on table l_259_10.
        return indexExists(QStringLiteral("l_") + listPart,
                           QStringLiteral("l_") + listPart + suffix);
    });
}

bool SearchIndexes::isFullTextType(const QString& type)
{
    static const QStringList types{QStringLiteral("char"), QStringLiteral("charw"),
                                   QStringLiteral("charl"), QStringLiteral("text"),
                                   QStringLiteral("count")};
    return types.contains(type, Qt::CaseInsensitive);
}

bool SearchIndexes::IsFTSField(const QString& table, const QString& column) const
{
    return guarded("AddServerDialog.IsFTSField", [&] {
        if (!m_definition || !table.startsWith(QLatin1String("L_"), Qt::CaseInsensitive) ||
            !column.startsWith(QLatin1String("F_"), Qt::CaseInsensitive))
            return false;
        // "L_259_10" splits into L, 259 and 10, and column "F_3" yields object 3. A list table
        // such as "L_256" has no third part; value() then returns an empty string instead of
        // reading past the end.
        const QStringList tableParts = table.split(QLatin1Char('_'));
        const QString listId = tableParts.value(1);
        const QString subListId = tableParts.value(2);
        const QString objectId = column.split(QLatin1Char('_')).value(1);
        const ApplicationDefinition::Json* entry = m_definition->lastList(listId);
        return entry && getFTSField(*entry, subListId, objectId);
    });
}

bool SearchIndexes::getFTSField(const ApplicationDefinition::Json& entry, const QString& subListId,
                                const QString& objectId)
{
    return guarded("AddServerDialog.getFTSField", [&] {
        if (objectId.isEmpty())
            return false;
        // The field types by object identifier are optional in a definition;
        // where they are missing no field is a full-text field.
        const auto types = entry.find(subListId.toStdString());
        if (types == entry.end() || !types->is_object())
            return false;
        const auto type = types->find(objectId.toStdString());
        return type != types->end() && isFullTextType(ApplicationDefinition::text(*type));
    });
}

QString SearchIndexes::fullTextExpression(const QString& listPart)
{
    // The list part is joined into the select below, so it must be a plain SQL name. An empty
    // result tells callers that there is nothing to index.
    if (!m_definition || !ApplicationDefinition::isSqlName(listPart))
        return {};
    const QString listId = listPart.section(QLatin1Char('_'), 0, 0);
    const QString subListId = listPart.section(QLatin1Char('_'), 1);
    const ApplicationDefinition::Json* entry = m_definition->lastList(listId);
    if (!entry)
        return {};
    const auto types = entry->find(subListId.toStdString());
    if (types == entry->end() || !types->is_object())
        return {};
    // Fetches only the column descriptions. If the query fails the result has no columns, every
    // lookup below gives -1, and the expression stays empty.
    const QueryResult columns =
        m_mdb.execute(QStringLiteral("select * from L_") + listPart + QStringLiteral(" limit 0"));
    QStringList parts;
    for (const auto& [objectId, type] : types->items()) {
        const QString column = QStringLiteral("f_") + QString::fromStdString(objectId).toLower();
        // A field is used only if its type is a full-text one, its name is fit for SQL and the
        // table really has the column. Without coalesce, a single NULL field would make the whole
        // joined text NULL and hide the row's other words.
        if (isFullTextType(ApplicationDefinition::text(type)) &&
            ApplicationDefinition::isSqlName(column) && columns.column(column) >= 0)
            parts.append(QStringLiteral("coalesce(") + column + QStringLiteral(",'')"));
    }
    // Two fields give "coalesce(f_1,'')||' '||coalesce(f_11,'')"; the space keeps the last word of
    // one field apart from the first of the next.
    return parts.join(QStringLiteral("||' '||"));
}

void SearchIndexes::UpdateFTSIndex(const QString& table)
{
    guarded("AddServerDialog.UpdateFTSIndex", [&] {
        if (!table.startsWith(QLatin1String("L_"), Qt::CaseInsensitive))
            return;
        const QString listPart = table.mid(2);
        // Worked out before the transaction begins, so an empty expression leaves the old index
        // alone.
        const QString expression = fullTextExpression(listPart);
        if (expression.isEmpty()) {
            log(QStringLiteral(
                    "AddServerDialog.UpdateFTSIndex, no full-text fields, index kept: ") +
                table);
            return;
        }
        if (!m_mdb.begin())
            return;
        // In PostgreSQL a failed statement blocks the rest of its transaction. The first run for a
        // table has no index to drop, so that failure is undone back to the savepoint and the
        // create can still go ahead.
        m_mdb.execute(QStringLiteral("savepoint fts_drop"));
        m_mdb.execute(QStringLiteral("drop index ") + table + QStringLiteral("_FTS"));
        if (m_mdb.hasError()) {
            log(QStringLiteral("AddServerDialog.UpdateFTSIndex, ") + m_mdb.errorCode() +
                QStringLiteral(", ") + m_mdb.errorMessage());
            m_mdb.execute(QStringLiteral("rollback to savepoint fts_drop"));
        }
        // The rollback also takes back the drop, so a failed create leaves the table with the
        // index it had before.
        if (CreateFTSIndex(listPart, expression))
            m_mdb.commit();
        else
            m_mdb.rollback();
    });
}

bool SearchIndexes::CreateFTSIndex(const QString& listPart, const QString& expression)
{
    return guarded("AddServerDialog.CreateFTSIndex", [&] {
        QString over = expression;
        // remove() changes the string in place, so the blank test works on a copy. A blank
        // expression is worked out anew from the definition.
        if (QString(over).remove(QLatin1Char(' ')).isEmpty())
            over = fullTextExpression(listPart);
        if (over.isEmpty() || !ApplicationDefinition::isSqlName(listPart))
            return false;
        // Inside UpdateFTSIndex this is reached when the drop was refused although the index
        // exists; it is then kept and counts as success.
        if (dbIndexExists(listPart, QStringLiteral("_fts")))
            return true;
        // For list 256 with one field this reads "create index L_256_FTS on L_256 using
        // gin(to_tsvector('german',coalesce(f_1,'')))". PostgreSQL uses such an index only for
        // searches that repeat the same expression.
        const QString statement =
            QStringLiteral("create index L_") + listPart + QStringLiteral("_FTS on L_") + listPart +
            QStringLiteral(" using gin(to_tsvector('german',") + over + QStringLiteral("))");
        m_mdb.execute(statement);
        if (m_mdb.hasError()) {
            log(QStringLiteral("AddServerDialog.CreateFTSIndex, ") + m_mdb.errorCode() +
                QStringLiteral(", ") + m_mdb.errorMessage() + QStringLiteral(", ") + statement);
            return false;
        }
        return true;
    });
}

} // namespace kestovan
