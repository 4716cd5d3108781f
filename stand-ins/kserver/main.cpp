// KServer stand-in: a worker that only echoes, so that the balancer can be run
// and tested for real without the worker program.
#include "Worker.h"
#include "platform/TermSignal.h"

#include <QCoreApplication>
#include <csignal>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // The echo writes with splice(2), which has no way to ask for an error in
    // place of SIGPIPE when the client has gone.
    std::signal(SIGPIPE, SIG_IGN);
    // Ended by the default action, the worker would leave the kernel to close
    // its client's connection as if the echo were whole, with its last bytes
    // still held here; the balancer ends a worker it has lost this way.
    kestovan::platform::TermSignal termination;
    kestovan::standin::Worker worker(QCoreApplication::arguments().mid(1));
    QObject::connect(&termination, &kestovan::platform::TermSignal::received, &worker,
                     &kestovan::standin::Worker::terminate);
    QObject::connect(
        &worker, &kestovan::standin::Worker::finished, &application,
        [](int code) { QCoreApplication::exit(code); }, Qt::QueuedConnection);
    if (!worker.start())
        return 1;
    return QCoreApplication::exec();
}
