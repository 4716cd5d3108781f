#include "desktop/convert/SwitchOver.h"

#include "common/InstallPaths.h"
#include "common/KeptFile.h"
#include "common/ShellForm.h"
#include "desktop/convert/StepLog.h"
#include "desktop/core/App.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/core/Dialogs.h"
#include "desktop/core/StatusLog.h"
#include "desktop/monitor/ConfigurationFile.h"
#include "desktop/monitor/Registry.h"
#include "platform/Process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace kestovan {
namespace {

constexpr QLatin1String Database{"Database"};
constexpr QLatin1String DatabaseOld{"Database_old"};
constexpr QLatin1String DumpFolder{"Oldbackup"};
constexpr QLatin1String DumpFile{"database.dump"};
const char* const OldDbVersions[] = {"080422", "080418"};

void log(const QString& line)
{
    StatusLog::instance().Log(line);
}

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

bool exists(const QString& path)
{
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

// The cluster of a data folder runs while its pid file names a live process.
bool clusterRuns(const QString& dataFolder)
{
    const qint64 pid = platform::process::postmasterPid(paths::childNoCase(dataFolder, Database));
    return pid > 1 && platform::process::alive(pid);
}

bool sameFile(const QString& a, const QString& b)
{
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath())
               .compare(QDir::cleanPath(QFileInfo(b).absoluteFilePath()), Qt::CaseInsensitive) == 0;
}

QString withoutTempSuffix(const QString& id)
{
    const QLatin1String suffix(MigratedServer::TempSuffix);
    return id.endsWith(suffix, Qt::CaseInsensitive) ? id.chopped(suffix.size()) : id;
}

} // namespace

SwitchOver::SwitchOver(KMonitor::Registry& registry, const MigratedServer& server,
                       const StepLog& stepLog)
    : m_registry(registry), m_server(server), m_log(stepLog)
{
}

