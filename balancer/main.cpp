// KBalancer: hands the clients of one server instance to its worker processes.
#include "balancer/App.h"
#include "platform/SystemLog.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    kestovan::platform::systemlog::open(QStringLiteral("KBalancer"));
    kestovan::balancer::App app({{}, QCoreApplication::applicationFilePath()});
    return app.Run(QCoreApplication::arguments());
}
