/*
 * Turns the approved-address value into a list and back; the round trip holds as long as no
 * address contains the separator itself.
 */
#include "desktop/preferences/IPFilterRecord.h"

#include "desktop/preferences/PrefRecord.h"

namespace kestovan::IPFilterRecord {

QStringList addresses(const QString& value)
{
    const QStringList fields = value.split(PrefRecord::FieldSeparator);
    // An empty list is "0" and its separator, which split into two fields, the flag and an empty
    // rest; hence the limit of 3.
    return fields.size() < 3 ? QStringList() : fields.mid(1, fields.size() - 2);
}

QString build(const QStringList& addresses)
{
    QString value = addresses.isEmpty() ? QStringLiteral("0") : QStringLiteral("1");
    value += PrefRecord::FieldSeparator;
    for (const QString& address : addresses)
        value += address + PrefRecord::FieldSeparator;
    return value;
}

} // namespace kestovan::IPFilterRecord
