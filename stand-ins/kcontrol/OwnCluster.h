// The server's own database cluster, in the "Database" folder of its data
// folder, run when the server is not part of the shared cluster. It listens on
// the server's base port on 127.0.0.1 only, opens no Unix socket and trusts
// loopback connections, as every cluster of the installation does.
#pragma once

#include <QString>

namespace kestovan::kcontrol {

class OwnCluster
{
public:
    OwnCluster(QString folder, int port, QString logFile);

    const QString& folder() const { return m_folder; }

    // Creates the cluster when its folder is missing; true when it exists then.
    bool create(QString* error);
    // Starts it unless it runs already, and waits until it accepts connections.
    bool start(QString* error);
    // Creates the database when the cluster has none of that name.
    bool ensureDatabase(const QString& name, QString* error);
    bool stop(QString* error);
    bool running() const;

private:
    QString m_folder;
    int m_port;
    QString m_logFile;
};

} // namespace kestovan::kcontrol
