/*
 * Runs statements through the psql program instead of a libpq connection. run() and rows() both go
 * through execute(), which starts one process per call, blocks until it ends and returns its
 * output, or logs the reason and returns nothing. Empty output counts as success, so it must not
 * be mistaken for a failure.
 */
#include "desktop/servers/Psql.h"

#include "common/InstallPaths.h"
#include "desktop/core/StatusLog.h"

#include <QProcess>

namespace kestovan {

Psql::Psql(ConnectionSettings cluster, QString program)
    : m_cluster(std::move(cluster)),
      m_program(program.isEmpty() ? paths::postgresBin() + QStringLiteral("/psql")
                                  : std::move(program))
{
}

bool Psql::run(const QString& database, const QString& statement, const QString& place) const
{
    // A statement that prints nothing still yields an empty string, so the test is for a value and
    // not for text.
    return execute(database, statement, place).has_value();
}

std::optional<QStringList> Psql::rows(const QString& database, const QString& query,
                                      const QString& place) const
{
    const std::optional<QString> output = execute(database, query, place);
    if (!output)
        return std::nullopt;
    // The output "a\nb\n" gives the rows a and b. Skipping empty parts removes the piece after the
    // last line break, and with it any row that prints as an empty line.
    return output->split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The arguments go to the process as a list, with no shell in between, so the statement needs no
// shell quoting. -q, -A and -t strip messages, alignment and headers, which leaves the bare rows
// that rows() splits.
std::optional<QString> Psql::execute(const QString& database, const QString& statement,
                                     const QString& place) const
{
    // -X: no personal start-up file; -w: never ask for a password;
    // ON_ERROR_STOP makes a refused statement end with a failing status.
    const QStringList arguments{QStringLiteral("-X"),
                                QStringLiteral("-w"),
                                QStringLiteral("-q"),
                                QStringLiteral("-A"),
                                QStringLiteral("-t"),
                                QStringLiteral("-v"),
                                QStringLiteral("ON_ERROR_STOP=1"),
                                QStringLiteral("-h"),
                                m_cluster.address,
                                QStringLiteral("-p"),
                                QString::number(m_cluster.port),
                                QStringLiteral("-U"),
                                m_cluster.user,
                                QStringLiteral("-d"),
                                database,
                                QStringLiteral("-c"),
                                statement};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The environment is inherited, so a PGPASSWORD already in it is dropped first; otherwise it
    // would be used whenever the settings hold no password.
    environment.remove(QStringLiteral("PGPASSWORD"));
    if (!m_cluster.password.isEmpty())
        environment.insert(QStringLiteral("PGPASSWORD"), m_cluster.password);
    environment.insert(QStringLiteral("PGAPPNAME"), m_cluster.applicationName);

    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(m_program, arguments);
    if (!process.waitForStarted()) {
        StatusLog::instance().Log(place + QStringLiteral(", psql could not be started: ") +
                                  m_program);
        return std::nullopt;
    }
    if (!process.waitForFinished(static_cast<int>(std::chrono::milliseconds(Timeout).count()))) {
        process.kill();
        // kill() only asks for the end. This second wait lets the process go before the QProcess
        // object is destroyed.
        process.waitForFinished();
        StatusLog::instance().Log(place + QStringLiteral(", psql did not finish: ") + statement);
        return std::nullopt;
    }
    // The exit code means something only after a normal exit, so a crash is tested for separately.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString reason = QString::fromLocal8Bit(process.readAllStandardError())
                                   .trimmed()
                                   .section(QLatin1Char('\n'), 0, 0);
        StatusLog::instance().Log(place + QStringLiteral(", psql ") +
                                  QString::number(process.exitCode()) + QStringLiteral(", ") +
                                  reason + QStringLiteral(", ") + statement);
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace kestovan
