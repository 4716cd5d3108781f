/*
 * Creates a server's database and brings its layout up to date, partly through the command-line
 * client and partly over open connections. Both the fixed system tables and the lists of the
 * application definition pass through checkAndCreate, which adjusts an existing table or creates a
 * new one. Indexes and late columns follow, because their statements name tables that must exist
 * by then. Refused statements are mostly just logged, so missingParts reads the catalogue
 * afterwards and compares it with the same definitions. The helper objects behind the member
 * pointers exist only while UpdateStructure runs.
 */
#include "desktop/servers/SchemaBuilder.h"

#include "common/Errors.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/StatusLog.h"
#include "desktop/servers/DatabaseConnection.h"
#include "desktop/servers/IdSequences.h"
#include "desktop/servers/SchemaTables.h"
#include "desktop/servers/SearchIndexes.h"

#include <QSet>
#include <algorithm>

namespace kestovan {

namespace {

void log(const QString& message)
{
    StatusLog::instance().Log(message);
}

// The columns that a definition string gives its table, in lower case.
QStringList columnNames(const QString& definition)
{
    // UpdateFields is the conversion that CreateTables uses as well, so the names expected here
    // come from the same column list that went into the create statement. The name is the part of
    // an item before its first space.
    QString items;
    ColumnReconciler::UpdateFields(definition, items);
    QStringList names;
    for (const QString& item : items.split(QLatin1Char(','), Qt::SkipEmptyParts))
        names.append(item.section(QLatin1Char(' '), 0, 0).toLower());
    return names;
}

} // namespace

// m_cluster is declared before m_psql and is therefore initialised first: it takes its copy before
// the settings are moved into the client. Swapping the two declarations in the header would copy
// from a moved-from object.
SchemaBuilder::SchemaBuilder(QString serverId, QString appDef, ConnectionSettings cluster,
                             QString psqlProgram)
    : m_serverId(std::move(serverId)), m_appDef(std::move(appDef)), m_cluster(cluster),
      m_psql(std::move(cluster), std::move(psqlProgram))
{
}

// Defined here because the header only forward-declares SearchIndexes, and its unique_ptr needs
// the complete type to delete it.
SchemaBuilder::~SchemaBuilder() = default;

bool SchemaBuilder::isServerId(const QString& id)
{
    // Compares with ASCII ranges, since QChar::isLetterOrNumber would also let through umlauts and
    // foreign digits. The identifier is pasted into SQL text, inside quotes but without escaping,
    // so a quote character must not get past this test. An empty identifier is refused.
    return !id.isEmpty() && std::all_of(id.begin(), id.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
    });
}

ConnectionSettings SchemaBuilder::databaseSettings() const
{
    return m_cluster.withDatabase(databaseName());
}

bool SchemaBuilder::newDB()
{
    // Both checks stand before the first statement, so a refused name leaves the cluster
    // untouched. The user name needs its own check because it follows OWNER without quotes.
    if (!isServerId(m_serverId))
        throw Error(ErrorKind::UnsupportedFormat,
                    QStringLiteral("not a server identifier: ") + m_serverId);
    ApplicationDefinition::requireSqlName(m_cluster.user);
    const QString place = QStringLiteral("AddServerDialog.newDB");
    const QString id = databaseName();
    const QString maintenance = QStringLiteral("postgres");

    // A database that is there already is kept, with whatever it holds.
    const std::optional<QStringList> present = m_psql.rows(
        maintenance,
        QStringLiteral("SELECT 1 FROM pg_database WHERE datname = '") + id + QLatin1Char('\''),
        place);
    // Three cases: no value means the query failed, so nothing is created and the result is false;
    // an empty list means the database is absent and is created now; one row means it is kept.
    // PostgreSQL has no "if not exists" for create database, hence the query beforehand.
    bool ok = present.has_value();
    if (present && present->isEmpty())
        ok = m_psql.run(maintenance,
                        QStringLiteral("Create DATABASE \"") + id + QStringLiteral("\" OWNER ") +
                            m_cluster.user,
                        place);
    // The call stands left of "&& ok" on purpose. With the operands swapped, an earlier failure
    // would short-circuit the expression and this table would not be attempted.
    ok = m_psql.run(id,
                    QStringLiteral(
                        "CREATE TABLE IF NOT EXISTS session (id uuid, userid integer, token text, "
                        "creationsdate timestamp, expiredate timestamp, lastactivity timestamp )"),
                    place) &&
         ok;
    ok = m_psql.run(
             id,
             QStringLiteral("CREATE TABLE IF NOT EXISTS notifications (id uuid PRIMARY KEY,channel "
                            "text,type text,usr text,ts timestamp with time zone,data json)"),
             place) &&
         ok;
    return ok;
}

