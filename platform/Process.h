// Starting, finding and ending processes.
//
// Programs are started with an argument list, never through a shell line made
// from outside values. Control processes, services and workers outlive the
// object and the program that started them, and inherit none of our sockets
// (Qt opens every descriptor close-on-exec).
//
// Processes are ended by name only within this installation: those whose
// executable lies under a given folder. Nothing here signals a pid of 1 or less.
#pragma once

#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <csignal>

namespace kestovan::platform::process {

struct Launch
{
    QString program;
    QStringList arguments;
    QString workingDirectory;          // empty: ours
    QProcessEnvironment environment{}; // empty: ours
    QString outputFile; // empty: discard; else standard output and error are appended
};

// Starts a program that keeps running on its own. Returns its pid, or 0 when it
// could not be started; `error` then says why.
qint64 startDetached(const Launch& launch, QString* error = nullptr);

// The words of a command line as a log shows them: joined by single blanks.
QString joinedLine(const QString& program, const QStringList& arguments);

// True while a process with this id exists and is not a zombie.
bool alive(qint64 pid);

// Sends a signal; false for a pid of 1 or less or when the signal could not be sent.
bool signal(qint64 pid, int sig = SIGTERM);

// Waits until the process has gone; true when it did within the time.
bool waitGone(qint64 pid, std::chrono::milliseconds timeout);

// Ends a process: SIGTERM, then SIGKILL when it has not gone within the grace period.
bool end(qint64 pid, std::chrono::milliseconds grace = std::chrono::seconds(5));

// Makes a child started by `process` the leader of a process group of its own,
// so that what it forks can be ended with it.
void ownGroup(QProcess& process);
// Kills every process of the group that `leader` led, and waits until none is
// left; true when they went within the time.
bool endGroup(qint64 leader, std::chrono::milliseconds timeout);

// The absolute path of a process's executable, also when the file has been
// replaced or deleted since it started; empty when it cannot be read.
QString executable(qint64 pid);

// The words a process was started with, its program first; empty when they cannot be read.
QStringList commandLine(qint64 pid);

// The ids of the processes whose executable lies under `folder` (at any depth)
// and is named `name` (without regard to case; an empty name matches every one).
QList<qint64> under(const QString& folder, const QString& name = {});

// The same for a process named any of `names` (none when there are none), in
// one walk over /proc: on a machine of thousands of processes a walk takes a
// noticeable while.
QList<qint64> underAny(const QString& folder, const QStringList& names);

// The ids of the processes whose executable, wherever it lies, is named
// `name` (without regard to case). Another account's process counts by the
// first word it was started with, which is all that /proc shows of it.
QList<qint64> named(const QString& name);

// The user id a process runs under (its effective one); -1 when /proc does
// not show the process.
qint64 account(qint64 pid);
// The name of a user id, or the number where the system knows no name.
QString accountName(qint64 uid);
// True when the process may create and delete files in `folder` by the
// folder's owner, group and other rights, as its ids and groups in /proc say.
bool mayWriteFolder(qint64 pid, const QString& folder);

// The postmaster pid that a database cluster's pid file names; 0 when there is none.
qint64 postmasterPid(const QString& clusterFolder);

// The folder a process works in; empty when it cannot be read.
QString workingFolder(qint64 pid);

// True when /proc lets us see the process's executable: it runs under our
// account. Another account's process may be anything, a live server too.
bool inspectable(qint64 pid);

// True when the process is a PostgreSQL server of this cluster folder, as
// /proc shows it: its executable is or was named postgres (an upgrade replaces
// the file under a running server) and it works in that very folder. A pid
// file outlives a crash and its pid is reused, so the pid alone says nothing.
// This program itself never counts.
bool postmasterOf(qint64 pid, const QString& clusterFolder);

} // namespace kestovan::platform::process
