// What the drawn server buttons and their fade timers need of the window that
// shows them. The main window implements it; the buttons never see the window
// or the server registry themselves.
#pragma once

#include <QtGlobal>
#include <optional>

namespace kestovan {

class ServerListHost
{
public:
    virtual ~ServerListHost() = default;

    // The width of the canvas that the server buttons are drawn on.
    virtual int serverListWidth() const = 0;
    // Asks that canvas to repaint itself (deferred, without erasing first).
    virtual void repaintServerList() = 0;
    // The ACTIVE flag of server button n; false when there is no such button.
    virtual bool ButtonACTIVE(qint64 n) const = 0;
    // Repaints the server list when server button n exists; otherwise nothing.
    virtual void DrawButton(qint64 n) = 0;
    // Whether server n of the registry is running; none past its last entry.
    virtual std::optional<bool> serverRunning(qint64 n) const = 0;
};

} // namespace kestovan
