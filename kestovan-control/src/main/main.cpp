// kestovan-control: supervises the shared components of the installation.
#include "main/Console.h"
#include "main/SignalWatcher.h"
#include "main/Supervisor.h"
#include "preferences/Preferences.h"

#include <QCoreApplication>
#include <csignal>

using namespace kestovan::control;

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const ParsedOptions options = parseOptions(arguments);
    if (!options.preferences) {
        if (!options.error.isEmpty())
            console::err(options.error);
        console::errRaw(usageText().toUtf8());
        return BadOptions;
    }

    QCoreApplication application(argc, argv);
    for (const QString& line : bannerLines(*options.preferences, qEnvironmentVariable("ENV")))
        console::out(line);

    Supervisor supervisor(*options.preferences);
    SignalWatcher signalWatcher({SIGTERM, SIGINT});
    QObject::connect(&signalWatcher, &SignalWatcher::received, &supervisor,
                     [&supervisor] { supervisor.quit({}); });
    supervisor.start();
    return application.exec();
}
