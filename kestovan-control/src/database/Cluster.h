// The shared PostgreSQL cluster: its creation and the commands that start,
// stop and query its server. The cluster opens no Unix socket and listens on
// the loopback interface only; it trusts connections from there, since the
// components are given no password.
#pragma once

#include "process/Command.h"

#include <QByteArray>

namespace kestovan::control::cluster {

inline constexpr auto Superuser = "kestovanserver";
inline constexpr auto Locale = "de_DE.UTF-8";
inline constexpr auto LogName = "Kestovan_PostgreSQL_Log.txt";

// A program of the installed database system.
QString program(const QString& name);

// Runs the cluster initialiser and waits for it. On failure its output goes to
// the standard error, so that the reason reaches the log.
bool createDatabase();

Command startCommand(quint16 port);
Command stopCommand();
Command statusCommand();
// Whether the status command's output says that the server runs.
bool reportsRunning(const QByteArray& output);

} // namespace kestovan::control::cluster
