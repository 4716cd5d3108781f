// What the control process learns of its server from the server's .conf file,
// and the server's data folder with the subfolders that the programs expect.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace kestovan::kcontrol {

struct ServerConfig
{
    QString id;
    QString name;
    int basePort = 0;
    QString dataPath; // native form; empty when the file names no data folder
    QString file;     // the .conf file it was read from
};

// "key:value" lines, cut at the first colon, keys without regard to case, the
// last line of a key counting; "datapath" is stored in shell form.
ServerConfig parseServerConfig(const QByteArray& text);

// The server's .conf file from the configurations folder, else from the folders
// of older installations; none when no folder has one.
std::optional<ServerConfig> readServerConfig(const QString& id);

// The data folder: the configured one, else the identifier's folder in the
// shared data root or in the older root (its "Data" child when it has one),
// else the identifier's folder in the shared data root, to be created.
QString dataFolder(const ServerConfig& config);

// Creates the data folder and its Logs, Modules, Files/Mail and Files/Global
// where they are missing; returns the folders that could not be made.
QStringList createDataFolders(const QString& dataFolder);

} // namespace kestovan::kcontrol
