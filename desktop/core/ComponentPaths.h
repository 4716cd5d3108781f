// The paths of our own component programs as words of a KShell command, and
// the check whether a process still runs.
#pragma once

#include <QString>

namespace kestovan::HandleModule {

// The path between double quotes when it contains a blank, else unchanged.
// KShell takes such a word as the path inside the quotes, so a path with
// blanks, quotes, "$" or backslashes reaches the program as it is.
QString MaskPath(const QString& path);

// The masked path of a component's program: Components/<name>/<name>, except
// that kestovan-control lies in Components/control. Shows what is missing in a
// message box and gives an empty text when the folder or the program is not there.
QString GetMaskComponentItem(const QString& name);

} // namespace kestovan::HandleModule

namespace kestovan::Process {

// True while the process with this id exists; one that we may not signal
// counts as alive.
bool Alive(qint64 pid);

} // namespace kestovan::Process
