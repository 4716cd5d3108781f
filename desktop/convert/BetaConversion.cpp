#include "desktop/convert/BetaConversion.h"

#include "common/Errors.h"
#include "common/InstallPaths.h"
#include "common/Secrets.h"
#include "desktop/convert/BulkStatements.h"
#include "desktop/convert/OutsideCommand.h"
#include "desktop/convert/PasswordRehash.h"
#include "desktop/convert/UserCopy.h"
#include "desktop/convert/UuidPasses.h"
#include "desktop/core/StatusLog.h"
#include "desktop/monitor/ControlEntry.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>

namespace kestovan {

namespace {

// A dump or a restore takes as long as the database is large; the other
// commands are short.
constexpr std::chrono::milliseconds ShortCommand = std::chrono::minutes(5);
constexpr std::chrono::milliseconds LongCommand = std::chrono::hours(6);
constexpr int ClusterWaitSeconds = 120;

struct StepText
{
    const char* label;
    BetaConversion::Step step;
    int value;
};

// Each label names the work of the step that follows it.
constexpr StepText StepTexts[] = {
    {"Anlegen der neuen Datenbank ...", BetaConversion::Step::Start, 10},
    {"Neue Datenbank-Cluster suchen ...", BetaConversion::Step::Search, 20},
    {"Erstellen der Datenbank ...", BetaConversion::Step::Prepare, 30},
    {"Sequenzen und Tabellen erstellen ...", BetaConversion::Step::CreateDatabases, 40},
    {"Start der alten Datenbank ...", BetaConversion::Step::CreateTables, 50},
    {"Backup erstellen ...", BetaConversion::Step::StartOldCluster, 60},
    {"Alte Datenbank stoppen...", BetaConversion::Step::Dump, 70},
    {"Daten in die neue Datenbank einspielen ...", BetaConversion::Step::StopOldCluster, 80},
    {"alles aufräumen ...", BetaConversion::Step::Restore, 90},
    {"Neue verschlüsselung ...", BetaConversion::Step::Hashes, 100},
    {"Neue uuid vergeben ...", BetaConversion::Step::UuidAppDef, 110},
    {"Neue uuid vergeben für Module ...", BetaConversion::Step::UuidModules, 120},
    {"Fertig ...", BetaConversion::Step::Cleanup, 130},
    {"Fehler!!!\nIn den Logs sind nähere Informationen.", BetaConversion::Step::Failed, 100},
};

constexpr BetaConversion::Step Road[] = {
    BetaConversion::Step::Start,        BetaConversion::Step::Search,
    BetaConversion::Step::Prepare,      BetaConversion::Step::CreateDatabases,
    BetaConversion::Step::CreateTables, BetaConversion::Step::StartOldCluster,
    BetaConversion::Step::Dump,         BetaConversion::Step::StopOldCluster,
    BetaConversion::Step::Restore,      BetaConversion::Step::Hashes,
    BetaConversion::Step::UuidAppDef,   BetaConversion::Step::UuidModules,
    BetaConversion::Step::Cleanup,
};

const StepText* textOf(BetaConversion::Step step)
{
    for (const StepText& t : StepTexts)
        if (t.step == step)
            return &t;
    return nullptr;
}

QString quotedName(const QString& name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

QString quotedText(const QString& text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) +
           QLatin1Char('\'');
}

// The objects that the programs of the shared cluster expect beside the
// restored data. The server database's session table keeps its column
// "creationsdate"; other programs read it under that name.
const char* const ServerStatements[] = {
    "CREATE SEQUENCE IF NOT EXISTS id_l_200_seq",
    "CREATE SEQUENCE IF NOT EXISTS id_files_seq",
    "CREATE TABLE IF NOT EXISTS session (id uuid, userid integer, token text, creationsdate "
    "timestamp, expiredate timestamp, lastactivity timestamp )",
    "CREATE TABLE notifications (id uuid PRIMARY KEY,channel text,type text,usr text,ts "
    "timestamp with time zone,data json)",
};

const char* const RegisterStatements[] = {
    "CREATE TABLE IF NOT EXISTS users (id bigint PRIMARY KEY, db text[],passhash text,avatar "
    "uuid,first_name text,last_name text,uuid uuid, name text);",
    "CREATE TABLE IF NOT EXISTS session (id uuid PRIMARY KEY, userid integer, useruuid uuid, "
    "token text, creationdate timestamp without time zone, expiredate timestamp without time "
    "zone, lastactivity timestamp without time zone, current_DB text );",
    "CREATE TABLE IF NOT EXISTS organizations ( id text PRIMARY KEY );",
};

// Needs the restored files table, so it runs after the restore.
constexpr auto FilesTypeStatement =
    "ALTER TABLE files ADD COLUMN IF NOT EXISTS type TEXT default 'mail'";

constexpr auto LogPlace = "betaconverter";
constexpr auto OldDatabase = "data";

// What keeps the installation's key from being used, for the administrator.
QString problemOf(const secrets::Secret& key)
{
    const QString file = QDir::toNativeSeparators(key.file);
    switch (key.source) {
    case secrets::Source::TooOpen:
        return QStringLiteral("Die Datei ") + file +
               QStringLiteral(" können auch andere Benutzer lesen; ihr Schlüssel der gespeicherten "
                              "Passwörter wird nicht verwendet. Nur ihr Besitzer darf sie lesen "
                              "(Modus 0600).");
    case secrets::Source::Unreadable:
        return QStringLiteral("Die Datei ") + file +
               QStringLiteral(" kann nicht gelesen werden; der Schlüssel der gespeicherten "
                              "Passwörter fehlt.");
    case secrets::Source::Found:
    case secrets::Source::NoFile:
    case secrets::Source::NoKey:
        break;
    }
    return {};
}

} // namespace

struct BetaConversion::Command
{
    QString what;
    QString program;
    QStringList arguments;
    std::chrono::milliseconds timeout = ShortCommand;
};

BetaConversion::Settings BetaConversion::Settings::installed(const QString& id, int basePort,
                                                             int clusterPort,
                                                             const QString& dataPath,
                                                             bool createRegister,
                                                             const QString& appDef)
{
    Settings s;
    s.ID = id;
    s.BasePort = basePort;
    s.DataPath = dataPath;
    s.LogsFolder = paths::childNoCase(dataPath, QStringLiteral("Logs"));
    s.createRegister = createRegister;
    s.programs = paths::postgresBin();
    s.cluster = ConnectionSettings::forDatabase(QStringLiteral("postgres"), clusterPort);
    s.appDef = appDef;
    const secrets::Secret key = secrets::lookup(QStringLiteral("passwordkey"));
    s.passwordKey = key.value;
    s.keyProblem = problemOf(key);
    return s;
}

BetaConversion::BetaConversion(Settings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings))
{
    // The status log belongs to the event thread; lines from the worker reach it queued.
    connect(this, &BetaConversion::logLine, &StatusLog::instance(), &StatusLog::Log);
    m_progress.setListener([this] { Q_EMIT progressChanged(); });
}

