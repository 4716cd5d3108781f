// What the whole-system tests share: the administration application made as
// its main() makes it, run in this process so that the test can read its
// window and answer its dialogs; the built application as a program of its
// own; clients of the balancers on real sockets; and the look into /proc that
// tells what the system left running.
#pragma once

#include "desktop/WindowWiring.h"
#include "desktop/core/App.h"
#include "desktop/monitor/Registry.h"
#include "desktop/ui/main/MainWindow.h"
#include "tests/support/ApplicationRun.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/XDisplay.h"

#include <QProcess>
#include <QSet>
#include <QTcpSocket>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace kestovan::test {

// Runs the event loop until the condition holds or the time is up; released
// objects are deleted on the way, as the application's own loop deletes them.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 5000);

// The application as main() makes it: the application object's start-up with
// the registry's steps, the main window with its wiring. Going away is what
// quitting does: the control connections are let go, the servers keep running.
class Application
{
public:
    Application();
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    App app;
    KMonitor::Registry registry;
    std::unique_ptr<WindowWiring> wiring;
    std::unique_ptr<MainWindow> window;

    KMonitor::SystemControlClass& supervisor() const { return *registry.SystemControl(); }
    // The entry of a server; nullptr when the registry holds none by that id.
    KMonitor::ServerClass* server(const QString& id) const;
    // Selects the server in the window, as a click on its button does.
    void select(const QString& id);
    // What the window shows of the selected server: its status text.
    QString shownStatus() const;
    // The status log's rows, joined by line breaks.
    static QString statusLog();
};

// A client of a balancer that has logged in as `user` and gets its echo.
class Client
{
public:
    // By redirect: the balancer names the worker's port, the client goes there.
    static std::unique_ptr<Client> redirected(quint16 clientPort, int user);
    // By relay: the balancer keeps the connection and passes the bytes on.
    static std::unique_ptr<Client> relayed(quint16 clientPort, int user);

    // Sends a line and waits for it to come back.
    bool echoes(const QByteArray& line);
    void close() { m_socket.abort(); }

    QString failure; // why the login did not succeed
private:
    QTcpSocket m_socket;
};

// The processes whose executable or command line names `folder`, as
// "pid: command line"; the postmaster of a cluster in it is one of them.
QStringList processesUnder(const QString& folder);
// The tests' reaper and every process under it: this process and whatever
// the test started, also what outlived its starter.
QList<qint64> ourProcesses();
// The TCP ports on which one of ourProcesses() listens. A port that another
// program of the machine holds tells nothing about what the test left.
QSet<quint16> listeningPortsOfOurs();
// The remote ports of the established TCP connections that `pid` holds.
QSet<quint16> connectedPorts(qint64 pid);
// The sockets and pipes this process holds open.
int openSocketsAndPipes();

class SystemTest : public ::testing::Test
{
protected:
    // The supervisor's block: its own ports, the components' and the cluster at + 90.
    static constexpr int SystemPorts = 100;
    static constexpr int ClusterOffset = 90;
    static constexpr int InternalClientOffset = 5;
    static constexpr int ExternalClientOffset = 6;
    static constexpr int StartTimeoutMs = 90000;

    void SetUp() override;
    void TearDown() override;

    // The built application, started as a user starts it, on this test's
    // X display; it must still answer whenever the test is done with it.
    std::unique_ptr<ApplicationRun>
    startProgram(ApplicationRun::Output output = ApplicationRun::Output::Forwarded);
    static void endProgram(ApplicationRun& program) { program.end(); }
    // The test's X display, started when first asked.
    XDisplay& xDisplay();
    // Installs the bundle into the shared folder as the first start does, and
    // moves the supervisor onto ports of this test's own.
    void install();
    // The same installation made in this process, with the first start's
    // system.conf, for tests that need the installed system but not the
    // program's own first start.
    void installHere();
    // Moves system.conf's base port onto this test's block, and writes a stopped
    // server "Archiv" whose base port makes the ones the window hands out next
    // (1000 above the highest) fall on free ports of this test's own, away
    // from 40000 where a server of any other installation starts. The window
    // hands them out so once addServer has made the seed's base port the
    // registry's first one.
    void ownPorts();
    static constexpr auto SeedServer = "ARCH";
    // The window's Add Server, typed and added; the new server's identifier.
    QString addServer(Application& application, const QString& name);
    // Starts the selected server with its button and waits until it runs.
    bool startServer(Application& application, const QString& id);
    bool startSystem(Application& application);
    // The last lines of every log in a server's Logs folder.
    QString serverLogs(const QString& id) const;
    // A direct connection to a server's database in the shared cluster, and
    // statements separated by "; "; the last one's first column, joined by "|".
    QString sql(const QString& id, const QString& statement);
    // Everything of the installation still running, and ends it.
    QStringList leftovers();

    SharedFolder shared;
    DialogScript dialogs;
    quint16 systemBase = 0;
    quint16 seedBase = 0; // the base port of "Archiv"

private:
    std::unique_ptr<XDisplay> m_display;
};

} // namespace kestovan::test
