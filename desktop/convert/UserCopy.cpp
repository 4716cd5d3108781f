#include "desktop/convert/UserCopy.h"

#include "common/Errors.h"
#include "desktop/convert/BulkStatements.h"
#include "desktop/servers/DatabaseConnection.h"

#include <QUuid>

namespace kestovan {

namespace {

void open(DatabaseConnection& db)
{
    if (!db.connect())
        throw Error(ErrorKind::Other, QStringLiteral("The connection failed. ") +
                                          db.settings().database + QStringLiteral(": ") +
                                          db.errorMessage());
}

// The register keeps an empty text, not NULL, where the server has none.
QString textOrEmpty(const QString& text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

QList<qint64> CopyUserlist(const ConnectionSettings& server,
                           const ConnectionSettings& registerDatabase, const QString& listedAs,
                           const std::function<void(const QString&)>& log, QStringList* notCopied)
{
    const auto leftOut = [&](const QString& line) {
        log(line);
        if (notCopied)
            notCopied->append(line);
    };
    DatabaseConnection source(server);
    DatabaseConnection target(registerDatabase);
    open(source);
    open(target);
    const QString what = QStringLiteral("copy of the users");
    if (!bulk::tableExists(source, QStringLiteral("userlist"))) {
        log(QStringLiteral("Table userlist does not exist, passed over"));
        return {};
    }
    const QueryResult rows =
        bulk::run(source, what, QStringLiteral("SELECT userid, passhash, name FROM userlist"));
    QList<qint64> copied;
    bulk::run(target, what, QStringLiteral("BEGIN"));
    try {
        for (int r = 0; r < rows.rows(); ++r) {
            const QString userid = rows.text(r, 0);
            if (rows.isNull(r, 0)) {
                leftOut(QStringLiteral("A user without id is not copied"));
                continue;
            }
            const QueryResult inserted = bulk::run(
                target, what,
                QStringLiteral("INSERT INTO users (id, db, passhash, uuid, name) "
                               "VALUES ($1, ARRAY[$2::text], $3, $4, $5) "
                               "ON CONFLICT (id) DO NOTHING RETURNING id"),
                {userid, listedAs, textOrEmpty(rows.text(r, 1)),
                 QUuid::createUuid().toString(QUuid::WithoutBraces), textOrEmpty(rows.text(r, 2))});
            if (inserted.rows() == 0)
                leftOut(QStringLiteral("User ") + userid +
                        QStringLiteral(" is already in register and is not copied"));
            else if (const auto id = inserted.integer(0, 0))
                copied.append(*id);
        }
        bulk::run(target, what, QStringLiteral("COMMIT"));
    } catch (...) {
        target.rollback();
        throw;
    }
    return copied;
}

void RemoveCopiedUsers(const ConnectionSettings& registerDatabase, const QList<qint64>& ids)
{
    if (ids.isEmpty())
        return;
    DatabaseConnection target(registerDatabase);
    open(target);
    QStringList list;
    for (const qint64 id : ids)
        list.append(QString::number(id));
    bulk::run(
        target, QStringLiteral("removal of the copied users"),
        QStringLiteral("DELETE FROM users WHERE id = ANY(string_to_array($1, ',')::bigint[])"),
        {list.join(QLatin1Char(','))});
}

} // namespace kestovan
