// KBalancer: hands the clients of one server instance to its worker processes.
#include "balancer/App.h"
#include "balancer/EpollEventDispatcher.h"
#include "platform/SystemLog.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    // The balancer's event loop waits on epoll (EpollEventDispatcher.h says
    // why). Set before the application object, so that Qt makes none of its
    // own for this thread; other threads keep Qt's.
    QCoreApplication::setEventDispatcher(new kestovan::balancer::EpollEventDispatcher);
    QCoreApplication application(argc, argv);
    kestovan::platform::systemlog::open(QStringLiteral("KBalancer"));
    kestovan::balancer::App app({{}, QCoreApplication::applicationFilePath()});
    return app.Run(QCoreApplication::arguments());
}
