/*
 * Sends SQL to the cluster, throws when a statement is refused, and encodes rows for COPY. The
 * catalogue lookups, the cursor walk and createTemp() all go through run() and share its check,
 * while copyInto() checks its load itself. A writer calls createTemp(), builds the rows with
 * appendField() and hands them to copyInto(); the table is dropped at commit, so these calls and
 * the use of its rows belong in one transaction.
 */
#include "desktop/convert/BulkStatements.h"

#include "common/Errors.h"

namespace kestovan::bulk {

namespace {

[[noreturn]] void fail(const DatabaseConnection& db, const QString& what)
{
    throw Error(ErrorKind::Other, what + QStringLiteral(": ") + db.errorCode() + QLatin1Char(' ') +
                                      db.errorMessage());
}

void appendEscaped(QByteArray& rows, char c)
{
    switch (c) {
    case '\\':
        rows += "\\\\";
        break;
    case '\t':
        rows += "\\t";
        break;
    case '\n':
        rows += "\\n";
        break;
    case '\r':
        rows += "\\r";
        break;
    default:
        rows += c;
    }
}

} // namespace

QueryResult run(DatabaseConnection& db, const QString& what, const QString& statement,
                const QStringList& parameters)
{
    QueryResult result = db.execute(statement, parameters);
    if (!result.ok())
        fail(db, what);
    return result;
}

bool tableExists(DatabaseConnection& db, const QString& table)
{
    // to_regclass() reads its argument as an identifier, so without quote_ident() a mixed-case
    // name would be folded to lower case and missed. For a missing table it gives NULL, not an
    // error that would abort the caller's transaction.
    const QueryResult found =
        run(db, QStringLiteral("looking for table ") + table,
            QStringLiteral("SELECT to_regclass(quote_ident($1)) IS NOT NULL"), {table});
    return found.rows() == 1 && found.text(0, 0) == QLatin1String("t");
}

std::optional<ColumnTypes> columnTypes(DatabaseConnection& db, const QString& table)
{
    if (!tableExists(db, table))
        return std::nullopt;
    const QueryResult found =
        run(db, QStringLiteral("looking for the columns of ") + table,
            QStringLiteral("SELECT attname, format_type(atttypid, atttypmod) FROM pg_attribute "
                           "WHERE attrelid = to_regclass(quote_ident($1)) AND attnum > 0 "
                           "AND NOT attisdropped"),
            {table});
    ColumnTypes columns;
    for (int r = 0; r < found.rows(); ++r)
        columns.insert(found.text(r, 0), found.text(r, 1));
    return columns;
}

void forEachBatch(DatabaseConnection& db, const QString& what, const QString& query, int rows,
                  const std::function<void(const QueryResult&)>& batch)
{
    // The fixed name allows one walk at a time on a connection: `batch` may run other statements
    // there but not a second walk.
    const QString cursor = db.identifier(QStringLiteral("uuid_walk"));
    run(db, what,
        QStringLiteral("DECLARE ") + cursor + QStringLiteral(" NO SCROLL CURSOR FOR ") + query);
    const QString fetch = QStringLiteral("FETCH FORWARD %1 FROM ").arg(rows) + cursor;
    for (;;) {
        const QueryResult result = run(db, what, fetch);
        if (result.rows() > 0)
            batch(result);
        // A short batch is the last: with `rows` at 100, a table of 250 gives 100, 100 and 50, and
        // one of 200 needs a third, empty fetch. `rows` must be at least 1, since 0 < 0 would
        // never end the loop.
        if (result.rows() < rows)
            break;
    }
    run(db, what, QStringLiteral("CLOSE ") + cursor);
}

void appendField(QByteArray& rows, const QString& value, bool last)
{
    // An empty text that is not null stays an empty field, distinct from NULL.
    if (value.isNull()) {
        rows += "\\N";
    } else {
        // Most values are plain ASCII (numbers and UUIDs): they are written in
        // place, a character at a time being what a pass would spend most of
        // its time on. From the first other character on, the rest goes as
        // escaped UTF-8.
        const qsizetype start = rows.size();
        rows.resize(start + value.size());
        char* out = rows.data() + start;
        qsizetype plain = 0;
        for (; plain < value.size(); ++plain) {
            const char16_t c = value[plain].unicode();
            if (c >= 0x80 || c == '\\' || c == '\t' || c == '\n' || c == '\r')
                break;
            out[plain] = static_cast<char>(c);
        }
        if (plain < value.size()) {
            rows.truncate(start + plain);
            // "ab", a tab and "c" stop the plain loop at 2; the rest is escaped bytewise, which
            // splits no character because multi-byte UTF-8 uses only bytes above 0x7F.
            for (const char byte : QStringView(value).mid(plain).toUtf8())
                appendEscaped(rows, byte);
        }
    }
    rows += last ? '\n' : '\t';
}

void createTemp(DatabaseConnection& db, const QString& what, const QString& temp,
                const QString& shape)
{
    run(db, what,
        QStringLiteral("CREATE TEMP TABLE ") + db.identifier(temp) +
            QStringLiteral(" ON COMMIT DROP AS ") + shape + QStringLiteral(" WITH NO DATA"));
}

void copyInto(DatabaseConnection& db, const QString& what, const QString& temp,
              const QByteArray& rows)
{
    if (rows.isEmpty())
        return;
    if (!db.copyIn(QStringLiteral("COPY ") + db.identifier(temp) + QStringLiteral(" FROM STDIN"),
                   rows))
        fail(db, what);
}

} // namespace kestovan::bulk
