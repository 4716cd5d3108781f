#include "process/ComponentSet.h"

#include "common/InstallPaths.h"
#include "communication/StatusMessages.h"
#include "database/Cluster.h"
#include "main/Console.h"
#include "platform/Clock.h"
#include "process/Leftovers.h"

#include <QDir>
#include <memory>

namespace kestovan::control {

namespace {

struct Kind
{
    const char* name;    // in status texts and log lines
    const char* folder;  // under the components folder
    const char* program; // in that folder; none for the database
};

const std::array<Kind, ComponentSet::Count> Kinds{{
    {"proxy", "proxy", "kestovan-proxy"},
    {"socket", "socket", "kestovan-socket"},
    {"files", "fio", "kestovan-fio"},
    {"postgres", "Postgres", nullptr}, // its command is the cluster's
    {"mail", "mail", "kestovan-mail"},
    {"api", "api", "kestovan-api"},
}};

// What an earlier run may have left, in the order they are ended.
QStringList leftoverPrograms()
{
    return {"kestovan-socket", "kestovan-proxy", "kestovan-mail", "kestovan-api", "kestovan-fio"};
}

constexpr auto ProxyConfiguration = "proxy.conf";
constexpr auto MailLogFolder = "Mail";
constexpr auto MailLogName = "Kestovan_Mail_Log.txt";
constexpr auto SocketLogLevel = "2";

QString programPath(ComponentSet::Name name)
{
    const Kind& kind = Kinds[name];
    return QDir(paths::components())
        .filePath(QLatin1String(kind.folder) + QLatin1Char('/') + QLatin1String(kind.program));
}

QString mailLog()
{
    return QDir(paths::logs())
        .filePath(QLatin1String(MailLogFolder) + QLatin1Char('/') + QLatin1String(MailLogName));
}

} // namespace

QString heartbeatLine(const QDateTime& time)
{
    // English month names whatever the machine's locale.
    static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate date = time.date();
    return QStringLiteral("All processes alive at %1-%2-%3 %4")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(Months[date.month() - 1]))
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(time.time().toString(QStringLiteral("HH:mm:ss")));
}

ComponentSet::ComponentSet(const Preferences& preferences, StatusChannel& channel, QObject* parent)
    : QObject(parent), m_preferences(preferences), m_channel(channel)
{
    for (int i = 0; i < Count; ++i) {
        const auto name = static_cast<Name>(i);
        auto* component = new Component(QLatin1String(Kinds[i].name), this);
        m_components[i] = component;
        connect(component, &Component::startFailed, this, [this](const QString& error) {
            console::fatal(QStringLiteral("cmd.Start() failed with '%1'").arg(error));
            emit startFailed();
        });
        connect(component, &Component::ended, this,
                [this, name, component](bool withError, const QString& errorText) {
                    if (name == Postgres) {
                        // The database command returns once the server accepts
                        // connections, or failed; either ends the wait now.
                        m_databaseStartFailed = withError;
                        if (m_databaseWait.isActive()) {
                            m_databaseWait.stop();
                            checkDatabase();
                        }
                        return;
                    }
                    if (component->startCount() >= m_preferences.tryCounter)
                        component->setStatus(ComponentStatus::Stop);
                    emit componentEnded(component->name(), withError, errorText);
                });
    }
    m_databaseWait.setSingleShot(true);
    m_databaseWait.setInterval(DatabaseCheckInterval);
    connect(&m_databaseWait, &QTimer::timeout, this, &ComponentSet::checkDatabase);
    m_databaseWatch.setInterval(DatabaseWatchInterval);
    connect(&m_databaseWatch, &QTimer::timeout, this, &ComponentSet::watchDatabase);
    m_heartbeat.setInterval(HeartbeatInterval);
    connect(&m_heartbeat, &QTimer::timeout, this, &ComponentSet::heartbeat);
}

