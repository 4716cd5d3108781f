/*
 * Lets a test take the place of the processes around the balancer: one peer listens as the control
 * process, others connect as clients or workers, and a temporary folder holds the programs, data
 * and logs of one run. Sockets in the test's process move only while its event loop turns, so the
 * waiting calls of both peers go through waitUntil, which turns it. Signal handlers gather what
 * arrives, and the waiting calls take it out in order of arrival. The peers' constructors call
 * ensureCoreApplication before they listen or connect, since both need that loop.
 */
#include "tests/balancer/Harness.h"

#include "balancer/EpollEventDispatcher.h"
#include "balancer/Settings.h"
#include "platform/Process.h"
#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>
#include <iostream>

namespace kestovan::test {

// The condition is tested before the clock, so one that already holds succeeds even with a timeout
// of zero. It runs again after every turn of the loop and must bear being repeated.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is pending; without this sleep the wait would
        // keep a processor busy.
        QThread::msleep(2);
    }
    return true;
}

void ensureCoreApplication()
{
    if (QCoreApplication::instance())
        return;
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // must outlast this call. The dispatcher below has to be set before the application is built,
    // or Qt makes its own.
    static int argc = 1;
    static char name[] = "balancer_tests";
    static char* argv[] = {name, nullptr};
    // The service in the tests' own process runs on the loop it has in KBalancer.
    QCoreApplication::setEventDispatcher(new balancer::EpollEventDispatcher);
    // It lives until the process ends and is never destroyed: as a static it
    // would be destroyed inside exit(), after Qt's own statics, and on Qt 6.8
    // its end then resets the network module's per-application objects, which
    // reach what is already gone (SIGSEGV after every test had passed).
    new QCoreApplication(argc, argv);
}

ControlPeer::ControlPeer(quint16 port)
{
    ensureCoreApplication();
    // The balancer connects to whatever listens on its uplink port: should a
    // program of another test hold it, the balancer would talk to that one,
    // and the test would fail far from the cause.
    EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, port))
        << "the control process's uplink port " << port
        << " cannot be listened on: " << m_server.errorString().toStdString();
    // Until this handler has run, m_socket is null, and sendRaw and drop do nothing. A later
    // connection takes the place of the earlier one.
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
        m_socket = m_server.nextPendingConnection();
        QObject::connect(m_socket, &QTcpSocket::readyRead, [this] { read(); });
    });
}

// drop leaves m_socket set, so this tells that a connection has been accepted at some time, not
// that it is still open.
bool ControlPeer::waitConnected(std::chrono::milliseconds timeout)
{
    return waitUntil([this] { return m_socket != nullptr; }, timeout);
}

void ControlPeer::read()
{
    // One read may bring half a frame or several. The reader is given all bytes, and the loop
    // takes out each frame it can complete.
    m_reader.append(m_socket->readAll());
    while (auto frame = m_reader.next()) {
        const QList<QByteArray> parts = frames::fields(*frame, 3);
        m_reports.append({parts[0], parts[1], parts[2]});
    }
}