void SchemaBuilder::UpdateStructure(DatabaseConnection& mdb, DatabaseConnection& sysdb)
{
    guarded("AddServerDialog.UpdateStructure", [&] {
        // The order of these four steps matters: the index helper keeps a pointer to the
        // definition, and the reconciler is handed the index helper. CreateTables and
        // dbHasTableAndFields rely on the members set here, so they may run only inside this
        // method.
        m_mdb = &mdb;
        m_definition = std::make_unique<ApplicationDefinition>(m_appDef);
        m_indexes = std::make_unique<SearchIndexes>(mdb, m_definition.get());
        m_reconciler = std::make_unique<ColumnReconciler>(mdb, *m_indexes);

        for (const schema::Table& table : schema::systemTables())
            checkAndCreate(QString::fromLatin1(table.name),
                           schema::definitionString(table.columns));
        buildListTables();

        IdSequences sequences(&sysdb);
        sequences.UpdateFileSequence();
        sequences.UpdateMailSequence();

        // The indexes need their tables, so this loop has to stay behind both table steps. An
        // index that fails is logged by UpdateFTSIndexNew, and the loop goes on to the next one.
        log(QStringLiteral("Erstellung der Suchindexe....\n"));
        for (const schema::NamedIndex& index : schema::namedIndexes())
            m_indexes->UpdateFTSIndexNew(QString::fromLatin1(index.table),
                                         QString::fromLatin1(index.index),
                                         QString::fromLatin1(index.statement));
    });
    // Released in the reverse order of creation, so that no helper outlives an object it refers
    // to.
    m_reconciler.reset();
    m_indexes.reset();
    m_definition.reset();
    m_mdb = nullptr;
}

void SchemaBuilder::buildListTables()
{
    // A definition with a refused name carries that name in `refused`; it is logged and skipped,
    // and the remaining tables are still built.
    const auto build = [&](const ApplicationDefinition::TableDefinition& table) {
        if (!table.refused.isEmpty())
            log(QStringLiteral("AddServerDialog.UpdateStructure, name refused: ") + table.refused);
        else
            checkAndCreate(table.name, table.definition);
    };
    const int lists = m_definition->listCount();
    for (int list = 0; list < lists; ++list) {
        build(m_definition->listTable(list));
        const int subLists = m_definition->subListCount(list);
        for (int subList = 0; subList < subLists; ++subList)
            build(m_definition->subListTable(list, subList));
    }
}

void SchemaBuilder::checkAndCreate(const QString& table, const QString& definition)
{
    // False covers a table that was absent and one that was just dropped for having no columns;
    // both are created from the definition.
    if (!dbHasTableAndFields(table, definition))
        CreateTables(table, definition);
}

bool SchemaBuilder::dbHasTableAndFields(const QString& table, const QString& definition)
{
    return guarded("AddServerDialog.dbHasTableAndFields", [&] {
        // The table name is joined into the select and drop statements below, where a parameter
        // cannot stand for a name, so it must be a plain SQL name.
        ApplicationDefinition::requireSqlName(table);
        // The check uses a connection of its own for each table, while new tables are created over
        // m_mdb.
        DatabaseConnection check(databaseSettings());
        check.connect(); // a failed connection shows as a failed query
        // PostgreSQL folds unquoted names to lower case, so USERLIST is stored as userlist and has
        // to be looked up that way.
        const QueryResult found =
            check.execute(QStringLiteral("SELECT table_name FROM information_schema.tables "
                                         "WHERE table_schema = 'public' and table_name=$1"),
                          {table.toLower()});
        if (!found.ok() || found.rows() == 0)
            return false;

        // "limit 0" fetches no rows but still describes the columns, which is all the comparison
        // needs.
        const QueryResult columns =
            check.execute(QStringLiteral("select * from ") + table + QStringLiteral(" limit 0"));
        if (!columns.ok())
            throw Error(ErrorKind::NilObject, QStringLiteral("no columns of ") + table +
                                                  QStringLiteral(": ") + check.errorMessage());
        // The reconciler gets the actual columns before it compares, since neither of its calls
        // below is passed them.
        m_reconciler->setRecordSet(ColumnReconciler::columnsOf(columns));
        if (columns.columns() == 0) {
            // A table without columns holds nothing: it is made anew.
            check.execute(QStringLiteral("drop table ") + table);
            return false;
        }

        // The definition is converted to SQL columns first and then reduced to its plain form; the
        // comparison takes both. The table is altered only when they differ from what is there,
        // which keeps a repeated run from changing anything.
        QString items;
        ColumnReconciler::UpdateFields(definition, items);
        const QString plain = ColumnReconciler::plainColumns(items);
        if (!m_reconciler->IsFieldDefEqual(items, plain, table))
            m_reconciler->dbAddDelColumn(table);
        return true;
    });
}

