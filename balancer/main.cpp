// KBalancer: hands the clients of one server instance to its worker processes.
#include "balancer/App.h"
#include "platform/SystemLog.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    // A relayed message costs the balancer a wake-up in each direction, and
    // Qt's own event dispatcher does less in one than the GLib one. Only this
    // process is meant: the workers it starts choose for themselves.
    const bool chosen = qEnvironmentVariableIsSet("QT_NO_GLIB");
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication application(argc, argv);
    if (!chosen)
        qunsetenv("QT_NO_GLIB");
    kestovan::platform::systemlog::open(QStringLiteral("KBalancer"));
    kestovan::balancer::App app({{}, QCoreApplication::applicationFilePath()});
    return app.Run(QCoreApplication::arguments());
}
