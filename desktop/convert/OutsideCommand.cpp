#include "desktop/convert/OutsideCommand.h"

#include <QProcess>

namespace kestovan {

CommandOutcome runOutsideCommand(const QString& program, const QStringList& arguments,
                                 const QProcessEnvironment& environment,
                                 std::chrono::milliseconds timeout)
{
    CommandOutcome outcome;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted()) {
        outcome.reason = QStringLiteral("could not be started: ") + program;
        return outcome;
    }
    if (!process.waitForFinished(static_cast<int>(timeout.count()))) {
        process.kill();
        process.waitForFinished();
        outcome.output = QString::fromLocal8Bit(process.readAll());
        outcome.reason = QStringLiteral("did not finish in time");
        return outcome;
    }
    outcome.output = QString::fromLocal8Bit(process.readAll());
    outcome.succeeded = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!outcome.succeeded)
        outcome.reason = process.exitStatus() == QProcess::NormalExit
                             ? QStringLiteral("exit status ") + QString::number(process.exitCode())
                             : QStringLiteral("ended by a signal");
    return outcome;
}

} // namespace kestovan