void SchemaBuilder::CreateTables(const QString& table, const QString& definition)
{
    guarded("AddServerDialog.CreateTables", [&] {
        ApplicationDefinition::requireSqlName(table);
        QString columns;
        ColumnReconciler::UpdateFields(definition, columns);
        // There is no "if not exists" here: the caller has already found the table absent, and a
        // refusal is logged with its code and message instead of ending the run.
        m_mdb->execute(QStringLiteral("create table ") + table + QLatin1Char('(') + columns +
                       QLatin1Char(')'));
        if (m_mdb->hasError())
            log(QStringLiteral("dbInterface.CreateTables., ") + table + QStringLiteral(", ") +
                m_mdb->errorCode() + QStringLiteral(", ") + m_mdb->errorMessage());
    });
    // Clears the columns recorded by the last check, so that they are not taken for those of
    // another table.
    m_reconciler->setRecordSet(std::nullopt);
}

void SchemaBuilder::UpdateStructureNew()
{
    // The identifier becomes part of a default value in the statements below, so it is tested here
    // again and does not depend on newDB having run.
    if (!isServerId(m_serverId))
        throw Error(ErrorKind::UnsupportedFormat,
                    QStringLiteral("not a server identifier: ") + m_serverId);
    const QString place = QStringLiteral("AddServerDialog.UpdateStructureNew");
    const QString id = databaseName();

    // Every column carries "if not exists", so that one that is there already
    // does not keep the others of its statement out.
    const QString statements[] = {
        QStringLiteral("CREATE SEQUENCE IF NOT EXISTS id_l_200_seq"),
        QStringLiteral("CREATE SEQUENCE IF NOT EXISTS id_files_seq"),
        QStringLiteral("ALTER TABLE files ADD COLUMN IF NOT EXISTS type TEXT default 'mail'"),
        QStringLiteral(
            "ALTER TABLE userlist ADD COLUMN IF NOT EXISTS PASSHASH TEXT, ADD COLUMN IF NOT EXISTS "
            "first_name TEXT, ADD COLUMN IF NOT EXISTS last_name TEXT, ADD COLUMN IF NOT EXISTS "
            "avatar uuid, ADD COLUMN IF NOT EXISTS ADMPASSHASH TEXT, ADD COLUMN IF NOT EXISTS dbid "
            "TEXT DEFAULT '") +
            id + QLatin1Char('\''),
    };
    // The result is left unused: a failure is logged by the client, and the statements do not
    // depend on one another. The files and userlist tables must exist already, which is why
    // UpdateStructure comes first.
    for (const QString& statement : statements)
        m_psql.run(id, statement, place);

    // An error thrown by the definition from here on comes after the four statements above have
    // been run; their effect stays.
    const ApplicationDefinition definition(m_appDef);
    const int lists = definition.listCount();
    DatabaseConnection db(databaseSettings());
    if (!db.connect()) {
        log(QStringLiteral("The connection failed."));
        return;
    }
    const auto alter = [&](const QString& table, const QString& columns) {
        // Tests the name without throwing, unlike requireSqlName, so that one unusable list name
        // costs only its own table.
        if (!ApplicationDefinition::isSqlName(table)) {
            log(place + QStringLiteral(", name refused: ") + table);
            return;
        }
        const QString statement = QStringLiteral("ALTER TABLE ") + table + columns;
        db.execute(statement);
        if (db.hasError())
            log(place + QStringLiteral(", ") + db.errorCode() + QStringLiteral(", ") +
                db.errorMessage() + QStringLiteral(", ") + statement);
    };
    for (int list = 0; list < lists; ++list) {
        // List 259 gives l_259, and its sub-list 10 gives l_259_10. The column texts begin with a
        // space because they are joined directly to this name.
        const QString listTable = QStringLiteral("l_") + definition.listId(list);
        alter(listTable,
              QStringLiteral(
                  " ADD COLUMN IF NOT EXISTS id uuid, ADD COLUMN IF NOT EXISTS attuid uuid"));
        const int subLists = definition.subListCount(list);
        for (int subList = 0; subList < subLists; ++subList)
            alter(listTable + QLatin1Char('_') + definition.subListId(list, subList),
                  QStringLiteral(
                      " ADD COLUMN IF NOT EXISTS id uuid, ADD COLUMN IF NOT EXISTS parentid uuid"));
    }
}

