// The children of a process, read from /proc: what a search for a database
// server's connections needs to see.
#pragma once

#include <QList>
#include <QString>

namespace kestovan::platform::process {

// The processes whose parent is `pid`.
QList<qint64> children(qint64 pid);

} // namespace kestovan::platform::process
