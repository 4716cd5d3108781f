/*
 * Steps a fade count on a repeating timer and has the host redraw the button on each tick. Action
 * asks the host for the button's state every time, so the direction is never stored.
 */
#include "desktop/ui/controls/FadeTimer.h"

#include "desktop/core/HandleModule.h"
#include "desktop/core/Keyword.h"
#include "desktop/ui/controls/BaseRectClass.h"
#include "desktop/ui/controls/ServerListHost.h"

namespace kestovan {

FadeTimer::FadeTimer(const QString& type, qint64 number, ServerListHost* host,
                     std::chrono::milliseconds period, QObject* parent)
    : QObject(parent), m_type(type), m_number(number), m_host(host)
{
    m_timer.setInterval(period);
    connect(&m_timer, &QTimer::timeout, this, &FadeTimer::Action);
}

void FadeTimer::Run()
{
    guarded("FadeTimer.Run", [&] {
        // Starting an active QTimer again restarts its interval, so repeated calls would keep
        // putting off the next step.
        if (!m_timer.isActive())
            m_timer.start();
    });
}

void FadeTimer::Stop()
{
    guarded("FadeTimer.Stop", [&] { m_timer.stop(); });
}

bool FadeTimer::ButtonACTIVE() const
{
    return guarded("FadeTimer.ButtonACTIVE", [&] {
        return m_host && sameWord(m_type, Keyword::Navigator) && m_host->ButtonACTIVE(m_number);
    });
}

void FadeTimer::ButtonDraw()
{
    guarded("FadeTimer.ButtonDraw", [&] {
        if (m_host && sameWord(m_type, Keyword::Navigator))
            m_host->DrawButton(m_number);
    });
}

void FadeTimer::Action()
{
    guarded("FadeTimer.Action", [&] {
        if (ButtonACTIVE()) {
            // From 0, a button that stays lit reaches 7 on the seventh tick and stops there, after
            // about 350 ms at the default period.
            if (m_value < Lit)
                ++m_value;
            if (m_value >= Lit)
                m_timer.stop();
        } else {
            if (m_value > Idle)
                --m_value;
            if (m_value <= Idle)
                m_timer.stop();
        }
        // Runs on the stopping step too, so the end value is also painted.
        ButtonDraw();
    });
}

} // namespace kestovan
