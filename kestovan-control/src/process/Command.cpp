#include "process/Command.h"

#include <QProcess>
#include <cstring>

namespace kestovan::control {

void runToEnd(const Command& command, QObject* context,
              std::function<void(const CommandResult&)> done)
{
    auto* process = new QProcess(context);
    process->setProgram(command.program);
    process->setArguments(command.arguments);
    process->setProcessEnvironment(command.environment);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());

    auto finish = [process, done = std::move(done)](const CommandResult& result) {
        process->disconnect();
        process->deleteLater();
        done(result);
    };
    QObject::connect(process, &QProcess::finished, context,
                     [process, finish](int exitCode, QProcess::ExitStatus status) {
                         CommandResult result;
                         result.output = process->readAllStandardOutput();
                         const bool crashed = status == QProcess::CrashExit;
                         result.ran = !crashed;
                         result.exitCode = exitCode;
                         if (crashed || exitCode != 0)
                             result.error = exitText(crashed, exitCode);
                         finish(result);
                     });
    QObject::connect(process, &QProcess::errorOccurred, context,
                     [process, finish](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return;
                         CommandResult result;
                         result.error = process->errorString();
                         finish(result);
                     });
    process->start();
}

QString exitText(bool crashed, int code)
{
    if (crashed)
        return QStringLiteral("signal %1 (%2)")
            .arg(code)
            .arg(QString::fromLocal8Bit(::strsignal(code)));
    return QStringLiteral("exit status %1").arg(code);
}

} // namespace kestovan::control
