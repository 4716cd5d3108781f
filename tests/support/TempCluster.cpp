/*
 * Sets up a throwaway PostgreSQL server by running initdb, appending network settings to its
 * postgresql.conf and starting it through pg_ctl. These commands go through run(), which leaves
 * its failure text in m_error, while m_running records a successful start and decides whether the
 * destructor has anything to stop. The constructor reports failure only through that state, so
 * callers check ok() before using the port. A separate function writes shell wrappers for the
 * machine's programs.
 */
#include "tests/support/TempCluster.h"

#include "common/InstallPaths.h"
#include "common/Loopback.h"
#include "platform/Process.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <unistd.h>

namespace kestovan::test {

namespace {

constexpr int CommandWaitMs = 60000;
constexpr int PortAttempts = 3;

QString postgresProgram(const QString& name)
{
    return QDir(paths::systemPostgresBin()).filePath(name);
}

} // namespace

QString TempCluster::unavailableReason()
{
    if (::geteuid() == 0)
        return QStringLiteral(
            "PostgreSQL refuses to run as root; scripts/test runs these tests as kestovan-ci");
    if (!QFileInfo(postgresProgram(QStringLiteral("initdb"))).isExecutable())
        return QStringLiteral("no PostgreSQL programs in %1; scripts/setup installs them")
            .arg(paths::systemPostgresBin());
    return {};
}

TempCluster::TempCluster(const QString& superuser, const QString& locale, bool ownPrograms,
                         const QString& folderName)
    : m_folderName(folderName), m_superuser(superuser)
{
    if (const QString reason = unavailableReason(); !reason.isEmpty()) {
        m_error = reason;
        return;
    }
    if (ownPrograms) {
        // pg_ctl starts the postgres beside itself, which looks for its
        // libraries in ../lib and finds its shared files by their built-in path.
        m_programs = m_folder.filePath(QStringLiteral("bin"));
        QDir().mkpath(m_programs);
        QFile::link(QDir(paths::systemPostgresBin()).filePath(QStringLiteral("../lib")),
                    m_folder.filePath(QStringLiteral("lib")));
        for (const QString& name : {QStringLiteral("pg_ctl"), QStringLiteral("postgres")}) {
            if (!QFile::copy(postgresProgram(name), program(name))) {
                m_error = QStringLiteral("cannot copy ") + postgresProgram(name);
                return;
            }
        }
    }
    if (!run(QStringLiteral("initdb"),
             {QStringLiteral("-U"), superuser, QStringLiteral("-E"), QStringLiteral("UTF8"),
              QStringLiteral("--locale=") + locale, QStringLiteral("--auth=trust"),
              QStringLiteral("--pgdata=") + dataFolder()}))
        return;
    for (int attempt = 0; attempt < PortAttempts && !m_running; ++attempt) {
        // freePort() keeps a port it hands out locked until the process ends, so a retry gets
        // another one: after 20000, the next is 20016 or higher.
        m_port = freePort();
        QFile conf(QDir(dataFolder()).filePath(QStringLiteral("postgresql.conf")));
        if (!conf.open(QIODevice::Append)) {
            m_error = conf.errorString();
            return;
        }
        // Later lines win, so a retry simply appends another port.
        conf.write(
            QStringLiteral("\nlisten_addresses = '%2'\nunix_socket_directories = ''\nport = %1\n")
                .arg(m_port)
                .arg(QLatin1String(loopback::Address))
                .toUtf8());
        // Closing writes out the buffered lines, which the server must find when it starts.
        conf.close();
        // With -w, pg_ctl returns only once the server is ready or has failed. The server's own
        // messages go to server.log, so m_error gets just what pg_ctl prints.
        m_running = run(QStringLiteral("pg_ctl"),
                        {QStringLiteral("start"), QStringLiteral("-w"), QStringLiteral("-s"),
                         QStringLiteral("-D"), dataFolder(), QStringLiteral("-l"),
                         m_folder.filePath(QStringLiteral("server.log"))});
    }
    // An earlier attempt may have left its message although a later one worked.
    if (m_running)
        m_error.clear();
}

TempCluster::~TempCluster()
{
    if (!m_running)
        return;
    // Looked up while the server is still up, for the case that pg_ctl cannot stop it. The server
    // has to be gone when this body ends, since m_folder then deletes its files.
    const qint64 pid = postmasterPid();
    if (!run(QStringLiteral("pg_ctl"),
             {QStringLiteral("stop"), QStringLiteral("-w"), QStringLiteral("-m"),
              QStringLiteral("immediate"), QStringLiteral("-D"), dataFolder()}) &&
        pid > 1)
        platform::process::end(pid);
}

QString TempCluster::dataFolder() const
{
    return m_folder.filePath(m_folderName);
}

qint64 TempCluster::postmasterPid() const
{
    return platform::process::postmasterPid(dataFolder());
}

QString TempCluster::serverProgram() const
{
    return program(QStringLiteral("postgres"));
}

QString TempCluster::program(const QString& name) const
{
    // initdb is never copied, so it comes from the machine's folder even with own programs.
    if (m_programs.isEmpty() || name == QLatin1String("initdb"))
        return postgresProgram(name);
    return QDir(m_programs).filePath(name);
}

bool TempCluster::run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // Puts stderr into what readAll() returns, so the failure text below includes it.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(this->program(program), arguments);
    if (!process.waitForStarted() || !process.waitForFinished(CommandWaitMs)) {
        // The message is taken before kill(), which can replace errorString(). A program that ran
        // out of time is still running, so it is killed and waited for.
        m_error = program + QStringLiteral(": ") + process.errorString();
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}

bool installPostgresWrappers(const QString& binFolder)
{
    if (!QDir().mkpath(binFolder))
        return false;
    const QStringList programs{"initdb",  "pg_ctl",     "postgres",  "psql",
                               "pg_dump", "pg_restore", "pg_isready"};
    for (const QString& name : programs) {
        QFile wrapper(QDir(binFolder).filePath(name));
        if (!wrapper.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        // exec replaces the shell, so the program keeps the wrapper's pid and gets its signals
        // directly; "$@" passes arguments with spaces on unsplit.
        wrapper.write(
            QStringLiteral("#!/bin/sh\nexec %1 \"$@\"\n").arg(postgresProgram(name)).toUtf8());
        wrapper.close();
        // A newly created file is not executable, so the wrapper could not be started without
        // this.
        if (!wrapper.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                    QFileDevice::ExeGroup))
            return false;
    }
    return true;
}

} // namespace kestovan::test
