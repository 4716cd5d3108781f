// The server setup record the balancer is started with: groups divided by the
// byte 28, fields by the byte 29. Only the second group, the client access, is
// read here; the administration application's access page edits the same fields.
#pragma once

#include <QByteArray>
#include <QString>

namespace kestovan::balancer {

struct ServerSetup
{
    bool internalOn = true;
    QString internalAddress;
    int internalPort = 0;
    bool externalOn = false;
    QString externalAddress;
    int externalPort = 0;

    static ServerSetup parse(const QByteArray& record);
};

} // namespace kestovan::balancer
