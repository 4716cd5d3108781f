// What the main window's tests share: a shared folder with its configurations,
// a registry that reads them, scripted dialogs, the window itself, and a peer
// that plays a running server's control process on a real loopback socket.
#pragma once

#include "common/Frames.h"
#include "desktop/monitor/Registry.h"
#include "desktop/ui/main/MainWindow.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestEnvironment.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace kestovan::test {

bool waitFor(const std::function<bool()>& condition, int milliseconds = 5000);

// A control process that already runs: it listens on the server's reconnect
// port, and the window's registry reaches it there.
class ControlPeer
{
public:
    bool listen(quint16 port);
    // Has the entry reach this process, and takes the connection.
    bool reach(KMonitor::ServerClass& entry);
    void send(const QByteArray& keyword, const QByteArray& value = {});
    // The frames received so far.
    QList<frames::KeywordMessage> received();
    // Waits for a frame with this keyword.
    std::optional<frames::KeywordMessage> waitForKeyword(const QByteArray& keyword);
    // Ends the connection, as a control process that dies does.
    void close();

private:
    QTcpServer m_server;
    std::unique_ptr<QTcpSocket> m_socket;
    frames::FrameReader m_reader;
    QList<frames::KeywordMessage> m_frames;
};

class WindowTest : public ::testing::Test
{
protected:
    WindowTest();
    ~WindowTest() override;

    // A server configuration file in the shared configurations folder, named
    // <id>.conf unless `fileName` says otherwise. Returns its path.
    QString writeServer(const QString& id, const QString& name, const QByteArray& extra = {},
                        const QString& fileName = {});
    // Reads the configurations and opens the window, as the start-up does.
    void openWindow();
    // Makes the selected server run, reached through `peer`, with this user list.
    void runSelected(ControlPeer& peer, const QByteArray& userList = {});
    bool logHas(const QString& text) const;
    QString monitorConf() const;

    SharedFolder shared;
    DialogScript dialogs;
    QString configurations;
    quint16 nextPort = 0;
    std::unique_ptr<KMonitor::Registry> registry;
    std::unique_ptr<MainWindow> window;

private:
    int m_written = 0;
};

} // namespace kestovan::test
