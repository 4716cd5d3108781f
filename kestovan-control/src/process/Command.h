// A program to run: its path, its argument list and its environment. Nothing
// here goes through a shell.
#pragma once

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>

namespace kestovan::control {

struct Command
{
    QString program;
    QStringList arguments;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

struct CommandResult
{
    bool ran = false;  // it started and ended by itself
    int exitCode = 0;  // when it ran
    QString error;     // why it failed: could not start, exit status, signal
    QByteArray output; // its standard output

    bool succeeded() const { return ran && exitCode == 0; }
};

// Runs a command to its end without blocking the event thread, then calls
// `done` in `context`. Its standard error is discarded.
void runToEnd(const Command& command, QObject* context,
              std::function<void(const CommandResult&)> done);

// The text of an ended process's failure, "exit status 3" or "signal 9 (Killed)".
QString exitText(bool crashed, int code);

} // namespace kestovan::control