BetaConversion::~BetaConversion()
{
    cancel();
    wait();
}

QString BetaConversion::label(Step step)
{
    const StepText* t = textOf(step);
    return t ? QString::fromUtf8(t->label) : QString();
}

int BetaConversion::value(Step step)
{
    const StepText* t = textOf(step);
    return t ? t->value : 0;
}

bool BetaConversion::acceptableIdentifier(const QString& id)
{
    if (id.isEmpty() || id.startsWith(QLatin1Char('-')))
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool sound = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
                           (u >= u'0' && u <= u'9') || u == u'-' || u == u'_';
        if (!sound)
            return false;
    }
    return true;
}

bool BetaConversion::start()
{
    if (m_thread)
        return false;
    m_thread.reset(QThread::create([this] { run(); }));
    m_thread->start();
    return true;
}

void BetaConversion::cancel()
{
    m_cancel = true;
}

void BetaConversion::wait()
{
    if (m_thread)
        m_thread->wait();
}

QString BetaConversion::failure() const
{
    const QMutexLocker lock(&m_failureMutex);
    return m_failure;
}

QString BetaConversion::serverLogFile() const
{
    if (m_settings.LogsFolder.isEmpty())
        return {};
    return QDir(m_settings.LogsFolder).filePath(QLatin1String(KMonitor::ControlEntry::LogFileName));
}

