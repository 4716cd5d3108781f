// The switch-over of a migrated server: the copy whose dump has been made
// becomes the server of the current database version. Its old cluster folder
// is set aside as Database_old, its folder and configuration file lose the
// "-32" of the temporary copy, the configuration is rewritten for the current
// version, the configurations are read again, the converted server starts and
// its restore path names the dump.
//
// Everything that could refuse is tested before the first change: the folders,
// the dump, the configuration file and every name that a rename would take.
// Each rename refuses to replace what exists and is checked; when one fails,
// the renames made so far are taken back, so that the old server and its copy
// stay as they were.
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace kestovan {

class StepLog;
namespace KMonitor {
class Registry;
}

// The server being migrated, recorded when the migration starts, so that
// later steps find it by identifier rather than by its place in the list.
struct MigratedServer
{
    QString id;         // the old server's identifier
    QString name;       // its display name
    QString dataFolder; // its data folder
    QString confFile;   // its configuration file
    // The identifier of the temporary copy.
    QString tempId() const { return id + QLatin1String(TempSuffix); }
    static constexpr auto TempSuffix = "-32";
};

class SwitchOver
{
public:
    static constexpr auto CurrentDbVersion = "120000";
    static constexpr auto HideMark = "\nhide:true";

    enum class Outcome
    {
        Done,    // the converted server runs and the old one is hidden
        Stopped, // told to the user; the old server is untouched
    };

    SwitchOver(KMonitor::Registry& registry, const MigratedServer& server, const StepLog& log);

    Outcome Run();

    // The configuration of the copy, rewritten for the converted server: its
    // identifier and data folder, the current database version, and the two
    // marks of a converted server as its last lines. Other lines stay as they are.
    static QByteArray rewrittenConfiguration(const QByteArray& content, const QString& newId,
                                             const QString& newDataFolder);

    // Appends the hide mark; false when the file could not be written.
    static bool appendHideMark(const QString& confFile);

private:
    struct Rename
    {
        QString from;
        QString to;
    };
    bool tests();
    bool rename(const QString& from, const QString& to);
    void takeBack();
    bool stop(const QString& message);
    // The message box, and the same in the server's log.
    void tell(const QString& message);
    Outcome halted(const QString& message);
    void hideOldServer();

    KMonitor::Registry& m_registry;
    MigratedServer m_server;
    const StepLog& m_log;

    QString m_newId;
    QString m_folder;      // the copy's data folder
    QString m_newFolder;   // the same after its rename
    QString m_confFile;    // the copy's configuration file
    QString m_newConfFile; // the same after its rename
    QString m_setAside;    // where an old configuration of the new name goes; empty: none
    QString m_dumpRelative;
    std::vector<Rename> m_done;
    QByteArray m_originalConf;
    bool m_confRewritten = false;
    bool m_setAsideMarked = false;
};

} // namespace kestovan
