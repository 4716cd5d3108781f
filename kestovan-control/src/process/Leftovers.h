// Ending what an earlier run left behind. Only this installation's processes
// are meant: those whose executable lies under the components folder. A
// program of the same name elsewhere on the machine is none of ours.
#pragma once

#include <QObject>
#include <QStringList>
#include <chrono>
#include <functional>

namespace kestovan::control {

// The grace that a leftover has between the terminate and the kill signal.
inline constexpr std::chrono::milliseconds LeftoverGrace{3000};

// Sends the terminate signal to every process under `folder` named by one of
// `programs`, kills those that are still there after the grace, then calls
// `done` in `context`. The event thread goes on meanwhile.
void endLeftovers(const QString& folder, const QStringList& programs, QObject* context,
                  std::function<void()> done);

} // namespace kestovan::control
