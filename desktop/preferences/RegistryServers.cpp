/*
 * Lets the preferences window work on the live server registry. Calls from the window name a
 * server by its identifier, which find turns into the registry entry anew each time, so no entry
 * pointer is kept between calls. In the other direction, connectReplies passes the registry's
 * signals for replies, status and the server list on to PrefPanel. Changes made here are written
 * to the entry first and announced by signals afterwards.
 */
#include "desktop/preferences/RegistryServers.h"

#include "desktop/core/BuilderModule.h"
#include "desktop/core/Keyword.h"
#include "desktop/monitor/IncomingMessages.h"
#include "desktop/monitor/Registry.h"
#include "desktop/monitor/dbModule.h"
#include "desktop/preferences/PrefPanel.h"

#include <QDir>
#include <QFileInfo>

namespace kestovan {

using KMonitor::ServerClass;

namespace {

ServerClass* find(const KMonitor::Registry& registry, const QString& id)
{
    return id.isEmpty() ? nullptr : registry.server(registry.ServerNum(id));
}

} // namespace

void RegistryServers::connectReplies(KMonitor::Registry& registry)
{
    // The registry is also the context object, so the connections end with it. Each call of
    // connectReplies adds another set, and a second call would deliver every reply twice.
    QObject::connect(&registry, &KMonitor::Registry::preferenceReply, &registry,
                     [](const QString& serverId, const QByteArray& reply) {
                         PrefPanel::deliver(serverId, QString::fromUtf8(reply));
                     });
    QObject::connect(&registry, &KMonitor::Registry::statusChanged, &registry, [&registry] {
        RegistryServers servers(registry);
        PrefPanel::statusChanged(servers);
    });
    QObject::connect(&registry, &KMonitor::Registry::serverListChanged, &registry, [&registry] {
        // Without an open preferences window there is nothing to update.
        if (PrefPanel* window = PrefPanel::instance())
            window->ServerListChanged(registry.SelectedServerNum);
    });
}

QString RegistryServers::idAt(qint64 number) const
{
    const ServerClass* entry = m_registry.server(number);
    return entry ? entry->ID : QString();
}

std::optional<PrefServer> RegistryServers::server(const QString& id) const
{
    ServerClass* entry = find(m_registry, id);
    if (!entry)
        return std::nullopt;
    PrefServer server;
    // The values are matched by position, so their order must follow the members of
    // GeneralSettings.
    server.settings = {entry->ID,       entry->Name,      entry->BasePort,
                       entry->DataPath, entry->autostart, entry->dbrestart};
    server.running = entry->status == KMonitor::Status::Active;
    // Only None and Stopped count as idle states, so an active server is busy as well. A restore
    // or a control process that still runs keeps even a stopped one busy.
    server.busy =
        (entry->status != KMonitor::Status::None && entry->status != KMonitor::Status::Stopped) ||
        entry->RestoreInProgress || entry->controlProcessRuns();
    server.dataFolder = QDir::toNativeSeparators(entry->GetDataPath());
    server.modulesFolder = entry->ModulesFolder;
    // The path is passed on only if the file exists at this moment; otherwise it stays empty,
    // which stands for none.
    if (QFileInfo(entry->ConfFile).isFile())
        server.configurationFile = entry->ConfFile;
    server.users = KMonitor::IncomingMessages::userCount(entry->Userlist);
    return server;
}

PrefRecord::Sender RegistryServers::sender(const QString& id)
{
    // Holds the adapter by pointer and the identifier by copy, so the adapter must outlive the
    // sender. The entry is looked up at each send: once the server is gone from the registry, the
    // result is false.
    return [this, id](const QString& keyword, const QString& value) {
        ServerClass* entry = find(m_registry, id);
        if (!entry)
            return false;
        // A write goes the one way every preference write takes, which enters
        // it in the server's log: name, byte 2, data, byte 2, flag.
        if (keyword == Keyword::WritePref) {
            const qsizetype first = value.indexOf(PrefRecord::NameSeparator);
            // Searching from the end keeps a byte 2 inside the data as part of it. For "%backup",
            // byte 2, "abc", byte 2, "0" the positions are 7 and 11, so the data is the 3
            // characters from 8 on and the flag is "0". With fewer than two separators the message
            // goes out unchanged through Send below.
            const qsizetype last = value.lastIndexOf(PrefRecord::NameSeparator);
            if (first >= 0 && last > first)
                return dbModule::WritePrefs(id, value.left(first),
                                            value.mid(first + 1, last - first - 1),
                                            BuilderModule::ConvertString(value.mid(last + 1)));
        }
        return entry->Send(keyword, value);
    };
}

void RegistryServers::log(const QString& id, const QString& place, qint64 code,
                          const QString& message)
{
    if (ServerClass* entry = find(m_registry, id))
        entry->LogError(place, code, message);
}

void RegistryServers::applyGeneral(const QString& id, const GeneralSettings& settings)
{
    ServerClass* entry = find(m_registry, id);
    if (!entry)
        return;
    // The entry keeps its own ID; settings.id is not taken over. FindFolders follows the new data
    // path, and the signal comes last so that its receivers find the finished entry.
    entry->Name = settings.name;
    entry->BasePort = settings.basePort;
    entry->DataPath = settings.dataPath;
    entry->autostart = settings.autostart;
    entry->dbrestart = settings.dbrestart;
    entry->FindFolders();
    // The main window shows the new name on the server's button.
    emit m_registry.serverListChanged();
}

QString RegistryServers::portClash(const QString& id, qint64 basePort) const
{
    const KMonitor::ControlEntry* other = m_registry.portNeighbour(basePort, id);
    if (!other)
        return {};
    // The second branch covers the whole concatenation. A server "Nord" with ID "S2" and base port
    // 7000 gives "von Server Nord (S2, Basisport 7000)", while the supervisor is named without an
    // ID.
    const QString whose = other->isSupervisor()
                              ? QStringLiteral("des Systems (")
                              : QStringLiteral("von Server ") + other->Name + QStringLiteral(" (") +
                                    other->ID + QStringLiteral(", ");
    return QStringLiteral("Der Basisport ") + QString::number(basePort) +
           QStringLiteral(" überschneidet sich mit den Ports ") + whose +
           QStringLiteral("Basisport ") + QString::number(other->BasePort) + QStringLiteral(").");
}

void RegistryServers::hardStop(const QString& id)
{
    ServerClass* entry = find(m_registry, id);
    if (!entry)
        return;
    entry->KillAllServerprocesses();
    // Status and user list are reset before the signals, so receivers that read the entry see a
    // server without users. The last signal also reaches PrefPanel through connectReplies.
    entry->status = KMonitor::Status::None;
    entry->Userlist.clear();
    emit m_registry.userCountChanged(entry->ServerNum, -1);
    emit m_registry.userListChanged();
    emit m_registry.statusChanged();
}

bool RegistryServers::supervisorMode() const
{
    return m_registry.SystemControl() != nullptr;
}

} // namespace kestovan
