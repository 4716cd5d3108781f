/*
 * Gives the monitor tests a registry on folders and ports of their own, and socket peers that
 * stand in for control processes. Test, registry and peers share one thread, so nothing arrives
 * unless the event loop runs: the timed waits here all go through waitFor, which turns that loop
 * between checks. SetUp points the static folder settings at the shared folder before it builds
 * the registry; TearDown takes pids from the registry, destroys it, and then ends the processes.
 * Bytes that reach a peer's socket are cut into frames and queued until a test takes them.
 */
#include "tests/desktop/monitor/MonitorFixture.h"

#include "common/InstallPaths.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/core/Preferences.h"
#include "desktop/core/StatusLog.h"
#include "platform/Process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace kestovan::test {

// The condition is tested before the deadline, so one that already holds succeeds even with 0 ms,
// and one that comes true in the last round still counts.
bool waitFor(const std::function<bool()>& condition, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns early when nothing is queued; the short sleep keeps the loop from
        // spinning at full load.
        QThread::msleep(2);
    }
    return true;
}

testing::AssertionResult startsAndRuns(KMonitor::ServerClass& entry, int milliseconds)
{
    const bool launched = entry.Start();
    // The result can be dropped: a wait that ran out leaves the status Pending, which the next
    // check turns into a failure.
    waitFor([&] { return entry.status != KMonitor::Status::Pending; }, milliseconds);
    if (launched && entry.status == KMonitor::Status::Active)
        return testing::AssertionSuccess();
    QString text = QStringLiteral("the server ") + entry.ID + QStringLiteral(" does not run (") +
                   KMonitor::statusWord(entry.status) + QStringLiteral("):\n") +
                   StatusLog::instance().rows().join(QLatin1Char('\n'));
    const QDir logs(entry.LogsFolder);
    for (const QString& name : logs.entryList(QDir::Files, QDir::Name)) {
        QFile file(logs.filePath(name));
        // Only the last 4000 bytes of each log are shown. The cut may fall inside a multi-byte
        // character, which then appears as a replacement character.
        if (file.open(QIODevice::ReadOnly))
            text += QStringLiteral("\n--- ") + file.fileName() + QLatin1Char('\n') +
                    QString::fromUtf8(file.readAll().right(4000));
    }
    return testing::AssertionFailure() << text.toStdString();
}

Peer::Peer(QTcpSocket* socket) : m_socket(socket ? socket : new QTcpSocket)
{
    // A socket from nextPendingConnection() is a child of its QTcpServer. Detached, it has
    // m_socket as its only owner and the server cannot delete it too.
    m_socket->setParent(nullptr);
    // The lambda keeps this, so a Peer must stay at its address while its socket lives.
    QObject::connect(m_socket.get(), &QTcpSocket::readyRead, [this] { read(); });
}

Peer::~Peer() = default;

bool Peer::connectTo(quint16 port)
{
    m_socket->connectToHost(QHostAddress::LocalHost, port);
    // A refused connection does not end the wait early: false comes only after waitFor's default
    // 5000 ms.
    return waitFor([this] { return m_socket->state() == QAbstractSocket::ConnectedState; });
}

void Peer::send(const QByteArray& keyword, const QByteArray& value)
{
    sendRaw(frames::KeywordMessage{keyword, value}.encode());
}

void Peer::sendRaw(const QByteArray& bytes)
{
    m_socket->write(bytes);
    // Hands the bytes to the system now; otherwise they could stay in Qt's buffer until the event
    // loop next runs.
    m_socket->flush();
}

void Peer::read()
{
    m_reader.append(m_socket->readAll());
    // One readyRead may bring several frames or only part of one, so the reader is drained until
    // it has no whole frame left.
    while (std::optional<QByteArray> frame = m_reader.next())
        m_frames.append(frames::KeywordMessage::parse(*frame));
}

std::optional<frames::KeywordMessage> Peer::next(int milliseconds)
{
    if (!waitFor([this] { return !m_frames.isEmpty(); }, milliseconds))
        return std::nullopt;
    // Frames leave in order of arrival, and one queued earlier is returned without waiting.
    return m_frames.takeFirst();
}

QList<frames::KeywordMessage> Peer::pending()
{
    // A single pass of the event loop picks up what has come in. The queue is emptied, so a later
    // next() sees only newer frames.
    QCoreApplication::processEvents();
    QList<frames::KeywordMessage> frames = m_frames;
    m_frames.clear();
    return frames;
}

bool Peer::connected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

bool Peer::closedByApplication(int milliseconds)
{
    // Looks at the state alone: a peer that never connected, or that closed itself, also gives
    // true.
    return waitFor([this] { return m_socket->state() == QAbstractSocket::UnconnectedState; },
                   milliseconds);
}

void Peer::close()
{
    m_socket->disconnectFromHost();
}

bool PeerListener::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

Peer* PeerListener::accept(int milliseconds)
{
    if (!waitFor([this] { return m_server.hasPendingConnections(); }, milliseconds))
        return nullptr;
    // The list owns the peer, so the returned pointer stays valid as more are accepted, until the
    // PeerListener is destroyed.
    m_peers.append(std::make_shared<Peer>(m_server.nextPendingConnection()));
    return m_peers.last().get();
}

