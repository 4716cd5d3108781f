#include "tests/system/SystemFixture.h"

#include "common/InstallPaths.h"
#include "desktop/Startup.h"
#include "desktop/convert/ConvertOpeners.h"
#include "desktop/core/BundleResources.h"
#include "desktop/core/StatusLog.h"
#include "desktop/monitor/ServerClass.h"
#include "desktop/monitor/SystemControlClass.h"
#include "desktop/preferences/PrefPanel.h"
#include "desktop/servers/AddServerDialog.h"
#include "desktop/servers/ConnectionSettings.h"
#include "desktop/servers/DatabaseConnection.h"
#include "desktop/servers/QueryResult.h"
#include "desktop/ui/controls/MediumEdit.h"
#include "desktop/ui/controls/MediumStatic.h"
#include "platform/Process.h"
#include "tests/support/ProgramEnds.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QSaveFile>
#include <QThread>
#include <unistd.h>

namespace kestovan::test {
namespace {

constexpr int ClientWaitMs = 40000; // the balancer looks for an idle worker for some 30 s
constexpr int EchoWaitMs = 10000;

// The frame that ends every client message.
QByteArray readFrame(QTcpSocket& socket, int milliseconds)
{
    QByteArray bytes;
    QDeadlineTimer deadline(milliseconds);
    while (!bytes.contains('\0') && !deadline.hasExpired()) {
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            break;
        bytes += socket.readAll();
    }
    const qsizetype end = bytes.indexOf('\0');
    return end < 0 ? QByteArray("(no answer) ") + bytes : bytes.left(end);
}

// A server counts as running once its control process has connected; its
// balancer may still be opening its listeners then.
bool connectLoopback(QTcpSocket& socket, quint16 port)
{
    constexpr int Attempts = 50;
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(5000))
            return true;
        socket.abort();
        QThread::msleep(100);
    }
    return false;
}

// /proc/net/tcp, one entry per line past the heading.
struct TcpEntry
{
    quint16 localPort = 0;
    quint16 remotePort = 0;
    QByteArray state;
    QByteArray inode;
};

// Both tables: a listener of ours on [::1] counts as much as one on 127.0.0.1.
QList<TcpEntry> tcpTable()
{
    QList<TcpEntry> entries;
    QByteArray text;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file{QLatin1String(table)};
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine();
        text += file.readAll() + '\n';
    }
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 10)
            continue;
        TcpEntry entry;
        entry.localPort = static_cast<quint16>(fields[1].split(':').value(1).toUInt(nullptr, 16));
        entry.remotePort = static_cast<quint16>(fields[2].split(':').value(1).toUInt(nullptr, 16));
        entry.state = fields[3];
        entry.inode = fields[9];
        entries.append(entry);
    }
    return entries;
}

QStringList fdTargets(const QString& fdFolder)
{
    QStringList targets;
    const QDir folder(fdFolder);
    for (const QString& name : folder.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        targets.append(QFile::symLinkTarget(folder.filePath(name)));
    // symLinkTarget makes "socket:[N]" into a path; keep the last part.
    for (QString& target : targets)
        target = target.mid(target.lastIndexOf(QLatin1Char('/')) + 1);
    return targets;
}

} // namespace

bool waitFor(const std::function<bool()>& condition, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(5);
    }
    return true;
}

Application::Application()
{
    connectBetaConverter(registry);
    app.setRegistrySteps(registrySteps(registry));
    app.Open();
    window = openMainWindow(app, registry, [this](MainWindow& opening) {
        wiring = std::make_unique<WindowWiring>(opening, registry);
    });
}

