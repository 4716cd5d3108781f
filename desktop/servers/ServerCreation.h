// The making of a new server instance, without a window: its identifier and
// base port, its configuration file and, where all servers share one cluster,
// its data folders, its database and the database's tables.
//
// An Add either makes the whole server or leaves the machine as it was: what
// is refused before anything is written only shows a message, and a step that
// fails later takes back exactly what this Add made (the configuration file,
// the folders it created, the database it created) and nothing else. So the
// server list never shows a server whose database is missing. An Add that is
// cut off (the application killed) cannot take anything back: its
// configuration file says "incomplete" until the database is whole, the list
// names such a server and it is not started until complete() has made it whole
// or it is removed.
//
// Everything runs on the event thread and is waited for; the add-server
// dialog calls Save from its Add button.
#pragma once

#include "desktop/servers/ConnectionSettings.h"
#include "desktop/servers/FolderRepair.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace kestovan {

class DatabaseConnection;
class SchemaBuilder;

class ServerCreation
{
public:
    // How often an identifier is drawn before the Add gives up.
    static constexpr int MaxDraws = 10000;

    // `cluster`: where the shared cluster is (its database is ignored);
    // `psqlProgram` empty: the client of the installed components; `appDef`
    // empty: the bundle's application definition.
    explicit ServerCreation(ConnectionSettings cluster = ConnectionSettings::forDatabase({}),
                            QString psqlProgram = {}, QString appDef = {},
                            FolderRepair::Pause pause = {});
    ~ServerCreation();
    ServerCreation(const ServerCreation&) = delete;
    ServerCreation& operator=(const ServerCreation&) = delete;

    // Makes a server called `name` whose data folder is made in `newDataPath`
    // (shell form). True when the server was made; false when it was refused
    // or failed, which the user has been told. The country and the "logall"
    // flag are the application's at this moment.
    bool Save(const QString& name, const QString& newDataPath);

    // The identifier of the server made by the last Save; empty when none was.
    const QString& tID() const { return m_id; }

    // An identifier that no server, configuration file, data folder in
    // `newDataPath` or (when `maintenance` is given) database has.
    QString GetFreeUID(const QString& newDataPath, DatabaseConnection* maintenance);
    bool CheckFreeUID(const QString& id, const QString& newDataPath,
                      DatabaseConnection* maintenance);
    // The base port of a new server; 0 when no range of ports is left.
    static int GetFreePort();

    // The ten lines of a new server's configuration file.
    static QStringList configurationLines(const QString& id, const QString& name, int basePort,
                                          const QString& newDataPath);

    // What the database of the server `id` lacks; its name when it cannot be reached.
    QStringList missingParts(const QString& id) const;
    // Makes the server whose making was cut off whole: its data folders, its
    // database and tables as an Add makes them, keeping whatever is there;
    // then takes the mark out of its configuration file. Empty when it is
    // whole now, else what it still lacks (the status log tells why).
    QStringList complete(const QString& id, const QString& dataFolder, const QString& confFile);

private:
    // What this Add has made so far, so that a failure can take it back.
    struct Made
    {
        QString configurationFile;
        std::vector<QString> folders; // in the order they were made
        bool database = false;
    };

    bool refused(const QString& name, const QString& newDataPath);
    bool create(const QString& name, const QString& newDataPath);
    bool writeConfiguration(const QString& name, int basePort, const QString& newDataPath);
    void echo(const QString& name, int basePort, const QString& newDataPath) const;
    bool FindFolders(const QString& newDataPath);
    bool makeDataFolders(const QString& data);
    bool makeFolder(const QString& folder);
    bool buildDatabase();
    // Runs the builder over the database of m_id; what it still lacks.
    QStringList buildSchema();
    static bool markWhole(const QString& confFile);
    // Takes back what this Add made, tells the user what could not be taken
    // back, and clears tID.
    void fail(const QString& reason);
    // What of this Add's work is still there afterwards, for the user.
    QStringList undo();
    std::unique_ptr<DatabaseConnection> maintenanceConnection() const;

    ConnectionSettings m_cluster;
    QString m_psqlProgram;
    QString m_appDef;
    FolderRepair m_repair;

    QString m_id;
    Made m_made;
    std::unique_ptr<DatabaseConnection> m_mdb;
    std::unique_ptr<DatabaseConnection> m_sysdb;
};

} // namespace kestovan
