#include "desktop/monitor/RestoreRestartTimerClass.h"

#include "desktop/core/HandleModule.h"
#include "desktop/core/Loc.h"
#include "desktop/core/StatusLog.h"
#include "desktop/monitor/Registry.h"
#include "desktop/monitor/ServerClass.h"

namespace kestovan::KMonitor {

RestoreRestartTimerClass::RestoreRestartTimerClass(Registry& registry, qint64 serverNum,
                                                   std::chrono::milliseconds period,
                                                   QObject* parent)
    : QObject(parent), ServerNum(serverNum), m_registry(registry)
{
    m_timer.setInterval(period);
    connect(&m_timer, &QTimer::timeout, this, &RestoreRestartTimerClass::Event_Action);
}

void RestoreRestartTimerClass::Event_Action()
{
    guarded("KMonitor.RestoreRestartTimerClass.Action", [&] {
        ServerClass& entry = m_registry.existingServer(ServerNum);
        const QString number = QString::number(ServerNum);
        // The control process that restored ends after its database. Started
        // while it still runs, the new start would take its last connection
        // (or its listener) for a control process that serves the server, and
        // show the server stopped once that one has gone.
        if ((entry.IsActive(false) || entry.ownControlProcessRuns()) && !StopTimer)
            return;
        StopTimer = true;
        m_timer.stop();
        entry.RestoreInProgress = false;
        entry.RestoreStarted = false;
        StatusLog& log = StatusLog::instance();
        if (entry.Connector) {
            log.Log(QStringLiteral("KMonitor.RestoreRestartTimerClass.Action Verbindung zu ") +
                    number + QStringLiteral(" wird beendet."));
            entry.Connector->Close();
        } else {
            log.Log(QStringLiteral("Server(") + number + QStringLiteral(".Connector = NIL!"));
        }
        log.Log(QStringLiteral("KMonitor.RestoreRestartTimerClass.Action Server ") + number +
                QStringLiteral(" wird gestartet."));
        // The start may release the socket that holds this timer; the socket
        // goes only at the next turn of the event loop.
        if (entry.Start())
            entry.BackupStatus = Loc::RestoreRestartCompleted();
        Q_EMIT m_registry.backupChanged();
    });
}

} // namespace kestovan::KMonitor
