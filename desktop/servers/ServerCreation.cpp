#include "desktop/servers/ServerCreation.h"

#include "common/Errors.h"
#include "common/InstallPaths.h"
#include "common/KeptFile.h"
#include "common/ShellForm.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/core/BundleResources.h"
#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Loc.h"
#include "desktop/core/Preferences.h"
#include "desktop/core/StatusLog.h"
#include "desktop/monitor/ConfigurationFile.h"
#include "desktop/monitor/Tools.h"
#include "desktop/servers/DatabaseConnection.h"
#include "desktop/servers/SchemaBuilder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kestovan {

namespace {

constexpr QLatin1String Hyphens("---------------------------------------");
constexpr QLatin1String MaintenanceDatabase("postgres");
// Enough of what a database lacks to tell why, without flooding the status log.
constexpr qsizetype MissingPartsLogged = 5;

void log(const QString& message)
{
    StatusLog::instance().Log(message);
}

bool holdsLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

QString flagText(bool flag)
{
    return flag ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

ServerCreation::ServerCreation(ConnectionSettings cluster, QString psqlProgram, QString appDef,
                               FolderRepair::Pause pause)
    : m_cluster(std::move(cluster)), m_psqlProgram(std::move(psqlProgram)),
      m_appDef(std::move(appDef)), m_repair(std::move(pause))
{
}

ServerCreation::~ServerCreation() = default;

bool ServerCreation::Save(const QString& name, const QString& newDataPath)
{
    m_id.clear();
    m_made = {};
    bool made = false;
    const bool ran = guarded("AddServerDialog.Save", [&] {
        made = create(name, newDataPath);
        return true;
    });
    if (!ran)
        fail(QStringLiteral("AddServerDialog.Save: the server could not be created"));
    return made;
}

bool ServerCreation::refused(const QString& name, const QString& newDataPath)
{
    // The name is not trimmed: a name of blanks is a name.
    if (name.isEmpty()) {
        dialogs().Message(Loc::PrefPanelGeneralNameError());
        return true;
    }
    // Each setting is one line of the configuration file; a line break
    // would smuggle in settings of its own.
    if (holdsLineBreak(name) || holdsLineBreak(newDataPath) ||
        holdsLineBreak(HandleModule::HomeCountry)) {
        dialogs().Message(Loc::AddServerDialogLineBreak());
        return true;
    }
    // Without a folder the data folder would land in the file system's root.
    if (newDataPath.isEmpty()) {
        dialogs().Message(Loc::AddServerDialogNoDataFolder());
        return true;
    }
    return false;
}

bool ServerCreation::create(const QString& name, const QString& newDataPath)
{
    if (refused(name, newDataPath))
        return false;

    // Where servers share the cluster, a server without its database is of no
    // use, so nothing is written while the cluster cannot be reached.
    std::unique_ptr<DatabaseConnection> maintenance;
    if (Preferences::Betafunction) {
        maintenance = maintenanceConnection();
        if (!maintenance->connect()) {
            log(QStringLiteral("Error: can't connect sysdb"));
            dialogs().Message(Loc::AddServerDialogStartSystemFirst());
            return false;
        }
    }

    const QString id = GetFreeUID(newDataPath, maintenance.get());
    maintenance.reset();
    const int basePort = GetFreePort();
    if (basePort == 0) {
        dialogs().Message(Loc::AddServerDialogNoFreePort());
        return false;
    }
    m_id = id;

    if (!writeConfiguration(name, basePort, newDataPath)) {
        fail(QStringLiteral("AddServerDialog.Save: the configuration file was not written"));
        return false;
    }
    echo(name, basePort, newDataPath);
    if (!Preferences::Betafunction)
        return true;

    if (!FindFolders(newDataPath)) {
        fail(QStringLiteral("AddServerDialog.Save: the data folders were not made"));
        return false;
    }
    if (!buildDatabase()) {
        fail(QStringLiteral("AddServerDialog.Save: the database was not made"));
        return false;
    }
    if (!markWhole(m_made.configurationFile)) {
        fail(QStringLiteral("AddServerDialog.Save: the configuration file was not completed"));
        return false;
    }
    return true;
}

QString ServerCreation::GetFreeUID(const QString& newDataPath, DatabaseConnection* maintenance)
{
    for (int draw = 0; draw < MaxDraws; ++draw) {
        QString id = Tools::CreateUID();
        if (CheckFreeUID(id, newDataPath, maintenance))
            return id;
    }
    throw Error(ErrorKind::OutOfBounds, QStringLiteral("no free server identifier"));
}

bool ServerCreation::CheckFreeUID(const QString& id, const QString& newDataPath,
                                  DatabaseConnection* maintenance)
{
    if (!SchemaBuilder::isServerId(id) || !Tools::CheckFreeUID(id))
        return false;
    // A folder or database of that name belongs to a server that is no longer
    // listed; a new server must not take over its data.
    if (!newDataPath.isEmpty() &&
        QFileInfo::exists(paths::childNoCase(fromShellForm(newDataPath), id)))
        return false;
    if (maintenance) {
        const QueryResult found = maintenance->execute(
            QStringLiteral("select 1 from pg_database where lower(datname) = $1"), {id.toLower()});
        if (!found.ok() || found.rows() > 0)
            return false;
    }
    return true;
}

int ServerCreation::GetFreePort()
{
    return Tools::GetFreePort();
}

QStringList ServerCreation::configurationLines(const QString& id, const QString& name, int basePort,
                                               const QString& newDataPath)
{
    return {QStringLiteral("id:") + id,
            QStringLiteral("name:") + QString::fromUtf8(BuilderModule::EncodeHTML(name)),
            QStringLiteral("baseport:") + QString::number(basePort),
            QStringLiteral("datapath:") + newDataPath + QLatin1Char('/') + id,
            QStringLiteral("special:True"),
            QStringLiteral("dbversion:120000"),
            QStringLiteral("logall:") + flagText(Preferences::logall),
            QStringLiteral("startmail:True"),
            QStringLiteral("hide:False"),
            QStringLiteral("country:") + HandleModule::HomeCountry};
}

bool ServerCreation::writeConfiguration(const QString& name, int basePort,
                                        const QString& newDataPath)
{
    const QString folder = BuilderModule::ConfigurationsFolder;
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        log(QStringLiteral("AddServerDialog.Save: no configurations folder"));
        return false;
    }
    if (!FolderRepair::writable(folder))
        m_repair.ensureWritable(folder, FolderRepair::Report::MessageBoxes);

    const QString path = KMonitor::ConfigurationFile::serverFile(folder, m_id);
    if (path.isEmpty())
        return false;
    QStringList lines = configurationLines(m_id, name, basePort, newDataPath);
    // Until its database is whole, a server cut off half-way by a killed
    // application must not pass for a whole one.
    if (Preferences::Betafunction)
        lines.append(QLatin1String(KMonitor::ConfigurationFile::IncompleteKey) +
                     QStringLiteral(":True"));
    const QByteArray bytes = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    // Created exclusively: an existing file, of a hidden server say, is never replaced.
    if (QString error; !createFile(path, bytes, &error)) {
        log(QStringLiteral("AddServerDialog.Save: ") + QDir::toNativeSeparators(path) +
            QStringLiteral(" could not be created: ") + error);
        return false;
    }
    m_made.configurationFile = path;
    return true;
}

void ServerCreation::echo(const QString& name, int basePort, const QString& newDataPath) const
{
    // The echo is what administrators have always read here: the chosen
    // folder rather than the data folder, a "converted" row, and no country.
    const QStringList rows{QString(),
                           QStringLiteral("Erstelle neue Konfiguration: "),
                           QDir::toNativeSeparators(m_made.configurationFile),
                           Hyphens,
                           QStringLiteral("id:") + m_id,
                           QStringLiteral("name:") +
                               QString::fromUtf8(BuilderModule::EncodeHTML(name)),
                           QStringLiteral("baseport:") + QString::number(basePort),
                           QStringLiteral("datapath:") + newDataPath,
                           QStringLiteral("special:True"),
                           QStringLiteral("converted:False"),
                           QStringLiteral("dbversion:120000"),
                           QStringLiteral("logall:") + flagText(Preferences::logall),
                           QStringLiteral("startmail:True"),
                           QStringLiteral("hide:False"),
                           Hyphens};
    for (const QString& row : rows)
        log(row);
}

bool ServerCreation::FindFolders(const QString& newDataPath)
{
    return makeDataFolders(fromShellForm(newDataPath) + QLatin1Char('/') + m_id);
}

bool ServerCreation::makeDataFolders(const QString& data)
{
    return guarded("AddServerDialog.FindFolders", [&] {
        // Made first, so that a permission repair only ever meets a folder that exists.
        if (!makeFolder(data)) {
            log(QStringLiteral("Database-Folder not found!"));
            return false;
        }
        if (!FolderRepair::writable(data))
            m_repair.ensureWritable(data, FolderRepair::Report::StatusLog);
        const struct
        {
            QStringList folders;
            const char* error = nullptr;
        } steps[] = {
            {{QStringLiteral("Logs")}, "LogsFolder Error"},
            {{QStringLiteral("Modules")}, "ModulesFolder Error"},
            {{QStringLiteral("Files")}, "FilesFolder Error"},
            {{QStringLiteral("Files/Mail"), QStringLiteral("Files/Global")},
             "FilesMailFolder or FilesGlobalFolder Error"},
        };
        for (const auto& step : steps) {
            bool made = true;
            for (const QString& folder : step.folders)
                made = makeFolder(data + QLatin1Char('/') + folder) && made;
            if (!made) {
                log(QString::fromLatin1(step.error));
                return false;
            }
        }
        return true;
    });
}

bool ServerCreation::makeFolder(const QString& folder)
{
    if (QFileInfo(folder).isDir())
        return true;
    if (QDir().mkdir(folder))
        m_made.folders.push_back(folder);
    return QFileInfo(folder).isDir();
}

bool ServerCreation::buildDatabase()
{
    // The identifier was checked to name no database, so whatever of that
    // name exists from here on is this Add's.
    m_made.database = true;
    const QStringList missing = buildSchema();
    if (!missing.isEmpty()) {
        log(QStringLiteral("AddServerDialog.Save, the database lacks ") +
            QString::number(missing.size()) + QStringLiteral(" parts: ") +
            missing.mid(0, MissingPartsLogged).join(QStringLiteral(", ")));
        return false;
    }
    return true;
}

QStringList ServerCreation::buildSchema()
{
    SchemaBuilder builder(m_id, m_appDef.isEmpty() ? AppDef() : m_appDef, m_cluster, m_psqlProgram);
    const QStringList unreachable{builder.databaseName()};
    if (!builder.newDB())
        return unreachable;
    m_mdb = std::make_unique<DatabaseConnection>(builder.databaseSettings());
    m_sysdb = std::make_unique<DatabaseConnection>(builder.databaseSettings());
    if (!m_mdb->connect() || !m_sysdb->connect()) {
        log(QStringLiteral("Error: can't connect sysdb"));
        m_mdb.reset();
        m_sysdb.reset();
        return unreachable;
    }
    builder.UpdateStructure(*m_mdb, *m_sysdb);
    builder.UpdateStructureNew();
    m_mdb.reset();
    m_sysdb.reset();
    // The steps go on past what the cluster refuses; a server is only whole
    // when its database holds all of it.
    return builder.missingParts();
}

QStringList ServerCreation::missingParts(const QString& id) const
{
    return SchemaBuilder(id, m_appDef.isEmpty() ? AppDef() : m_appDef, m_cluster, m_psqlProgram)
        .missingParts();
}

QStringList ServerCreation::complete(const QString& id, const QString& dataFolder,
                                     const QString& confFile)
{
    m_id = id;
    m_made = {};
    QStringList missing{id.toLower()};
    guarded("ServerCreation.complete", [&] {
        log(QStringLiteral("Vervollständige Server ") + id);
        if (!makeDataFolders(dataFolder))
            return;
        missing = buildSchema();
        if (!missing.isEmpty()) {
            log(QStringLiteral("Server ") + id + QStringLiteral(": der Datenbank fehlen ") +
                QString::number(missing.size()) + QStringLiteral(" Teile: ") +
                missing.mid(0, MissingPartsLogged).join(QStringLiteral(", ")));
            return;
        }
        if (!markWhole(confFile))
            missing = {QDir::toNativeSeparators(confFile)};
    });
    // What an Add would take back stays: it is the server's own now.
    m_made = {};
    m_id.clear();
    return missing;
}

bool ServerCreation::markWhole(const QString& confFile)
{
    QFile file(confFile);
    if (!file.open(QIODevice::ReadOnly)) {
        log(QDir::toNativeSeparators(confFile) + QStringLiteral(" kann nicht gelesen werden."));
        return false;
    }
    QStringList kept;
    for (const QString& line : KMonitor::ConfigurationFile::lines(file.readAll())) {
        if (!KMonitor::ConfigurationFile::is(KMonitor::ConfigurationFile::split(line).key,
                                             KMonitor::ConfigurationFile::IncompleteKey))
            kept.append(line);
    }
    file.close();
    while (!kept.isEmpty() && kept.last().isEmpty())
        kept.removeLast();
    QString error;
    if (!replaceFile(confFile, (kept.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8(),
                     &error)) {
        log(QDir::toNativeSeparators(confFile) +
            QStringLiteral(" kann nicht geschrieben werden: ") + error);
        return false;
    }
    return true;
}

void ServerCreation::fail(const QString& reason)
{
    log(reason);
    const QStringList left = undo();
    m_id.clear();
    dialogs().Message(left.isEmpty()
                          ? Loc::AddServerDialogFailed()
                          : Loc::AddServerDialogFailedLeft().arg(left.join(QStringLiteral("; "))));
}

QStringList ServerCreation::undo()
{
    QStringList left;
    // The database can only be dropped once no connection of ours uses it.
    m_mdb.reset();
    m_sysdb.reset();
    if (m_made.database) {
        const std::unique_ptr<DatabaseConnection> maintenance = maintenanceConnection();
        if (maintenance->connect()) {
            maintenance->execute(QStringLiteral("DROP DATABASE IF EXISTS ") +
                                 maintenance->identifier(m_id.toLower()));
            // A cluster that lost its disk answers with a message but no code.
            if (maintenance->hasError()) {
                log(QStringLiteral("AddServerDialog.Save: database ") + m_id.toLower() +
                    QStringLiteral(" not removed: ") +
                    (maintenance->errorCode() + QLatin1Char(' ') + maintenance->errorMessage())
                        .trimmed());
                left.append(QStringLiteral("the database ") + m_id.toLower());
            }
        } else {
            log(QStringLiteral("AddServerDialog.Save: database ") + m_id.toLower() +
                QStringLiteral(" not removed, the cluster cannot be reached"));
            left.append(QStringLiteral("the database ") + m_id.toLower() +
                        QStringLiteral(" (the database server cannot be reached)"));
        }
    }
    // Innermost first; rmdir leaves a folder alone that something else has filled.
    for (auto folder = m_made.folders.rbegin(); folder != m_made.folders.rend(); ++folder) {
        if (!QDir().rmdir(*folder) && QFileInfo(*folder).isDir())
            left.append(QStringLiteral("the folder ") + QDir::toNativeSeparators(*folder));
    }
    if (!m_made.configurationFile.isEmpty() && !QFile::remove(m_made.configurationFile) &&
        QFileInfo::exists(m_made.configurationFile))
        left.append(QStringLiteral("the file ") +
                    QDir::toNativeSeparators(m_made.configurationFile));
    m_made = {};
    return left;
}

std::unique_ptr<DatabaseConnection> ServerCreation::maintenanceConnection() const
{
    return std::make_unique<DatabaseConnection>(m_cluster.withDatabase(MaintenanceDatabase));
}

} // namespace kestovan
