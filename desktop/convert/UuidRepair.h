// The UUID repair of one server, run on a worker thread with its own
// connections: the application definition's lists, the module files' lists,
// then the file links, each filling only what is missing. The repair window
// shows progress() and connects to the signals; this class has no widgets.
//
// Only one repair of a server runs at a time. Deleting a running repair stops
// it: the list in work is rolled back, and the destructor waits for the thread.
#pragma once

#include "desktop/convert/UuidProgress.h"
#include "desktop/servers/ConnectionSettings.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

class QThread;

namespace kestovan {

class UuidRepair : public QObject
{
    Q_OBJECT

public:
    // `serverId`: the server's identifier; `database`: its database in the
    // shared cluster; `dataPath`: its data folder, already resolved.
    UuidRepair(QString serverId, ConnectionSettings database, QString dataPath, QString appDef,
               QObject* parent = nullptr);
    ~UuidRepair() override;

    // Starts the repair; false, with a log line, when a repair of the same
    // server runs already or this one has been started before.
    bool start();
    // Asks the running repair to stop; it rolls back the list in work.
    void cancel();
    // Blocks until the worker has ended.
    void wait();
    bool isRunning() const;

    const UuidProgress& progress() const { return m_progress; }
    // Empty while running and after success; else why the repair stopped.
    QString failure() const;

Q_SIGNALS:
    // Emitted from the worker thread; receivers on the event thread get it queued.
    void logLine(const QString& line);
    // The counters of progress() have moved; at most ten times a second.
    void progressChanged();
    // On the event thread, once the worker's thread has ended.
    void finished(bool succeeded, const QString& failure);

private:
    void run();

    QString m_serverId;
    ConnectionSettings m_database;
    QString m_dataPath;
    QString m_appDef;
    UuidProgress m_progress;
    std::atomic<bool> m_cancel{false};
    std::unique_ptr<QThread> m_thread;
    mutable QMutex m_failureMutex;
    QString m_failure;
};

} // namespace kestovan
