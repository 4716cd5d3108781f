#include "stand-ins/kcontrol/OwnCluster.h"

#include "common/Loopback.h"
#include "platform/Process.h"
#include "stand-ins/kcontrol/PostgresTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace std::chrono_literals;

namespace kestovan::kcontrol {
namespace {

constexpr auto InitTimeout = 120s;
constexpr auto StartTimeout = 90s; // pg_ctl itself waits at most 60 s
constexpr auto QueryTimeout = 30s;
constexpr auto StopTimeout = 90s;

// What every start passes: the server's port, 127.0.0.1 alone, no Unix socket.
QString serverOptions(int port)
{
    return QStringLiteral("-p %1 -c listen_addresses=%2 -c unix_socket_directories=''")
        .arg(port)
        .arg(QLatin1String(loopback::Address));
}

QString failure(const ToolResult& result)
{
    const QString output = QString::fromUtf8(result.output).trimmed();
    return output.isEmpty() ? result.error : result.error + QStringLiteral(": ") + output;
}

} // namespace

OwnCluster::OwnCluster(QString folder, int port, QString logFile)
    : m_folder(std::move(folder)), m_port(port), m_logFile(std::move(logFile))
{
}

bool OwnCluster::create(QString* error)
{
    if (QFileInfo::exists(QDir(m_folder).filePath(QStringLiteral("PG_VERSION"))))
        return true;
    if (QFileInfo::exists(m_folder) && !QDir(m_folder).isEmpty()) {
        *error = m_folder + QStringLiteral(" exists but holds no database cluster");
        return false;
    }
    const ToolResult result =
        runTool({postgresProgram(QStringLiteral("initdb")),
                 {QStringLiteral("-U"), QString::fromLatin1(DatabaseRole), QStringLiteral("-E"),
                  QStringLiteral("UTF8"), QStringLiteral("--locale=de_DE.UTF-8"),
                  QStringLiteral("--auth=trust"), QStringLiteral("--pgdata=") + m_folder}},
                InitTimeout);
    if (!result.ok) {
        *error = QStringLiteral("initdb: ") + failure(result);
        return false;
    }
    return true;
}

bool OwnCluster::running() const
{
    const ToolResult result = runTool({postgresProgram(QStringLiteral("pg_ctl")),
                                       {QStringLiteral("status"), QStringLiteral("-D"), m_folder}},
                                      QueryTimeout);
    return result.ok;
}

bool OwnCluster::start(QString* error)
{
    if (running())
        return true;
    const ToolResult result =
        runTool({postgresProgram(QStringLiteral("pg_ctl")),
                 {QStringLiteral("start"), QStringLiteral("-D"), m_folder, QStringLiteral("-w"),
                  QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-l"), m_logFile,
                  QStringLiteral("-o"), serverOptions(m_port)}},
                StartTimeout);
    if (!result.ok) {
        *error = QStringLiteral("pg_ctl start: ") + failure(result);
        return false;
    }
    return true;
}

bool OwnCluster::ensureDatabase(const QString& name, QString* error)
{
    const DatabaseTarget target{m_port, name};
    const QString psql = postgresProgram(QStringLiteral("psql"));
    const ToolResult present =
        runTool({psql, QStringList{QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-t"),
                                   QStringLiteral("-A"), QStringLiteral("-c"),
                                   QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ") +
                                       quotedLiteral(name)} +
                           target.connection(QStringLiteral("postgres"))},
                QueryTimeout);
    if (!present.ok) {
        *error = QStringLiteral("psql: ") + failure(present);
        return false;
    }
    if (present.output.trimmed() == "1")
        return true;
    const ToolResult created =
        runTool({psql, QStringList{QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                                   QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"),
                                   QStringLiteral("CREATE DATABASE ") + quotedIdentifier(name)} +
                           target.connection(QStringLiteral("postgres"))},
                QueryTimeout);
    if (!created.ok) {
        *error = QStringLiteral("CREATE DATABASE: ") + failure(created);
        return false;
    }
    return true;
}

bool OwnCluster::stop(QString* error)
{
    if (!running())
        return true;
    const qint64 postmaster = platform::process::postmasterPid(m_folder);
    const ToolResult result =
        runTool({postgresProgram(QStringLiteral("pg_ctl")),
                 {QStringLiteral("stop"), QStringLiteral("-D"), m_folder, QStringLiteral("-m"),
                  QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("-t"),
                  QStringLiteral("60")}},
                StopTimeout);
    if (!result.ok) {
        *error = QStringLiteral("pg_ctl stop: ") + failure(result);
        return false;
    }
    // pg_ctl is done once the pid file has gone, which the postmaster removes
    // a moment before it ends; whoever hears "stopped" may look for the process.
    if (!platform::process::waitGone(postmaster, StopTimeout)) {
        *error = QStringLiteral("pg_ctl stop: the postmaster (Pid ") + QString::number(postmaster) +
                 QStringLiteral(") has not ended");
        return false;
    }
    return true;
}

} // namespace kestovan::kcontrol
