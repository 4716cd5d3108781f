// The approved client addresses "%ipfilter": a flag ("1" when the list holds
// an address, else "0") and the addresses, each field followed by byte 28.
// Addresses are opaque texts, kept as typed.
#pragma once

#include <QString>
#include <QStringList>

namespace kestovan::IPFilterRecord {

// The addresses of a value: the fields between the flag and the last one,
// which is what follows the final byte 28.
QStringList addresses(const QString& value);

QString build(const QStringList& addresses);

} // namespace kestovan::IPFilterRecord
