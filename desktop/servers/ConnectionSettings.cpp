#include "desktop/servers/ConnectionSettings.h"

#include "common/Secrets.h"

namespace kestovan {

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
