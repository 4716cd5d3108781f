#include "stand-ins/kcontrol/DatabaseJobs.h"

#include <QFileInfo>

using namespace std::chrono_literals;

namespace kestovan::kcontrol {
namespace {

constexpr QLatin1String Maintenance("postgres");
constexpr auto QueryTimeout = 30s;

ToolStep sql(const DatabaseTarget& target, const QString& statement)
{
    return {postgresProgram(QStringLiteral("psql")),
            QStringList{QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                        QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"), statement} +
                target.connection(Maintenance)};
}

} // namespace

QString backupFileName(const QString& id, const QDateTime& time)
{
    return id + QLatin1Char('_') + time.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) +
           QStringLiteral(".dump");
}

QString partialName(const QString& file)
{
    return file + QStringLiteral(".partial");
}

QList<ToolStep> dumpSteps(const DatabaseTarget& target, const QString& file)
{
    // pg_dump can end with success on a full disk and leave an empty or cut
    // archive behind, so every dump is read back whole before it counts.
    return {{postgresProgram(QStringLiteral("pg_dump")),
             QStringList{QStringLiteral("-Fc"), QStringLiteral("-f"), file} +
                 target.connection(target.database)},
            {postgresProgram(QStringLiteral("pg_restore")),
             QStringList{QStringLiteral("--file=/dev/null"), file}}};
}

RestorePlan restorePlan(const DatabaseTarget& target, const QString& file, bool targetExists)
{
    const QString name = target.database;
    const QString incoming = quotedIdentifier(incomingDatabase(target));
    const QString replaced = quotedIdentifier(name + QStringLiteral("_replaced"));
    const QString current = quotedIdentifier(name);

    RestorePlan plan;
    // A restore that was cut short leaves its new database behind; it goes first.
    plan.restore.append(sql(target, QStringLiteral("DROP DATABASE IF EXISTS ") + incoming));
    plan.restore.append(sql(target, QStringLiteral("DROP DATABASE IF EXISTS ") + replaced));
    plan.restore.append(sql(target, QStringLiteral("CREATE DATABASE ") + incoming +
                                        QStringLiteral(" TEMPLATE template0")));
    plan.restore.append(
        {postgresProgram(QStringLiteral("pg_restore")),
         QStringList{QStringLiteral("--exit-on-error"), QStringLiteral("--single-transaction"),
                     QStringLiteral("--no-owner")} +
             target.connection(incomingDatabase(target)) +
             QStringList{QFileInfo(file).absoluteFilePath()}});
    // Renaming fails while anyone is connected to the database, and then the
    // whole transaction is undone: the server keeps its data.
    const QString swap =
        targetExists
            ? QStringLiteral("BEGIN; ALTER DATABASE ") + current + QStringLiteral(" RENAME TO ") +
                  replaced + QStringLiteral("; ALTER DATABASE ") + incoming +
                  QStringLiteral(" RENAME TO ") + current + QStringLiteral("; COMMIT;")
            : QStringLiteral("ALTER DATABASE ") + incoming + QStringLiteral(" RENAME TO ") +
                  current;
    plan.restore.append(sql(target, swap));
    plan.cleanup.append(sql(target, QStringLiteral("DROP DATABASE IF EXISTS ") + incoming));
    plan.afterwards.append(sql(target, QStringLiteral("DROP DATABASE IF EXISTS ") + replaced));
    return plan;
}

bool databaseExists(const DatabaseTarget& target, bool* exists, QString* error)
{
    const ToolResult result =
        runTool({postgresProgram(QStringLiteral("psql")),
                 QStringList{QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-t"),
                             QStringLiteral("-A"), QStringLiteral("-c"),
                             QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ") +
                                 quotedLiteral(target.database)} +
                     target.connection(Maintenance)},
                QueryTimeout);
    if (!result.ok) {
        *error = QStringLiteral("psql: ") + result.error;
        return false;
    }
    *exists = result.output.trimmed() == "1";
    return true;
}

QString incomingDatabase(const DatabaseTarget& target)
{
    return target.database + QStringLiteral("_restoring");
}

bool dropCutRestore(const DatabaseTarget& target, bool* found, QString* error)
{
    *found = false;
    DatabaseTarget incoming = target;
    incoming.database = incomingDatabase(target);
    if (!databaseExists(incoming, found, error))
        return false;
    if (!*found)
        return true;
    const ToolResult dropped = runTool(sql(target, QStringLiteral("DROP DATABASE IF EXISTS ") +
                                                       quotedIdentifier(incoming.database)),
                                       QueryTimeout);
    if (!dropped.ok)
        *error = QStringLiteral("psql: ") + dropped.error;
    return dropped.ok;
}

} // namespace kestovan::kcontrol
