/*
 * Takes the service down through a stage number that both the timer and the uplink's side push
 * forward through NextStage(). Each waiting stage has its own deadline, so a silent worker or a
 * good-bye that never leaves delays the end of the event loop but cannot prevent it.
 */
#include "balancer/ShutDown.h"

#include "balancer/App.h"
#include "balancer/HandleModule.h"
#include "balancer/KBalancer.h"
#include "balancer/KControl.h"
#include "balancer/KServer.h"
#include "balancer/Keyword.h"
#include "platform/Clock.h"

namespace kestovan::balancer {

ShutDown::ShutDown(KBalancer& service) : m_service(service)
{
    m_timer.setInterval(m_service.timing().stagePeriod);
    connect(&m_timer, &QTimer::timeout, this, &ShutDown::NextStage);
}

void ShutDown::Start()
{
    guarded("ShutDown.Start", [&] {
        // Running() is about the shutdown, not the service: it turns true once the first stage is
        // left, so a second Start() changes nothing.
        if (Running())
            return;
        NextStage();
    });
}

void ShutDown::GoodByeSent()
{
    // Counts on GoodByeWaiting (2), the stage FinalStage() tests for: the increment gives
    // GoodByeWritten (3), and the direct call ends the loop without waiting for a tick.
    ++m_stage;
    NextStage();
}

void ShutDown::NextStage()
{
    guarded("ShutDown.NextStage", [&] {
        const auto now = platform::clock().ticks();
        switch (m_stage) {
        case Running_:
            m_timer.stop();
            m_stage = WaitingForWorkers;
            m_deadline = now + m_service.timing().stageWait;
            m_service.Stop();
            m_timer.start();
            break;
        case WaitingForWorkers:
            if (!m_service.workers().AllServersDown() && !(m_deadline < now))
                break;
            m_timer.stop();
            // The stage moves first, so that the good-bye itself starts the
            // uplink's watch for the moment it has left.
            m_stage = GoodByeWaiting;
            m_deadline = now + m_service.timing().stageWait;
            m_timer.start();
            m_service.uplink().Send(Keyword::GoodBye, {}, {});
            break;
        case GoodByeWaiting:
            if (!(m_deadline < now))
                break;
            m_timer.stop();
            m_service.app().EndMainLoop();
            break;
        case GoodByeWritten:
            m_timer.stop();
            m_service.app().EndMainLoop();
            break;
        default:
            break;
        }
    });
}

} // namespace kestovan::balancer
