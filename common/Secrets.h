// The installation's secrets: the file root/secrets, mode 0600, "key:value" lines.
// Holds "dbpassword" (the role kestovanserver) and "passwordkey". Values are
// never logged and never put on a command line.
#pragma once

#include <QString>

namespace kestovan::secrets {

// The value of a key; empty when the file or the key is missing, or when the
// file can be read by others than its owner (then it is not trusted).
QString value(const QString& key, const QString& file = {});

} // namespace kestovan::secrets
