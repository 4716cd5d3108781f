// Identifiers and base ports for new servers, and the configuration file of
// a copy of an existing server.
#pragma once

#include <QString>

namespace kestovan::Tools {

// The letters an identifier is drawn from: no I, O, 0 or 1, which read alike.
inline constexpr auto IdentifierAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
inline constexpr int IdentifierLength = 4;
inline constexpr int FirstBasePort = 40000;
inline constexpr int BasePortStep = 1000;

// Four letters of the alphabet, drawn uniformly.
QString CreateUID();
// An identifier that no server has.
QString GetFreeUID();
// True when no configured server has the identifier and no configurations
// folder holds its .conf file, listed or hidden. An identifier that is no
// plain file name is never free.
bool CheckFreeUID(const QString& id);
// The registry's first base port (40000) for the first server, else 1000
// above the highest base port in use and at least 1000 above the first base
// port; 0 when a server's ports there would pass 65535.
int GetFreePort();
// Writes <id>.conf for a server that is to be converted, reads the
// configurations again and asks the main window to select it. False, with
// the reason told, when nothing was written.
bool CreateTempServerConf(const QString& name, const QString& id, const QString& dataFolder);

} // namespace kestovan::Tools