Application::~Application()
{
    delete PrefPanel::instance();
    registry.CloseConnections();
    window.reset();
    wiring.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

KMonitor::ServerClass* Application::server(const QString& id) const
{
    return registry.server(registry.GetServerNumByID(id));
}

void Application::select(const QString& id)
{
    window->SelectServer(id);
}

QString Application::shownStatus() const
{
    return window->ServerStatusTx()->text();
}

QString Application::statusLog()
{
    return StatusLog::instance().rows().join(QLatin1Char('\n'));
}

std::unique_ptr<Client> Client::redirected(quint16 clientPort, int user)
{
    auto client = std::make_unique<Client>();
    QTcpSocket balancer;
    if (!connectLoopback(balancer, clientPort)) {
        client->failure = QStringLiteral("no balancer on ") + QString::number(clientPort);
        return client;
    }
    const QByteArray answer = readFrame(balancer, ClientWaitMs);
    if (!answer.startsWith("KSERVER:")) {
        client->failure = QString::fromUtf8(answer);
        return client;
    }
    const auto workerPort = static_cast<quint16>(answer.split(':').last().toUInt());
    balancer.write(QByteArray("OK:", 4));
    balancer.waitForBytesWritten(2000);
    balancer.waitForDisconnected(5000);
    if (!connectLoopback(client->m_socket, workerPort)) {
        client->failure = QStringLiteral("no worker on ") + QString::number(workerPort);
        return client;
    }
    client->m_socket.write(QByteArray::number(user) + '\n');
    client->m_socket.waitForBytesWritten(2000);
    return client;
}

std::unique_ptr<Client> Client::relayed(quint16 clientPort, int user)
{
    auto client = std::make_unique<Client>();
    if (!connectLoopback(client->m_socket, clientPort)) {
        client->failure = QStringLiteral("no balancer on ") + QString::number(clientPort);
        return client;
    }
    const QByteArray answer = readFrame(client->m_socket, ClientWaitMs);
    if (answer != "DIRECT:") {
        client->failure = QString::fromUtf8(answer);
        return client;
    }
    client->m_socket.write(QByteArray::number(user) + '\n');
    client->m_socket.waitForBytesWritten(2000);
    return client;
}

bool Client::echoes(const QByteArray& line)
{
    if (!failure.isEmpty())
        return false;
    m_socket.write(line + '\n');
    QByteArray back;
    QDeadlineTimer deadline(EchoWaitMs);
    while (!back.contains(line + '\n') && !deadline.hasExpired()) {
        if (!m_socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            break;
        back += m_socket.readAll();
    }
    return back.contains(line + '\n');
}

QStringList processesUnder(const QString& folder)
{
    QStringList found;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& name : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = name.toLongLong(&numeric);
        if (!numeric || pid == ::getpid())
            continue;
        const QString exe = QFile::symLinkTarget(proc.filePath(name + QStringLiteral("/exe")));
        QFile cmdline(proc.filePath(name + QStringLiteral("/cmdline")));
        QString command;
        if (cmdline.open(QIODevice::ReadOnly))
            command = QString::fromUtf8(cmdline.readAll().replace('\0', ' ')).trimmed();
        if (exe.startsWith(folder) || command.contains(folder))
            found.append(name + QStringLiteral(": ") + command);
    }
    return found;
}

QList<qint64> ourProcesses()
{
    QMultiHash<qint64, qint64> children;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& name : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = name.toLongLong(&numeric);
        QFile stat(proc.filePath(name + QStringLiteral("/stat")));
        if (!numeric || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // After the name in parentheses: the state, then the parent's pid.
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1)
            children.insert(rest[1].toLongLong(), pid);
    }
    QList<qint64> ours{programsRoot()};
    for (qsizetype i = 0; i < ours.size(); ++i)
        ours.append(children.values(ours[i]));
    return ours;
}

QSet<quint16> listeningPortsOfOurs()
{
    QSet<QByteArray> inodes;
    for (const qint64 pid : ourProcesses()) {
        for (const QString& target : fdTargets(QStringLiteral("/proc/%1/fd").arg(pid))) {
            if (target.startsWith(QLatin1String("socket:[")))
                inodes.insert(target.mid(8).chopped(1).toLatin1());
        }
    }
    QSet<quint16> ports;
    for (const TcpEntry& entry : tcpTable()) {
        if (entry.state == "0A" && inodes.contains(entry.inode))
            ports.insert(entry.localPort);
    }
    return ports;
}

