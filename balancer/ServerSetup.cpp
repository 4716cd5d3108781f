/*
 * Decodes the client access settings without reporting errors: a missing group or field reads as
 * empty, and a port that is not positive gives way to its default.
 */
#include "balancer/ServerSetup.h"

#include "balancer/Settings.h"
#include "common/LeadingNumber.h"

#include <QList>

namespace kestovan::balancer {
namespace {

constexpr char GroupSeparator = 28;
constexpr char FieldSeparator = 29;
constexpr auto TcpAccess = "WG_TCP";

int portOr(const QByteArray& field, int fallback)
{
    const qint64 port = leadingInteger(QString::fromUtf8(field));
    return port > 0 ? static_cast<qint32>(port) : fallback;
}

} // namespace

ServerSetup ServerSetup::parse(const QByteArray& record)
{
    ServerSetup setup;
    const QByteArray group = record.split(GroupSeparator).value(1);
    // With no group the member defaults stand, internal access on and external off; a group whose
    // first field is empty turns internal access off instead.
    if (group.isEmpty()) {
        setup.internalPort = DefaultInternalClientPort;
        setup.externalPort = DefaultExternalClientPort;
        return setup;
    }
    const QList<QByteArray> fields = group.split(FieldSeparator);
    // Counts fields from 1; past the end value() returns an empty array, so a group of three
    // fields leaves external access off.
    const auto field = [&](int n) { return fields.value(n - 1); };
    setup.internalOn = field(1).compare(TcpAccess, Qt::CaseInsensitive) == 0;
    setup.internalAddress = QString::fromUtf8(field(2));
    setup.internalPort = portOr(field(3), DefaultInternalClientPort);
    setup.externalOn = field(4).compare(TcpAccess, Qt::CaseInsensitive) == 0;
    setup.externalAddress = QString::fromUtf8(field(5));
    setup.externalPort = portOr(field(6), DefaultExternalClientPort);
    return setup;
}

} // namespace kestovan::balancer