QStringList SchemaBuilder::missingParts() const
{
    DatabaseConnection db(databaseSettings());
    if (!db.connect())
        return {databaseName()};
    // One query collects four kinds of names in a single column: "table.column", a table, a
    // sequence, and an index behind "index:". The prefix keeps an index from being taken for a
    // table or sequence of the same name.
    const QueryResult present = db.execute(QStringLiteral(
        "select table_name || '.' || column_name from information_schema.columns "
        "where table_schema = 'public' union all "
        "select table_name from information_schema.tables where table_schema = 'public' "
        "union all select relname from pg_class where relkind = 'S' "
        "union all select 'index:' || indexname from pg_indexes where schemaname = 'public'"));
    if (!present.ok())
        return {databaseName()};
    QSet<QString> found;
    for (int row = 0; row < present.rows(); ++row)
        found.insert(present.text(row, 0).toLower());

    QStringList missing;
    // A missing table is reported by its name alone, without its columns. If only the avatar
    // column is gone, the entry is "userlist.avatar". Column names must arrive in lower case,
    // since only the table name is lowered here.
    const auto expect = [&](const QString& table, const QStringList& columns) {
        const QString name = table.toLower();
        if (!found.contains(name)) {
            missing.append(name);
            return;
        }
        for (const QString& column : columns) {
            if (!found.contains(name + QLatin1Char('.') + column))
                missing.append(name + QLatin1Char('.') + column);
        }
    };
    for (const char* sequence : {"id_files_seq", "id_l_200_seq"}) {
        if (!found.contains(QLatin1String(sequence)))
            missing.append(QLatin1String(sequence));
    }
    expect(QStringLiteral("session"), {QStringLiteral("token")});
    expect(QStringLiteral("notifications"), {QStringLiteral("data")});
    for (const schema::Table& table : schema::systemTables())
        expect(QString::fromLatin1(table.name),
               columnNames(schema::definitionString(table.columns)));
    // These columns are not in the system table definitions; UpdateStructureNew adds them, so they
    // are listed here by hand. A column added there needs an entry here to be noticed when it is
    // missing.
    expect(QStringLiteral("files"), {QStringLiteral("type")});
    expect(QStringLiteral("userlist"),
           {QStringLiteral("passhash"), QStringLiteral("first_name"), QStringLiteral("last_name"),
            QStringLiteral("avatar"), QStringLiteral("admpasshash"), QStringLiteral("dbid")});

    // Names that the builder refuses never become tables, and are not missed.
    const ApplicationDefinition definition(m_appDef);
    const int lists = definition.listCount();
    for (int list = 0; list < lists; ++list) {
        const ApplicationDefinition::TableDefinition table = definition.listTable(list);
        // The definition's own columns and the two that UpdateStructureNew adds are checked
        // together: id and attuid for a list, id and parentid for a sub-list.
        if (table.refused.isEmpty())
            expect(table.name, columnNames(table.definition) +
                                   QStringList{QStringLiteral("id"), QStringLiteral("attuid")});
        const int subLists = definition.subListCount(list);
        for (int subList = 0; subList < subLists; ++subList) {
            const ApplicationDefinition::TableDefinition sub =
                definition.subListTable(list, subList);
            if (sub.refused.isEmpty())
                expect(sub.name, columnNames(sub.definition) +
                                     QStringList{QStringLiteral("id"), QStringLiteral("parentid")});
        }
    }
    // The indexes come last: a connection lost while they are built leaves
    // every table whole and the server without them. An index of a table
    // that is missing is told by the table.
    for (const schema::NamedIndex& index : schema::namedIndexes()) {
        // L_256_private_idx is looked up as "index:l_256_private_idx" but reported without the
        // prefix.
        const QString name = QString::fromLatin1(index.index).toLower();
        if (found.contains(QString::fromLatin1(index.table).toLower()) &&
            !found.contains(QStringLiteral("index:") + name))
            missing.append(name);
    }
    return missing;
}

} // namespace kestovan
