/*
 * Brings the columns of an existing table into line with a definition string. UpdateFields turns
 * the definition into a column list and plainColumns shortens it; IsFieldDefEqual compares both
 * with the columns in m_recordSet and gathers the differences in m_typesToChange, through
 * CheckType, and in m_fieldsToAdd, through FindFieldsToAdd. dbAddDelColumn then passes the two
 * lists to dbMod, which issues the statements, and clears them. For one table the order is
 * therefore setRecordSet, IsFieldDefEqual, dbAddDelColumn. List items are separated by commas and
 * read "name type default value"; the steps after the comparison use their first two words.
 */
#include "desktop/servers/ColumnReconciler.h"

#include "common/Errors.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/StatusLog.h"
#include "desktop/servers/ApplicationDefinition.h"
#include "desktop/servers/DatabaseConnection.h"
#include "desktop/servers/SearchIndexes.h"

#include <QStringList>
#include <algorithm>

namespace kestovan {

namespace {

// Definition types, by the column they make. Words are compared without
// regard to case; any word not listed makes a text column.
struct TypeRule
{
    const char* words; // separated by "|"
    const char* column;
};

// The words are the definition's own and not SQL's: "int" makes a bigint column and "smallint" an
// integer one. The first word of a column text must be one that ConvertType returns for such a
// column, as "double" is for double precision; otherwise CheckType would find a difference on each
// run and ask for the same retype again.
constexpr TypeRule TypeMap[] = {
    {"VarChar|doctype|ascii|longascii|char|charw|charl|text|count|vlist", "text default ''"},
    {"bool|boolean", "boolean default false"},
    {"long long|long|Unsigned long|int|ulong|curr|conn|sconn|empl|pers|account|selectdiscount|pict",
     "bigint default 0"},
    {"byte|short|selectcurr|itemtype|discounttype", "smallint default 0"},
    {"double|float", "double precision default 0"},
    {"time", "time default '00:00:00.00'"},
    {"timestamp|DateTime", "timestamp default '0002-11-30 00:00:00'"},
    {"date", "date default '0002-11-30'"},
    {"picture|blob|smallint|integer", "integer default 0"},
};
constexpr auto OtherColumn = "text default ''";

// The default clauses that the comparison leaves out: they tell nothing of the
// type. Those of time and date columns stay.
constexpr const char* TypelessDefaults[] = {" default 0", " default ''", " default false",
                                            " default '0002-11-30 00:00:00'"};

// The type words of result column codes, by code.
constexpr const char* TypeWords[] = {
    "text",   "byte", "smallint", "bigint",    "char",     "text",    "float",
    "double", "date", "time",     "timestamp", "currency", "boolean", "numeric",
    "binary", "blob", "blob",     "text",      "string",   "bigint",  "integer",
};
// The index of "integer" in TypeWords, so it has to move with that entry.
constexpr int IntegerCode = 20;

// The whole-number column types, narrowest first. A retype along this list
// keeps every value; one against it could not hold them all.
constexpr const char* WholeNumberTypes[] = {"smallint", "integer", "bigint"};

// The ranks are smallint 0, integer 1 and bigint 2. Other types give -1, so a caller must test for
// a rank of at least 0 before it takes a comparison of two ranks as narrower or wider.
int wholeNumberRank(const QString& type)
{
    for (int rank = 0; rank < static_cast<int>(std::size(WholeNumberTypes)); ++rank) {
        if (type.compare(QLatin1String(WholeNumberTypes[rank]), Qt::CaseInsensitive) == 0)
            return rank;
    }
    return -1;
}

struct DefaultRule
{
    const char* types; // separated by "|"
    const char* value;
};

// These values match the default clauses in TypeMap, so that a column added later gets the same
// default as one made together with its table. Change both together.
constexpr DefaultRule Defaults[] = {
    {"boolean", "false"},      {"double precision|float|numeric|integer|bigint|smallint", "0"},
    {"date", "'0002-11-30'"},  {"timestamp", "'0002-11-30 00:00:00'"},
    {"time", "'00:00:00.00'"},
};
constexpr auto OtherDefault = "''";

// The only column types that the reconciliation writes into a statement.
constexpr auto SqlTypes =
    "text|boolean|bigint|smallint|double precision|time|timestamp|date|integer";

// Compares whole words, so "long" does not match "longascii".
bool listed(const char* words, const QString& word)
{
    return QString::fromLatin1(words).split(QLatin1Char('|')).contains(word, Qt::CaseInsensitive);
}

QString columnType(const QString& definitionType)
{
    for (const TypeRule& rule : TypeMap) {
        if (listed(rule.words, definitionType))
            return QString::fromLatin1(rule.column);
    }
    return QString::fromLatin1(OtherColumn);
}

void appendItem(QString& list, const QString& item)
{
    if (!list.isEmpty())
        list += QLatin1Char(',');
    list += item;
}

QStringList words(const QString& item)
{
    // A default with a space in it falls apart here: "T timestamp default '0002-11-30 00:00:00'"
    // gives five words. Callers use the first two, name and type, which this does not touch.
    return item.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

void log(const QString& message)
{
    StatusLog::instance().Log(message);
}

QString failure(const DatabaseConnection& db)
{
    return db.errorCode() + QStringLiteral(", ") + db.errorMessage();
}

} // namespace

ColumnReconciler::ColumnReconciler(DatabaseConnection& mdb, SearchIndexes& indexes)
    : m_mdb(mdb), m_indexes(indexes)
{
}

void ColumnReconciler::UpdateFields(const QString& definition, QString& columns)
{
    // "A,text;B,int;" splits into "A,text", "B,int" and an empty rest. With columns empty at the
    // start, the result is "A text default '',B bigint default 0".
    const QStringList entries = definition.split(QLatin1Char(';'));
    // Whatever follows the last semicolon is not an entry.
    QString appended = columns;
    for (qsizetype i = 0; i + 1 < entries.size(); ++i) {
        const QString name = entries[i].section(QLatin1Char(','), 0, 0);
        const QString type = entries[i].section(QLatin1Char(','), 1, 1);
        ApplicationDefinition::requireSqlName(name);
        appendItem(appended, name + QLatin1Char(' ') + columnType(type));
    }
    columns = appended;
}

// "F_7 bigint default 0,D date default '0002-11-30'" becomes "F_7 bigint,D date default
// '0002-11-30'". No clause contains a comma, so item i of the plain list still belongs to item i
// of the full one, which IsFieldDefEqual relies on.
QString ColumnReconciler::plainColumns(const QString& columns)
{
    QString plain = columns;
    for (const char* clause : TypelessDefaults)
        plain.remove(QLatin1String(clause));
    return plain;
}

QString ColumnReconciler::ConvertType(int code)
{
    if (code < 0 || code >= static_cast<int>(std::size(TypeWords)))
        return QStringLiteral("text");
    return QString::fromLatin1(TypeWords[code]);
}

// Maps to an index of TypeWords, and CheckType compares the resulting word with the definition's.
// Two types with the same word count as equal there, and a type whose word TypeMap never produces
// is always up for a retype.
int ColumnReconciler::typeCode(unsigned oid)
{
    // The cluster's built-in type oids. An integer column reads as integer, so
    // that one which the definition wants wider is told apart and widened.
    switch (oid) {
    case 16:
        return 12; // boolean
    case 17:
        return 14; // bytea
    case 18:
        return 4; // "char"
    case 20:
        return 19; // bigint
    case 21:
        return 2; // smallint
    case 23:
        return IntegerCode;
    case 25:
        return 5; // text
    case 700:
        return 6; // real
    case 701:
        return 7; // double precision
    case 790:
        return 11; // money
    case 1042:
        return 4; // character
    // Code 18 reads as "string", which differs from "text", so a character varying column that the
    // definition wants as text is put down for a retype.
    case 1043:
        return 18; // character varying
    case 1082:
        return 8; // date
    case 1083:
        return 9; // time
    // Both kinds share a code, so a column with a time zone satisfies a "timestamp" definition and
    // is left alone.
    case 1114:    // timestamp
    case 1184:    // timestamp with time zone
        return 10;
    case 1700:
        return 13; // numeric
    // An unknown type reads as "text": it passes where the definition wants text and is put down
    // for a retype where it wants something else.
    default:
        return 0;
    }
}

// Returns an SQL literal, quotes included, ready to follow "default". It needs the full type name:
// "double" alone is not listed and would get the empty text, which is why dbMod expands it to
// "double precision" first.
QString ColumnReconciler::GetDefault(const QString& type)
{
    for (const DefaultRule& rule : Defaults) {
        if (listed(rule.types, type))
            return QString::fromLatin1(rule.value);
    }
    return QString::fromLatin1(OtherDefault);
}

ColumnReconciler::RecordSet ColumnReconciler::columnsOf(const QueryResult& result)
{
    // No value means that the query failed, which stays distinct from a table that has no columns.
    // IsFieldDefEqual throws on the former, and dbMod loads the columns again.
    if (!result.ok())
        return std::nullopt;
    std::vector<Column> columns;
    columns.reserve(static_cast<size_t>(result.columns()));
    for (int i = 0; i < result.columns(); ++i)
        columns.push_back({result.columnName(i), typeCode(result.columnType(i))});
    return columns;
}

bool ColumnReconciler::hasColumn(const QString& name) const
{
    return m_recordSet &&
           std::any_of(m_recordSet->begin(), m_recordSet->end(), [&](const Column& c) {
               return c.name.compare(name, Qt::CaseInsensitive) == 0;
           });
}

bool ColumnReconciler::IsFieldDefEqual(const QString& columns, const QString& plain,
                                       const QString& table)
{
    return guarded("AddServerDialog.IsFieldDefEqual", [&] {
        if (!m_recordSet)
            throw Error(ErrorKind::NilObject, QStringLiteral("no columns of ") + table);
        QStringList existing;
        for (const Column& c : *m_recordSet)
            existing.append(c.name);

        // The plain list supplies names and type words for the comparison, the full list the items
        // to add. Both are split the same way to keep their indexes in step.
        const QStringList plainItems = plain.split(QLatin1Char(','), Qt::SkipEmptyParts);
        const QStringList items = columns.split(QLatin1Char(','), Qt::SkipEmptyParts);
        QStringList defined;
        QStringList definedItems;
        for (qsizetype i = 0; i < plainItems.size(); ++i) {
            const QStringList w = words(plainItems[i]);
            defined.append(w.value(0));
            definedItems.append(items.value(i));
            // Passing the number of columns as the position lets CheckType look through the whole
            // record set, wherever the column stands in the table.
            CheckType(table, w.value(0), w.value(1), static_cast<int>(m_recordSet->size()));
        }

        const auto noCase = [](const QString& a, const QString& b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        };
        // Sorting makes the order of columns irrelevant. It ignores case as the comparison below
        // does, because the cluster reports unquoted names in lower case: "F_7" in the definition
        // comes back as "f_7".
        std::sort(existing.begin(), existing.end(), noCase);
        std::sort(defined.begin(), defined.end(), noCase);
        // With the same names on both sides, just the types gathered by CheckType can differ. A
        // table with a column that the definition lacks goes on to the lines below and counts as
        // unequal, even when there is nothing to add.
        if (existing.join(QLatin1Char(','))
                .compare(defined.join(QLatin1Char(',')), Qt::CaseInsensitive) == 0)
            return m_typesToChange.isEmpty();
        FindFieldsToAdd(definedItems.join(QLatin1Char(',')), existing.join(QLatin1Char(',')));
        return false;
    });
}

// Searches the first `position` columns of the record set, counted from 1, for the name. A column
// defined as "F_7 bigint" but stored as integer adds "F_7 bigint" to m_typesToChange; one that the
// table lacks adds nothing and is left to FindFieldsToAdd.
void ColumnReconciler::CheckType(const QString& table, const QString& name, const QString& typeWord,
                                 int position)
{
    guarded("AddServerDialog.CheckType", [&] {
        // The document's own identifier and its information are never retyped.
        // A docid narrower than the definition's is said, though: its ids end
        // sooner than the list's users expect.
        if (position > 0 && m_recordSet &&
            name.compare(QLatin1String("docid"), Qt::CaseInsensitive) == 0) {
            for (const Column& column : *m_recordSet) {
                const QString stored = ConvertType(column.typeCode);
                if (column.name.compare(name, Qt::CaseInsensitive) == 0 &&
                    wholeNumberRank(stored) >= 0 &&
                    wholeNumberRank(stored) < wholeNumberRank(typeWord))
                    log(QStringLiteral("AddServerDialog.CheckType, ") + table +
                        QStringLiteral(".docid stays ") + stored +
                        QStringLiteral(" where the definition asks for ") + typeWord +
                        QStringLiteral(": the document ids are never retyped"));
            }
        }
        if (position <= 0 || name.compare(QLatin1String("docid"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("docinfo"), Qt::CaseInsensitive) == 0 || !m_recordSet)
            return;
        // The position is cut to the size of the record set, so the index p - 1 stays in range
        // whatever the caller passes.
        for (int p = std::min<int>(position, static_cast<int>(m_recordSet->size())); p >= 1; --p) {
            const Column& column = (*m_recordSet)[static_cast<size_t>(p - 1)];
            if (column.name.compare(name, Qt::CaseInsensitive) == 0 &&
                ConvertType(column.typeCode).compare(typeWord, Qt::CaseInsensitive) != 0)
                appendItem(m_typesToChange, name + QLatin1Char(' ') + typeWord);
        }
    });
}

void ColumnReconciler::FindFieldsToAdd(const QString& columns, const QString& existingNames)
{
    guarded("AddServerDialog.FindFieldsToAdd", [&] {
        const QStringList existing = existingNames.split(QLatin1Char(','));
        for (const QString& item : columns.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            // Compares by the first word, the name, but keeps the whole item. dbMod later takes
            // name and type from it and gets the default from GetDefault instead.
            if (!existing.contains(words(item).value(0), Qt::CaseInsensitive))
                appendItem(m_fieldsToAdd, item);
        }
    });
}

// Additions run before retypes, and m_ftsUpdated carries over from the first pass to the second.
// Call it after IsFieldDefEqual for the same table, since the two lists do not say which table
// they belong to.
void ColumnReconciler::dbAddDelColumn(const QString& table)
{
    guarded("AddServerDialog.dbAddDelColumn", [&] {
        if (!m_fieldsToAdd.isEmpty())
            dbMod(table, m_fieldsToAdd, QStringLiteral("add"));
        if (!m_typesToChange.isEmpty())
            dbMod(table, m_typesToChange, QStringLiteral("type"));
    });
    m_ftsUpdated = false;
    // Entries left here would be applied to the next table, and a leftover type would make
    // IsFieldDefEqual report that table as unequal.
    m_fieldsToAdd.clear();
    m_typesToChange.clear();
}

// "limit 0" fetches no rows but still describes the columns. The table name goes into the
// statement as it is, so dbMod checks it with requireSqlName before this can run.
void ColumnReconciler::reloadRecordSet(const QString& table)
{
    m_recordSet = columnsOf(
        m_mdb.execute(QStringLiteral("select * from ") + table + QStringLiteral(" limit 0")));
}

void ColumnReconciler::dbMod(const QString& table, const QString& items, const QString& mode)
{
    guarded("AddServerDialog.dbMod", [&] {
        ApplicationDefinition::requireSqlName(table);
        if (!m_recordSet)
            reloadRecordSet(table);
        // Items are handled one at a time, and addColumn and retypeColumn read the columns again
        // afterwards, so hasColumn judges the next item by the table as it then stands.
        for (const QString& item : items.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QStringList w = words(item);
            const QString name = w.value(0);
            QString type = w.value(1);
            // An item "F_9 double precision default 0" splits on blanks, so its second word is
            // just "double". The full name is needed for the SqlTypes check, for GetDefault and
            // for the statement.
            if (type.compare(QLatin1String("double"), Qt::CaseInsensitive) == 0)
                type = QStringLiteral("double precision");
            ApplicationDefinition::requireSqlName(name);
            // The type enters the statement unquoted, like the names, so it must be one of a fixed
            // set of words.
            if (!listed(SqlTypes, type))
                throw Error(ErrorKind::UnsupportedFormat,
                            QStringLiteral("column type refused: ") + type);

            // An existing column is not added again, and a column that is not there is not
            // retyped. A mode other than "add" or "type" changes no column.
            if (mode == QLatin1String("add") && !hasColumn(name))
                addColumn(table, name, type);
            else if (mode == QLatin1String("type") && hasColumn(name))
                retypeColumn(table, name, type);

            // One rebuild of the table's full-text index covers every text
            // field that this reconciliation changes.
            if (!m_ftsUpdated && m_indexes.IsFTSField(table, name)) {
                m_indexes.UpdateFTSIndex(table);
                m_ftsUpdated = true;
            }
        }
    });
}

void ColumnReconciler::addColumn(const QString& table, const QString& name, const QString& type)
{
    // The default does more than serve later inserts: the cluster also gives it to the rows
    // already in the table, so they read 0 or an empty text here and not null.
    const QString statement = QStringLiteral("alter table ") + table + QStringLiteral(" add ") +
                              name + QLatin1Char(' ') + type + QStringLiteral(" default ") +
                              GetDefault(type);
    m_mdb.execute(statement);
    if (m_mdb.hasError())
        log(QStringLiteral("AddServerDialog.dbMod.tCommit.add, ") + failure(m_mdb) +
            QStringLiteral(", ") + statement);
    // Done after a failure as well, so that the record set follows the table and not the
    // intention.
    reloadRecordSet(table);
}

// Runs inside the transaction that retypeColumn opened, after the column itself has been widened.
// The "union" lists a sequence once even if it both feeds the default and is owned by the column,
// as with a serial column. Both names are lowered because the catalog lookup of the column is an
// exact comparison, while unquoted names in statements are folded to lower case.
bool ColumnReconciler::widenSequences(const QString& table, const QString& name,
                                      const QString& type)
{
    // The sequences that feed the column, named by its default or owned by it.
    // One left narrower would end the widened column's ids where they ended.
    const QueryResult sequences = m_mdb.execute(
        QStringLiteral(
            "with col as (select attrelid, attnum from pg_attribute where attrelid = "
            "to_regclass($1) and attname = $2 and not attisdropped) "
            "select s.seqrelid::regclass::text, format_type(s.seqtypid, null) from pg_sequence s "
            "where s.seqrelid in (select d.refobjid from pg_depend d join pg_attrdef ad on "
            "d.classid = 'pg_attrdef'::regclass and d.objid = ad.oid join col on ad.adrelid = "
            "col.attrelid and ad.adnum = col.attnum where d.refclassid = 'pg_class'::regclass "
            "union select d.objid from pg_depend d join col on d.refobjid = col.attrelid and "
            "d.refobjsubid = col.attnum where d.classid = 'pg_class'::regclass and d.refclassid "
            "= 'pg_class'::regclass and d.deptype in ('a', 'i')) order by 1"),
        {table.toLower(), name.toLower()});
    if (!sequences.ok())
        return false;
    for (int r = 0; r < sequences.rows(); ++r) {
        // The cast from regclass to text quotes the name and adds its schema where needed, so it
        // can go into "alter sequence" as it is.
        const QString sequence = sequences.text(r, 0);
        const QString from = sequences.text(r, 1);
        // A sequence that is already wide enough is left alone: for a column going to bigint (rank
        // 2), an integer sequence (rank 1) is altered and a bigint one skipped.
        if (wholeNumberRank(from) >= wholeNumberRank(type))
            continue;
        // An upper bound that was the old type's maximum moves up to that of the new type; a bound
        // that was set by hand stays.
        m_mdb.execute(QStringLiteral("alter sequence ") + sequence + QStringLiteral(" as ") + type);
        // The caller rolls back on false, which also undoes the widened column and the sequences
        // altered before this one.
        if (m_mdb.hasError())
            return false;
        log(QStringLiteral("AddServerDialog.dbMod.type.widened, sequence ") + sequence +
            QStringLiteral(" of ") + table + QLatin1Char('.') + name + QStringLiteral(" from ") +
            from + QStringLiteral(" to ") + type);
    }
    return true;
}

// Whole-number types on both sides take the short path, which widens or refuses. Other pairs drop
// the default, test the stored values, retype and set a new default. Failures between begin and
// commit leave through refuse.
void ColumnReconciler::retypeColumn(const QString& table, const QString& name, const QString& type)
{
    // One transaction: a retype that is refused, by the cluster or because it
    // would change a stored value, leaves the column as it was, default included.
    const QString column =
        QStringLiteral("alter table ") + table + QStringLiteral(" alter column ") + name;
    // Callers build the message before this runs, so failure(m_mdb) in it still describes the
    // statement that failed and not the rollback.
    const auto refuse = [&](const QString& message) {
        m_mdb.rollback();
        log(message);
        reloadRecordSet(table);
    };
    if (!m_mdb.begin())
        return refuse(QStringLiteral("AddServerDialog.dbMod.type, ") + failure(m_mdb));

    const QueryResult current = m_mdb.execute(
        QStringLiteral(
            "select format_type(a.atttypid, a.atttypmod) from pg_attribute a "
            "where a.attrelid = to_regclass($1) and a.attname = $2 and not a.attisdropped"),
        {table.toLower(), name.toLower()});
    // The catalog has at most one live column of a name in a table, so another count means that
    // the column could not be read.
    if (current.rows() != 1)
        return refuse(QStringLiteral("AddServerDialog.dbMod.type, ") + failure(m_mdb) +
                      QStringLiteral(", ") + table + QLatin1Char('.') + name);
    // Includes a length or precision, as in "character varying(20)", so that the cast back in the
    // check below ends in exactly the stored type.
    const QString from = current.text(0, 0);

    // A whole-number column is only ever widened, which keeps every value and
    // the column's default (a sequence's, for an id) as they are.
    const int fromRank = wholeNumberRank(from);
    const int toRank = wholeNumberRank(type);
    if (fromRank >= 0 && toRank >= 0) {
        const QString change = table + QLatin1Char('.') + name + QStringLiteral(" from ") + from +
                               QStringLiteral(" to ") + type;
        // From bigint (rank 2) to integer (rank 1) stops here, before the table is touched. Equal
        // ranks pass.
        if (toRank < fromRank)
            return refuse(QStringLiteral("AddServerDialog.dbMod.type.refused, ") + change +
                          QStringLiteral(" would narrow it"));
        // Stored values need no check here, since the wider type holds all values of the narrower
        // one.
        m_mdb.execute(column + QStringLiteral(" type ") + type);
        if (m_mdb.hasError())
            return refuse(QStringLiteral("AddServerDialog.dbMod.type.type.type, ") +
                          failure(m_mdb) + QStringLiteral(", ") + change);
        if (!widenSequences(table, name, type))
            return refuse(QStringLiteral("AddServerDialog.dbMod.type.sequence, ") + failure(m_mdb) +
                          QStringLiteral(", ") + change);
        if (m_mdb.commit())
            log(QStringLiteral("AddServerDialog.dbMod.type.widened, ") + change);
        else
            log(QStringLiteral("AddServerDialog.dbMod.tCommit.type, ") + failure(m_mdb) +
                QStringLiteral(", ") + change);
        reloadRecordSet(table);
        return;
    }

    // The default has to go first: the cluster refuses the retype when it cannot cast the old
    // default to the new type. The rollback in refuse restores it if a later step fails.
    m_mdb.execute(column + QStringLiteral(" drop default"));
    if (m_mdb.hasError())
        return refuse(QStringLiteral("AddServerDialog.dbMod.type.dropdefault.type, ") +
                      failure(m_mdb));

    // A value that does not come back unchanged through the new type would be
    // altered by the retype.
    const QueryResult altered =
        m_mdb.execute(QStringLiteral("select count(*) from ") + table + QStringLiteral(" where ") +
                      name + QStringLiteral(" is distinct from (") + name + QStringLiteral("::") +
                      type + QStringLiteral(")::") + from);
    // A value that cannot be cast at all, such as 'abc' to bigint, makes the query itself fail,
    // and the retype is refused here rather than counted.
    if (m_mdb.hasError())
        return refuse(QStringLiteral("AddServerDialog.dbMod.type.refused, ") + failure(m_mdb) +
                      QStringLiteral(", ") + table + QLatin1Char('.') + name +
                      QStringLiteral(" as ") + type);
    // Going from double precision to bigint, 2.5 comes back as 2 and counts as altered, while 3
    // comes back as 3. "is distinct from" treats two nulls as equal, so null rows do not block the
    // retype.
    if (altered.integer(0, 0).value_or(0) > 0)
        return refuse(QStringLiteral("AddServerDialog.dbMod.type.refused, ") + table +
                      QLatin1Char('.') + name + QStringLiteral(" as ") + type +
                      QStringLiteral(" would change ") + altered.text(0, 0) +
                      QStringLiteral(" stored values"));

    // There is no "using" clause, so the cluster applies the cast it allows on assignment. Where
    // it has none, the statement fails and the column keeps its old type and default.
    m_mdb.execute(column + QStringLiteral(" type ") + type);
    if (m_mdb.hasError()) {
        log(QStringLiteral("AddServerDialog.dbMod.type.type.type, ") + failure(m_mdb));
        return refuse(QStringLiteral("AddServerDialog.dbMod.type, ") + failure(m_mdb));
    }
    // The column gets the standard default of its new type and not the one dropped above. This
    // happens before the commit, so other sessions never see the column without a default.
    const QString setDefault = column + QStringLiteral(" set default ") + GetDefault(type);
    m_mdb.execute(setDefault);
    if (m_mdb.hasError())
        return refuse(QStringLiteral("AddServerDialog.dbMod.tCommit.type, ") + failure(m_mdb) +
                      QStringLiteral(", ") + setDefault);
    if (!m_mdb.commit())
        log(QStringLiteral("AddServerDialog.dbMod.tCommit.type, ") + failure(m_mdb) +
            QStringLiteral(", ") + setDefault);
    // Brings m_recordSet up to date for the next item in dbMod, whether or not the commit
    // succeeded.
    reloadRecordSet(table);
}

} // namespace kestovan
