// Where the administration application's own database connections go: the
// shared cluster on this machine, as the role kestovanserver.
#pragma once

#include "common/Loopback.h"

#include <QString>

namespace kestovan {

// The application-wide base port; the shared cluster listens 90 above it.
inline constexpr int DefaultBasePort = 9700;
inline constexpr int ClusterPortOffset = 90;
inline constexpr int DefaultClusterPort = DefaultBasePort + ClusterPortOffset;

// The shared database that holds the users of every server.
inline constexpr auto RegisterDatabase = "register";

// The port of this installation's shared cluster: 90 above the base port
// of the supervisor that runs it, which system.conf may move away from the
// default.
int sharedClusterPort();

struct ConnectionSettings
{
    // The name that messages give; the connection itself goes to `address`
    // without a name lookup.
    QString host = QStringLiteral("localhost");
    QString address = QLatin1String(loopback::Address);
    int port = DefaultClusterPort;
    QString user = QStringLiteral("kestovanserver");
    QString password; // never logged, never on a command line
    QString applicationName = QStringLiteral("MyApp");
    QString database;

    // The settings for one database of the shared cluster: a server's database
    // is its identifier in lower case. The password is the installation's.
    static ConnectionSettings forDatabase(const QString& database, int port = sharedClusterPort());

    // The same cluster and role, another database.
    ConnectionSettings withDatabase(const QString& name) const;
};

} // namespace kestovan
