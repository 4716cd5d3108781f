// The words of the status channel. The supervisor's states are an enum inside
// the program; only here do they become the texts that the administration
// application reads.
#pragma once

#include "common/Frames.h"

namespace kestovan::control {

enum class SupervisorStatus
{
    Pending, // started; not every component switched on runs yet
    Active,  // greeting, answer, start finished, heartbeat
    Closing, // a quit request is being carried out
    Stopped, // the components are stopped, or one of them ended
};

// The largest request we read: far above any frame the administration
// application sends, small enough that a stuck peer costs nothing.
inline constexpr qsizetype RequestLimit = qsizetype{64} * 1024;

namespace request {
inline constexpr auto Quit = "kQIT";
inline constexpr auto Status = "status";
} // namespace request

frames::KeywordMessage statusMessage(SupervisorStatus status);
// A component folder is missing, or the database cluster could not be made.
frames::KeywordMessage componentMissing(const QByteArray& token);
// A process of ours is not there: the database server that did not come up or
// no longer runs, or a component that ended. `name` is its status name.
frames::KeywordMessage processError(const QByteArray& name);

} // namespace kestovan::control
