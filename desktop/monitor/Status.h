// The run state of a server or of the supervisor, as the registry keeps it.
// The words are what the status display shows and what peers send; they are
// compared without regard to case.
#pragma once

#include <QString>

namespace kestovan::KMonitor {

enum class Status
{
    None,    // not running as far as we know
    Pending, // launched, not yet reported
    Active,
    Closing, // the stop has been asked for
    Stopped, // the control connection failed, or the supervisor has stopped
};

// "PENDING", "ACTIVE", "CLOSING", "STOPPED" or the empty text.
QString statusWord(Status status);

// The supervisor's own word for a status it reports: "ACTIVE", "PENDING",
// "closing", "stopped".
QString supervisorWord(Status status);

} // namespace kestovan::KMonitor
