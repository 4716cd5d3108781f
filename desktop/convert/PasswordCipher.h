// The reversible form in which older server databases keep each user's
// password: AES-256-GCM under a key derived with PBKDF2-HMAC-SHA256 from the
// installation's "passwordkey" (docs/password-cipher.md has the byte layout).
// A wrong key, a changed byte or a text in any other form decrypts to the
// empty text, never to a wrong password.
#pragma once

#include <QByteArray>
#include <QString>

namespace kestovan::PasswordCipher {

// The plain password, or the empty text when `cipher` (the decoded bytes of a
// stored value) can't be decrypted with `key`.
QString Decrypt(const QByteArray& cipher, const QString& key);
// The bytes that Decrypt turns back into `plain`, with a new salt and nonce.
QByteArray Encrypt(const QString& plain, const QString& key);

// The same for the Base64 text that the database holds.
QString DecryptStored(const QString& stored, const QString& key);
QString EncryptStored(const QString& plain, const QString& key);

} // namespace kestovan::PasswordCipher
