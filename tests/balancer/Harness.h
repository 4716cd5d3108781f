// What the balancer's tests share: an installation in a temporary folder (the
// balancer's and the worker's components, a data folder with its logs), the
// control process's end of the uplink, client connections and workers that
// the test plays, all on loopback, and waiting that keeps the event loop turning.
#pragma once

#include "common/Frames.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <memory>

namespace kestovan::test {

using namespace std::chrono_literals;

// Runs the event loop until the condition holds; false when the time ran out.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s);
// A QCoreApplication, on the balancer's event dispatcher, for tests that run
// the service in their own process.
void ensureCoreApplication();

// The control process's side: it listens where the balancer connects and
// collects the reports.
class ControlPeer
{
public:
    struct Report
    {
        QByteArray key, value, data;
    };

    explicit ControlPeer(quint16 port);
    bool waitConnected(std::chrono::milliseconds timeout = 10s);
    // The next report with this key after those already taken; none on time-out.
    std::optional<Report> next(const QByteArray& key, std::chrono::milliseconds timeout = 10s);
    void send(const QByteArray& key, const QByteArray& data = {});
    void sendRaw(const QByteArray& bytes);
    void drop();
    const QList<Report>& reports() const { return m_reports; }
    bool connected() const
    {
        return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
    }

private:
    void read();

    QTcpServer m_server;
    QTcpSocket* m_socket = nullptr;
    frames::FrameReader m_reader{frames::ModuleFrameLimit};
    QList<Report> m_reports;
    qsizetype m_taken = 0;
};

// A plain connection with everything it received kept.
class Peer
{
public:
    explicit Peer(quint16 port);
    bool waitConnected(std::chrono::milliseconds timeout = 5s);
    // Waits until `text` has arrived and takes everything up to its end.
    bool waitFor(const QByteArray& text, std::chrono::milliseconds timeout = 10s);
    bool waitClosed(std::chrono::milliseconds timeout = 10s);
    void write(const QByteArray& bytes);
    QByteArray received() const { return m_received; }
    QTcpSocket& socket() { return m_socket; }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
};

// A temporary installation: Components/KBalancer/KBalancer, Components/KServer/KServer
// and a data folder with its Logs folder.
class Installation
{
public:
    // The balancer's own default user limit, with room to spare.
    static constexpr int DefaultWorkers = 64;

    // `worker` is the program placed as the worker; the built stand-in when empty.
    // The balancer gives each worker a port of its own from base + 10 upwards,
    // so the block of ports held for the test makes room for `workers` of them:
    // past its end they would take ports of another test's block.
    explicit Installation(const QString& worker = {}, int workers = DefaultWorkers);
    ~Installation();

    QString root() const { return m_dir.path(); }
    QString components() const;
    QString balancer() const;
    QString dataFolder() const;
    QString logs() const;
    QString serviceLog() const;
    QString serverLog() const;

    quint16 base() const { return m_base; }
    quint16 internalPort() const { return m_base + 1; }
    quint16 externalPort() const { return m_base + 2; }
    quint16 uplinkPort() const { return m_base + 4; }
    quint16 workerListenerPort() const { return m_base + 9; }

    // The arguments the balancer is started with, position 0 included.
    QStringList arguments(const QString& serverName = QStringLiteral("Test Server"),
                          const QByteArray& setup = {},
                          const QString& version = QStringLiteral("8100100"),
                          const QString& mode = {}) const;
    // A setup record with both listeners on loopback.
    QByteArray loopbackSetup(bool internal = true, bool external = true) const;

    // Every worker process still running from this installation.
    QList<qint64> workerProcesses() const;
    // The workers that puppet workers have recorded: their pid, the port on
    // which the test speaks through each, and their arguments.
    struct Started
    {
        qint64 pid = 0;
        quint16 port = 0;
        QStringList arguments;
    };
    QList<Started> scriptedWorkers() const;
    void endWorkers() const;

private:
    QTemporaryDir m_dir;
    quint16 m_base;
};

// Starts the real balancer as a process of its own, with this user limit; its
// output goes to balancer.out in the installation.
qint64 startBalancer(const Installation& installation, const QStringList& arguments,
                     const QString& userLimit = QStringLiteral("5"));

// At the end of a test: the balancer that the test left running (a pid above
// 0) must still run and hold its uplink, for a test that passed while it died
// proves nothing; then it is ended. A test that ends the balancer on purpose
// sets its pid to 0 once it has seen it go. Neither it nor its workers may
// listen outside the installation's block, where another test's ports lie.
void endLeftRunning(qint64 pid, const ControlPeer& control, const Installation& installation);
// When the test has failed: the end of the balancer's own output and of its
// log, so that a failure seen once shows its cause.
void showBalancerOnFailure(const Installation& installation);

QByteArray readFile(const QString& path);
// A frame that the balancer sends a worker: target, key, value and data.
QByteArray dispatch(const QByteArray& target, const QByteArray& key, const QByteArray& value,
                    const QByteArray& data);
// The worker program through which a test plays a worker: the balancer takes
// a worker connection only from the process it started, so the test connects
// to the port that `Installation::scriptedWorkers` gives, and the started
// process joins that connection to the worker listener.
QString puppetWorker();

} // namespace kestovan::test
