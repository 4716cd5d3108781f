#include "database/Cluster.h"

#include "common/InstallPaths.h"
#include "common/KeptFile.h"
#include "common/Loopback.h"
#include "main/Console.h"

#include <QDir>
#include <QProcess>

namespace kestovan::control::cluster {

namespace {

// Settings that every cluster of ours carries in its own configuration, so that
// whoever starts it gets the same server.
constexpr auto NetworkSettings = "\n"
                                 "# 127.0.0.1 only, and no Unix socket.\n"
                                 "listen_addresses = '127.0.0.1'\n"
                                 "unix_socket_directories = ''\n";

bool addNetworkSettings(QString* error)
{
    const QString path = QDir(paths::database()).filePath(QStringLiteral("postgresql.conf"));
    ReadFault fault = ReadFault::Unopenable;
    const std::optional<QByteArray> text = readKeptFile(path, &fault);
    if (!text) {
        *error = path + QStringLiteral(": ") + readFaultText(fault);
        return false;
    }
    if (QString reason; !replaceFile(path, *text + NetworkSettings, &reason)) {
        *error = path + QStringLiteral(": ") + reason;
        return false;
    }
    return true;
}

} // namespace

QString program(const QString& name)
{
    return QDir(paths::postgresBin()).filePath(name);
}

bool createDatabase()
{
    QProcess initdb;
    initdb.setProgram(program(QStringLiteral("initdb")));
    initdb.setArguments({QStringLiteral("-U"), QLatin1String(Superuser), QStringLiteral("-E"),
                         QStringLiteral("UTF8"),
                         QStringLiteral("--locale=") + QLatin1String(Locale),
                         QStringLiteral("--pgdata=") + paths::database()});
    initdb.setStandardInputFile(QProcess::nullDevice());
    initdb.setProcessChannelMode(QProcess::MergedChannels);
    initdb.start();
    // Creation takes a few seconds at most, and nothing may touch the cluster
    // before it is complete, so the start waits here.
    if (!initdb.waitForStarted()) {
        console::err(QStringLiteral("initdb could not be started: ") + initdb.errorString());
        return false;
    }
    initdb.waitForFinished(-1);
    const QByteArray output = initdb.readAll();
    if (initdb.exitStatus() != QProcess::NormalExit || initdb.exitCode() != 0) {
        console::errRaw(output);
        console::err(QStringLiteral("initdb failed: ") +
                     exitText(initdb.exitStatus() == QProcess::CrashExit, initdb.exitCode()));
        return false;
    }
    QString error;
    if (!addNetworkSettings(&error)) {
        console::err(QStringLiteral("The new database cluster could not be configured: ") + error);
        return false;
    }
    return true;
}

Command startCommand(quint16 port)
{
    // pg_ctl hands the -o text to the server through a shell, which splits it
    // into words: the port is our own number and the address our own, never
    // outside text. The address is given here as well as in the
    // configuration: a cluster made before, or a configuration edited since,
    // may name `localhost`, and the command line wins over either.
    return {program(QStringLiteral("pg_ctl")),
            {QStringLiteral("start"), QStringLiteral("-s"), QStringLiteral("-U"),
             QLatin1String(Superuser), QStringLiteral("-l"),
             QDir(paths::logs()).filePath(QLatin1String(LogName)), QStringLiteral("-o"),
             QStringLiteral("-p %1 -c listen_addresses=%2")
                 .arg(port)
                 .arg(QLatin1String(loopback::Address)),
             QStringLiteral("-D"), paths::database()}};
}

Command stopCommand()
{
    return {program(QStringLiteral("pg_ctl")),
            {QStringLiteral("stop"), QStringLiteral("-D"), paths::database()}};
}

Command statusCommand()
{
    Command command{program(QStringLiteral("pg_ctl")),
                    {QStringLiteral("status"), QStringLiteral("-D"), paths::database()}};
    // The answer is read by its words, which must not come translated.
    command.environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    return command;
}

bool reportsRunning(const QByteArray& output)
{
    return output.contains("pg_ctl: server is running");
}

} // namespace kestovan::control::cluster