QString BetaConversion::oldCluster() const
{
    return m_settings.DataPath + QStringLiteral("/Database");
}

QString BetaConversion::dumpFolder() const
{
    return m_settings.DataPath + QStringLiteral("/beta");
}

QString BetaConversion::dumpFile() const
{
    return dumpFolder() + QStringLiteral("/database.dump");
}

void BetaConversion::log(const QString& line)
{
    Q_EMIT logLine(line);
}

void BetaConversion::logToServer(const QString& line, const QString& extra)
{
    log(line);
    const QString file = serverLogFile();
    if (file.isEmpty())
        return;
    if (!m_serverLog)
        m_serverLog.emplace(file, KMonitor::ControlEntry::LogKeepBytes);
    if (!m_serverLog->append(
            kestovan::logLine(platform::clock().now(), QLatin1String(LogPlace), 0, 0, line), extra))
        log(QStringLiteral("The server's log can't be written: ") + file);
}

void BetaConversion::logOutput(const QString& output)
{
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        log(line.trimmed());
}

void BetaConversion::run()
{
    try {
        for (const Step step : Road) {
            if (m_cancel)
                throw Error(ErrorKind::Other, QStringLiteral("the conversion was stopped"));
            m_step = step;
            Q_EMIT stepChanged(label(step), value(step));
            runStep(step);
        }
        m_step = Step::Done;
        Q_EMIT finished(true);
        return;
    } catch (const std::exception& e) {
        const QMutexLocker lock(&m_failureMutex);
        m_failure = QString::fromUtf8(e.what());
    } catch (...) {
        const QMutexLocker lock(&m_failureMutex);
        m_failure = QStringLiteral("unknown error");
    }
    logToServer(QStringLiteral("Beta conversion of ") + m_settings.ID +
                    QStringLiteral(" failed: ") + failure(),
                m_failedOutput.trimmed());
    failStep();
    m_step = Step::Failed;
    Q_EMIT stepChanged(label(Step::Failed), value(Step::Failed));
    Q_EMIT finished(false);
}

