#include "stand-ins/kcontrol/ControlProcess.h"

#include "common/InstallPaths.h"
#include "common/KeptFile.h"
#include "common/LeadingNumber.h"
#include "common/ShellForm.h"
#include "platform/Clock.h"
#include "platform/SystemLog.h"
#include "stand-ins/kcontrol/DatabaseJobs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <cerrno>
#include <cstring>

namespace kestovan::kcontrol {
namespace {

constexpr qint64 LogKeepBytes = qint64{1024} * 1024;
// At most this many requests that the stand-in does not do are logged each by
// name within one period; the others of the period are logged as one count.
constexpr int NotDoneLinesPerPeriod = 20;
constexpr auto NotDonePeriod = std::chrono::seconds(1);
constexpr int BalancerUplinkOffset = 4;
// How long a control process whose database did not start waits for the
// application to connect and hear why, before it ends all the same.
constexpr auto DatabaseFailureWait = std::chrono::seconds(30);
constexpr int SharedClusterOffset = 90;
// The application asks for the restore as soon as the short stop is answered;
// a request that has not come by then never will.
constexpr auto RestoreRequestWait = std::chrono::seconds(15);
constexpr int HighestBasePort = 65535 - 4010; // the worker ports lie above the base port
constexpr char RecordSeparator = '\x02';
constexpr char FieldSeparator = '\x1c';
constexpr auto OwnVersionStamp = "8100100";
constexpr QLatin1String Place("KControl");
constexpr QLatin1String OwnDatabase("data");

bool is(const QByteArray& keyword, const char* word)
{
    return keyword.compare(word, Qt::CaseInsensitive) == 0;
}

} // namespace

std::optional<StartArguments> StartArguments::parse(const QStringList& arguments)
{
    if (arguments.size() < 2 || arguments.at(1).isEmpty())
        return std::nullopt;
    StartArguments parsed;
    parsed.id = arguments.at(1);
    parsed.versionStamp = arguments.value(2);
    const qint64 mode = leadingInteger(arguments.value(3));
    if (mode > 1 && mode <= 65535 - SharedClusterOffset)
        parsed.systemBasePort = static_cast<int>(mode);
    parsed.conversion = mode == 1;
    return parsed;
}

ControlProcess::ControlProcess(StartArguments arguments, QObject* parent)
    : QObject(parent), m_arguments(std::move(arguments))
{
    m_notDonePeriod.setSingleShot(true);
    connect(&m_notDonePeriod, &QTimer::timeout, this, &ControlProcess::countNotDone);
    m_restoreWait.setSingleShot(true);
    connect(&m_restoreWait, &QTimer::timeout, this, [this] {
        resumeWithoutRestore(QStringLiteral("none was asked for within %1 s")
                                 .arg(std::chrono::seconds(RestoreRequestWait).count()));
    });
}

ControlProcess::~ControlProcess() = default;

void ControlProcess::log(const QString& message)
{
    if (!m_log || !m_log->append(logLine(platform::clock().now(), Place, 0, 0, message)))
        platform::systemlog::write(QStringLiteral("KControl ") + m_arguments.id +
                                   QStringLiteral(": ") + message);
}

void ControlProcess::backupLog(const QString& message)
{
    m_backupLog->append(logLine(platform::clock().now(), Place, 0, 0, message));
}

bool ControlProcess::start()
{
    const std::optional<ServerConfig> config = readServerConfig(m_arguments.id);
    if (!config) {
        log(QStringLiteral("no configuration file %1.conf in %2; the control process ends")
                .arg(m_arguments.id, paths::configurations()));
        return false;
    }
    m_config = *config;
    if (m_config.basePort <= 0 || m_config.basePort > HighestBasePort) {
        log(QStringLiteral("%1 gives no usable base port; the control process ends")
                .arg(m_config.file));
        return false;
    }
    m_dataFolder = dataFolder(m_config);
    if (const QStringList failed = createDataFolders(m_dataFolder); !failed.isEmpty()) {
        log(QStringLiteral("cannot create %1; the control process ends")
                .arg(failed.join(QStringLiteral(", "))));
        return false;
    }
    const QString logs = paths::childNoCase(m_dataFolder, QStringLiteral("Logs"));
    m_log = std::make_unique<LogFile>(
        QDir(logs).filePath(QStringLiteral("Kestovan_KControl_Log.txt")), LogKeepBytes);
    m_backupLog = std::make_unique<LogFile>(
        QDir(logs).filePath(QStringLiteral("Kestovan_Backup_Log.txt")), LogKeepBytes);
    log(QStringLiteral(
            "KControl stand-in (pid %1) for server %2, data folder %3. This stand-in runs the "
            "server's database, its balancer, preference records, backups and restores; "
            "nothing else.")
            .arg(QCoreApplication::applicationPid())
            .arg(m_config.id, m_dataFolder));
    if (!m_arguments.versionStamp.isEmpty() &&
        m_arguments.versionStamp.toLatin1() != OwnVersionStamp)
        log(QStringLiteral("started with version stamp %1, ours is %2")
                .arg(m_arguments.versionStamp, QString::fromLatin1(OwnVersionStamp)));

    m_preferences = std::make_unique<PreferenceStore>(
        QDir(m_dataFolder).filePath(QStringLiteral("KControl_Preferences.json")),
        m_config.basePort);
    QString error;
    if (!m_preferences->load(&error))
        log(QStringLiteral(
                "the preference records in %1 cannot be read (%2); defaults are answered and "
                "writes are refused, so that the file stays as it is")
                .arg(m_preferences->file(), error));

    const auto logger = [this](const QString& line) { log(line); };
    m_channel = std::make_unique<ControlChannel>(m_config.basePort, logger);
    m_balancer = std::make_unique<BalancerLink>(m_config.basePort + BalancerUplinkOffset, logger);
    if (!m_channel->listen(&error) || !m_balancer->listen(&error)) {
        log(QStringLiteral(
                "cannot listen on the ports above %1 (%2); does another control process serve "
                "this server?")
                .arg(m_config.basePort)
                .arg(error));
        return false;
    }
    connect(m_channel.get(), &ControlChannel::opened, this, &ControlProcess::greet);
    connect(m_channel.get(), &ControlChannel::messageReceived, this, &ControlProcess::handle);
    connect(m_balancer.get(), &BalancerLink::userListReported, this, &ControlProcess::passUserList);
    // A server without its balancer takes no client; it stops, so that the
    // application shows it stopped and its start button starts it whole again.
    connect(m_balancer.get(), &BalancerLink::ended, this, [this] {
        if (m_ending || m_stopping)
            return;
        log(QStringLiteral(
            "no client can reach the server without its balancer: the server stops"));
        // The application is told which process went before the connection ends.
        m_channel->broadcast("kPE", "KBalancer");
        m_stopping = true;
        endServer(false);
    });
    connect(m_balancer.get(), &BalancerLink::reported, this,
            [this](const QByteArray& key, const QByteArray&, const QByteArray& data) {
                if (is(key, "kPE"))
                    passBalancerFailure(data);
                else if (!is(key, "kGBY"))
                    notDone("balancer report " + key.left(64));
            });

    if (m_arguments.systemBasePort > 0) {
        m_database = {m_arguments.systemBasePort + SharedClusterOffset, m_config.id.toLower()};
        log(QStringLiteral("shared-cluster mode: database %1 on port %2")
                .arg(m_database.database)
                .arg(m_database.port));
    } else {
        m_database = {m_config.basePort, OwnDatabase};
        m_cluster = std::make_unique<OwnCluster>(
            paths::childNoCase(m_dataFolder, QStringLiteral("Database")), m_config.basePort,
            QDir(logs).filePath(QStringLiteral("Kestovan_Database_Log.txt")));
        if (m_cluster->create(&error) && m_cluster->start(&error) &&
            m_cluster->ensureDatabase(OwnDatabase, &error))
            log(QStringLiteral("database cluster %1 runs on port %2")
                    .arg(m_cluster->folder())
                    .arg(m_config.basePort));
        else {
            log(QStringLiteral("the server's database does not run: ") + error);
            m_databaseFailed = true;
        }
    }
    if (m_databaseFailed) {
        // A server without its database serves nobody, and a balancer or a pid
        // greeting would make it look running, so that the next backup would
        // dump whatever else answers on its port. The application is told which
        // process did not come up, and the control process ends.
        m_exitCode = 1;
        m_channel->connectToApplication();
        QTimer::singleShot(DatabaseFailureWait, this, [this] {
            if (!m_ending)
                endServer(false);
        });
        return true;
    }
    dropCutRestoreOnce();
    startBalancer();
    m_channel->connectToApplication();
    log(QStringLiteral("scheduled backups of the backup plan are not done by this stand-in"));
    return true;
}

void ControlProcess::dropCutRestoreOnce()
{
    // A restore cut short by the end of its control process leaves part of a
    // backup in the incoming database, of use to nobody: it goes at the next
    // start, and the log says what it was.
    if (!plainDatabaseName(m_database.database))
        return;
    bool found = false;
    QString error;
    const bool dropped = dropCutRestore(m_database, &found, &error);
    if (!found && dropped)
        return;
    const QString left = incomingDatabase(m_database);
    if (dropped) {
        log(QStringLiteral("a restore that was cut short left the database %1; it is dropped")
                .arg(left));
        backupLog(QStringLiteral("The database %1 of a restore that was cut short was dropped")
                      .arg(left));
    } else if (found) {
        log(QStringLiteral("a restore that was cut short left the database %1; it could not be "
                           "dropped (%2), the next restore drops it")
                .arg(left, error));
    } else {
        log(QStringLiteral("whether a restore that was cut short left the database %1 is not "
                           "known (%2); the next restore drops it")
                .arg(left, error));
    }
}

void ControlProcess::greet(const ControlChannel::Peer& peer)
{
    if (m_databaseFailed) {
        if (!m_ending) {
            m_channel->send(peer, "kPE", "postgres");
            endServer(false);
        }
        return;
    }
    // A restore goes on without the connection that asked for it: a new one
    // learns of it first, so that it is not shown serving while the balancer
    // is stopped, and gets the outcome that nobody took.
    if (m_job == Job::Restore) {
        m_channel->send(peer, "kREB", m_restoring.toUtf8());
    } else if (!m_untoldOutcome.isEmpty()) {
        m_channel->send(peer, "kREB", m_untoldRestore.toUtf8());
        if (m_channel->send(peer, m_untoldOutcome, {})) {
            m_untoldRestore.clear();
            m_untoldOutcome.clear();
        }
    }
    m_channel->send(peer, "pid", QByteArray::number(QCoreApplication::applicationPid()));
    m_channel->send(peer, "userlist", m_userList);
    for (const QByteArray& failure : std::as_const(m_balancerFailures))
        m_channel->send(peer, "kPE", failure);
}

void ControlProcess::passBalancerFailure(const QByteArray& failure)
{
    // The balancer ends after this report, and the server with it; the
    // application shows the reason, which a connection made later still gets.
    log(QStringLiteral("the balancer cannot serve: ") + QString::fromUtf8(failure));
    m_balancerFailures.append(failure);
    m_channel->broadcast("kPE", failure);
}

void ControlProcess::handle(const ControlChannel::Peer& peer, const frames::KeywordMessage& message)
{
    const QByteArray& keyword = message.keyword;
    if (keyword.isEmpty())
        return;
    if (is(keyword, "kRPR"))
        readPreference(peer, message.value);
    else if (is(keyword, "kWPR"))
        writePreference(message.value);
    else if (is(keyword, "kRMU"))
        m_balancer->removeUser(message.value);
    else if (is(keyword, "kCRB"))
        dump(peer, DumpKind::Backup, message.value);
    else if (is(keyword, "kCBC"))
        dump(peer, DumpKind::Complete, {});
    else if (is(keyword, "kESF"))
        dump(peer, DumpKind::Converter, {});
    else if (is(keyword, "kREB"))
        restore(peer, message.value);
    else if (is(keyword, "kQIT"))
        quit(peer, message.value);
    else
        notDone(keyword);
}

// A peer that floods the channel with requests we do not do must not fill the
// disk with their log lines.
void ControlProcess::notDone(const QByteArray& keyword)
{
    if (!m_notDonePeriod.isActive()) {
        m_notDoneLogged = 0;
        m_notDonePeriod.start(NotDonePeriod);
    }
    if (m_notDoneLogged < NotDoneLinesPerPeriod) {
        ++m_notDoneLogged;
        log(QString::fromUtf8(keyword.left(64)) + QStringLiteral(" is not done by this stand-in"));
    } else
        ++m_notDoneUnlogged;
}

void ControlProcess::countNotDone()
{
    if (m_notDoneUnlogged == 0)
        return;
    log(QStringLiteral("%1 more requests are not done by this stand-in").arg(m_notDoneUnlogged));
    m_notDoneUnlogged = 0;
}

void ControlProcess::readPreference(const ControlChannel::Peer& peer, const QByteArray& name)
{
    m_channel->send(peer, "kRPR", name + RecordSeparator + m_preferences->value(name));
}

void ControlProcess::writePreference(const QByteArray& value)
{
    const QList<QByteArray> parts = value.split(RecordSeparator);
    const QByteArray& name = parts.at(0);
    if (name.isEmpty()) {
        log(QStringLiteral("kWPR without a record name is ignored"));
        return;
    }
    QString error;
    if (!m_preferences->store(name, parts.value(1), &error)) {
        log(QStringLiteral("preference record %1 not stored: %2")
                .arg(QString::fromUtf8(name), error));
        return;
    }
    log(QStringLiteral("preference record %1 stored").arg(QString::fromUtf8(name)));
}

void ControlProcess::startBalancer()
{
    const BalancerStart start{m_config.name,
                              m_config.id,
                              m_config.basePort,
                              m_database.port,
                              m_dataFolder,
                              m_preferences->value("%serversetup"),
                              m_arguments.systemBasePort > 0};
    QString error;
    if (!m_balancer->start(start, &error))
        log(QStringLiteral("the balancer was not started (%1); no client can reach the server")
                .arg(error));
}

void ControlProcess::passUserList(const QByteArray& records)
{
    // The balancer's records are "number,uid,address;"; the application shows a
    // fourth field as the user's name, which the stand-in knows only by number.
    QByteArray list;
    const QList<QByteArray> entries = records.split(';');
    for (qsizetype i = 0; i + 1 < entries.size(); ++i) {
        const QList<QByteArray> field = frames::fields(entries.at(i), 3, ',');
        list += field[0] + ',' + field[1] + ',' + field[2] + ",User " + field[0] + ';';
    }
    m_userList = list;
    m_channel->broadcast("userlist", m_userList);
}

QString ControlProcess::backupFolder(const QByteArray& requested) const
{
    if (!requested.isEmpty())
        return fromShellForm(QString::fromUtf8(requested));
    const QString target =
        QString::fromUtf8(m_preferences->value("%backup").split(FieldSeparator).value(2));
    if (target.isEmpty() || target.compare(QLatin1String("default"), Qt::CaseInsensitive) == 0)
        return QDir(paths::backup()).filePath(m_config.id);
    return fromShellForm(target);
}

bool ControlProcess::busyWith(const QString& what)
{
    if (m_job == Job::None && !m_ending)
        return false;
    log(what +
        QStringLiteral(" was asked for while another backup or restore runs; it is not done"));
    return true;
}

void ControlProcess::dump(const ControlChannel::Peer& peer, DumpKind kind,
                          const QByteArray& requested)
{
    const auto report = [this, peer](const QString& text) {
        backupLog(text);
        m_channel->send(peer, "backup.log", text.toUtf8());
    };
    if (busyWith(QStringLiteral("a backup"))) {
        report(QStringLiteral("Backup failed: another backup or restore is running"));
        return;
    }
    const bool converter = kind == DumpKind::Converter;
    const QString folder = converter ? paths::childNoCase(m_dataFolder, QStringLiteral("Oldbackup"))
                                     : backupFolder(requested);
    const QString file =
        converter ? QDir(folder).filePath(QStringLiteral("database.dump"))
                  : QDir(folder).filePath(backupFileName(m_config.id, platform::clock().now()));
    if (!QDir().mkpath(folder)) {
        report(QStringLiteral("Backup failed: the folder %1 cannot be created").arg(folder));
        return;
    }
    const QString partial = partialName(file);
    QFile::remove(partial);
    report(converter ? QStringLiteral("ConveterBackupStarted")
                     : QStringLiteral("Backup of database %1 started").arg(m_database.database));
    m_job = Job::Backup;
    m_partial = partial;
    runChain(dumpSteps(m_database, partial), [this, report, file, partial,
                                              converter](const ToolResult& result) {
        m_job = Job::None;
        m_partial.clear();
        QString failure = result.ok ? QString() : QStringLiteral("pg_dump ") + result.error;
        // The tools' own words rarely name a full disk; the disk itself does.
        if (!result.ok && QStorageInfo(QFileInfo(partial).absolutePath()).bytesAvailable() == 0)
            failure += QStringLiteral(" (%1: %2)")
                           .arg(QFileInfo(partial).absolutePath(),
                                QString::fromLocal8Bit(std::strerror(ENOSPC)));
        // Only the converter's dump has a fixed name to replace; the old one
        // stays until the new one takes its name.
        if (QString reason; result.ok && !renameOver(partial, file, &reason))
            failure = QStringLiteral("the finished dump could not be renamed to %1: %2")
                          .arg(file, reason);
        if (!failure.isEmpty()) {
            QFile::remove(partial);
            report(QStringLiteral("Backup failed: ") + failure);
            return;
        }
        report(converter ? QStringLiteral("ConveterBackupFinished")
                         : QStringLiteral("Backup completed: ") + file);
    });
}

void ControlProcess::restore(const ControlChannel::Peer& peer, const QByteArray& requested)
{
    m_awaitingRestore = false;
    m_restoreWait.stop();
    // The restore menu sends a shell-form path, the migration a plain one.
    const QString raw = QString::fromUtf8(requested);
    QString file = fromShellForm(raw);
    if (!QFileInfo(file).isFile() && QFileInfo(raw).isFile())
        file = raw;
    if (m_job == Job::Restore && file == m_restoring) {
        log(QStringLiteral("the restore of %1 runs already").arg(file));
        return;
    }
    const auto fail = [this, peer, file](const QString& why) {
        backupLog(QStringLiteral("Restore failed: ") + why);
        log(QStringLiteral("restore failed, the database is unchanged: ") + why);
        tellRestoreEnded(peer, file, "kBAF");
    };
    if (busyWith(QStringLiteral("a restore")))
        return fail(QStringLiteral("another backup or restore is running"));
    if (!QFileInfo(file).isFile())
        return fail(QStringLiteral("no file ") + file);
    // Clients would go on working in the database that the restore replaces,
    // and their work would be lost: a restore follows the short stop of the
    // balancer, not one that came too late, after the balancer serves again.
    if (m_stopping || m_balancer->running())
        return fail(QStringLiteral("the balancer serves clients; a restore follows a short stop"));
    if (!plainDatabaseName(m_database.database))
        return fail(QStringLiteral("the database name %1 is not one we build commands from")
                        .arg(m_database.database));
    bool exists = false;
    QString error;
    if (!databaseExists(m_database, &exists, &error))
        return fail(error);

    backupLog(
        QStringLiteral("Restore of %1 into database %2 started").arg(file, m_database.database));
    const RestorePlan plan = restorePlan(m_database, file, exists);
    m_job = Job::Restore;
    m_restoring = file;
    runChain(plan.restore, [this, peer, plan, fail, file](const ToolResult& result) {
        if (!result.ok) {
            runChain(plan.cleanup, [this, fail, result](const ToolResult&) {
                m_job = Job::None;
                m_restoring.clear();
                fail(QStringLiteral("the backup did not come in whole (") + result.error +
                     QLatin1Char(')'));
            });
            return;
        }
        runChain(plan.afterwards, [this, peer, file](const ToolResult& dropped) {
            m_job = Job::None;
            m_restoring.clear();
            if (!dropped.ok)
                log(QStringLiteral(
                    "the replaced database could not be dropped; the next restore drops it"));
            backupLog(QStringLiteral("Restore completed: ") + file);
            log(QStringLiteral("database %1 restored from %2").arg(m_database.database, file));
            tellRestoreEnded(peer, file, "kBAC");
        });
    });
}

void ControlProcess::tellRestoreEnded(const ControlChannel::Peer& peer, const QString& file,
                                      const QByteArray& outcome)
{
    m_untoldRestore.clear();
    m_untoldOutcome.clear();
    if (m_channel->send(peer, outcome, {}))
        return;
    log(QStringLiteral("the outcome of the restore is kept for the next connection"));
    m_untoldRestore = file;
    m_untoldOutcome = outcome;
}

void ControlProcess::runChain(QList<ToolStep> steps, ToolChain::Done done)
{
    // A chain often starts the next one from its own completion: the old one goes later.
    if (m_chain)
        m_chain.release()->deleteLater();
    m_chain = std::make_unique<ToolChain>(std::move(steps),
                                          [this](const QString& line) { backupLog(line); });
    m_chain->start(std::move(done));
}

void ControlProcess::quit(const ControlChannel::Peer& peer, const QByteArray& mode)
{
    if (m_ending)
        return;
    if (m_stopping) {
        log(QStringLiteral("kQIT while the balancer stops; it is answered once it has"));
        return;
    }
    m_awaitingRestore = false;
    m_restoreWait.stop();
    const bool forRestore = mode.compare("short", Qt::CaseInsensitive) == 0;
    log(forRestore
            ? QStringLiteral("kQIT short: the balancer stops, the database stays for a restore")
            : QStringLiteral("kQIT: the server stops"));
    m_stopping = true;
    m_balancer->stop([this, peer, forRestore] {
        m_stopping = false;
        if (!forRestore) {
            endServer(true);
            return;
        }
        m_userList.clear();
        m_channel->send(peer, "kQIT", {});
        awaitRestore(peer);
    });
}

void ControlProcess::awaitRestore(const ControlChannel::Peer& peer)
{
    // A short stop that comes while a restore runs (the application sends its
    // stop on each of its connections) is answered, but it is that restore
    // which follows it: the balancer stays stopped until the restore has ended
    // and the server is started again whole.
    if (m_job == Job::Restore)
        return;
    m_awaitingRestore = true;
    m_restoreWait.start(RestoreRequestWait);
    // Only the connection that asked for the stop sends its restore; once it
    // has gone, nobody will.
    if (!peer || !peer->isOpen()) {
        resumeWithoutRestore(QStringLiteral("the connection that asked for it has gone"));
        return;
    }
    connect(
        peer.data(), &FrameConnection::closed, this,
        [this] { resumeWithoutRestore(QStringLiteral("the connection that asked for it closed")); },
        Qt::SingleShotConnection);
}

void ControlProcess::resumeWithoutRestore(const QString& why)
{
    if (!m_awaitingRestore || m_stopping || m_ending)
        return;
    m_awaitingRestore = false;
    m_restoreWait.stop();
    log(QStringLiteral("no restore followed the short stop (%1): the balancer starts again")
            .arg(why));
    startBalancer();
}

void ControlProcess::terminate()
{
    if (m_ending)
        return;
    log(QStringLiteral("terminated by signal: the server stops"));
    m_stopping = true;
    m_balancer->stop([this] { endServer(false); });
}

void ControlProcess::endServer(bool answer)
{
    m_ending = true;
    if (m_job != Job::None) {
        // The job's own completion would come after the end; its failure is told now.
        m_chain.reset();
        if (m_job == Job::Restore) {
            backupLog(QStringLiteral("Restore failed: the server was stopped"));
            m_channel->broadcast("kBAF", {});
        } else {
            QFile::remove(m_partial);
            backupLog(QStringLiteral("Backup failed: the server was stopped"));
            m_channel->broadcast("backup.log", "Backup failed: the server was stopped");
        }
        m_job = Job::None;
    }
    QString error;
    if (m_cluster && !m_cluster->stop(&error))
        log(QStringLiteral("the database cluster did not stop: ") + error);
    if (answer)
        m_channel->broadcast("kQIT", {});
    m_channel->flush();
    log(QStringLiteral("KControl stand-in ends"));
    QCoreApplication::exit(m_exitCode);
}

} // namespace kestovan::kcontrol
