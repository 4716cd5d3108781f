// Kestovan Server, the administration application: creates the application
// object, runs its start-up and then serves the event loop.
#include "desktop/convert/ConvertOpeners.h"
#include "desktop/core/App.h"
#include "desktop/monitor/Registry.h"
#include "platform/SystemLog.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestovan Server"));
    QApplication::setApplicationVersion(QStringLiteral(KESTOVAN_VERSION_SHORT));
    kestovan::platform::systemlog::open(QStringLiteral("Kestovan Server"));

    kestovan::App app;
    kestovan::KMonitor::Registry registry;
    kestovan::connectBetaConverter(registry);
    app.setRegistrySteps([&registry] {
        registry.ReadConfigurations(false);
        registry.TryKControlConnection();
    });
    // Quitting only lets go of the control connections: the servers and
    // their control processes keep running until the next start reaches them.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &registry,
                     &kestovan::KMonitor::Registry::CloseConnections);
    app.Open();
    if (app.QuitRequested())
        return app.ExitCode();
    // Until the main window exists, nothing closes the last window; the loop
    // runs until the program is asked to quit.
    QApplication::setQuitOnLastWindowClosed(false);
    return QApplication::exec();
}
