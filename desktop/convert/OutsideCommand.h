// One run of an outside program of the cluster (psql, pg_ctl, pg_dump,
// pg_restore): an argument list, no shell, the role's password in the
// environment only, and the outcome judged by the exit status alone, since the
// cluster words its messages in its own language.
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>

namespace kestovan {

struct CommandOutcome
{
    bool succeeded = false;
    QString output; // standard output and error together
    QString reason; // why it failed: not started, timed out, or the exit status
};

CommandOutcome runOutsideCommand(const QString& program, const QStringList& arguments,
                                 const QProcessEnvironment& environment,
                                 std::chrono::milliseconds timeout);

} // namespace kestovan
