// One component process: started with its command, its output copied into
// ours as it comes, watched until it ends.
#pragma once

#include "process/Command.h"
#include "process/OutputTail.h"

#include <QObject>
#include <QProcess>
#include <memory>

namespace kestovan::control {

enum class ComponentStatus
{
    Stop,
    Active,
};

class Component : public QObject
{
    Q_OBJECT

public:
    Component(const QString& name, QObject* parent = nullptr);

    const QString& name() const { return m_name; }
    ComponentStatus status() const { return m_status; }
    void setStatus(ComponentStatus status) { m_status = status; }
    int startCount() const { return m_startCount; }

    // Starts the process and returns once it runs or failed to start. With an
    // output file both of its streams are appended there instead of being
    // copied into ours.
    void start(const Command& command, const QString& outputFile = {});
    // Whether the process was started and has not ended yet.
    bool isRunning() const;
    // Terminate and kill at once: components are stopped hard.
    void kill();

signals:
    void startFailed(const QString& error);
    void ended(bool withError, const QString& errorText);

private:
    void copyOutput();
    void finish(int exitCode, QProcess::ExitStatus exitStatus);

    QString m_name;
    ComponentStatus m_status = ComponentStatus::Stop;
    int m_startCount = 0;
    std::unique_ptr<QProcess> m_process;
    OutputTail m_output;
};

} // namespace kestovan::control
