// Reading the server configuration files and system.conf into the registry.
// Every step is echoed to the status log, so that an administrator can see
// which file gave which server.
#include "common/Errors.h"
#include "common/InstallPaths.h"
#include "common/KeptFile.h"
#include "common/ShellForm.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Preferences.h"
#include "desktop/core/StatusLog.h"
#include "desktop/monitor/ConfigurationFile.h"
#include "desktop/monitor/Registry.h"
#include "desktop/monitor/SystemControlClass.h"

#include <QDir>
#include <QTimer>
#include <utility>

namespace kestovan::KMonitor {
namespace {

// The version of a server that is converted first; it never starts by itself.
const QString ConversionVersion = QStringLiteral("080422");
const QString OldestVersion = QStringLiteral("080418");

void log(const QString& line)
{
    StatusLog::instance().Log(line);
}

QString separatorFor(const QString& fullPath)
{
    return QString(fullPath.size() + 5, QLatin1Char('-'));
}

// The errors a reading of one folder survives: the rest of that folder is
// left, the next folder is read.
bool survivable(const Error& error, QString* prefix)
{
    switch (error.kind()) {
    case ErrorKind::OutOfBounds:
        *prefix = QStringLiteral("OutOfBoundsException: ");
        return true;
    case ErrorKind::NilObject:
        *prefix = QStringLiteral("NilObjectException: ");
        return true;
    default:
        return false;
    }
}

std::optional<QStringList> fileLines(const QString& path)
{
    const std::optional<QByteArray> bytes = readKeptFile(path);
    if (!bytes)
        return std::nullopt;
    return ConfigurationFile::lines(*bytes);
}

} // namespace

void Registry::ReadConfigurations(bool noAutostart)
{
    const QString folder = BuilderModule::ConfigurationsFolder;
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        dialogs().Message((folder.isEmpty() ? paths::configurations() : folder) +
                          QStringLiteral(" wurde nicht gefunden!"));
        return;
    }
    // The earlier entries stay until the next turn of the event loop: a
    // handler of one of their sockets may be what asked for this reading.
    auto earlier =
        std::make_shared<std::vector<std::unique_ptr<ServerClass>>>(std::move(m_servers));
    m_servers.clear();
    try {
        readFolder(folder, noAutostart, *earlier);
        readFolder(paths::libraryConfigurations(), noAutostart, *earlier);
        readFolder(paths::olderConfigurations(), noAutostart, *earlier);
    } catch (const Error& error) {
        QString prefix;
        if (!survivable(error, &prefix))
            throw;
        log(prefix + QString::fromUtf8(error.what()));
    }
    m_readBefore = true;
    // Once per reading, also after a folder that could not be read whole:
    // the window shows the list as it now is.
    Q_EMIT serverListChanged();
    QTimer::singleShot(0, this, [earlier] {});
}

