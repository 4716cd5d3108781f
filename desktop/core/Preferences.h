// Program-wide settings. They start from these values at every run; nothing
// here is saved.
#pragma once

namespace kestovan::Preferences {

// The application's own base port: the shared database cluster listens on it
// plus 90 on 127.0.0.1. Fixed for the whole run.
inline constexpr int BasePort = 9700;
inline constexpr int DatabasePortOffset = 90;

// Set once system.conf has been found: one supervisor runs one shared cluster
// for every server.
inline bool Betafunction = false;
// True while a server is started for its conversion.
inline bool ConvertInProgress = false;
// The "logall" value that a new server's configuration file gets.
inline bool logall = false;

} // namespace kestovan::Preferences
