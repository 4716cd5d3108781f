// What the preferences window needs of the server registry: the servers by
// number and identifier, a sender bound to one server, and the few actions
// that change a server entry. The registry's adapter implements it; every
// call names the server it is about, so one server's page never reaches
// another's connection or file.
#pragma once

#include "desktop/preferences/GeneralSettings.h"
#include "desktop/preferences/PrefRecord.h"

#include <QString>
#include <optional>

namespace kestovan {

struct PrefServer
{
    GeneralSettings settings; // id, name, base port, data folder, flags
    bool running = false;     // status "ACTIVE"
    // Its processes may run: starting, running, closing or restoring, or a
    // control process of it runs. Its ports stay as they are meanwhile.
    bool busy = false;
    QString dataFolder;        // the folder in use, native; empty: none
    QString modulesFolder;     // empty: none
    QString configurationFile; // the file the entry was read from; empty: none
    int users = 0;             // connected users
};

class PrefServers
{
public:
    virtual ~PrefServers() = default;

    // The identifier of the server at a 1-based number; empty for none.
    virtual QString idAt(qint64 number) const = 0;
    virtual std::optional<PrefServer> server(const QString& id) const = 0;
    // Sends to this server only; false when it has no connection.
    virtual PrefRecord::Sender sender(const QString& id) = 0;
    // A line in this server's log.
    virtual void log(const QString& id, const QString& place, qint64 code,
                     const QString& message) = 0;
    // The settings the general page saved; the entry takes them and the main
    // window shows the new name.
    virtual void applyGeneral(const QString& id, const GeneralSettings& settings) = 0;
    // Why `basePort` would reach another server's ports; empty when it
    // would not.
    virtual QString portClash(const QString& id, qint64 basePort) const = 0;
    // Stops every server and ends this installation's processes.
    virtual void hardStop(const QString& id) = 0;
    // One supervisor runs the shared cluster (and the mail component) for all.
    virtual bool supervisorMode() const = 0;
};

} // namespace kestovan
