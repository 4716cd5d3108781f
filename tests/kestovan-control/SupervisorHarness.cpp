#include "tests/kestovan-control/SupervisorHarness.h"

#include "common/InstallPaths.h"
#include "platform/Process.h"
#include "tests/support/ProgramEnds.h"
#include "tests/support/TempCluster.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

namespace kestovan::test {

namespace {

// Qt keeps references to argc and argv, so they are static and live as long as the object, which
// is not deleted. An application that somebody else created first is used instead.
QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "kestovan-control-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return instance ? *instance : *QCoreApplication::instance();
}

// Where the build lays out the stand-ins as the Components folder holds them.
QString standIn(const QString& relative)
{
    return QDir(QStringLiteral(KESTOVAN_COMPONENT_STAND_INS)).filePath(relative);
}

// A live supervisor greets a new connection at once; this allows for a loaded machine.
constexpr auto GreetingWait = 10s;

const QStringList StandIns{"socket/kestovan-socket", "fio/kestovan-fio", "mail/kestovan-mail",
                           "api/kestovan-api", "proxy/kestovan-proxy"};

// Entries in these files end with a NUL, so "a", NUL, "b", NUL splits into a, b and an empty part,
// which is dropped. Just one part is dropped, so an empty last argument survives. A process that
// is gone gives an empty list.
QList<QByteArray> procList(qint64 pid, const char* file)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> parts = f.readAll().split('\0');
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    return parts;
}

} // namespace

// Sockets and processes report through the event loop, so the wait has to run it between checks.
// The condition is tested before the time, so it runs at least once even with a timeout of zero,
// and it must bear being called many times.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    application();
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() >= timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

Installation::Installation()
{
    application();
    for (const QString& relative : StandIns) {
        const QString target = component(relative);
        QDir().mkpath(QFileInfo(target).path());
        if (!QFile::copy(standIn(relative), target))
            ADD_FAILURE() << "cannot copy the stand-in " << relative.toStdString();
    }
    QDir().mkpath(component(QStringLiteral("web")));
    if (!installPostgresWrappers(paths::postgresBin()))
        ADD_FAILURE() << "cannot write the database program wrappers";
}

Installation::~Installation()
{
    // What the program left behind must not outlive the test.
    for (qint64 pid : platform::process::under(paths::components()))
        platform::process::end(pid, 1s);
    if (const qint64 postmaster = platform::process::postmasterPid(paths::database());
        postmaster > 1 && platform::process::alive(postmaster)) {
        QProcess stop;
        stop.setStandardOutputFile(QProcess::nullDevice());
        stop.setStandardErrorFile(QProcess::nullDevice());
        // The system's own pg_ctl is used because a test may have removed the Postgres folder of
        // the installation. Immediate mode skips the clean shutdown, as the data is no longer
        // needed.
        stop.start(QDir(paths::systemPostgresBin()).filePath(QStringLiteral("pg_ctl")),
                   {QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("immediate"),
                    QStringLiteral("-D"), paths::database()});
        stop.waitForFinished();
    }
}

QString Installation::components() const
{
    return paths::components();
}
QString Installation::database() const
{
    return paths::database();
}
QString Installation::logs() const
{
    return paths::logs();
}

QString Installation::component(const QString& relative) const
{
    return QDir(components()).filePath(relative);
}