bool ComponentSet::enabled(Name name) const
{
    switch (name) {
    case Proxy:
        return m_preferences.startproxy;
    case Socket:
        return m_preferences.startsocket;
    case Files:
        return m_preferences.startfiles;
    case Postgres:
        return m_preferences.startpostgres;
    case Mail:
        return m_preferences.startmail;
    case Api:
        return m_preferences.startapi;
    case Count:
        break;
    }
    return false;
}

Command ComponentSet::command(Name name) const
{
    if (name == Postgres)
        return cluster::startCommand(m_preferences.postgresPort());
    const QString databasePort = QString::number(m_preferences.postgresPort());
    Command command{programPath(name), {}};
    switch (name) {
    case Proxy:
        command.arguments = {
            QStringLiteral("run"), QStringLiteral("--config"),
            QDir(paths::components())
                .filePath(QStringLiteral("proxy/") + QLatin1String(ProxyConfiguration))};
        break;
    case Socket:
        command.environment.insert(QStringLiteral("SOCKETCLUSTER_PORT"),
                                   QString::number(m_preferences.socketPort()));
        command.environment.insert(QStringLiteral("KESTOVAN_DB_PORT"), databasePort);
        command.environment.insert(QStringLiteral("SOCKETCLUSTER_LOG_LEVEL"),
                                   QLatin1String(SocketLogLevel));
        command.environment.insert(QStringLiteral("ENV"), m_preferences.developermode);
        break;
    case Files:
        command.environment.insert(QStringLiteral("KESTOVAN_FILES_PORT"),
                                   QString::number(m_preferences.filesPort()));
        command.environment.insert(QStringLiteral("KESTOVAN_DB_PORT"), databasePort);
        break;
    case Mail:
    case Api:
        command.arguments = {databasePort};
        break;
    case Postgres:
    case Count:
        break;
    }
    return command;
}

void ComponentSet::startProcesses()
{
    // The database server and whatever an earlier run left are stopped first.
    m_databaseCommandRan = true;
    runToEnd(cluster::stopCommand(), this, [this](const CommandResult&) {
        endLeftovers(paths::components(), leftoverPrograms(), this,
                     [this] { startAfterCleanUp(); });
    });
}

void ComponentSet::startAfterCleanUp()
{
    if (m_stop != Stop::None)
        return;
    const QString mailFolder = QFileInfo(mailLog()).path();
    if (!QDir().mkpath(mailFolder))
        console::err(QStringLiteral("The log folder %1 could not be created").arg(mailFolder));

    for (Name name : {Proxy, Socket, Files, Postgres}) {
        if (enabled(name))
            start(name);
    }
    // The wait runs also without the mail component, so that a database
    // server that does not come up is reported instead of "ACTIVE".
    if (m_preferences.startmail || m_preferences.startpostgres) {
        m_databaseWait.start();
        return;
    }
    finishStart();
}

void ComponentSet::start(Name name)
{
    m_components[name]->start(command(name), name == Mail ? mailLog() : QString());
}

void ComponentSet::queryDatabase(std::function<void(bool running)> then)
{
    if (m_checking || m_stop != Stop::None)
        return;
    m_checking = true;
    runToEnd(cluster::statusCommand(), this,
             [this, then = std::move(then)](const CommandResult& result) {
                 m_checking = false;
                 if (m_stop != Stop::None)
                     return;
                 if (!result.succeeded())
                     console::err(QStringLiteral("pg_ctl status: ") + result.error);
                 then(result.succeeded() && cluster::reportsRunning(result.output));
             });
}

void ComponentSet::checkDatabase()
{
    if (m_checking)
        return;
    ++m_databaseChecks;
    queryDatabase([this](bool running) { databaseChecked(running); });
}

