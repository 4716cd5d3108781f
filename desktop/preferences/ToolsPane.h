// The tools page: the hard stop of every server and of this installation's
// processes, and, in supervisor mode, the record UUID repair.
#pragma once

#include <QWidget>
#include <functional>

class QLabel;

namespace kestovan {

class Button;

class PrefServers;

class ToolsPane final : public QWidget
{
    Q_OBJECT
public:
    ToolsPane(QWidget* parent, PrefServers& servers, std::function<QString()> serverId);

    // Shows the UUID repair, offered only in supervisor mode.
    void showRepair(bool shown);

    // Asks, then stops everything; the question about connected users comes
    // whenever users are connected, whatever the server's status.
    void hardStop();

signals:
    void uuidRepairRequested(const QString& serverId);

private:
    PrefServers& m_servers;
    std::function<QString()> m_serverId;
    Button* Tools_uuid;
    QLabel* SmallStatic_Tools_uuid;
};

} // namespace kestovan
