/*
 * Launches the control process on a temporary server folder, plays the application it connects to,
 * and judges its state when the test is over. The constructor writes the configuration and listens
 * on the monitor port, start launches the program and wraps the connection it opens in a
 * FrameLink, and the destructor inspects and ends what still runs. Incoming bytes pass from the
 * socket through the frame reader to nextFrame, next and waitFor. The flags set by start and
 * waitForEnd tell the destructor whether a running process is expected.
 */
#include "tests/stand-ins/kcontrol/KControlHarness.h"

#include "common/InstallPaths.h"
#include "platform/Process.h"
#include "tests/support/ProgramEnds.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kestovan::test {
namespace {

// Distances from the base port. With base 20000 the test listens on 20002, the control process
// greets on 20003 and the balancer listens on 20004.
constexpr int MonitorOffset = 2;
constexpr int BalancerOffset = 4;
constexpr int PortBlock = 100; // the shared-cluster mode's database port lies at +95

// A file that is missing or cannot be opened reads as empty, so a log that was never written
// simply contains none of the texts a test looks for.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

FrameLink::FrameLink(std::unique_ptr<QTcpSocket> socket) : m_socket(std::move(socket)) {}

// Gives null when nobody accepts within five seconds; leftRunningFault uses that as its test for a
// listening port.
std::unique_ptr<FrameLink> FrameLink::connectTo(quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (!socket->waitForConnected(5000))
        return nullptr;
    return std::make_unique<FrameLink>(std::move(socket));
}

void FrameLink::send(const QByteArray& keyword, const QByteArray& value)
{
    sendRaw(frames::KeywordMessage{keyword, value}.encode());
}

void FrameLink::sendRaw(const QByteArray& bytes)
{
    m_socket->write(bytes);
    // All of it, so that a large burst has left before the test waits on
    // another connection: what stays behind here is sent by nobody while the
    // test blocks on that one. A stand-in busy with a burst, on a loaded
    // machine, may take nothing for many seconds; one that takes nothing for
    // a minute has stopped reading.
    constexpr int Patience = 60 * 1000;
    // Each successful wait starts the minute afresh, so a slow peer may take longer in total as
    // long as it keeps taking bytes.
    while (m_socket->bytesToWrite() > 0) {
        if (m_socket->waitForBytesWritten(Patience))
            continue;
        // A peer that closed the connection meanwhile ends the sending.
        if (m_socket->state() == QAbstractSocket::ConnectedState &&
            m_socket->error() == QAbstractSocket::SocketTimeoutError)
            ADD_FAILURE() << "the peer took none of the last " << m_socket->bytesToWrite()
                          << " bytes for " << Patience << " ms";
        return;
    }
}

// Returns nothing both when the time is up and when the connection has closed; closedByPeer tells
// the two apart.
std::optional<QByteArray> FrameLink::nextFrame(std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (true) {
        // The reader is asked before the socket, because one read may bring several frames. The
        // later ones are then returned without waiting, even after the peer has closed the
        // connection.
        if (std::optional<QByteArray> frame = m_reader.next())
            return frame;
        const qint64 left = timeout.count() - timer.elapsed();
        if (left <= 0 || m_socket->state() != QAbstractSocket::ConnectedState)
            return std::nullopt;
        // Waits for the remaining time only, so that a frame arriving in small pieces cannot
        // stretch the limit: after 4 of 10 seconds, 6 are left.
        if (m_socket->waitForReadyRead(static_cast<int>(left)))
            m_reader.append(m_socket->readAll());
    }
}

std::optional<Message> FrameLink::next(std::chrono::milliseconds timeout)
{
    const std::optional<QByteArray> frame = nextFrame(timeout);
    if (!frame)
        return std::nullopt;
    const frames::KeywordMessage message = frames::KeywordMessage::parse(*frame);
    return Message{message.keyword, message.value};
}

std::optional<Message> FrameLink::waitFor(const QByteArray& keyword,
                                          std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    // The limit covers the whole call, including the messages that are dropped. With a timeout of
    // zero the loop is not entered, and even a frame already buffered is not returned.
    while (timer.elapsed() < timeout.count()) {
        std::optional<Message> message =
            next(std::chrono::milliseconds(timeout.count() - timer.elapsed()));
        if (!message)
            return std::nullopt;
        if (message->keyword == keyword)
            return message;
    }
    return std::nullopt;
}

bool FrameLink::closedByPeer(std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (m_socket->state() == QAbstractSocket::ConnectedState) {
        if (timer.elapsed() >= timeout.count())
            return false;
        // Data that still arrives is read and thrown away, so frames a test wants must be read
        // before this call. The short waits let the loop check the state and the time about ten
        // times a second.
        if (m_socket->waitForReadyRead(100))
            m_socket->readAll();
    }
    return true;
}

ServerUnderTest::ServerUnderTest() : m_basePort(freePortBlock(PortBlock))
{
    // The program finds its server through this folder, by a file named after the id, so it must
    // be complete before start.
    QDir().mkpath(sharedRoot() + QStringLiteral("/Configurations"));
    QFile conf(sharedRoot() + QStringLiteral("/Configurations/") + QString::fromLatin1(Id) +
               QStringLiteral(".conf"));
    EXPECT_TRUE(conf.open(QIODevice::WriteOnly));
    // A data folder with a blank in its name, stored in shell form as the application does.
    const QString datapath =
        m_shared.path() + QStringLiteral("/server\\ data/") + QString::fromLatin1(Id);
    conf.write(QStringLiteral("id:%1\nname:Test Server\nbaseport:%2\ndatapath:%3\nspecial:True\n"
                              "dbversion:120000\n")
                   .arg(QString::fromLatin1(Id))
                   .arg(m_basePort)
                   .arg(datapath)
                   .toUtf8());
    // Listening begins before the program is launched, so its connection finds an open port and
    // waits there until start takes it.
    EXPECT_TRUE(m_monitor.listen(QHostAddress::LocalHost,
                                 static_cast<quint16>(m_basePort + MonitorOffset)));
}

ServerUnderTest::~ServerUnderTest()
{
    // Must come before the process is ended below, since the check connects to it. EXPECT and
    // ADD_FAILURE are used because the fatal ASSERT forms cannot stand in a destructor.
    if (m_started && !m_endSeen) {
        EXPECT_EQ(leftRunningFault(), std::string())
            << "the control process the test left running has failed";
        // The balancer and its workers run from the installation's components.
        for (const quint16 port : listenersOutsideHeldBlocks(
                 QList<qint64>{m_process.processId()} + platform::process::under(sharedRoot())))
            ADD_FAILURE() << "port " << port << " is listened on outside the test's block";
    }
    // The control process goes first and gets up to five seconds; the cluster is looked up
    // afterwards and ended only if a postmaster is still there.
    if (running()) {
        platform::process::end(m_process.processId());
        m_process.waitForFinished(5000);
    }
    // A cluster left running by a failed test must not outlive it.
    const qint64 postmaster =
        platform::process::postmasterPid(dataFolder() + QStringLiteral("/Database"));
    if (postmaster > 0)
        platform::process::end(postmaster);
}

// Goes from the cheapest check to the most specific one and returns the first fault found.
std::string ServerUnderTest::leftRunningFault()
{
    const qint64 pid = m_process.processId();
    if (!platform::process::alive(pid))
        return "it has ended";
    std::unique_ptr<FrameLink> reconnect = FrameLink::connectTo(m_basePort + 3);
    const std::optional<Message> greeting =
        reconnect ? reconnect->next() : std::optional<Message>();
    // The greeting must carry the process id of the program this object started, so that another
    // process answering on the port is not taken for it.
    if (!greeting || greeting->keyword != "pid" || greeting->value.toLongLong() != pid)
        return "it does not greet on base + 3";
    // An accepted connection is enough; it is dropped at once without a frame being exchanged.
    if (!FrameLink::connectTo(m_basePort + BalancerOffset))
        return "it does not listen on base + 4";
    return {};
}

QString ServerUnderTest::sharedRoot() const
{
    return m_shared.path() + QStringLiteral("/KestovanServer");
}

// The folder that the configuration names as datapath, here without the backslash before the
// blank. The two must stay in step, or logs and cluster would be looked for in the wrong place.
QString ServerUnderTest::dataFolder() const
{
    return m_shared.path() + QStringLiteral("/server data/") + QString::fromLatin1(Id);
}

std::unique_ptr<FrameLink> ServerUnderTest::start(const QString& mode, const QString& program)
{
    m_process.setProcessChannelMode(QProcess::ForwardedChannels);
    watchProcess(m_process);
    // Set before the launch; resetting m_endSeen makes a second start on the same object count as
    // a new run, whose end has to be seen again.
    m_started = true;
    m_endSeen = false;
    m_process.start(program.isEmpty() ? builtProgram(QStringLiteral("KControl")) : program,
                    {QString::fromLatin1(Id), QStringLiteral("8100100"), mode});
    if (!m_process.waitForStarted(5000))
        return nullptr;
    // The own cluster is created and started before the control process connects.
    if (!m_monitor.waitForNewConnection(120000))
        return nullptr;
    // The socket is a child of m_monitor, which deletes it when it goes. The returned link must
    // therefore be destroyed before this object, which holds when a test declares the server
    // first.
    return std::make_unique<FrameLink>(
        std::unique_ptr<QTcpSocket>(m_monitor.nextPendingConnection()));
}

bool ServerUnderTest::waitForEnd(std::chrono::milliseconds timeout)
{
    const bool ended = m_process.waitForFinished(static_cast<int>(timeout.count()));
    // Once seen, the end stays seen: waitForFinished returns false for a process that has already
    // finished, and a second call must not undo the first.
    m_endSeen = m_endSeen || ended;
    return ended;
}

QString ServerUnderTest::log() const
{
    return readAll(dataFolder() + QStringLiteral("/Logs/Kestovan_KControl_Log.txt"));
}

QString ServerUnderTest::backupLog() const
{
    return readAll(dataFolder() + QStringLiteral("/Logs/Kestovan_Backup_Log.txt"));
}

// Gives nothing when psql fails, crashes or needs more than 30 seconds, and an empty text when the
// statement succeeds without output.
std::optional<QByteArray> runSql(quint16 port, const QString& database, const QString& sql)
{
    QProcess psql;
    // -w keeps psql from waiting for a password, -X keeps a personal start file out, and -q, -t
    // and -A reduce the output to the bare value, so that a count comes back as "0".
    psql.start(QDir(paths::systemPostgresBin()).filePath(QStringLiteral("psql")),
               {QStringLiteral("-X"), QStringLiteral("-w"), QStringLiteral("-q"),
                QStringLiteral("-t"), QStringLiteral("-A"), QStringLiteral("-v"),
                QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"),
                QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port),
                QStringLiteral("-U"), QStringLiteral("kestovanserver"), QStringLiteral("-d"),
                database, QStringLiteral("-c"), sql});
    if (!psql.waitForFinished(30000) || psql.exitStatus() != QProcess::NormalExit ||
        psql.exitCode() != 0)
        return std::nullopt;
    return psql.readAllStandardOutput().trimmed();
}

bool runsAsRoot()
{
    return ::geteuid() == 0;
}

} // namespace kestovan::test
