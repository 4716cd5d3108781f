// KControl, the stand-in for a server's control process:
//   KControl <server id> <version stamp> <system base port | 1 | 0>
#include "platform/SystemLog.h"
#include "platform/TermSignal.h"
#include "stand-ins/kcontrol/ControlProcess.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    using namespace kestovan;
    QCoreApplication app(argc, argv);
    platform::systemlog::open(QStringLiteral("KControl"));
    const std::optional<kcontrol::StartArguments> arguments =
        kcontrol::StartArguments::parse(app.arguments());
    if (!arguments) {
        platform::systemlog::write(QStringLiteral(
            "usage: KControl <server id> <version stamp> <system base port | 1 | 0>"));
        return 2;
    }
    platform::TermSignal termination;
    kcontrol::ControlProcess control(*arguments);
    QObject::connect(&termination, &platform::TermSignal::received, &control,
                     &kcontrol::ControlProcess::terminate);
    if (!control.start())
        return 1;
    return app.exec();
}
