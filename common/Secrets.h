// The installation's secrets: the file root/secrets, mode 0600, "key:value" lines.
// Holds "dbpassword" (the role kestovanserver) and "passwordkey". Values are
// never logged and never put on a command line.
#pragma once

#include <QString>

namespace kestovan::secrets {

// Why a lookup found its value, or none.
enum class Source
{
    Found,
    NoFile,
    NoKey,
    // Others than its owner may read or write the file: it is not trusted.
    TooOpen,
    Unreadable,
};

struct Secret
{
    QString value; // empty unless found
    Source source = Source::NoFile;
    QString file; // the file that was looked in
};

Secret lookup(const QString& key, const QString& file = {});

// The value of a key; empty when lookup() finds none.
QString value(const QString& key, const QString& file = {});

} // namespace kestovan::secrets