void Registry::readFolder(const QString& folder, bool noAutostart,
                          std::vector<std::unique_ptr<ServerClass>>& earlier)
{
    log(QDir::toNativeSeparators(folder));
    if (!QFileInfo(folder).isDir()) {
        log(QStringLiteral("(Alte) Configurations wurden nicht gefunden."));
        return;
    }
    try {
        QStringList toStart; // by identifier: a start may read the configurations again
        const QFileInfoList files = ConfigurationFile::byCreation(folder);
        // Every server's ports are compared with the supervisor's block, so its
        // file is read first, whenever it was written.
        for (const QFileInfo& item : files) {
            if (!m_systemControl &&
                ConfigurationFile::kindOf(item.fileName()) == ConfigurationFile::Kind::System)
                readSystemFile(item);
        }
        for (const QFileInfo& item : files) {
            switch (ConfigurationFile::kindOf(item.fileName())) {
            case ConfigurationFile::Kind::Server: {
                QString autostartValue;
                bool hidden = false;
                std::unique_ptr<ServerClass> entry =
                    readServerFile(item, folder, &autostartValue, &hidden);
                if (!entry)
                    break;
                const QString separator =
                    separatorFor(QDir::toNativeSeparators(item.absoluteFilePath()));
                if (!hidden && admit(*entry, item)) {
                    entry->ServerNum = lastIndex() + 1;
                    entry->FindFolders();
                    // The same server read again keeps what it is doing.
                    bool adopted = false;
                    for (std::unique_ptr<ServerClass>& old : earlier) {
                        if (old && old->ID.compare(entry->ID, Qt::CaseInsensitive) == 0 &&
                            old->ConfFile == entry->ConfFile) {
                            entry->adoptRunState(*old);
                            old.reset();
                            adopted = true;
                            break;
                        }
                    }
                    ServerClass* listed = entry.get();
                    m_servers.push_back(std::move(entry));
                    log(QStringLiteral("Append Server..."));
                    // A server that was hidden, or whose file came back, may
                    // run: its entry reaches the control process before it
                    // offers a start or the removal of its file.
                    if (!adopted && m_readBefore && listed->controlProcessRuns())
                        listed->TryToConnect();
                    const bool running =
                        listed->status == Status::Active || listed->status == Status::Pending;
                    if (listed->Incomplete)
                        log(QStringLiteral("Server ") + listed->ID +
                            QStringLiteral(" wurde nicht vollständig angelegt; er wird nicht "
                                           "gestartet, bis er vervollständigt oder entfernt ist."));
                    if (ConfigurationFile::flag(autostartValue) && !noAutostart &&
                        listed->PgVersion != ConversionVersion && !running && !listed->Incomplete)
                        toStart.append(listed->ID);
                    else
                        log(QStringLiteral("No Autostart."));
                }
                log(separator);
                log({});
                break;
            }
            case ConfigurationFile::Kind::System:
            case ConfigurationFile::Kind::Other:
                break;
            }
        }
        for (qsizetype i = 0; i < toStart.size(); ++i) {
            log(QStringLiteral("Autostart Server: ") + QString::number(i));
            autostart(toStart[i]);
        }
    } catch (const Error& error) {
        QString prefix;
        if (!survivable(error, &prefix))
            throw;
        log(prefix + QString::fromUtf8(error.what()));
    }
}

void Registry::autostart(const QString& id)
{
    ServerClass* entry = server(GetServerNumByID(id));
    // A control process that kept running while the application was closed
    // is reached, not launched a second time.
    if (!entry || entry->ReachRunning())
        return;
    // The same check as on the start button: a server whose data still lies
    // in its own old cluster is converted first, or stays stopped, since it
    // would start on an empty database.
    bool unknown = false;
    if (!entry->checkbeta(&unknown)) {
        if (unknown) {
            if (!m_startWhenSystemRuns.contains(id, Qt::CaseInsensitive))
                m_startWhenSystemRuns.append(id);
            log(QStringLiteral("Autostart Server: ") + id +
                QStringLiteral(" wird nicht gestartet, solange nicht feststeht, ob seine "
                               "Datenbank konvertiert ist; er wird geprüft, sobald das System "
                               "läuft."));
        } else {
            log(QStringLiteral("Autostart Server: ") + id +
                QStringLiteral(" wird nicht gestartet, seine Datenbank ist nicht konvertiert."));
        }
        return;
    }
    // A server of the shared cluster launched before the system runs would
    // wait without its database, shown running; it starts once the
    // supervisor reports the system up.
    if (Preferences::Betafunction && m_systemControl && m_systemControl->status != Status::Active) {
        if (!m_startWhenSystemRuns.contains(id, Qt::CaseInsensitive))
            m_startWhenSystemRuns.append(id);
        log(QStringLiteral("Autostart Server: ") + id +
            QStringLiteral(" wird gestartet, sobald das System läuft."));
        return;
    }
    // The conversion may have read the configurations again.
    if (ServerClass* again = server(GetServerNumByID(id)))
        again->Start();
}

