// The supervisor entry: kestovan-control, which runs the shared database
// cluster and the components for every server. Made from system.conf, once
// per run of the application.
#pragma once

#include "desktop/monitor/ControlEntry.h"

#include <QMetaObject>

namespace kestovan::KMonitor {

class SystemControlClass final : public ControlEntry
{
public:
    // The highest port the supervisor's components use, above its base port.
    static constexpr int HighestPortOffset = 90;
    static constexpr auto OutputFileName = "Control_Log.txt";

    explicit SystemControlClass(Registry& registry);
    ~SystemControlClass() override;

    bool startMail = true;
    bool startWeb = true; // read from system.conf, passed to nothing
    bool startApi = true;
    bool startProxy = true;
    bool startSocket = true;
    bool startControl = true; // false: the supervisor is not launched by us
    bool startFiles = true;

    bool Start() override;
    // Whether the control connection is up; asks the supervisor for its status.
    bool IsActive(bool warn) override;

    // The supervisor's arguments, in order.
    QStringList arguments() const;

    quint16 reconnectPort() const override;
    bool validBasePort() const override;

private:
    QStringList killAllNames() const override;
    // Starts anew once the supervisor that reported its stop has gone.
    void startAfterEnd();

    QMetaObject::Connection m_startAfterEnd;
};

} // namespace kestovan::KMonitor
