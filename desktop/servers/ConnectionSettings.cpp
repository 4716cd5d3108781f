/*
 * Works out the shared cluster's port and builds the settings a connection is opened with, so that
 * callers need supply only a database name.
 */
#include "desktop/servers/ConnectionSettings.h"

#include "common/Secrets.h"
#include "desktop/monitor/Registry.h"

namespace kestovan {

int sharedClusterPort()
{
    // Without a registry the default stands, 9700 + 90 = 9790; a registry whose base port is 9800
    // gives 9890.
    if (const KMonitor::Registry* registry = KMonitor::Registry::instance())
        return static_cast<int>(registry->sharedBasePort()) + ClusterPortOffset;
    return DefaultClusterPort;
}

ConnectionSettings ConnectionSettings::forDatabase(const QString& database, int port)
{
    ConnectionSettings settings;
    settings.port = port;
    settings.password = secrets::value(QStringLiteral("dbpassword"));
    settings.database = database;
    return settings;
}

ConnectionSettings ConnectionSettings::withDatabase(const QString& name) const
{
    ConnectionSettings settings = *this;
    settings.database = name;
    return settings;
}

} // namespace kestovan
