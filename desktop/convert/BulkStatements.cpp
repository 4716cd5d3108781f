#include "desktop/convert/BulkStatements.h"

#include "common/Errors.h"

namespace kestovan::bulk {

namespace {

[[noreturn]] void fail(const DatabaseConnection& db, const QString& what)
{
    throw Error(ErrorKind::Other, what + QStringLiteral(": ") + db.errorCode() + QLatin1Char(' ') +
                                      db.errorMessage());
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
    const QueryResult found =
        run(db, QStringLiteral("looking for table ") + table,
            QStringLiteral("SELECT to_regclass(quote_ident($1)) IS NOT NULL"), {table});
    return found.rows() == 1 && found.text(0, 0) == QLatin1String("t");
}

bool columnExists(DatabaseConnection& db, const QString& table, const QString& column)
{
    const QueryResult found = run(
        db, QStringLiteral("looking for column ") + table + QLatin1Char('.') + column,
        QStringLiteral("SELECT 1 FROM pg_attribute WHERE attrelid = to_regclass(quote_ident($1)) "
                       "AND attname = $2 AND attnum > 0 AND NOT attisdropped"),
        {table, column});
    return found.rows() > 0;
}

void appendField(QByteArray& rows, const QString& value, bool last)
{
    if (value.isNull()) {
        rows += "\\N";
    } else {
        for (const char c : value.toUtf8()) {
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
    }
    rows += last ? '\n' : '\t';
}

void loadAndUpdate(DatabaseConnection& db, const QString& what, const QString& temp,
                   const QString& shape, const QByteArray& rows, const QString& update)
{
    const QString table = db.identifier(temp);
    run(db, what,
        QStringLiteral("CREATE TEMP TABLE ") + table + QStringLiteral(" AS ") + shape +
            QStringLiteral(" WITH NO DATA"));
    if (!db.copyIn(QStringLiteral("COPY ") + table + QStringLiteral(" FROM STDIN"), rows))
        fail(db, what);
    // Without statistics the planner would guess the size of the new table.
    run(db, what, QStringLiteral("ANALYZE ") + table);
    run(db, what, update);
    run(db, what, QStringLiteral("DROP TABLE ") + table);
}

} // namespace kestovan::bulk
