// How the programs that a test started ended. A test that passes while one of
// them crashed, or wrote a sanitizer report, proves nothing, so every test
// executable's main (TestMain.cpp) checks this at the end of each test:
//
// - The test process runs as the child of a small reaper that adopts every
//   program started from it whose parent goes (a detached program, or one
//   whose starter ended) and collects it at once, as init does; one that
//   ended by a signal it brought on itself (SIGSEGV, SIGABRT, SIGBUS, SIGFPE,
//   SIGILL, SIGTRAP, SIGSYS) fails the test. SIGTERM and SIGKILL are how
//   programs are ended, by tests and by our own programs alike, and pass. So
//   does SIGPIPE: a program ended while it starts a detached one leaves the
//   forked helper of that start writing the new pid to a pipe that nobody
//   reads any more, and Qt ignores SIGPIPE in every program that writes to a
//   socket.
// - The sanitizers of every program started from the test write their reports
//   into a folder of the test process's own; any report fails the test and is
//   shown whole.
//
// Programs that a fixture holds as its own child (a QProcess) are reaped by Qt;
// the fixture hands each such QProcess to watchProcess().
#pragma once

#include <QProcess>
#include <QString>

namespace kestovan::test {

// Installs the checks: forks, the parent staying behind as the reaper of the
// test's orphaned programs and ending with the test process's status, and
// points the sanitizers of the programs started from here at a report folder.
// Called once by the tests' main, before any test and before any thread.
void watchProgramEnds();

// Checks what ended since the last call and adds a test failure for each crash
// and each sanitizer report. The tests' main calls it at the end of each test.
void checkProgramEnds();

// Adds a test failure for each program of the test, this process among them,
// that listens outside the test's port blocks: it may hold a port that another
// test running beside it was given, and fail that test or its own. The tests'
// main calls it at the end of each test, after the fixture has ended its
// programs, so it finds what outlives them too.
void checkListeners();

// The process under which everything that the test started runs, orphans
// included: the reaper, else (no fork was possible) this process.
qint64 programsRoot();

// A test that makes a program crash on purpose says so, for that process id.
void expectCrash(qint64 pid);

// Judges `process`, which runs or will run a program of ours, when it ends:
// a signal that it brought on itself fails the test that is running then.
void watchProcess(QProcess& process);

} // namespace kestovan::test
