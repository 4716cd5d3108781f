#include "process/Component.h"

#include "main/Console.h"
#include "platform/Process.h"

#include <csignal>

namespace kestovan::control {

Component::Component(const QString& name, QObject* parent) : QObject(parent), m_name(name) {}

void Component::start(const Command& command, const QString& outputFile)
{
    m_process = std::make_unique<QProcess>();
    QProcess* process = m_process.get();
    process->setProgram(command.program);
    process->setArguments(command.arguments);
    process->setProcessEnvironment(command.environment);
    process->setStandardInputFile(QProcess::nullDevice());
    if (!outputFile.isEmpty()) {
        process->setStandardOutputFile(outputFile, QIODevice::Append);
        process->setStandardErrorFile(outputFile, QIODevice::Append);
    }
    connect(process, &QProcess::readyReadStandardOutput, this, &Component::copyOutput);
    connect(process, &QProcess::readyReadStandardError, this, &Component::copyOutput);
    connect(process, &QProcess::started, this, [this] {
        m_status = ComponentStatus::Active;
        ++m_startCount;
    });
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            emit startFailed(m_process->errorString());
    });
    connect(process, &QProcess::finished, this, &Component::finish);
    process->start();
    // The start itself takes a moment only; waiting for it means that the
    // status says "active" as soon as the start is reported.
    process->waitForStarted();
}

bool Component::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

void Component::kill()
{
    if (isRunning() && m_process->processId() > 1) {
        const qint64 pid = m_process->processId();
        platform::process::signal(pid, SIGTERM);
        platform::process::signal(pid, SIGKILL);
    }
    m_status = ComponentStatus::Stop;
}

void Component::copyOutput()
{
    // A component whose streams both go to its log file leaves us nothing to
    // read: the process is then open for writing only.
    if (!m_process->isReadable())
        return;
    const QByteArray out = m_process->readAllStandardOutput();
    if (!out.isEmpty()) {
        console::outRaw(out);
        m_output.append(out);
    }
    const QByteArray err = m_process->readAllStandardError();
    if (!err.isEmpty())
        console::errRaw(err);
}

void Component::finish(int exitCode, QProcess::ExitStatus exitStatus)
{
    copyOutput();
    console::out(QByteArrayLiteral("Output: ") + m_output.bytes());
    const bool crashed = exitStatus == QProcess::CrashExit;
    const bool withError = crashed || exitCode != 0;
    emit ended(withError, withError ? exitText(crashed, exitCode) : QString());
}

} // namespace kestovan::control
