// The server access record "%serversetup": "1", byte 28, then nine sub-fields
// each followed by byte 29 — internal access ("WG_TCP" or empty), internal
// address, internal port, the same three for external access, then the
// address filter, TAN access and password quality as "1" or "0". The client
// balancer reads the first six when the server starts: a port that is empty
// or not above 0 means 7744 (internal) and 7755 (external).
#pragma once

#include <QString>

namespace kestovan::ServerSetupRecord {

inline constexpr int DefaultInternalPort = 7744;
inline constexpr int DefaultExternalPort = 7755;
inline constexpr int HighestPort = 65535;
inline const QString Listener = QStringLiteral("WG_TCP");

struct Form
{
    bool internalAccess = false;
    bool internalFixedAddress = false;
    QString internalAddress;
    QString internalPort = QString::number(DefaultInternalPort);
    bool externalAccess = false;
    bool externalFixedAddress = false;
    QString externalAddress;
    QString externalPort = QString::number(DefaultExternalPort);
    bool filter = false;
    bool tan = false;
    bool passwordQuality = false;

    bool operator==(const Form&) const = default;
};

// Internal access on, everything else empty.
QString defaultValue();

// Applies a value to the form as the page shows it. Addresses only replace
// the form's when the record gives one, so that the field keeps the machine's
// address ready for the moment the fixed address is switched on.
void apply(const QString& value, Form& form);

// The value for the form; addresses and ports exactly as typed.
QString build(const Form& form);

// The port that takes effect for a field's text: its leading number when it
// is above 0, else the default.
qint64 effectivePort(const QString& text, int defaultPort);

// The first active IPv4 address of the machine that is not a loopback one;
// empty when there is none.
QString firstNetworkAddress();

} // namespace kestovan::ServerSetupRecord