void BetaConversion::runStep(Step step)
{
    const ConnectionSettings server = m_settings.cluster.withDatabase(workDatabase());
    const ConnectionSettings registerDb =
        m_settings.cluster.withDatabase(QString::fromLatin1(RegisterDatabase));
    auto logger = [this](const QString& line) { log(line); };
    switch (step) {
    case Step::Start:
    case Step::Search:
    case Step::None:
    case Step::Done:
    case Step::Failed:
        return;
    case Step::Prepare: {
        if (!acceptableIdentifier(m_settings.ID))
            throw Error(ErrorKind::UnsupportedFormat,
                        QStringLiteral("the identifier can't name a database: ") + m_settings.ID);
        if (!QFileInfo(m_settings.programs).isDir()) {
            log(QStringLiteral("Database Folder Error: Nil or not Exist (") + m_settings.programs +
                QStringLiteral("/Database)"));
            throw Error(ErrorKind::NilObject,
                        QStringLiteral("the programs of the cluster are missing"));
        }
        log(QString());
        checkPasswordKey();
        // The dump holds the company's data: only its owner may read it.
        if (!QDir().mkpath(dumpFolder()) ||
            !QFile::setPermissions(dumpFolder(),
                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            throw Error(ErrorKind::Other,
                        QStringLiteral("the dump folder can't be made: ") + dumpFolder());
        return;
    }
    case Step::CreateDatabases: {
        // What a run that could not take itself back left under the working
        // name goes; the log names it, since it held part of a conversion.
        Command probe = psql(QStringLiteral("postgres"),
                             QStringLiteral("SELECT 1 FROM pg_database WHERE datname = '") +
                                 workDatabase() + QLatin1Char('\''));
        probe.arguments.prepend(QStringLiteral("-tA"));
        QString found;
        if (runCommand(probe, false, &found) && found.trimmed() == QLatin1String("1"))
            logToServer(QStringLiteral("Eine abgebrochene Konvertierung hat die Datenbank ") +
                        workDatabase() + QStringLiteral(" hinterlassen; sie wird gelöscht."));
        require(psql(QStringLiteral("postgres"), QStringLiteral("DROP DATABASE IF EXISTS ") +
                                                     quotedName(workDatabase()) +
                                                     QStringLiteral(" WITH (FORCE)")));
        require(psql(QStringLiteral("postgres"),
                     QStringLiteral("Create DATABASE ") + quotedName(workDatabase())));
        m_createdDatabase = true;
        if (m_settings.createRegister)
            require(psql(QStringLiteral("postgres"),
                         QStringLiteral("Create DATABASE ") +
                             quotedName(QString::fromLatin1(RegisterDatabase))));
        return;
    }
    case Step::CreateTables:
        for (const char* statement : ServerStatements)
            require(psql(workDatabase(), QString::fromLatin1(statement)), false);
        // Also when "register" was there already: a run that died after making
        // it may have left it without its tables.
        for (const char* statement : RegisterStatements)
            require(psql(QString::fromLatin1(RegisterDatabase), QString::fromLatin1(statement)));
        return;
    case Step::StartOldCluster:
        startOldCluster();
        return;
    case Step::Dump: {
        Command dump{QStringLiteral("pg_dump"),
                     m_settings.programs + QStringLiteral("/pg_dump"),
                     {QStringLiteral("--format=custom"), QStringLiteral("--create"),
                      QStringLiteral("--clean"), QStringLiteral("-b"), QStringLiteral("-w"),
                      QStringLiteral("-f"), dumpFile(), QStringLiteral("-U"),
                      m_settings.cluster.user, QStringLiteral("-h"), m_settings.cluster.address,
                      QStringLiteral("-p"), QString::number(m_settings.BasePort),
                      QStringLiteral("data")},
                     LongCommand};
        require(dump);
        return;
    }
    case Step::StopOldCluster:
        if (m_startedOldCluster &&
            !runCommand(pgCtl({QStringLiteral("stop"), QStringLiteral("-s"), QStringLiteral("-w"),
                               QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-D"),
                               oldCluster()}),
                        true))
            log(QStringLiteral("The old database did not stop"));
        else
            m_startedOldCluster = false;
        return;
    case Step::Restore: {
        Command restore{QStringLiteral("pg_restore"),
                        m_settings.programs + QStringLiteral("/pg_restore"),
                        {QStringLiteral("-c"), QStringLiteral("--if-exists"), QStringLiteral("-v"),
                         QStringLiteral("-w"), QStringLiteral("-U"), m_settings.cluster.user,
                         QStringLiteral("-h"), m_settings.cluster.address,
                         QStringLiteral("--port=") + QString::number(m_settings.cluster.port),
                         QStringLiteral("-d"), workDatabase(), dumpFile()},
                        LongCommand};
        require(restore);
        // A database without the table, such as the fresh one that a
        // migrated server's first start made, has nothing to adapt there.
        if (restoredTable(server, QStringLiteral("files")))
            require(psql(workDatabase(), QString::fromLatin1(FilesTypeStatement)));
        return;
    }
    case Step::Hashes: {
        if (!restoredTable(server, QStringLiteral("userlist")))
            return;
        require(psql(workDatabase(),
                     QStringLiteral("ALTER TABLE userlist ADD COLUMN IF NOT EXISTS PASSHASH TEXT,"
                                    "ADD COLUMN IF NOT EXISTS first_name TEXT, ADD COLUMN IF NOT "
                                    "EXISTS last_name TEXT, ADD COLUMN IF NOT EXISTS avatar uuid, "
                                    "ADD COLUMN IF NOT EXISTS ADMPASSHASH TEXT, ADD COLUMN IF NOT "
                                    "EXISTS dbid TEXT DEFAULT ") +
                         quotedText(database())));
        // The users left without a hash can't log in: their names go where
        // the administrator finds them after the application has quit.
        QStringList skipped;
        const RehashOutcome outcome = createHashes(
            server, m_settings.passwordKey, [&](const QString& line) { skipped.append(line); });
        m_users = outcome.hashed + outcome.skipped;
        m_notConverted = outcome.skipped;
        const QString counts = QStringLiteral("Passwords hashed: %1, not converted: %2")
                                   .arg(outcome.hashed)
                                   .arg(outcome.skipped);
        if (skipped.isEmpty())
            log(counts);
        else
            logToServer(QStringLiteral("Beta conversion of ") + m_settings.ID +
                            QStringLiteral(": ") + counts,
                        skipped.join(QLatin1Char('\n')));
        for (const QString& line : skipped)
            log(line);
        return;
    }
    case Step::UuidAppDef: {
        log(QStringLiteral("Add uuid"));
        UuidPasses(server, m_settings.DataPath, m_settings.appDef, m_progress, logger, &m_cancel)
            .adduuid();
        QStringList notCopied;
        m_copiedUsers = CopyUserlist(server, registerDb, database(), logger, &notCopied);
        m_notCopied = static_cast<int>(notCopied.size());
        // Users left out of "register" can't log in to this server: the
        // administrator finds who and why after the application has quit.
        if (!notCopied.isEmpty())
            logToServer(QStringLiteral("Beta conversion of ") + m_settings.ID +
                            QStringLiteral(": users not copied into register: ") +
                            QString::number(notCopied.size()),
                        notCopied.join(QLatin1Char('\n')));
        return;
    }
    case Step::UuidModules:
        log(QStringLiteral("Add uuid Module"));
        UuidPasses(server, m_settings.DataPath, m_settings.appDef, m_progress, logger, &m_cancel)
            .adduuidModule();
        return;
    case Step::Cleanup:
        require(psql(QStringLiteral("postgres"),
                     QStringLiteral("ALTER DATABASE ") + quotedName(workDatabase()) +
                         QStringLiteral(" RENAME TO ") + quotedName(database())));
        // The server's database stands; from here on nothing is taken back.
        m_createdDatabase = false;
        m_copiedUsers.clear();
        if (!QFile::remove(dumpFile()) || !QDir().rmdir(dumpFolder()))
            log(QStringLiteral("The dump could not be deleted: ") + dumpFolder());
        else
            log(QStringLiteral("Delete dump"));
        return;
    }
}

bool BetaConversion::restoredTable(const ConnectionSettings& server, const QString& table)
{
    DatabaseConnection db(server);
    if (!db.connect())
        throw Error(ErrorKind::Other, QStringLiteral("The connection failed. ") + server.database +
                                          QStringLiteral(": ") + db.errorMessage());
    if (bulk::tableExists(db, table))
        return true;
    log(QStringLiteral("Table ") + table + QStringLiteral(" does not exist, passed over"));
    return false;
}

void BetaConversion::startOldCluster()
{
    if (m_startedOldCluster)
        return;
    if (oldClusterRuns()) {
        log(QStringLiteral("The old database runs already"));
        return;
    }
    // pg_ctl writes the old cluster's log there and refuses to start without
    // the folder; an old server folder may hold nothing but its Database.
    if (m_settings.LogsFolder.isEmpty())
        m_settings.LogsFolder = QDir(m_settings.DataPath).filePath(QStringLiteral("Logs"));
    if (!QDir().mkpath(m_settings.LogsFolder))
        throw Error(ErrorKind::Other, QStringLiteral("The folder ") +
                                          QDir::toNativeSeparators(m_settings.LogsFolder) +
                                          QStringLiteral(" cannot be created"));
    // No socket file: the old cluster is reached on 127.0.0.1 like ours.
    require(pgCtl({QStringLiteral("start"), QStringLiteral("-w"), QStringLiteral("-t"),
                   QString::number(ClusterWaitSeconds), QStringLiteral("-s"), QStringLiteral("-l"),
                   m_settings.LogsFolder + QStringLiteral("/Kestovan_PostgreSQL_Log.txt"),
                   QStringLiteral("-o"),
                   QStringLiteral("-p %1 -c listen_addresses=%2 "
                                  "-c unix_socket_directories=''")
                       .arg(m_settings.BasePort)
                       .arg(m_settings.cluster.address),
                   QStringLiteral("-D"), oldCluster()}));
    m_startedOldCluster = true;
}

void BetaConversion::checkPasswordKey()
{
    if (!m_settings.keyProblem.isEmpty())
        logToServer(m_settings.keyProblem);
    // The old cluster stays up for the dump; the steps after stop it again.
    startOldCluster();
    ConnectionSettings old = m_settings.cluster.withDatabase(QLatin1String(OldDatabase));
    old.port = m_settings.BasePort;
    const KeyCheck check = kestovan::checkPasswordKey(old, m_settings.passwordKey);
    if (check.stored > 0 && !check.decrypts)
        throw Error(ErrorKind::Other,
                    QStringLiteral("the password key decrypts none of the %1 stored passwords: "
                                   "every user would be locked out (%2)")
                        .arg(check.stored)
                        .arg(!m_settings.keyProblem.isEmpty() ? QStringLiteral("the secrets file "
                                                                               "is not used")
                             : m_settings.passwordKey.isEmpty()
                                 ? QStringLiteral("no passwordkey in ") +
                                       QDir::toNativeSeparators(paths::secrets())
                                 : QStringLiteral("a wrong key")));
}

void BetaConversion::failStep()
{
    // Only what this run made is taken back; the old cluster's data is never touched.
    if (m_createdDatabase &&
        !runCommand(psql(QStringLiteral("postgres"), QStringLiteral("DROP DATABASE IF EXISTS ") +
                                                         quotedName(workDatabase()) +
                                                         QStringLiteral(" WITH (FORCE)")),
                    true))
        log(QStringLiteral("The new database could not be dropped: ") + workDatabase());
    try {
        RemoveCopiedUsers(m_settings.cluster.withDatabase(QString::fromLatin1(RegisterDatabase)),
                          m_copiedUsers);
        m_copiedUsers.clear();
    } catch (const std::exception& e) {
        log(QStringLiteral("The copied users could not be removed from register: ") +
            QString::fromUtf8(e.what()));
    }
    if (m_startedOldCluster && oldClusterRuns() &&
        !runCommand(pgCtl({QStringLiteral("stop"), QStringLiteral("-s"), QStringLiteral("-w"),
                           QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-D"),
                           oldCluster()}),
                    true))
        log(QStringLiteral("The old database did not stop"));
}

BetaConversion::Command BetaConversion::psql(const QString& databaseName,
                                             const QString& statement) const
{
    return {QStringLiteral("psql ") + statement,
            m_settings.programs + QStringLiteral("/psql"),
            {QStringLiteral("-X"), QStringLiteral("-w"), QStringLiteral("-v"),
             QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), m_settings.cluster.address,
             QStringLiteral("-U"), m_settings.cluster.user, QStringLiteral("-p"),
             QString::number(m_settings.cluster.port), QStringLiteral("-d"), databaseName,
             QStringLiteral("-c"), statement}};
}

BetaConversion::Command BetaConversion::pgCtl(const QStringList& arguments) const
{
    return {QStringLiteral("pg_ctl ") + arguments.value(0),
            m_settings.programs + QStringLiteral("/pg_ctl"), arguments};
}

bool BetaConversion::oldClusterRuns() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    return runOutsideCommand(m_settings.programs + QStringLiteral("/pg_ctl"),
                             {QStringLiteral("status"), QStringLiteral("-D"), oldCluster()},
                             environment, ShortCommand)
        .succeeded;
}

bool BetaConversion::runCommand(const Command& command, bool logOutput, QString* output)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("PGPASSWORD"));
    if (!m_settings.cluster.password.isEmpty())
        environment.insert(QStringLiteral("PGPASSWORD"), m_settings.cluster.password);
    environment.insert(QStringLiteral("PGAPPNAME"), m_settings.cluster.applicationName);
    const CommandOutcome outcome =
        runOutsideCommand(command.program, command.arguments, environment, command.timeout);
    if (logOutput || !outcome.succeeded)
        this->logOutput(outcome.output);
    if (output)
        *output = outcome.output;
    if (!outcome.succeeded) {
        log(command.what + QStringLiteral(": ") + outcome.reason);
        m_lastFailedOutput = outcome.output + QLatin1Char('\n') + command.what +
                             QStringLiteral(": ") + outcome.reason;
    }
    return outcome.succeeded;
}

void BetaConversion::require(const Command& command, bool logOutput)
{
    if (!runCommand(command, logOutput)) {
        // What the program said is the reason the administrator needs.
        m_failedOutput = m_lastFailedOutput;
        throw Error(ErrorKind::Other, command.what + QStringLiteral(" failed"));
    }
}

} // namespace kestovan