QSet<quint16> connectedPorts(qint64 pid)
{
    QSet<QByteArray> inodes;
    for (const QString& target : fdTargets(QStringLiteral("/proc/%1/fd").arg(pid))) {
        if (target.startsWith(QLatin1String("socket:[")))
            inodes.insert(target.mid(8).chopped(1).toLatin1());
    }
    QSet<quint16> ports;
    for (const TcpEntry& entry : tcpTable()) {
        if (entry.state == "01" && inodes.contains(entry.inode))
            ports.insert(entry.remotePort);
    }
    return ports;
}

int openSocketsAndPipes()
{
    int count = 0;
    for (const QString& target : fdTargets(QStringLiteral("/proc/self/fd"))) {
        if (target.startsWith(QLatin1String("socket:")) ||
            target.startsWith(QLatin1String("pipe:")))
            ++count;
    }
    return count;
}

void SystemTest::SetUp()
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "PostgreSQL refuses to run as root; scripts/test runs this as kestovan-ci";
    application();
    resources::setFolder(resourcesFolder());
    systemBase = freePortBlock(SystemPorts);
    ASSERT_NE(systemBase, 0);
}

void SystemTest::TearDown()
{
    if (::geteuid() == 0)
        return;
    const QStringList left = leftovers();
    resources::setFolder({});
    EXPECT_TRUE(left.isEmpty()) << left.join(u'\n').toStdString();
}

std::unique_ptr<ApplicationRun> SystemTest::startProgram(ApplicationRun::Output output)
{
    return std::make_unique<ApplicationRun>(xDisplay(), output);
}

XDisplay& SystemTest::xDisplay()
{
    if (!m_display)
        m_display = std::make_unique<XDisplay>();
    return *m_display;
}

void SystemTest::install()
{
    // The first start installs the components, writes the supervisor's
    // system.conf and, with no server yet, offers the add-server dialog.
    const std::unique_ptr<ApplicationRun> first = startProgram();
    const QString version = paths::postgresVersion() + QStringLiteral("/8.10.1.txt");
    const QString systemConf = paths::configurations() + QStringLiteral("/system.conf");
    const bool installed = waitFor(
        [&] {
            return (QFileInfo::exists(version) && QFileInfo::exists(systemConf)) ||
                   first->state() != QProcess::Running;
        },
        StartTimeoutMs);
    EXPECT_TRUE(installed && first->state() == QProcess::Running)
        << "the first start did not install";
    endProgram(*first);
    ASSERT_TRUE(QFileInfo::exists(version));
    ownPorts();
}

void SystemTest::installHere()
{
    {
        App installing;
        installing.InstallMacFiles();
    }
    ASSERT_TRUE(QDir().mkpath(paths::configurations()));
    ASSERT_TRUE(writeFirstRunSystemConf(paths::configurations()));
    ownPorts();
}

void SystemTest::ownPorts()
{
    const QString path = paths::configurations() + QStringLiteral("/system.conf");
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray text;
    for (const QByteArray& line : in.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        text += line.startsWith("baseport:") ? "baseport:" + QByteArray::number(systemBase) : line;
        text += '\n';
    }
    in.close();
    QSaveFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(text);
    ASSERT_TRUE(out.commit());

    // The added servers' base ports are 1000 above the highest one listed
    // and at least 1000 above the registry's first base port; both are the
    // seed's, below the range of the kernel's outgoing ports.
    constexpr int Step = 1000;
    constexpr int ServersAdded = 2;
    constexpr int PortsUsed = 20;
    const quint16 block = freePortBlocks(PortsUsed, ServersAdded, Step);
    ASSERT_NE(block, 0);
    seedBase = static_cast<quint16>(block - Step);
    QSaveFile seed(paths::configurations() + QLatin1Char('/') + QLatin1String(SeedServer) +
                   QStringLiteral(".conf"));
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    seed.write(QByteArray("id:") + SeedServer +
               "\nname:Archiv\nbaseport:" + QByteArray::number(seedBase) + "\ndbversion:120000\n");
    ASSERT_TRUE(seed.commit());
}

