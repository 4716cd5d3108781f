// A server whose control process is the KControl program, and the test playing
// the administration application: it listens where the application listens,
// connects where the application connects, and reads the frames that come back.
#pragma once

#include "common/Frames.h"
#include "tests/support/TestEnvironment.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace kestovan::test {

using namespace std::chrono_literals;

struct Message
{
    QByteArray keyword;
    QByteArray value;
};

// One frame connection; reads block for at most the time given.
class FrameLink
{
public:
    explicit FrameLink(std::unique_ptr<QTcpSocket> socket);
    static std::unique_ptr<FrameLink> connectTo(quint16 port);

    void send(const QByteArray& keyword, const QByteArray& value);
    void sendRaw(const QByteArray& bytes);
    std::optional<QByteArray> nextFrame(std::chrono::milliseconds timeout = 10s);
    std::optional<Message> next(std::chrono::milliseconds timeout = 10s);
    // The next message with this keyword; the ones before it are dropped.
    std::optional<Message> waitFor(const QByteArray& keyword,
                                   std::chrono::milliseconds timeout = 10s);
    // True when the peer closes the connection within the time.
    bool closedByPeer(std::chrono::milliseconds timeout = 10s);
    // The port of our end.
    quint16 localPort() const { return m_socket->localPort(); }

private:
    std::unique_ptr<QTcpSocket> m_socket;
    frames::FrameReader m_reader;
};

// When the object goes, a control process the test left running must still
// run and answer on its two ports, base + 3 with its greeting and base + 4;
// then it is ended. A test that expects it to end says so by waiting for its end.
class ServerUnderTest
{
public:
    static constexpr auto Id = "TQ7K";

    ServerUnderTest();
    ~ServerUnderTest();

    quint16 basePort() const { return m_basePort; }
    QString dataFolder() const;
    QString sharedRoot() const;
    // The mode argument: "0" for the server's own cluster, or a system base port.
    QString sharedClusterMode() const { return QString::number(m_basePort + 5); }

    // Starts the program and takes the connection that it opens to the monitor port.
    std::unique_ptr<FrameLink> start(const QString& mode, const QString& program = {});
    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    bool waitForEnd(std::chrono::milliseconds timeout = 30s);
    int exitCode() const { return m_process.exitCode(); }
    QString log() const;
    QString backupLog() const;

private:
    // Why the control process that the test left running does not serve; empty when it does.
    std::string leftRunningFault();

    SharedFolder m_shared;
    quint16 m_basePort;
    QTcpServer m_monitor;
    QProcess m_process;
    bool m_started = false;
    bool m_endSeen = false;
};

// psql on the server's own database, as the administrator would run it.
std::optional<QByteArray> runSql(quint16 port, const QString& database, const QString& sql);

bool runsAsRoot();

} // namespace kestovan::test
