/*
 * Sets up a private PostgreSQL server from the installed programs and lends it to test suites. The
 * constructor lays out the data folder with initdb, then calls start(), which writes the server's
 * settings and launches it through pg_ctl; every program goes through run(), which waits for its
 * exit code. Trouble on the way isn't thrown but kept as text in m_failure, which
 * ClusterTest::SetUp turns into a failed test. settings() and createDatabase() use the port that
 * the last start() chose.
 */
#include "tests/desktop/servers/TestCluster.h"

#include "common/InstallPaths.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <unistd.h>

namespace kestovan::test {

namespace {

constexpr int CommandTimeoutMs = 120000;
// Another process can take a free port before the server binds it, so each attempt picks a new
// one.
constexpr int StartAttempts = 3;

} // namespace

QString TestCluster::unavailableReason()
{
    if (geteuid() == 0)
        return QStringLiteral(
            "PostgreSQL refuses to run as root; run the tests through scripts/test");
    if (paths::systemPostgresBin().isEmpty())
        return QStringLiteral(
            "no PostgreSQL programs under /usr/lib/postgresql; scripts/setup installs them");
    return {};
}

TestCluster::TestCluster()
{
    m_failure = unavailableReason();
    if (!m_failure.isEmpty())
        return;
    m_data = m_dir.filePath(QStringLiteral("data"));
    QString output;
    // The machine's German locale is used where it exists, so that tests meet
    // the messages the installed cluster gives.
    QStringList arguments{QStringLiteral("-D"),
                          m_data,
                          QStringLiteral("-U"),
                          QStringLiteral("kestovanserver"),
                          QStringLiteral("--auth=trust"),
                          QStringLiteral("-E"),
                          QStringLiteral("UTF8"),
                          QStringLiteral("--locale=C"),
                          QStringLiteral("-N")};
    if (!run(program(QStringLiteral("initdb")),
             arguments + QStringList{QStringLiteral("--lc-messages=de_DE.UTF-8")}, &output)) {
        // initdb refuses a data folder that isn't empty, so whatever the first try left must go
        // before the second.
        QDir(m_data).removeRecursively();
        if (!run(program(QStringLiteral("initdb")), arguments, &output)) {
            m_failure = QStringLiteral("initdb failed: ") + output;
            return;
        }
    }
    for (int attempt = 0; attempt < StartAttempts && !m_started; ++attempt)
        m_started = start();
    if (!m_started)
        m_failure = QStringLiteral("the cluster did not start; see ") +
                    m_dir.filePath(QStringLiteral("log"));
}

bool TestCluster::start()
{
    m_port = freePort();
    // The server reads this file after postgresql.conf, so these lines win over those from initdb.
    // Truncating it drops the port of an earlier attempt.
    QFile conf(m_data + QStringLiteral("/postgresql.auto.conf"));
    if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Without a socket folder the server is reached by TCP alone, which is why createDatabase()
    // names the host. The last three settings trade crash protection for speed.
    conf.write(QStringLiteral("port = %1\n"
                              "listen_addresses = '127.0.0.1'\n"
                              "unix_socket_directories = ''\n"
                              "fsync = off\n"
                              "synchronous_commit = off\n"
                              "full_page_writes = off\n")
                   .arg(m_port)
                   .toUtf8());
    conf.close();
    // pg_ctl waits at most 60 seconds for the server to be ready, half of CommandTimeoutMs, so it
    // gives up by itself before run() would kill it.
    return run(program(QStringLiteral("pg_ctl")),
               {QStringLiteral("-D"), m_data, QStringLiteral("-l"),
                m_dir.filePath(QStringLiteral("log")), QStringLiteral("-w"), QStringLiteral("-t"),
                QStringLiteral("60"), QStringLiteral("start")});
}

TestCluster::~TestCluster()
{
    // This runs before m_dir is destroyed, so the server stops while its files still exist.
    // Immediate mode skips the shutdown checkpoint, which data about to be deleted doesn't need.
    if (m_started)
        run(program(QStringLiteral("pg_ctl")),
            {QStringLiteral("-D"), m_data, QStringLiteral("-m"), QStringLiteral("immediate"),
             QStringLiteral("-w"), QStringLiteral("stop")});
}

ConnectionSettings TestCluster::settings(const QString& database) const
{
    ConnectionSettings settings;
    settings.port = m_port;
    settings.database = database;
    return settings;
}

QString TestCluster::createDatabase(const QString& name)
{
    QString output;
    if (!run(program(QStringLiteral("createdb")),
             {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
              QString::number(m_port), QStringLiteral("-U"), QStringLiteral("kestovanserver"),
              name},
             &output))
        m_failure = QStringLiteral("createdb failed: ") + output;
    return name;
}

QString TestCluster::program(const QString& name) const
{
    return QDir(paths::systemPostgresBin()).filePath(name);
}

bool TestCluster::run(const QString& program, const QStringList& arguments, QString* output)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL outranks LANG and the other locale variables, so the programs' own messages don't
    // depend on the machine's language.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // Also false when the program can't be started at all; output is left untouched on this path.
    if (!process.waitForFinished(CommandTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void ClusterTest::SetUpTestSuite()
{
    if (TestCluster::unavailableReason().isEmpty() && !s_cluster)
        s_cluster = new TestCluster;
}

void ClusterTest::TearDownTestSuite()
{
    // Derived suites share this one pointer, so it is reset for the next suite to make its own
    // cluster.
    delete s_cluster;
    s_cluster = nullptr;
}

void ClusterTest::SetUp()
{
    const QString reason = TestCluster::unavailableReason();
    if (!reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    ASSERT_TRUE(s_cluster && s_cluster->failure().isEmpty()) << s_cluster->failure().toStdString();
}

} // namespace kestovan::test