void ComponentSet::databaseChecked(bool running)
{
    // The status command finds the server as soon as it has written its pid
    // file, before it accepts connections; our start command returns only
    // once it does, so while that still runs the server is not ready yet.
    if (running && m_components[Postgres]->isRunning()) {
        m_databaseWait.start();
        return;
    }
    if (running) {
        if (m_preferences.startmail)
            start(Mail);
        finishStart();
        return;
    }
    if (m_databaseStartFailed || m_databaseChecks > DatabaseCheckLimit) {
        emit databaseGaveUp();
        return;
    }
    m_databaseWait.start();
}

void ComponentSet::finishStart()
{
    if (m_stop != Stop::None)
        return;
    if (m_preferences.startapi)
        start(Api);
    m_startFinished = true;
    m_channel.clientSend(statusMessage(SupervisorStatus::Active));
    m_heartbeat.start();
    if (m_preferences.startpostgres)
        m_databaseWatch.start();
}

void ComponentSet::watchDatabase()
{
    queryDatabase([this](bool running) {
        if (running)
            return;
        m_databaseWatch.stop();
        console::out(QStringLiteral("postgres no longer runs"));
        emit databaseGaveUp();
    });
}

void ComponentSet::heartbeat()
{
    console::out(heartbeatLine(platform::clock().now()));
    m_channel.clientSend(statusMessage(SupervisorStatus::Active));
}

bool ComponentSet::allActive() const
{
    // The processes run as soon as they are launched, the database server
    // before it takes connections: only a finished start counts.
    if (!m_startFinished)
        return false;
    for (Name name : {Api, Proxy, Postgres, Socket}) {
        if (enabled(name) && m_components[name]->status() != ComponentStatus::Active)
            return false;
    }
    return true;
}

void ComponentSet::stopProcesses(std::function<void()> done)
{
    m_whenStopped.push_back(std::move(done));
    if (m_stop == Stop::Running)
        return;
    if (m_stop == Stop::Done) {
        stopFinished();
        return;
    }
    m_stop = Stop::Running;
    m_startFinished = false;
    m_databaseWait.stop();
    m_databaseWatch.stop();
    for (Name name : {Proxy, Socket, Api})
        m_components[name]->kill();
    auto rest = [this] {
        for (Name name : {Mail, Files})
            m_components[name]->kill();
        whenAllEnded([this] { stopFinished(); });
    };
    if (m_databaseCommandRan)
        stopDatabase(rest);
    else
        rest();
}

void ComponentSet::stopDatabase(const std::function<void()>& then)
{
    auto stop = [this, then] {
        runToEnd(cluster::stopCommand(), this, [this, then](const CommandResult&) {
            m_components[Postgres]->setStatus(ComponentStatus::Stop);
            then();
        });
    };
    // A stop that ran before the starting server wrote its pid file would miss it.
    Component* database = m_components[Postgres];
    if (database->isRunning())
        connect(database, &Component::ended, this, stop, Qt::SingleShotConnection);
    else
        stop();
}

void ComponentSet::whenAllEnded(std::function<void()> then)
{
    // The stop is over when the processes are really gone, so that nothing of
    // ours outlives the quit; a process that the kernel holds back cannot hold
    // the quit for ever.
    struct Waiting
    {
        int running = 0;
        bool done = false;
        std::function<void()> then;
    };
    auto waiting = std::make_shared<Waiting>();
    waiting->then = std::move(then);
    auto finish = [waiting] {
        if (waiting->done)
            return;
        waiting->done = true;
        waiting->then();
    };
    for (Component* component : m_components) {
        if (!component->isRunning())
            continue;
        ++waiting->running;
        connect(
            component, &Component::ended, this,
            [waiting, finish] {
                if (--waiting->running == 0)
                    finish();
            },
            Qt::SingleShotConnection);
    }
    if (waiting->running == 0) {
        finish();
        return;
    }
    QTimer::singleShot(EndWaitLimit, this, finish);
}

void ComponentSet::stopFinished()
{
    m_stop = Stop::Done;
    const auto callbacks = std::exchange(m_whenStopped, {});
    for (const auto& callback : callbacks)
        callback();
}

} // namespace kestovan::control
