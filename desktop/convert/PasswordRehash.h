// Re-hashing of a server's stored passwords: every user's password and
// administrator password, kept in the reversible form of older versions, gets
// a bcrypt hash in the columns PASSHASH and ADMPASSHASH. The old columns stay
// as they are. Passwords stored in any other form are logged and not
// converted.
#pragma once

#include "desktop/servers/ConnectionSettings.h"

#include <QString>
#include <functional>

namespace kestovan {

struct RehashOutcome
{
    int hashed = 0;  // users whose PASSHASH was written
    int skipped = 0; // users whose password could not be decrypted or verified
};

// What the key makes of the stored passwords of a database: how many users
// hold one, and whether the key decrypts at least one of them.
struct KeyCheck
{
    int stored = 0;
    bool decrypts = false;
};

// Reads the user passwords of `database` without changing anything; a
// database without a user list holds none. Throws an Error when the
// database can't be opened or refuses the select.
KeyCheck checkPasswordKey(const ConnectionSettings& database, const QString& passwordKey);

// Works on the database `server`, with the installation's `passwordKey`.
// Throws an Error when the database can't be opened or refuses a statement;
// the hashes are then written for none of the users.
RehashOutcome createHashes(const ConnectionSettings& server, const QString& passwordKey,
                           const std::function<void(const QString&)>& log);

} // namespace kestovan
