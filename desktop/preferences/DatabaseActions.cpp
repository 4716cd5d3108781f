/*
 * Runs the maintenance statements against one server's database and ends the mail component's
 * processes. Each database action opens its own connection and reports through an Outcome, whose
 * text is either the row counts or the reason for the refusal. The caller first picks the database
 * with databaseOf(); ending the mail component is a separate call that touches no database.
 */
#include "desktop/preferences/DatabaseActions.h"

#include "common/InstallPaths.h"
#include "desktop/servers/DatabaseConnection.h"
#include "platform/Process.h"

namespace kestovan::DatabaseActions {
namespace {

const QString MailComponent = QStringLiteral("kestovan-mail");
const QString OwnDatabase = QStringLiteral("data");

// Rows already in state 8 match too, so the count tells the rows matched, not only those that
// change state. The outer select turns the update into one result row that count() can read.
const QString ProjectMailsDone =
    QStringLiteral("with changed as (update l_200 set state = 8, mail = 6 where (state = 4 or "
                   "state = 0 or state = 8)  and f_3 != 0 returning 1) "
                   "select count(*) from changed");
const QString DeleteImapSettings =
    QStringLiteral("with gone as (delete from constant where name like '%%imap%' returning 1) "
                   "select count(*) from gone");
const QString DeleteReceived =
    QStringLiteral("with gone as (delete from received returning 1) select count(*) from gone");

QString refusal(const DatabaseConnection& connection, const QueryResult& result)
{
    // Without an SQL state the connection's own message has to explain the failure; with one, the
    // text begins like "42P01: ".
    return result.sqlState().isEmpty()
               ? connection.errorMessage()
               : result.sqlState() + QStringLiteral(": ") + result.errorMessage();
}

QString count(const QueryResult& result)
{
    return QString::number(result.integer(0, 0).value_or(0));
}

} // namespace

ConnectionSettings databaseOf(const QString& serverId, qint64 basePort, bool sharedCluster,
                              int sharedClusterPort)
{
    // On the shared cluster basePort is ignored, and an identifier such as "Main" selects the
    // database "main".
    if (sharedCluster)
        return ConnectionSettings::forDatabase(serverId.toLower(), sharedClusterPort);
    return ConnectionSettings::forDatabase(OwnDatabase, static_cast<int>(basePort));
}

Outcome markProjectMailsDone(const ConnectionSettings& database)
{
    DatabaseConnection connection(database);
    if (!connection.connect())
        return {false, connection.errorMessage()};
    const QueryResult result = connection.execute(ProjectMailsDone);
    if (!result.ok())
        return {false, refusal(connection, result)};
    return {true, QStringLiteral("UPDATE ") + count(result)};
}

Outcome resetMail(const ConnectionSettings& database)
{
    DatabaseConnection connection(database);
    if (!connection.connect())
        return {false, connection.errorMessage()};
    if (!connection.begin())
        return {false, connection.errorMessage()};
    const QueryResult settings = connection.execute(DeleteImapSettings);
    if (!settings.ok()) {
        // The reason is read before the rollback, which uses the same connection and could replace
        // its last message.
        const QString why = refusal(connection, settings);
        connection.rollback();
        return {false, why};
    }
    const QueryResult received = connection.execute(DeleteReceived);
    if (!received.ok()) {
        const QString why = refusal(connection, received);
        connection.rollback();
        return {false, why};
    }
    if (!connection.commit())
        return {false, connection.errorMessage()};
    return {true, QStringLiteral("DELETE ") + count(settings) + QStringLiteral(", DELETE ") +
                      count(received)};
}

int endMailComponent()
{
    int ended = 0;
    for (const qint64 pid : platform::process::under(paths::components(), MailComponent)) {
        // A process that could not be ended is left out of the count and does not stop the loop.
        if (platform::process::end(pid))
            ++ended;
    }
    return ended;
}

} // namespace kestovan::DatabaseActions
