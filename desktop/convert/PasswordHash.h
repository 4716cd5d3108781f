// bcrypt hashes of the users' passwords in the modular-crypt form "$2b$12$...",
// 60 characters, each with a salt of its own from the system's random source.
#pragma once

#include <QString>

namespace kestovan::PasswordHash {

inline constexpr int Cost = 12;

// The hash of the password; empty when none could be made.
QString Make(const QString& password);
// True when the password matches the hash.
bool Verify(const QString& password, const QString& hash);

} // namespace kestovan::PasswordHash