QString SystemTest::addServer(Application& application, const QString& name)
{
    application.registry.firstBasePort = seedBase;
    application.window->MenuFileAddServer();
    QPointer<AddServerDialog> dialog = application.window->findChild<AddServerDialog*>();
    EXPECT_TRUE(dialog && dialog->isVisible());
    if (!dialog)
        return {};
    dialog->NameEdit()->setText(name);
    dialog->GeneralSaveButton_Action();
    const QString id = dialog ? dialog->tID() : QString();
    EXPECT_TRUE(waitFor([&] { return dialog.isNull(); }, 30000))
        << dialogs->messages.join(u'|').toStdString();
    for (qint64 n = 1; n <= application.registry.lastIndex(); ++n) {
        const KMonitor::ServerClass* entry = application.registry.server(n);
        if (entry && entry->Name == name)
            return entry->ID;
    }
    ADD_FAILURE() << "no server " << name.toStdString() << " after Add (" << id.toStdString()
                  << "): " << dialogs->messages.join(u'|').toStdString();
    return {};
}

bool SystemTest::startServer(Application& application, const QString& id)
{
    application.select(id);
    application.window->StartButton_Action();
    // A start that failed ends the wait at once.
    const auto status = [&] {
        const KMonitor::ServerClass* entry = application.server(id);
        return entry ? entry->status : KMonitor::Status::None;
    };
    waitFor([&] { return status() != KMonitor::Status::Pending; }, StartTimeoutMs);
    const bool started = status() == KMonitor::Status::Active;
    if (!started)
        ADD_FAILURE() << "server " << id.toStdString() << " did not start:\n"
                      << serverLogs(id).toStdString()
                      << "\n--- messages: " << dialogs->messages.join(u'|').toStdString();
    return started;
}

QString SystemTest::serverLogs(const QString& id) const
{
    QString text;
    const QDir logs(paths::root() + QLatin1Char('/') + id + QStringLiteral("/Logs"));
    for (const QString& name : logs.entryList(QDir::Files)) {
        QFile file(logs.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += QStringLiteral("--- ") + name + QLatin1Char('\n') +
                    QString::fromUtf8(file.readAll().right(4000)) + QLatin1Char('\n');
    }
    return text;
}

bool SystemTest::startSystem(Application& application)
{
    application.window->SystemStartButton_Action();
    return waitFor([&] { return application.supervisor().status == KMonitor::Status::Active; },
                   StartTimeoutMs);
}

QString SystemTest::sql(const QString& id, const QString& statement)
{
    DatabaseConnection connection(
        ConnectionSettings::forDatabase(id.toLower(), systemBase + ClusterOffset));
    if (!connection.connect())
        return QStringLiteral("(no connection: ") + connection.errorMessage() + QLatin1Char(')');
    // One statement at a time: a statement with parameters stands alone.
    QueryResult result;
    for (const QString& single : statement.split(QStringLiteral("; "))) {
        result = connection.execute(single);
        if (!result.ok())
            return QStringLiteral("(failed: ") + connection.errorMessage() + QLatin1Char(')');
    }
    QStringList rows;
    for (int row = 0; row < result.rows(); ++row)
        rows.append(result.text(row, 0));
    return rows.join(QLatin1Char('|'));
}

QStringList SystemTest::leftovers()
{
    QStringList left = processesUnder(shared.path());
    // The test must not leave them behind for the machine either.
    for (const qint64 pid : platform::process::under(paths::components()))
        platform::process::end(pid);
    const qint64 postmaster = platform::process::postmasterPid(paths::database());
    if (postmaster > 1 && platform::process::alive(postmaster))
        platform::process::end(postmaster);
    return left;
}

} // namespace kestovan::test
