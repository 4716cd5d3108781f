// The shared components of the installation and their start, watch and stop.
// Everything runs on the event thread: a start, a check or a stop that takes
// time goes on in the background and continues with a signal, so that status
// requests are answered meanwhile.
#pragma once

#include "communication/StatusChannel.h"
#include "preferences/Preferences.h"
#include "process/Component.h"

#include <QObject>
#include <QTimer>
#include <array>
#include <functional>
#include <vector>

namespace kestovan::control {

// The interval and the number of checks while we wait for the database server.
inline constexpr std::chrono::seconds DatabaseCheckInterval{1};
inline constexpr int DatabaseCheckLimit = 30;
inline constexpr std::chrono::seconds HeartbeatInterval{300};
// How often the running database server is looked for: it is no child of
// ours, so nothing else tells us that it ended.
inline constexpr std::chrono::seconds DatabaseWatchInterval{5};
// How long a stop waits for killed components to be gone.
inline constexpr std::chrono::seconds EndWaitLimit{5};

// "All processes alive at 21-Dec-2026 14:05:09"
QString heartbeatLine(const QDateTime& time);

class ComponentSet : public QObject
{
    Q_OBJECT

public:
    enum Name
    {
        Proxy,
        Socket,
        Files,
        Postgres,
        Mail,
        Api,
        Count
    };

    ComponentSet(const Preferences& preferences, StatusChannel& channel, QObject* parent = nullptr);

    // Ends the leftovers of an earlier run and starts every component that is
    // switched on; reports "ACTIVE" to the client when all are on their way.
    void startProcesses();
    // Stops every started component and the database server; `done` runs once
    // all are stopped. Later calls wait for the same stop. Nothing starts after.
    void stopProcesses(std::function<void()> done);
    // Whether every component that the status answer counts and that is
    // switched on runs.
    bool allActive() const;

    const Component& component(Name name) const { return *m_components[name]; }

signals:
    // A component could not be started; the program must end at once.
    void startFailed();
    // A component other than the database command ended.
    void componentEnded(const QString& name, bool withError, const QString& errorText);
    // The database server did not come up, or it no longer runs.
    void databaseGaveUp();

private:
    bool enabled(Name name) const;
    Command command(Name name) const;
    void start(Name name);
    void startAfterCleanUp();
    void queryDatabase(std::function<void(bool running)> then);
    void checkDatabase();
    void databaseChecked(bool running);
    void watchDatabase();
    void finishStart();
    void heartbeat();
    void stopDatabase(const std::function<void()>& then);
    void whenAllEnded(std::function<void()> then);
    void stopFinished();

    Preferences m_preferences;
    StatusChannel& m_channel;
    std::array<Component*, Count> m_components{};

    bool m_databaseCommandRan = false; // a database start or stop has been run
    bool m_databaseStartFailed = false;
    bool m_checking = false;
    bool m_startFinished = false; // ACTIVE has been reported and no stop has begun
    int m_databaseChecks = 0;
    QTimer m_databaseWait;
    QTimer m_databaseWatch;
    QTimer m_heartbeat;

    enum class Stop
    {
        None,
        Running,
        Done
    };
    Stop m_stop = Stop::None;
    std::vector<std::function<void()>> m_whenStopped;
};

} // namespace kestovan::control
