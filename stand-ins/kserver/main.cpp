// KServer stand-in: a worker that only echoes, so that the balancer can be run
// and tested for real without the worker program.
#include "Worker.h"

#include <QCoreApplication>
#include <csignal>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // The echo writes with splice(2), which has no way to ask for an error in
    // place of SIGPIPE when the client has gone.
    std::signal(SIGPIPE, SIG_IGN);
    kestovan::standin::Worker worker(QCoreApplication::arguments().mid(1));
    QObject::connect(
        &worker, &kestovan::standin::Worker::finished, &application,
        [](int code) { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    if (!worker.start())
        return 1;
    return QCoreApplication::exec();
}
