// The staged end of the service on the control process's quit: stop taking
// clients and tell every worker to quit; wait for their good-byes, at most a
// while; send the balancer's own good-bye; wait until it has left, at most a
// while; end the event loop. A timer drives the stages, which only go forward.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>

namespace kestovan::balancer {

class KBalancer;

class ShutDown : public QObject
{
    Q_OBJECT

public:
    enum Stage
    {
        Running_ = 0,
        WaitingForWorkers = 1,
        GoodByeWaiting = 2,
        GoodByeWritten = 3,
    };

    explicit ShutDown(KBalancer& service);

    void Start();
    void NextStage();
    void GoodByeSent();
    bool Running() const { return m_stage > Running_; }
    bool FinalStage() const { return m_stage == GoodByeWaiting; }
    int stage() const { return m_stage; }

private:
    KBalancer& m_service;
    int m_stage = Running_;
    std::chrono::steady_clock::time_point m_deadline{};
    QTimer m_timer;
};

} // namespace kestovan::balancer
