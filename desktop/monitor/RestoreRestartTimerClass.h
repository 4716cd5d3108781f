// Starts a server again after a restore, once its database process and the
// control process that restored have ended. It checks at every period and
// acts once; the socket on which the restore was reported holds it, and
// releasing that socket ends it.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>

namespace kestovan::KMonitor {

class Registry;

class RestoreRestartTimerClass : public QObject
{
    Q_OBJECT

public:
    RestoreRestartTimerClass(Registry& registry, qint64 serverNum, std::chrono::milliseconds period,
                             QObject* parent = nullptr);

    qint64 ServerNum;
    bool StopTimer = false;

    void start() { m_timer.start(); }
    void stop() { m_timer.stop(); }
    bool isActive() const { return m_timer.isActive(); }

    // One check: restarts the server when both have ended.
    void Event_Action();

private:
    Registry& m_registry;
    QTimer m_timer;
};

} // namespace kestovan::KMonitor
