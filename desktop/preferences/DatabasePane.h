// The database page: marking open project mails done, the export request,
// and the mail reset of the window's server.
#pragma once

#include <QWidget>
#include <functional>

namespace kestovan {

class PrefServers;

class DatabasePane final : public QWidget
{
    Q_OBJECT
public:
    DatabasePane(QWidget* parent, PrefServers& servers, std::function<QString()> serverId);

    void markProjectMailsDone();
    void requestExport();
    void resetMail();

private:
    PrefServers& m_servers;
    std::function<QString()> m_serverId;
};

} // namespace kestovan
