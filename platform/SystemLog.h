// The operating system's log: syslog, and standard error for whoever started us.
#pragma once

#include <QString>
#include <functional>

namespace kestovan::platform::systemlog {

// Opens the log under the program's name; called once by each main().
void open(const QString& ident);
// Writes one line at error priority.
void write(const QString& line);
// Tests see every line through this; an empty function restores normal writing.
void setSink(std::function<void(const QString&)> sink);

} // namespace kestovan::platform::systemlog
