// Before anything starts, the installation must be complete: every component
// folder must be there, and the shared database cluster, which is created on
// the spot when it is missing.
#pragma once

#include <QByteArray>
#include <QString>

namespace kestovan::control {

// The token of the first missing part ("api", "db", "mail", "pg", "socket",
// "files", "web"); empty when everything is there.
QByteArray checkComponents();

// Only a path that the file system reports as not existing is missing; one
// that cannot be examined for another reason counts as present.
bool isMissing(const QString& path);

} // namespace kestovan::control
