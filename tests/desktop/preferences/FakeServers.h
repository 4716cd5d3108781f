// The registry as the preferences window sees it, for tests: servers kept in
// a list, and per server the messages sent to it, its log and what was
// applied to it.
#pragma once

#include "ModelTesting.h"
#include "desktop/preferences/PrefServers.h"

#include <QMap>

namespace kestovan::test {

class FakeServers final : public PrefServers
{
public:
    struct Server
    {
        PrefServer info;
        RecordingSender sender;
        QStringList log;
        QList<GeneralSettings> applied;
        int hardStops = 0;
    };

    QList<std::shared_ptr<Server>> servers;
    bool supervisor = false;
    // Overrides the recording sender of a server (a real connection).
    QMap<QString, PrefRecord::Sender> links;

    Server& add(const QString& id, const QString& name, bool running)
    {
        auto server = std::make_shared<Server>();
        server->info.settings = {id, name, 41000, QString(), false, false};
        server->info.running = running;
        servers.append(server);
        return *server;
    }

    Server* find(const QString& id) const
    {
        for (const auto& server : servers) {
            if (server->info.settings.id.compare(id, Qt::CaseInsensitive) == 0)
                return server.get();
        }
        return nullptr;
    }

    QString idAt(qint64 number) const override
    {
        return number >= 1 && number <= servers.size()
                   ? servers[static_cast<qsizetype>(number - 1)]->info.settings.id
                   : QString();
    }
    std::optional<PrefServer> server(const QString& id) const override
    {
        if (const Server* found = find(id)) {
            // A running server's processes run, as the registry says.
            PrefServer info = found->info;
            info.busy = info.busy || info.running;
            return info;
        }
        return std::nullopt;
    }
    PrefRecord::Sender sender(const QString& id) override
    {
        if (links.contains(id))
            return links.value(id);
        Server* found = find(id);
        return found ? found->sender.sender() : PrefRecord::Sender();
    }
    void log(const QString& id, const QString&, qint64, const QString& message) override
    {
        if (Server* found = find(id))
            found->log.append(message);
    }
    void applyGeneral(const QString& id, const GeneralSettings& settings) override
    {
        if (Server* found = find(id)) {
            found->applied.append(settings);
            found->info.settings = settings;
        }
    }
    QString portClash(const QString&, qint64) const override { return {}; }
    void hardStop(const QString& id) override
    {
        if (Server* found = find(id))
            ++found->hardStops;
    }
    bool supervisorMode() const override { return supervisor; }
};

} // namespace kestovan::test