QByteArray SwitchOver::rewrittenConfiguration(const QByteArray& content, const QString& newId,
                                              const QString& newDataFolder)
{
    using namespace KMonitor::ConfigurationFile;
    QStringList out;
    for (const QString& line : lines(content)) {
        const Setting setting = split(line);
        if (is(setting.key, "id"))
            out.append(setting.key + QLatin1Char(':') + newId);
        else if (is(setting.key, "datapath"))
            out.append(setting.key + QLatin1Char(':') + toShellForm(native(newDataFolder)));
        else if (is(setting.key, "dbversion") &&
                 std::any_of(
                     std::begin(OldDbVersions), std::end(OldDbVersions),
                     [&](const char* v) { return setting.value.trimmed() == QLatin1String(v); }))
            out.append(setting.key + QLatin1Char(':') + QLatin1String(CurrentDbVersion));
        else
            out.append(line);
    }
    while (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    out.append(QStringLiteral("special:True"));
    out.append(QStringLiteral("converted:True"));
    return (out.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

bool SwitchOver::appendHideMark(const QString& confFile)
{
    return appendToFile(confFile, QByteArray(HideMark), nullptr);
}

bool SwitchOver::stop(const QString& message)
{
    takeBack();
    tell(message);
    return false;
}

void SwitchOver::tell(const QString& message)
{
    // The reason outlasts the application in the server's log.
    if (KMonitor::ServerClass* server = m_registry.server(m_registry.ServerNum(m_server.id));
        server && !server->LogsFolder.isEmpty())
        server->LogError(QStringLiteral("Converterwindow.ConvertStep3DumpRestoreToPG11"), 0,
                         message);
    dialogs().Message(message);
}

SwitchOver::Outcome SwitchOver::halted(const QString& message)
{
    stop(message);
    return Outcome::Stopped;
}

bool SwitchOver::rename(const QString& from, const QString& to)
{
    // Renames refuse to replace: a name that has been taken since the tests
    // stops the switch-over rather than overwriting what holds it.
    const bool renamed = !exists(to) && (QFileInfo(from).isDir() ? QDir().rename(from, to)
                                                                 : QFile::rename(from, to));
    if (renamed)
        m_done.push_back({from, to});
    return renamed;
}

void SwitchOver::takeBack()
{
    if (m_confRewritten) {
        if (QString error; !replaceFile(m_confFile, m_originalConf, &error))
            log(QStringLiteral("Konfiguration konnte nicht zurückgeschrieben werden: ") +
                native(m_confFile) + QStringLiteral(": ") + error);
        m_confRewritten = false;
    }
    while (!m_done.empty()) {
        const Rename last = m_done.back();
        m_done.pop_back();
        const bool back =
            !exists(last.from) && (QFileInfo(last.to).isDir() ? QDir().rename(last.to, last.from)
                                                              : QFile::rename(last.to, last.from));
        log((back ? QStringLiteral("Zurück umbenannt: ")
                  : QStringLiteral("Konnte nicht zurück umbenannt werden: ")) +
            native(last.to) + QStringLiteral(" --> ") + native(last.from));
    }
}

bool SwitchOver::tests()
{
    KMonitor::ServerClass* entry = m_registry.server(m_registry.ServerNum(m_server.tempId()));
    m_folder = entry ? entry->GetDataPath() : QString();
    if (m_folder.isEmpty() || !QFileInfo(m_folder).isDir())
        return stop(QStringLiteral("Der Serverpfad konnte nicht gefunden werden!"));
    log(native(m_folder));

    const QString database = paths::childNoCase(m_folder, Database);
    if (!QFileInfo(database).isDir())
        return stop(QStringLiteral("Der Database-Ordner konnte nicht gefunden werden!"));
    log(QStringLiteral("databasepath: ") + native(database));

    const QString dumpFolder = paths::childNoCase(m_folder, DumpFolder);
    if (!QFileInfo(dumpFolder).isDir())
        return stop(QStringLiteral("Das Serverbackup konnte nicht gefunden werden!"));
    log(QStringLiteral("dumppath: ") + native(dumpFolder));
    const QString dump = paths::childNoCase(dumpFolder, DumpFile);
    if (!QFileInfo(dump).isFile())
        return stop(QStringLiteral("Das Serverbackup konnte nicht gefunden werden!"));
    log(QStringLiteral("dumpfile: ") + native(dump));
    m_dumpRelative = QDir(m_folder).relativeFilePath(dump);

    const QString configurations = BuilderModule::ConfigurationsFolder;
    if (configurations.isEmpty() || !QFileInfo(configurations).isDir())
        return stop(QStringLiteral("Confpfad konnte nicht gefunden werden!"));
    log(QStringLiteral("confpath: ") + native(configurations));
    m_confFile = paths::childNoCase(configurations, m_server.tempId() + QLatin1String(".conf"));
    if (!QFileInfo(m_confFile).isFile())
        return stop(QStringLiteral("Conffile konnte nicht gefunden werden!"));
    log(QStringLiteral("conffile: ") + native(m_confFile));

    // The renames below must not find their names taken. An old
    // configuration of the new name in this folder is the old server's: it is
    // set aside under ".conf.old", which must be free as well.
    m_newId = withoutTempSuffix(m_server.tempId());
    m_newFolder = QDir(QFileInfo(m_folder).absolutePath()).filePath(m_newId);
    m_newConfFile = paths::childNoCase(configurations, m_newId + QLatin1String(".conf"));
    const bool folderRenamed = QFileInfo(m_folder).fileName() != m_newId;
    const bool confRenamed =
        QFileInfo(m_newConfFile)
            .fileName()
            .compare(QFileInfo(m_confFile).fileName(), Qt::CaseInsensitive) != 0;
    m_setAside =
        confRenamed && exists(m_newConfFile) ? m_newConfFile + QLatin1String(".old") : QString();
    QStringList taken;
    for (const QString& name : {QDir(m_folder).filePath(DatabaseOld),
                                folderRenamed ? m_newFolder : QString(), m_setAside}) {
        if (!name.isEmpty() && exists(name))
            taken.append(native(name));
    }
    if (!taken.isEmpty())
        return stop(QStringLiteral("Die Umstellung wurde nicht begonnen, diese Namen sind schon "
                                   "vergeben: ") +
                    taken.join(QStringLiteral(", ")));
    if (!folderRenamed)
        m_newFolder = m_folder;
    if (clusterRuns(m_folder))
        return stop(QStringLiteral("Die Datenbank der Kopie läuft noch: ") + native(database));
    return true;
}

SwitchOver::Outcome SwitchOver::Run()
{
    // Workers, balancers and the mail service of this installation hold the
    // copy's folders open; they go first.
    if (KMonitor::ServerClass* entry = m_registry.server(m_registry.ServerNum(m_server.tempId())))
        entry->KillServerprocesses(QStringLiteral("KServer,KBalancer,kestovan-mail"));

    if (!tests())
        return Outcome::Stopped;
    const QString oldId = m_server.tempId();

    log(QStringLiteral("2. Database umbenennen (->Database_old)"));
    if (!rename(paths::childNoCase(m_folder, Database), QDir(m_folder).filePath(DatabaseOld)))
        return halted(QStringLiteral("Database konnte nicht in Database_old umbenannt werden: ") +
                      native(m_folder));
    log({});

    log(QStringLiteral("2. Serverpfad umbenennen (XXXX-32 --> XXXX"));
    if (m_newFolder != m_folder && !rename(m_folder, m_newFolder))
        return halted(QStringLiteral("Problem bei der Umbenennung nach ") + m_newId +
                      QStringLiteral(" !"));
    log(oldId + QStringLiteral(" --> ") + m_newId);
    m_log.WriteLogStepfile(QStringLiteral("3-0"), QStringLiteral("-Renaming serverpath.Name ") +
                                                      oldId + QStringLiteral(" to ") +
                                                      QFileInfo(m_newFolder).fileName());
    log({});

    log(QStringLiteral("3. Conf anpassen auf aktuelle DB (dbversion:080422 --> 120000"));
    if (const std::optional<QByteArray> original = readKeptFile(m_confFile))
        m_originalConf = *original;
    else
        return halted(QStringLiteral("Error accessing config-file: ") + native(m_confFile));
    const QByteArray rewritten = rewrittenConfiguration(m_originalConf, m_newId, m_newFolder);
    m_log.WriteLogStepfile(QStringLiteral("3-1"), QStringLiteral("ConfUpdateToPostgres ") +
                                                      QLatin1String(CurrentDbVersion));
    m_log.WriteLogStepfile(QStringLiteral("3-2"), QStringLiteral("Replace Configcontent ") + oldId +
                                                      QStringLiteral(" without -32"));
    {
        // A failed replacement leaves the old file whole: nothing to write back.
        QString error;
        if (!replaceFile(m_confFile, rewritten, &error))
            return halted(QStringLiteral("Die Konfiguration konnte nicht geschrieben werden: ") +
                          native(m_confFile) + QStringLiteral(": ") + error);
        m_confRewritten = true;
    }
    m_log.WriteLogStepfile(QStringLiteral("3-3"),
                           QStringLiteral("Add Configcontent special:True and converted:True "));

    log(QStringLiteral(" 3.2 Conf umbenennen AAAA-32.conf --> AAAA.conf von Server(") +
        QString::number(m_registry.SelectedServerNum) + QStringLiteral(") "));
    if (!m_setAside.isEmpty() && !rename(m_newConfFile, m_setAside))
        return halted(QStringLiteral("Die alte Konfiguration konnte nicht umbenannt werden: ") +
                      native(m_newConfFile));
    if (m_newConfFile != m_confFile && !rename(m_confFile, m_newConfFile))
        return halted(QStringLiteral("Die Konfiguration konnte nicht umbenannt werden: ") +
                      native(m_confFile));
    log(oldId + QStringLiteral(".conf --> ") + m_newId + QStringLiteral(".conf"));
    m_log.WriteLogStepfile(QStringLiteral("3-4"), QStringLiteral("Rename Config ") + oldId +
                                                      QStringLiteral(".conf --> ") + m_newId +
                                                      QStringLiteral(".conf"));
    log({});
    // From here on the converted server stands; nothing is taken back.
    m_done.clear();
    m_confRewritten = false;
    // A server whose identifier reads ".conf.old" is never read again; the
    // mark keeps it hidden should the file get its old name back by hand.
    m_setAsideMarked = !m_setAside.isEmpty() && appendHideMark(m_setAside);

    if (App* app = App::instance())
        app->FindFolders(true);
    m_registry.ReadConfigurations(false);
    const qint64 converted = m_registry.ServerNum(m_newId);
    m_registry.SelectedServerNum = converted;
    Q_EMIT m_registry.serverSelectionRequested(m_newId);
    log(QStringLiteral("reload conf."));
    log({});
    m_log.WriteLogStepfile(QStringLiteral("4-1"), QStringLiteral("Reload Conf"));

    const QString index = QString::number(m_registry.SelectedServerNum);
    log(QStringLiteral("4. db starten (64-bit)"));
    log(QStringLiteral("Server(") + index + QStringLiteral(") wird gestartet"));
    KMonitor::ServerClass* entry = m_registry.server(converted);
    if (entry)
        entry->Start();
    m_log.WriteLogStepfile(QStringLiteral("4-2"),
                           QStringLiteral("Start new 64Bit Server, SelectedServerNum: ") + index);
    m_registry.converting = false;

    const QString dump = native(QDir(m_newFolder).filePath(m_dumpRelative));
    log(QStringLiteral("newDumpPath=") + dump);
    m_log.WriteLogStepfile(QStringLiteral("4-2-1"), QStringLiteral("newDumpPath=") + dump);
    m_log.WriteLogStepfile(QStringLiteral("4-3"), QStringLiteral("New Dumppath= ") + dump);
    if (!entry || !QFileInfo(dump).isFile()) {
        tell(QStringLiteral("Die Datensicherung konnte nicht eingespielt werden! "
                            "Wenden Sie sich bitte an den Support!"));
        return Outcome::Stopped;
    }
    m_log.WriteLogStepfile(QStringLiteral("4-3-1"),
                           QStringLiteral("MainWindow.SelectedServerNum= ") + index);
    m_log.WriteLogStepfile(QStringLiteral("4-3-2"),
                           QStringLiteral("Setting RestorePath to = ") + toShellForm(dump));
    entry->RestorePath = dump;
    if (!dialogs().OpenFolder(QFileInfo(dump).absolutePath()))
        log(QStringLiteral("Der Ordner konnte nicht geöffnet werden: ") +
            native(QFileInfo(dump).absolutePath()));

    hideOldServer();
    return Outcome::Done;
}

void SwitchOver::hideOldServer()
{
    // An old configuration that had the converted server's name has been set
    // aside and marked already; one in an older configurations folder is
    // marked where it is. The converted server's own file is never marked.
    const bool setAside = !m_setAside.isEmpty() && sameFile(m_server.confFile, m_newConfFile);
    const QString file = setAside ? m_setAside : m_server.confFile;
    if (file.isEmpty() || !exists(file) || sameFile(file, m_newConfFile))
        return;
    const bool marked = setAside ? m_setAsideMarked : appendHideMark(file);
    if (!marked) {
        m_log.WriteLogStepfile(QStringLiteral("5-2"), QStringLiteral("ERROR! Hide Old conf ") +
                                                          native(file) + QLatin1Char(' '));
        return;
    }
    log(native(file) + QStringLiteral(" --> hide:true"));
    m_log.WriteLogStepfile(QStringLiteral("5-1"),
                           QStringLiteral("Hide Old conf ") + native(file) + QLatin1Char(' '));
}

} // namespace kestovan
