// What the registry and channel tests share: a shared folder of their own with
// Configurations and Components, a registry without pauses, scripted dialogs,
// a fake KControl program, and a peer that plays a control process on real
// loopback sockets.
#pragma once

#include "common/Frames.h"
#include "desktop/monitor/Registry.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestEnvironment.h"

#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace kestovan::test {

// Runs the event loop until the condition holds or the time is up.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 5000);
// Starts a server and waits while its start is under way: a start that fails
// ends the wait at once, and the failure shows the status log and the
// server's own logs.
testing::AssertionResult startsAndRuns(KMonitor::ServerClass& entry, int milliseconds = 60000);

// One end of a control connection, as KControl or kestovan-control holds it.
class Peer
{
public:
    explicit Peer(QTcpSocket* socket = nullptr);
    ~Peer();

    // Connects to the application's listener.
    bool connectTo(quint16 port);
    void send(const QByteArray& keyword, const QByteArray& value = {});
    void sendRaw(const QByteArray& bytes);
    // Waits for the next frame from the application.
    std::optional<frames::KeywordMessage> next(int milliseconds = 5000);
    // Every frame that has arrived so far, without waiting.
    QList<frames::KeywordMessage> pending();
    bool connected() const;
    // Waits until the application has closed the connection.
    bool closedByApplication(int milliseconds = 5000);
    void close();

private:
    void read();
    std::unique_ptr<QTcpSocket> m_socket;
    frames::FrameReader m_reader;
    QList<frames::KeywordMessage> m_frames;
};

// A running control process's listener on its reconnect port; every
// connection the application opens becomes a Peer.
class PeerListener
{
public:
    bool listen(quint16 port);
    // Waits for the next connection.
    Peer* accept(int milliseconds = 5000);
    // The control process has ended: nothing listens any more.
    void close() { m_server.close(); }

private:
    QTcpServer m_server;
    QList<std::shared_ptr<Peer>> m_peers;
};

class MonitorTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes <name> into the shared configurations folder (or another one).
    QString writeConf(const QString& name, const QByteArray& content, const QString& folder = {});
    // A server configuration at the base port of this test.
    QString writeServer(const QString& id, const QByteArray& extra = {}, qint64 basePort = -1);
    // Installs Components/KControl/KControl: a script that writes its
    // arguments to argumentsFile() and then waits.
    void installFakeKControl();
    QString argumentsFile() const;
    // The arguments the fake KControl was started with; empty when it was not.
    QStringList startedWith(int milliseconds = 3000);
    bool logHas(const QString& text) const;
    void endLaunched();
    // At a test's end, for tests with real control processes: every one that
    // the application takes as running must still run and greet on its
    // reconnect port, for a test that passed while it had died or hung proves
    // nothing. A test that ends one on purpose waits until its entry says so.
    void expectRunningControlsServe();

    SharedFolder shared;
    DialogScript dialogs;
    std::unique_ptr<KMonitor::Registry> registry;
    quint16 base = 0;
    QString configurations;
    QString components;
    QList<qint64> launched;
};

} // namespace kestovan::test
