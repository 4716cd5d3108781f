// The application object of Kestovan Server: its start-up sequence, the
// installation of the shared components from the bundle into the shared data
// root, the shared folders and their permissions, and the install log.
//
// One App exists per run; App::instance() reaches it. Everything runs on the
// event thread, and the commands of the installation are waited for.
#pragma once

#include "platform/AdminRights.h"

#include <QObject>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

namespace kestovan {

class App : public QObject
{
    Q_OBJECT

public:
    explicit App(QObject* parent = nullptr);
    ~App() override;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The App of this run; nullptr before it has been created.
    static App* instance();

    // --- start-up -----------------------------------------------------------

    // Runs the start-up sequence. A step that fails without handling its error
    // ends the sequence, and the error is reported under "App.Open".
    void Open();

    // Ends the program with an exit code: at once when the event loop runs,
    // else as soon as start-up returns to main().
    void Quit(int code);
    bool QuitRequested() const { return m_quitRequested; }
    int ExitCode() const { return m_exitCode; }

    // Sets HandleModule::OSVersion from the system's version query; leaves it
    // when the system has no such version.
    void GetOSVersion();
    // Reports a secrets file that others may read, which is not used.
    void CheckSecrets();
    // The error-code generation for a version number whose hexadecimal digits
    // read major, minor and patch (0x1068 for 10.6.8).
    static int OSCodeFor(int version);

    QRandomGenerator& Randomizer() { return m_randomizer; }
    bool InitFinished = false;

    // --- shared folders -----------------------------------------------------

    // Installs when needed, then checks the shared data root (KestovanServer;
    // the older Kestovan when `flag` is false), its Components folder, and
    // creates its Configurations folder. Quits with a message when the root or
    // its Components are missing or Configurations cannot be made.
    void FindFolders(bool flag);
    // The shared data root (or the older root), created when missing; empty,
    // after telling the user, when it cannot be created.
    QString DefaultDataFolder(bool flag);
    // Creates a folder and makes it writable, asking for administrator rights
    // where needed. Never through a symbolic link. Returns its argument.
    QString InstallMacChmodFolder(const QString& folder);

    // --- installation -------------------------------------------------------

    // Installs the components, old configurations and database programs unless
    // the version file names the running build, and writes the version file
    // when all three steps succeeded.
    void InstallMacFiles();
    // True when the version file exists and holds the running build number.
    bool CheckVersion();
    // Appends "<place> <level> <message>" to the install log; creates the
    // folders it needs and drops the line silently when it cannot.
    void LogError(const QString& place, int level, const QString& message);

    // The three installation steps; each reports its failures itself and
    // returns whether everything it ran succeeded.
    bool InstallMacFilesSharedComponents();
    bool InstallMacFilesMoveConfs();
    bool InstallMacFilesSharedPostgres();
    // Gives Components/<folder>/<name>.txt its working name <name>.
    bool RenameNodeFiles(const QString& folder, const QString& name);

    // Folders set by the installation driver; empty until it has run.
    QString FolderResources;
    QString FolderResourcesApplicationSupport;
    QString FolderResourcesShared;
    QString FolderMacShared;

    // The version file's folder and path.
    QString VersionFolder() const;
    QString VersionFile() const;

    // The pause before a folder's permissions are tested again; tests replace it.
    void setPause(std::function<void(std::chrono::milliseconds)> pause)
    {
        m_pause = std::move(pause);
    }
    // The server registry's part of the start-up: reading the server
    // configurations and the reconnect sweep. The program that links the
    // registry sets it; it runs right after the kernel check.
    void setRegistrySteps(std::function<void()> steps) { m_registrySteps = std::move(steps); }
    // The system's version query (nothing when the system has no such numbering).
    void setVersionQuery(std::function<std::optional<int>()> query)
    {
        m_versionQuery = std::move(query);
    }

private:
    struct Command
    {
        int code = 0;
        QString line;
    };
    Command run(const QString& program, const QStringList& arguments);
    void repairPermissions(const QString& folder);
    QString rootPath() const;

    QRandomGenerator m_randomizer;
    platform::AdminRights::Result m_lastAdminResult; // of the last permission repair
    bool m_quitRequested = false;
    int m_exitCode = 0;
    std::function<void(std::chrono::milliseconds)> m_pause;
    std::function<std::optional<int>()> m_versionQuery;
    std::function<void()> m_registrySteps;
};

} // namespace kestovan
