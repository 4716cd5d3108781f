// The parent and command line of processes, read from /proc: what a search
// for a database server's connections needs to see.
#pragma once

#include <QList>
#include <QString>

namespace kestovan::platform::process {

// The processes whose parent is `pid`.
QList<qint64> children(qint64 pid);

// The process's command line, its arguments joined by blanks (a server
// process that retitles itself shows its title); empty when it cannot be read.
QString commandLine(qint64 pid);

} // namespace kestovan::platform::process
