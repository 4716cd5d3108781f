// What the supervisor's tests put around the real program: an installation in
// a temporary shared folder, the administration application's listener and
// connections that speak the status channel.
#pragma once

#include "common/Frames.h"
#include "tests/support/TestEnvironment.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestovan::test {

using namespace std::chrono_literals;

// Ports from the base port up to the database's, base + 90.
inline constexpr int SupervisorPortBlock = 91;

// Runs events until the condition holds; false when the time ran out first.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// The shared folder of an installation with every component folder, the
// stand-ins under their names and the database programs, but no cluster.
class Installation
{
public:
    Installation();
    // Ends whatever still runs from the installation: components by pid and
    // the cluster's server.
    ~Installation();
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    QString components() const;
    QString database() const;
    QString logs() const;
    // A path below the components folder.
    QString component(const QString& relative) const;
    void remove(const QString& relativeToComponents);
    // Starts a copy of a stand-in as a process of its own, as a leftover or a stranger would be.
    static qint64 startCopy(const QString& program);

private:
    SharedFolder m_shared;
};

// One end of a status channel connection, gathering the messages that arrive.
class ChannelPeer : public QObject
{
public:
    explicit ChannelPeer(QTcpSocket* socket);

    void send(const QByteArray& bytes);
    // Closes our end, as an application that quits does.
    void close();
    bool closed() const { return m_closed; }
    const QList<frames::KeywordMessage>& messages() const { return m_messages; }
    // Waits until `count` messages have arrived.
    bool waitForCount(qsizetype count, std::chrono::milliseconds timeout = 20s);
    // Waits for a message equal to keyword/value among those not yet taken, and
    // takes everything up to it.
    bool waitFor(const QByteArray& keyword, const QByteArray& value,
                 std::chrono::milliseconds timeout = 30s);
    bool waitClosed(std::chrono::milliseconds timeout = 20s);
    QList<QByteArray> values() const;
    // The port of our end.
    quint16 localPort() const { return m_socket->localPort(); }

    // Connects to the supervisor's own listener.
    static std::unique_ptr<ChannelPeer> dial(quint16 port);

private:
    QTcpSocket* m_socket;
    frames::FrameReader m_reader;
    QList<frames::KeywordMessage> m_messages;
    qsizetype m_taken = 0;
    bool m_closed = false;
};

// The administration application's listener on base + 2.
class AppListener
{
public:
    explicit AppListener(quint16 port);
    bool listening() const { return m_server.isListening(); }
    // The supervisor's client connection, once it has dialled; after it
    // closed, the next supervisor's. Earlier ones stay readable.
    ChannelPeer* client(std::chrono::milliseconds timeout = 20s);

private:
    QTcpServer m_server;
    std::vector<std::unique_ptr<ChannelPeer>> m_clients;
};

// The real kestovan-control process. When the object goes, a supervisor the
// test left running must still run and greet a connection on its status port,
// for a test that passed while it had died proves nothing; then it is killed.
// A test that expects the program to end says so by waiting for its end.
class SupervisorRun
{
public:
    SupervisorRun(quint16 basePort, const QStringList& options = {},
                  const std::map<QString, QString>& environment = {});
    ~SupervisorRun();

    // Waits for the program's end; false when it still runs.
    bool waitFinished(std::chrono::milliseconds timeout = 60s);
    int exitCode() const { return m_process.exitCode(); }
    QByteArray out() const { return m_out; }
    QByteArray err() const { return m_err; }
    qint64 pid() const { return m_pid; }

private:
    // Why the supervisor that the test left running does not serve; empty when it does.
    std::string leftRunningFault() const;

    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
    quint16 m_basePort;
    qint64 m_pid = 0;
    bool m_endSeen = false;
};

// The pids of running component processes under the components folder.
QList<qint64> componentPids(const QString& program = {});
// The environment entry NAME=value of a process, or empty.
QString environmentOf(qint64 pid, const QString& name);
QStringList argumentsOf(qint64 pid);

} // namespace kestovan::test
