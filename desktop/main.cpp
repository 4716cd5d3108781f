// Kestovan Server, the administration application: creates the application
// object, runs its start-up, opens the main window and then serves the event
// loop. Closing the main window ends the program.
#include "desktop/Startup.h"
#include "desktop/WindowWiring.h"
#include "desktop/convert/ConvertOpeners.h"
#include "desktop/core/App.h"
#include "desktop/monitor/Registry.h"
#include "desktop/ui/main/MainWindow.h"
#include "platform/FileLock.h"
#include "platform/Memory.h"
#include "platform/SystemLog.h"

#include <QApplication>

int main(int argc, char** argv)
{
    kestovan::platform::mapLargeBlocksApart();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestovan Server"));
    QApplication::setApplicationVersion(QStringLiteral(KESTOVAN_VERSION_SHORT));
    kestovan::platform::systemlog::open(QStringLiteral("Kestovan Server"));
    const std::unique_ptr<kestovan::SharedFolderClaim> claim = kestovan::claimSharedFolder();
    if (!claim)
        return kestovan::AlreadyRunningExit;

    kestovan::App app;
    kestovan::KMonitor::Registry registry;
    kestovan::connectBetaConverter(registry);
    app.setRegistrySteps(kestovan::registrySteps(registry));
    // Quitting only lets go of the control connections: the servers and
    // their control processes keep running until the next start reaches them.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &registry,
                     &kestovan::KMonitor::Registry::CloseConnections);
    app.Open();
    if (app.QuitRequested())
        return app.ExitCode();
    // The window opens also after a failed step, so that no process runs
    // unseen; closing it quits, and so does Quit in its menu.
    std::unique_ptr<kestovan::WindowWiring> wiring;
    const std::unique_ptr<kestovan::MainWindow> window =
        kestovan::openMainWindow(app, registry, [&](kestovan::MainWindow& opening) {
            wiring = std::make_unique<kestovan::WindowWiring>(opening, registry);
        });
    QApplication::setQuitOnLastWindowClosed(false);
    return QApplication::exec();
}