void Registry::startWhenSystemRuns()
{
    guarded("KMonitor.Registry.startWhenSystemRuns", [&] {
        if (m_startWhenSystemRuns.isEmpty() || !m_systemControl ||
            m_systemControl->status != Status::Active)
            return;
        // Taken first: a conversion shown meanwhile runs the event loop,
        // and the supervisor's reports with it.
        const QStringList waiting = std::exchange(m_startWhenSystemRuns, {});
        for (const QString& id : waiting) {
            const ServerClass* entry = server(GetServerNumByID(id));
            if (!entry || entry->status == Status::Active || entry->status == Status::Pending)
                continue;
            log(QStringLiteral("Autostart Server: ") + id +
                QStringLiteral(" wird geprüft, das System läuft."));
            autostart(id);
        }
    });
}

void Registry::dropStartsWhenSystemRuns()
{
    for (const QString& id : std::exchange(m_startWhenSystemRuns, {}))
        log(QStringLiteral("Autostart Server: ") + id +
            QStringLiteral(" wird nicht mehr gestartet, alle Serverprozesse werden beendet."));
}

std::unique_ptr<ServerClass> Registry::readServerFile(const QFileInfo& file, const QString& folder,
                                                      QString* autostartValue, bool* hidden)
{
    const QString fullPath = QDir::toNativeSeparators(file.absoluteFilePath());
    const std::optional<QStringList> lines = fileLines(file.absoluteFilePath());
    if (!lines) {
        log(fullPath + QStringLiteral(" kann nicht gelesen werden."));
        return nullptr;
    }
    const QString separator = separatorFor(fullPath);
    log({});
    log(separator);
    log(fullPath);
    log(separator);

    auto entry = std::make_unique<ServerClass>(*this);
    entry->ConfFile = file.absoluteFilePath();
    entry->ConfPath = toShellForm(QFileInfo(folder).absoluteFilePath());
    entry->PgVersion = OldestVersion;
    using ConfigurationFile::flag;
    using ConfigurationFile::is;
    for (const QString& line : *lines) {
        const ConfigurationFile::Setting setting = ConfigurationFile::split(line);
        const QString& key = setting.key;
        const QString& value = setting.value;
        if (is(key, "id")) {
            entry->ID = value;
            log(QStringLiteral("id:") + value);
        } else if (is(key, "name")) {
            entry->Name = value;
            log(QStringLiteral("name:") + value);
        } else if (is(key, "baseport")) {
            entry->BasePort = ConfigurationFile::number(value);
            log(QStringLiteral("baseport:") + value);
        } else if (is(key, "datapath")) {
            entry->DataPath = value;
            log(QStringLiteral("datapath:") + value);
        } else if (is(key, "autostart")) {
            *autostartValue = value;
            if (flag(value))
                entry->autostart = true;
            log(QStringLiteral("autostart:") + value);
        } else if (is(key, "dbrestart")) {
            if (flag(value))
                entry->dbrestart = true;
            log(QStringLiteral("DbRestart:") + value);
        } else if (is(key, "special")) {
            entry->IsSpecial = flag(value);
            log(QStringLiteral("special:") + value);
        } else if (is(key, "converted")) {
            entry->IsConverted = flag(value);
            log(QStringLiteral("converted:") + value);
        } else if (is(key, ConfigurationFile::IncompleteKey)) {
            entry->Incomplete = flag(value);
            log(QLatin1String(ConfigurationFile::IncompleteKey) + QLatin1Char(':') + value);
        } else if (is(key, "dbversion")) {
            entry->PgVersion = value;
            log(QStringLiteral("dbversion:") + value);
        } else if (is(key, "hide")) {
            if (flag(value))
                *hidden = true;
            log(QStringLiteral("hide:") + value);
        } else if (is(key, "startmail")) {
            if (flag(value))
                log(QStringLiteral("startmail:") + value);
        }
    }
    return entry;
}