void Installation::remove(const QString& relativeToComponents)
{
    const QString path = QDir::cleanPath(component(relativeToComponents));
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

qint64 Installation::startCopy(const QString& program)
{
    return platform::process::startDetached({program, {}});
}

// Takes over the socket. One readyRead can bring several frames or part of one, so the loop takes
// out what is complete and the rest stays in the reader.
ChannelPeer::ChannelPeer(QTcpSocket* socket) : m_socket(socket), m_reader(frames::DefaultLimit)
{
    m_socket->setParent(this);
    auto read = [this] {
        m_reader.append(m_socket->readAll());
        while (auto frame = m_reader.next())
            m_messages.append(frames::KeywordMessage::parse(*frame));
    };
    connect(m_socket, &QTcpSocket::readyRead, this, read);
    // Reads the rest before setting the flag, so whoever waits for the close sees the last
    // messages too.
    connect(m_socket, &QTcpSocket::disconnected, this, [this, read] {
        read();
        m_closed = true;
    });
    // An accepted socket may have received before anyone listened to it.
    read();
    // The disconnected signal is not sent again for a socket that was already down, so the flag is
    // set by hand. This is also how a failed dial shows.
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        m_closed = true;
}

std::unique_ptr<ChannelPeer> ChannelPeer::dial(quint16 port)
{
    application();
    auto* socket = new QTcpSocket;
    socket->connectToHost(QHostAddress::LocalHost, port);
    socket->waitForConnected(5000);
    return std::make_unique<ChannelPeer>(socket);
}

void ChannelPeer::send(const QByteArray& bytes)
{
    m_socket->write(bytes);
    m_socket->flush();
}

void ChannelPeer::close()
{
    m_socket->disconnectFromHost();
    waitClosed();
}

bool ChannelPeer::waitForCount(qsizetype count, std::chrono::milliseconds timeout)
{
    return waitUntil([&] { return m_messages.size() >= count; }, timeout);
}

// Messages are consumed in order: with A, B, C received, a wait for B moves m_taken from 0 to 2,
// so a later wait for A ignores the one that was skipped. After a timeout m_taken stays where it
// was.
bool ChannelPeer::waitFor(const QByteArray& keyword, const QByteArray& value,
                          std::chrono::milliseconds timeout)
{
    qsizetype found = -1;
    const bool ok = waitUntil(
        [&] {
            for (qsizetype i = m_taken; i < m_messages.size(); ++i) {
                if (m_messages[i].keyword == keyword && m_messages[i].value == value) {
                    found = i;
                    return true;
                }
            }
            return false;
        },
        timeout);
    if (ok)
        m_taken = found + 1;
    return ok;
}

bool ChannelPeer::waitClosed(std::chrono::milliseconds timeout)
{
    return waitUntil([&] { return m_closed; }, timeout);
}

QList<QByteArray> ChannelPeer::values() const
{
    QList<QByteArray> out;
    for (const auto& message : m_messages)
        out.append(message.keyword + ' ' + message.value);
    return out;
}

AppListener::AppListener(quint16 port)
{
    application();
    m_server.listen(QHostAddress::LocalHost, port);
}

// An open connection is returned again; after it closes, the call waits for the next one. If none
// comes, the result is the last closed peer, or nullptr when there has been no connection at all.
// Old peers stay in the list, so pointers to them remain valid.
ChannelPeer* AppListener::client(std::chrono::milliseconds timeout)
{
    const bool current = !m_clients.empty() && !m_clients.back()->closed();
    if (!current && waitUntil([&] { return m_server.hasPendingConnections(); }, timeout))
        m_clients.push_back(std::make_unique<ChannelPeer>(m_server.nextPendingConnection()));
    return m_clients.empty() ? nullptr : m_clients.back().get();
}

SupervisorRun::SupervisorRun(quint16 basePort, const QStringList& options,
                             const std::map<QString, QString>& environment)
    : m_basePort(basePort)
{
    application();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : environment)
        env.insert(name, value);
    m_process.setProcessEnvironment(env);
    watchProcess(m_process);
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                     [this] { m_out += m_process.readAllStandardOutput(); });
    QObject::connect(&m_process, &QProcess::readyReadStandardError,
                     [this] { m_err += m_process.readAllStandardError(); });
    m_process.start(builtProgram(QStringLiteral("kestovan-control")),
                    QStringList{QStringLiteral("-baseport=%1").arg(basePort)} + options);
    if (!m_process.waitForStarted())
        ADD_FAILURE() << "kestovan-control did not start: "
                      << m_process.errorString().toStdString();
    // Kept because QProcess reports 0 once the process has ended.
    m_pid = m_process.processId();
}

// A supervisor whose end the test did not see must still work, so it is checked first and killed
// afterwards.
SupervisorRun::~SupervisorRun()
{
    if (m_pid > 0 && !m_endSeen) {
        EXPECT_EQ(leftRunningFault(), std::string())
            << "the supervisor the test left running has failed: " << m_err.toStdString();
        for (const quint16 port : listenersOutsideHeldBlocks({m_pid}))
            ADD_FAILURE() << "port " << port << " is listened on outside the test's block";
    }
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

std::string SupervisorRun::leftRunningFault() const
{
    if (!platform::process::alive(m_pid))
        return "it has ended";
    const auto peer = ChannelPeer::dial(m_basePort);
    // The kernel accepts connections even for a stopped process, so connecting proves little; the
    // first message has to arrive.
    if (!peer->waitForCount(1, GreetingWait) || peer->messages().first().keyword != "Status")
        return "it does not greet on its status port";
    return {};
}

bool SupervisorRun::waitFinished(std::chrono::milliseconds timeout)
{
    // After a timeout this is false, and the destructor then checks the supervisor as one left
    // running.
    m_endSeen = waitUntil([&] { return m_process.state() == QProcess::NotRunning; }, timeout);
    return m_endSeen;
}

QList<qint64> componentPids(const QString& program)
{
    return platform::process::under(paths::components(), program);
}

QString environmentOf(qint64 pid, const QString& name)
{
    // The "=" keeps a search for ENV from matching ENVIRONMENT=x. An absent variable, an empty
    // value and an unreadable process all give an empty result.
    const QByteArray prefix = name.toUtf8() + '=';
    for (const QByteArray& entry : procList(pid, "environ")) {
        if (entry.startsWith(prefix))
            return QString::fromUtf8(entry.mid(prefix.size()));
    }
    return {};
}

QStringList argumentsOf(qint64 pid)
{
    QStringList out;
    for (const QByteArray& word : procList(pid, "cmdline"))
        out.append(QString::fromUtf8(word));
    return out;
}

} // namespace kestovan::test
