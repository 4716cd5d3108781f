// Keeps the pool of idle workers filled. A run is a chain of steps queued on
// the event thread: each step starts one worker and queues the next, so that
// sockets and timers are served between two starts. A run ends when enough
// workers are idle, the user limit is reached, the shutdown has begun or a
// start fails; the next refill request starts a new run.
#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

namespace kestovan::balancer {

class KBalancer;
struct ServerClass;

class AddKServerThread : public QObject
{
    Q_OBJECT

public:
    explicit AddKServerThread(KBalancer& service);

    void Run();
    bool running() const { return m_running; }
    int IdleCount() const;

    // The worker's start arguments, in their order.
    static QStringList workerArguments(const ServerClass& worker, const KBalancer& service);

private:
    void step();
    bool Add();

    KBalancer& m_service;
    bool m_running = false;
    QTimer m_next; // one step per turn of the event loop
};

} // namespace kestovan::balancer