bool Registry::admit(ServerClass& entry, const QFileInfo& file)
{
    const QString shown = QDir::toNativeSeparators(file.absoluteFilePath());
    // The commands find a server by its identifier: a copy of a file under
    // another name would have them act on the first one's files. An older
    // installation's folder holds the same server until its migration is
    // finished; that one is listed after it.
    if (const ServerClass* listed = server(ServerNum(entry.ID));
        listed && listed->ConfPath == entry.ConfPath) {
        log(shown + QStringLiteral(": die ID ") + entry.ID + QStringLiteral(" hat schon ") +
            QDir::toNativeSeparators(listed->ConfFile) +
            QStringLiteral(", die Datei wird übergangen."));
        return false;
    }
    const auto refuse = [&](const QString& reason) {
        log(shown + QStringLiteral(": Basisport ") + QString::number(entry.BasePort) +
            QStringLiteral(" wird nicht angenommen, ") + reason +
            QStringLiteral("; der Server startet erst mit einem anderen Basisport."));
        entry.BasePort = 0;
        return true;
    };
    if (!entry.validBasePort())
        return refuse(QStringLiteral("er liegt nicht zwischen 1 und ") +
                      QString::number(65535 - ServerClass::HighestPortOffset));
    while (ControlEntry* other = portNeighbour(entry.BasePort)) {
        const QString whose = other->isSupervisor() ? QStringLiteral("des Systems")
                                                    : QStringLiteral("von Server ") + other->ID;
        const QString clash = QStringLiteral("er überschneidet sich mit den Ports ") + whose +
                              QStringLiteral(" (Basisport ") + QString::number(other->BasePort) +
                              QLatin1Char(')');
        auto* listed = other->isSupervisor() ? nullptr : static_cast<ServerClass*>(other);
        // A server that runs keeps its ports, whichever file happens to be
        // read first: the stopped one gives them up. Only a control process
        // of this installation counts: another installation's server of the
        // same ID runs on ports of its own.
        if (!listed || !entry.ownControlProcessRuns() || listed->ownControlProcessRuns())
            return refuse(clash);
        log(QDir::toNativeSeparators(listed->ConfFile) + QStringLiteral(": Basisport ") +
            QString::number(listed->BasePort) +
            QStringLiteral(" wird nicht angenommen, der laufende Server ") + entry.ID +
            QStringLiteral(" hat ihn; der Server startet erst mit einem anderen Basisport."));
        listed->BasePort = 0;
    }
    return true;
}

void Registry::readSystemFile(const QFileInfo& file)
{
    auto entry = std::make_unique<SystemControlClass>(*this);
    Preferences::Betafunction = true;
    Q_EMIT supervisorModeEntered();
    const QString fullPath = QDir::toNativeSeparators(file.absoluteFilePath());
    const std::optional<QStringList> lines = fileLines(file.absoluteFilePath());
    if (!lines)
        throw Error(ErrorKind::NilObject, fullPath + QStringLiteral(" kann nicht gelesen werden."));
    const QString separator = separatorFor(fullPath);
    log({});
    log(separator);
    log(QStringLiteral("read system.conf"));
    log(separator);
    struct Flag
    {
        const char* key;
        bool SystemControlClass::*field;
    };
    static constexpr Flag flags[] = {
        {"startmail", &SystemControlClass::startMail},
        {"startsocket", &SystemControlClass::startSocket},
        {"startweb", &SystemControlClass::startWeb},
        {"startproxy", &SystemControlClass::startProxy},
        {"startapi", &SystemControlClass::startApi},
        {"startcontrol", &SystemControlClass::startControl},
        {"startfiles", &SystemControlClass::startFiles},
    };
    for (const QString& line : *lines) {
        const ConfigurationFile::Setting setting = ConfigurationFile::split(line);
        const QString value = setting.value.trimmed();
        if (ConfigurationFile::is(setting.key, "baseport")) {
            entry->BasePort = ConfigurationFile::number(value);
            log(QStringLiteral("baseport:") + value);
            continue;
        }
        for (const Flag& f : flags) {
            if (ConfigurationFile::is(setting.key, f.key))
                (*entry).*(f.field) = ConfigurationFile::flag(value);
        }
    }
    m_systemControl = std::move(entry);
}

} // namespace kestovan::KMonitor
