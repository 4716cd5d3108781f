// Preference records of a running server: a read asks its control process
// for a record, whose answer arrives later on the control channel; a write
// stores a new value of a record.
#pragma once

#include <QString>

namespace kestovan::dbModule {

// Nothing is sent when no server has the identifier.
void ReadPrefs(const QString& serverId, const QString& record);
// The value travels as record name, byte 2, data, byte 2, "1" or "0"; data
// holding the byte 2 (or a frame byte) is refused and logged. Every write is
// entered in the server's log. False when nothing was sent.
bool WritePrefs(const QString& serverId, const QString& record, const QString& data, bool flag);

} // namespace kestovan::dbModule
