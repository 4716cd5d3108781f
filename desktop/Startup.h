// The desktop's part of the start-up: the server registry and the reconnect
// sweep (which App runs after its kernel check), then the main window; and, on
// the very first run, the supervisor's configuration.
#pragma once

#include "platform/FileLock.h"

#include <QString>
#include <functional>
#include <memory>

namespace kestovan {

class App;
class MainWindow;
namespace KMonitor {
class Registry;
}

// The exit status of an application that ends because another one runs for
// its shared folder.
inline constexpr int AlreadyRunningExit = 3;

// The locks that keep the shared folder this run's: a write lock on the lock
// file, and the folder's own lock, which is none when an account that may not
// write the folder holds it.
struct SharedFolderClaim
{
    std::unique_ptr<platform::FileLock> folder;
    std::unique_ptr<platform::FileLock> file;
};

// Claims the shared folder for this run: two applications on one folder
// would both start, stop and kill the same servers. Returns the held locks,
// which the caller keeps for the whole run; nullptr when another process
// that could run this installation holds them or they cannot be taken,
// after saying so and naming the holder. Creates the shared folder and its
// lock file when they are missing and writes nothing else.
std::unique_ptr<SharedFolderClaim> claimSharedFolder();

// Reads the servers and reconnects to control processes that still run. A
// failure of either is reported and the start-up goes on, so that the window
// opens and shows what happened.
std::function<void()> registrySteps(KMonitor::Registry& registry);

// Opens the main window at the end of the start-up: the short height, the
// application line hidden, InitFinished set, then the opening work.
// `beforeOpening` connects the window's requests first: the opening itself may
// already ask for the add-server dialog.
std::unique_ptr<MainWindow>
openMainWindow(App& app, KMonitor::Registry& registry,
               const std::function<void(MainWindow&)>& beforeOpening = {});

// On a first run (no Monitor.conf and no system.conf yet) writes system.conf,
// so that the servers share one cluster under the supervisor. Never replaces
// an existing file. False, with the reason in *error, when one was needed and
// could not be written; no part of a file is left then.
bool writeFirstRunSystemConf(const QString& configurationsFolder, QString* error = nullptr);

} // namespace kestovan