void MonitorTest::SetUp()
{
    application();
    base = freePortBlock(4);
    // A failure here leaves SetUp with registry still null; GoogleTest runs TearDown all the same.
    ASSERT_NE(base, 0);
    configurations = paths::configurations();
    components = paths::components();
    QDir().mkpath(configurations);
    QDir().mkpath(components);
    // These settings are static and outlive a test, so each is set anew here whatever ran before.
    BuilderModule::ConfigurationsFolder = configurations;
    BuilderModule::ComponentsFolder = components;
    Preferences::Betafunction = false;
    Preferences::ConvertInProgress = false;
    KMonitor::SystemInfoLogged = false;
    StatusLog::instance().clear();
    registry = std::make_unique<KMonitor::Registry>();
    // Pauses return at once. A test that builds a second registry has to set this and the trusted
    // processes again.
    registry->pause = [](std::chrono::milliseconds) {};
    registry->timing.restoreInterval = std::chrono::milliseconds(20);
    // The peers of these tests play the control processes from this process.
    registry->trustedControlProcesses = {QCoreApplication::applicationPid()};
}

namespace {
// A live control process greets a new connection at once; this allows for a loaded machine.
constexpr int GreetingWaitMs = 10000;
} // namespace

void MonitorTest::TearDown()
{
    // The application listens in this process, the programs it started under
    // Components.
    const QList<quint16> outside = listenersOutsideHeldBlocks(
        QList<qint64>{QCoreApplication::applicationPid()} + platform::process::under(components));
    for (const quint16 port : outside)
        ADD_FAILURE() << "port " << port << " is listened on, outside the ports this test holds";
    // Server indexes start at 1. The pids must be read before the reset destroys the entries;
    // registry is null when a test has already dropped it to play a quit.
    for (qint64 i = 1; registry && i <= registry->lastIndex(); ++i) {
        if (registry->server(i)->LaunchedPid > 0)
            launched.append(registry->server(i)->LaunchedPid);
    }
    registry.reset();
    QCoreApplication::processEvents();
    endLaunched();
    BuilderModule::ConfigurationsFolder.clear();
    BuilderModule::ComponentsFolder.clear();
    Preferences::Betafunction = false;
}

void MonitorTest::expectRunningControlsServe()
{
    if (!registry)
        return;
    QList<KMonitor::ControlEntry*> entries{registry->SystemControl()};
    for (qint64 i = 1; i <= registry->lastIndex(); ++i)
        entries.append(registry->server(i));
    for (KMonitor::ControlEntry* entry : entries) {
        // Skips a missing system control as well as entries that are not running.
        if (!entry || entry->status != KMonitor::Status::Active)
            continue;
        Peer peer;
        // Any frame counts as the greeting. A silent entry costs up to 5 s to connect and 10 s to
        // greet.
        const bool greets = peer.connectTo(entry->reconnectPort()) && peer.next(GreetingWaitMs);
        EXPECT_TRUE(greets) << "the control process on port " << entry->reconnectPort()
                            << ", running as far as the application knows, does not greet";
    }
}

void MonitorTest::endLaunched()
{
    // The list reaches copies started outside Components; the second loop catches those inside it
    // that no test recorded.
    for (qint64 pid : launched)
        platform::process::end(pid, std::chrono::milliseconds(500));
    for (qint64 pid : platform::process::under(components))
        platform::process::end(pid, std::chrono::milliseconds(500));
    // Tests also call this between cases: a pid kept here could by the next call belong to another
    // process.
    launched.clear();
}

QString MonitorTest::writeConf(const QString& name, const QByteArray& content,
                               const QString& folder)
{
    const QString target = folder.isEmpty() ? configurations : folder;
    QDir().mkpath(target);
    QString path = QDir(target).filePath(name);
    QFile file(path);
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    return path;
}

QString MonitorTest::writeServer(const QString& id, const QByteArray& extra, qint64 basePort)
{
    const qint64 port = basePort < 0 ? base : basePort;
    // For the id ONE1 this writes ONE1.conf with id:ONE1, name:Server ONE1 and the base port.
    // Whatever extra holds follows as it is, so it must bring its own line ends.
    return writeConf(id + QStringLiteral(".conf"),
                     "id:" + id.toUtf8() + "\nname:Server " + id.toUtf8() +
                         "\nbaseport:" + QByteArray::number(port) + "\n" + extra);
}

QString MonitorTest::argumentsFile() const
{
    return QDir(shared.path()).filePath(QStringLiteral("kcontrol-arguments"));
}

void MonitorTest::installFakeKControl()
{
    const QString folder = QDir(components).filePath(QStringLiteral("KControl"));
    QDir().mkpath(folder);
    const QString program = QDir(folder).filePath(QStringLiteral("KControl"));
    // The script hands over to a copy of sleep inside Components, so that the
    // clean-up finds it among this installation's processes whatever test
    // lost track of its pid.
    const QString sleeper = QDir(folder).filePath(QStringLiteral("sleeper"));
    QFile::copy(QStringLiteral("/bin/sleep"), sleeper);
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // Writes one argument per line, replacing those of an earlier start. exec keeps the script's
    // pid, so the launched pid names the sleeper, which ends by itself after 30 seconds.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + argumentsFile().toUtf8() + "'\nexec '" +
                 sleeper.toUtf8() + "' 30\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QStringList MonitorTest::startedWith(int milliseconds)
{
    QFile file(argumentsFile());
    // The shell creates the file empty before printf fills it, so existence alone would be too
    // early.
    if (!waitFor([&] { return file.exists() && file.size() > 0; }, milliseconds))
        return {};
    file.open(QIODevice::ReadOnly);
    QStringList words = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // The text ends in a newline: "LEFT\n" splits into "LEFT" and an empty word, which is dropped.
    words.removeLast();
    file.close();
    // Removed so that the next call reports only a later start; tests rely on this to show that
    // nothing was launched again.
    file.remove();
    return words;
}

bool MonitorTest::logHas(const QString& text) const
{
    for (const QString& row : StatusLog::instance().rows()) {
        // The text goes through StatusLog::Filtered before the search and must lie within a single
        // row. Rows from before the last clear() no longer count.
        if (row.contains(StatusLog::Filtered(text)))
            return true;
    }
    return false;
}

} // namespace kestovan::test