// Reports passed over on the way to the key are used up too. With A, B, C received, next("C")
// leaves m_taken at 3, and next("A") then waits for a new A. Tests must therefore ask in the order
// of arrival; a time-out gives nullopt.
std::optional<ControlPeer::Report> ControlPeer::next(const QByteArray& key,
                                                     std::chrono::milliseconds timeout)
{
    std::optional<Report> found;
    waitUntil(
        [&] {
            for (; m_taken < m_reports.size(); ++m_taken) {
                if (m_reports[m_taken].key == key) {
                    // The return skips the loop's own increment, so m_taken is moved here;
                    // otherwise the next call would find the same report again.
                    found = m_reports[m_taken++];
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

void ControlPeer::send(const QByteArray& key, const QByteArray& data)
{
    sendRaw(frames::encode({"0", key, {}, data}));
}

void ControlPeer::sendRaw(const QByteArray& bytes)
{
    if (m_socket)
        m_socket->write(bytes);
}

void ControlPeer::drop()
{
    if (m_socket)
        m_socket->abort();
}

Peer::Peer(quint16 port)
{
    ensureCoreApplication();
    QObject::connect(&m_socket, &QTcpSocket::readyRead,
                     [this] { m_received += m_socket.readAll(); });
    m_socket.connectToHost(QHostAddress::LocalHost, port);
}

bool Peer::waitConnected(std::chrono::milliseconds timeout)
{
    return waitUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; },
                     timeout);
}

// A match removes the text and everything before it: with "abKSERVER:127" received, waiting for
// "KSERVER:" leaves "127". A time-out removes nothing, so the bytes can still be searched for
// something else.
bool Peer::waitFor(const QByteArray& text, std::chrono::milliseconds timeout)
{
    const bool arrived = waitUntil([&] { return m_received.contains(text); }, timeout);
    if (arrived)
        m_received.remove(0, m_received.indexOf(text) + text.size());
    return arrived;
}

// A refused connection attempt ends in the same state, so success does not show that the peer was
// ever connected.
bool Peer::waitClosed(std::chrono::milliseconds timeout)
{
    return waitUntil([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; },
                     timeout);
}

// Bytes written while the connection is still being made are kept by the socket and sent once it
// stands, so a test may write straight after construction.
void Peer::write(const QByteArray& bytes)
{
    m_socket.write(bytes);
}

// Workers whose successors start before they have let their port go.
constexpr int SpareWorkerPorts = 32;

Installation::Installation(const QString& worker, int workers)
    : m_base(freePortBlock(balancer::FirstWorkerPortOffset + workers + SpareWorkerPorts))
{
    // QFile::copy creates no folders, so these must exist before the programs are copied in.
    QDir root(m_dir.path());
    root.mkpath(QStringLiteral("Components/KBalancer"));
    root.mkpath(QStringLiteral("Components/KServer"));
    root.mkpath(QStringLiteral("Data/Logs"));
    QFile::copy(builtProgram(QStringLiteral("KBalancer")), balancer());
    const QString workerTarget = QDir(components()).filePath(QStringLiteral("KServer/KServer"));
    QFile::copy(worker.isEmpty() ? builtProgram(QStringLiteral("KServer")) : worker, workerTarget);
    QFile::setPermissions(workerTarget, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

Installation::~Installation()
{
    // This body runs before the members are destroyed, while started.txt, which endWorkers reads,
    // is still there.
    endWorkers();
}

QString Installation::components() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("Components"));
}

QString Installation::balancer() const
{
    return QDir(components()).filePath(QStringLiteral("KBalancer/KBalancer"));
}

QString Installation::dataFolder() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("Data"));
}

QString Installation::logs() const
{
    return QDir(dataFolder()).filePath(QStringLiteral("Logs"));
}

QString Installation::serviceLog() const
{
    return QDir(logs()).filePath(QStringLiteral("Kestovan_KBalancer_Log.txt"));
}

QString Installation::serverLog() const
{
    return QDir(logs()).filePath(QStringLiteral("Kestovan_Server_Log.txt"));
}

QStringList Installation::arguments(const QString& serverName, const QByteArray& setup,
                                    const QString& version, const QString& mode) const
{
    // The order is fixed, with the program itself first, as startBalancer expects. Base64 keeps
    // spaces and the setup's control characters whole within one argument.
    QStringList args{balancer(),
                     QString::fromLatin1(serverName.toUtf8().toBase64()),
                     QStringLiteral("-"),
                     QStringLiteral("CTRL-ID"),
                     QString::number(m_base),
                     QStringLiteral("localhost"),
                     QStringLiteral("5432"),
                     QString::fromLatin1(dataFolder().toUtf8().toBase64()),
                     QString::fromLatin1(setup.toBase64()),
                     version};
    if (!mode.isEmpty())
        args.append(mode);
    return args;
}

QByteArray Installation::loopbackSetup(bool internal, bool external) const
{
    // A listener that is off has an empty first field but keeps its address and port, so the
    // external fields stay fourth to sixth in either case.
    const QByteArray fields[] = {
        internal ? "WG_TCP" : "", "127.0.0.1", QByteArray::number(internalPort()),
        external ? "WG_TCP" : "", "127.0.0.1", QByteArray::number(externalPort())};
    QByteArray group;
    for (const QByteArray& field : fields)
        group += field + '\x1d';
    return QByteArray("general") + '\x1c' + group;
}

QList<qint64> Installation::workerProcesses() const
{
    return platform::process::under(components(), QStringLiteral("KServer"));
}

QList<Installation::Started> Installation::scriptedWorkers() const
{
    QList<Started> started;
    const QByteArray text =
        readFile(QDir(components()).filePath(QStringLiteral("KServer/started.txt")));
    for (const QByteArray& line : text.split('\n')) {
        QStringList words = QString::fromUtf8(line).split(QLatin1Char(' '));
        // Skips the empty piece after the last line break, and the single one an absent file
        // gives. "4711 9001 w1 x" becomes pid 4711, port 9001 and the arguments w1 and x.
        if (words.size() < 3)
            continue;
        const qint64 pid = words.takeFirst().toLongLong();
        const auto port = static_cast<quint16>(words.takeFirst().toUInt());
        started.append({pid, port, words});
    }
    return started;
}

void Installation::endWorkers() const
{
    // Two sources are joined: processes found by folder and those the workers noted in
    // started.txt. A pid known to both is listed twice.
    QList<qint64> pids = platform::process::under(components());
    for (const Started& worker : scriptedWorkers())
        if (platform::process::alive(worker.pid))
            pids.append(worker.pid);
    for (qint64 pid : pids)
        platform::process::end(pid, 1s);
}

qint64 startBalancer(const Installation& installation, const QStringList& arguments,
                     const QString& userLimit)
{
    // The limit goes into a copy of the environment, so the test's own process and later starts do
    // not see it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KESTOVAN_USER_LIMIT"), userLimit);
    QString error;
    const qint64 pid = platform::process::startDetached(
        {arguments.first(),
         arguments.mid(1),
         {},
         environment,
         QDir(installation.root()).filePath(QStringLiteral("balancer.out"))},
        &error);
    EXPECT_GT(pid, 1) << error.toStdString();
    return pid;
}

void endLeftRunning(qint64 pid, const ControlPeer& control, const Installation& installation)
{
    if (pid <= 0)
        return;
    // A last turn of the loop, so that an uplink that has just closed is seen closed.
    QCoreApplication::processEvents();
    // These checks need the balancer still running; ending it first would make them fail.
    EXPECT_TRUE(platform::process::alive(pid)) << "the balancer the test left running has ended";
    EXPECT_TRUE(control.connected()) << "the balancer the test left running has dropped its uplink";
    for (const quint16 port :
         listenersOutsideHeldBlocks(QList<qint64>{pid} + installation.workerProcesses()))
        ADD_FAILURE() << "port " << port
                      << " is listened on by the balancer or a worker, outside the test's block";
    platform::process::end(pid, 2s);
}

void showBalancerOnFailure(const Installation& installation)
{
    if (!::testing::Test::HasFailure())
        return;
    // The ends say why the balancer stopped; a long log would bury the test's own lines.
    constexpr qsizetype ShownBytes = 6000;
    for (const QString& path : {QDir(installation.root()).filePath(QStringLiteral("balancer.out")),
                                installation.serviceLog()}) {
        const QByteArray content = readFile(path);
        std::cerr << "--- the last " << std::min(content.size(), ShownBytes) << " of "
                  << content.size() << " bytes of " << path.toStdString() << ":\n"
                  << content.right(ShownBytes).toStdString() << "\n";
    }
}

// A missing file reads as empty, so a test can poll a log that has not been created yet.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray dispatch(const QByteArray& target, const QByteArray& key, const QByteArray& value,
                    const QByteArray& data)
{
    // The closing zero is a char because a "\0" literal would append nothing. It makes waitFor
    // match the data to its end: "m2" is not found in "m2x".
    return target + '\1' + key + '\1' + value + '\1' + data + '\0';
}

QString puppetWorker()
{
    return builtProgram(QStringLiteral("puppet_worker"));
}

} // namespace kestovan::test
