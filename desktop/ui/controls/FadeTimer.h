// Paces the redraws of a drawn button after its hover state changes. Once
// started, it moves its count one step every period towards 7 while the button
// is lit and towards 0 while it is idle, repaints the button's list on every
// step, and stops itself when the count reaches the end that matches the
// button's state. The count follows the state at each step, so a fade turns
// round when the pointer comes back while it runs.
//
// The timer finds its button by kind and number: the navigator kind names a
// server button of the main window's server list; any other kind reads as an
// idle button and repaints nothing.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>

namespace kestovan {

class ServerListHost;

class FadeTimer : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds Period{50};
    static constexpr qint64 Lit = 7;
    static constexpr qint64 Idle = 0;

    // The host serves the navigator kind; it may be null for other kinds.
    FadeTimer(const QString& type, qint64 number, ServerListHost* host,
              std::chrono::milliseconds period = Period, QObject* parent = nullptr);

    QString Type() const { return m_type; }
    qint64 Number() const { return m_number; }
    // The position of the fade, from Idle to Lit.
    qint64 Value() const { return m_value; }
    bool running() const { return m_timer.isActive(); }

    // Starts the steps; a fade under way goes on from where it is.
    void Run();
    void Stop();
    // One step; the timer calls it every period.
    void Action();

    bool ButtonACTIVE() const;
    void ButtonDraw();

private:
    QString m_type;
    qint64 m_number;
    ServerListHost* m_host;
    qint64 m_value = Idle;
    QTimer m_timer;
};

} // namespace kestovan
