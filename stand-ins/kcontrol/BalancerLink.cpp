/*
 * Runs the balancer as a detached process and talks with it over the uplinks that it opens to a
 * local port here. A new socket passes the user gate, becomes a FrameConnection in admit(), and
 * its frames leave handle() as signals; commands go the other way through send(). Two timers poll
 * the process id kept by start(): one notices an unasked end, the other drives a stop from request
 * to SIGTERM to SIGKILL. listen() belongs before start(), so that the balancer finds the port
 * open.
 */
#include "stand-ins/kcontrol/BalancerLink.h"

#include "common/Frames.h"
#include "common/Loopback.h"
#include "platform/Process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <limits>

using namespace std::chrono_literals;

namespace kestovan::kcontrol {
namespace {

// The uplink carries whole modules.
constexpr qsizetype UplinkFrameLimit = frames::ModuleFrameLimit;
constexpr int MaxUplinks = 4;
constexpr auto StopPoll = 100ms;
constexpr auto RunPoll = 1s;
// The balancer waits 5 s for its workers and 5 s for its good-bye to leave.
constexpr int QuitTicks = 150;     // 15 s for it to end after "kQIT"
constexpr int TerminateTicks = 50; // then 5 s after SIGTERM before SIGKILL
constexpr auto VersionStamp = "8100100";
// Where the server's identifier and base port stand among the balancer's arguments.
constexpr int IdArgument = 2;
// Both count from zero after the program's name and must follow the order in arguments(): for id
// "main" and base port 5000, word 2 is "main" and word 3 is "5000".
constexpr int BasePortArgument = 3;
constexpr auto EarlierGrace = 5s;

} // namespace

BalancerLink::BalancerLink(int uplinkPort, Log log, QObject* parent)
    : QObject(parent), m_port(uplinkPort), m_log(std::move(log))
{
    connect(&m_server, &QTcpServer::newConnection, this, &BalancerLink::accept);
    connect(&m_gate, &platform::sockets::OwnUserGate::admitted, this, &BalancerLink::admit);
    connect(&m_gate, &platform::sockets::OwnUserGate::refused, this,
            [this](quint16 port, const QHostAddress& address) {
                m_log(QStringLiteral(
                          "refused a balancer connection from port %1 of another user, address %2")
                          .arg(port)
                          .arg(address.toString()));
            });
    connect(&m_gate, &platform::sockets::OwnUserGate::gone, this, [this](quint16 port) {
        m_log(QStringLiteral(
                  "a balancer connection from port %1 ended before its owner was known; dropped")
                  .arg(port));
    });
    m_stopTimer.setInterval(StopPoll);
    connect(&m_stopTimer, &QTimer::timeout, this, &BalancerLink::watchStop);
    // The balancer is detached, so no signal tells of its end; it is looked for.
    m_runTimer.setInterval(RunPoll);
    connect(&m_runTimer, &QTimer::timeout, this, &BalancerLink::watchRunning);
}

QString BalancerLink::findProgram()
{
    const QDir own(QCoreApplication::applicationDirPath());
    for (const QString& candidate : {own.filePath(QStringLiteral("../KBalancer/KBalancer")),
                                     own.filePath(QStringLiteral("KBalancer"))}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.canonicalFilePath();
    }
    return {};
}

// The positions are fixed, since endEarlier() reads the id and base port back by index. The name,
// the folder and the setup record travel as Base64, which leaves only plain ASCII of them on the
// command line.
QStringList BalancerLink::arguments(const BalancerStart& start)
{
    QStringList list{QString::fromLatin1(start.serverName.toUtf8().toBase64()),
                     QStringLiteral("0"), // a reserved position
                     start.id,
                     QString::number(start.basePort),
                     QLatin1String(loopback::Address),
                     QString::number(start.databasePort),
                     QString::fromLatin1(QDir(start.dataFolder).absolutePath().toUtf8().toBase64()),
                     QString::fromLatin1(start.serverSetup.toBase64()),
                     QString::fromLatin1(VersionStamp)};
    // Stands last, as word 9, so that the nine words before it keep their places in either mode.
    if (start.sharedCluster)
        list.append(QStringLiteral("beta"));
    return list;
}

bool BalancerLink::listen(QString* error)
{
    // The kernel cuts the backlog to its own maximum: a burst of connections
    // waits in its queue instead of being dropped unseen.
    m_server.setListenBacklogSize(std::numeric_limits<int>::max());
    if (m_server.listen(QHostAddress::LocalHost, static_cast<quint16>(m_port)))
        return true;
    *error = m_server.errorString();
    return false;
}

bool BalancerLink::start(const BalancerStart& start, QString* error)
{
    const QString program = findProgram();
    if (program.isEmpty()) {
        *error = QStringLiteral("no KBalancer program beside ") +
                 QCoreApplication::applicationFilePath();
        return false;
    }
    const QStringList args = arguments(start);
    // Needs the finished argument list, whose id and base port tell which earlier balancer is this
    // server's, and comes before the launch because both want the same ports.
    endEarlier(program, args);
    m_pid = platform::process::startDetached({program, args, {}, {}, {}}, error);
    if (m_pid == 0)
        return false;
    m_log(QStringLiteral("started KBalancer (pid %1): %2")
              .arg(m_pid)
              .arg(platform::process::joinedLine(program, args)));
    m_runTimer.start();
    return true;
}

void BalancerLink::endEarlier(const QString& program, const QStringList& args)
{
    // A control process that was killed leaves its balancer behind, still
    // holding the worker and client ports that ours needs while it winds down.
    // This process holds the server's control ports, so that one has nobody
    // left to serve.
    const QString folder = QFileInfo(program).absolutePath();
    for (const qint64 pid : platform::process::under(folder, QFileInfo(program).fileName())) {
        // Dropping the program's own name makes the indexes match those of args. value() gives an
        // empty string past the end, so a shorter command line never equals a base port and is
        // passed over.
        const QStringList words = platform::process::commandLine(pid).mid(1);
        if (words.value(IdArgument).compare(args.value(IdArgument), Qt::CaseInsensitive) != 0 ||
            words.value(BasePortArgument) != args.value(BasePortArgument))
            continue;
        m_log(QStringLiteral("a balancer of an earlier control process still runs (pid %1); it "
                             "is ended first")
                  .arg(pid));
        platform::process::end(pid, EarlierGrace);
    }
}

void BalancerLink::watchRunning()
{
    if (m_stopTimer.isActive() || m_stopped || platform::process::alive(m_pid))
        return;
    m_runTimer.stop();
    m_log(QStringLiteral("KBalancer (pid %1) has ended unexpectedly").arg(m_pid));
    m_pid = 0;
    Q_EMIT ended();
}

bool BalancerLink::running() const
{
    return platform::process::alive(m_pid);
}

// When no balancer is alive, done runs before this returns; otherwise watchStop() calls it later
// from the event loop. The caller must have its own state ready for both.
void BalancerLink::stop(std::function<void()> done)
{
    m_runTimer.stop();
    if (!running()) {
        m_pid = 0;
        done();
        return;
    }
    m_stopped = std::move(done);
    m_stopTicks = 0;
    m_terminated = false;
    bool asked = false;
    for (const QPointer<FrameConnection>& uplink : std::as_const(m_uplinks)) {
        // The write stands left of the ||, so every open uplink is asked even after an earlier one
        // took the request.
        if (uplink && uplink->isOpen())
            asked = uplink->write(frames::encode({"0", "kQIT", {}, {}})) > 0 || asked;
    }
    if (!asked) {
        // Without an uplink the balancer cannot be asked; the signal is its only way out.
        platform::process::signal(m_pid, SIGTERM);
        // watchStop() then skips the 15 s wait for kQIT and counts only the 5 s towards SIGKILL.
        m_terminated = true;
    }
    m_stopTimer.start();
}

// Runs every 100 ms. A balancer that ignores kQIT gets SIGTERM at tick 150, the count starts
// again, and SIGKILL follows at tick 50 of the new count, about 20 s after the request.
void BalancerLink::watchStop()
{
    ++m_stopTicks;
    if (platform::process::alive(m_pid)) {
        if (!m_terminated && m_stopTicks >= QuitTicks) {
            m_log(QStringLiteral("KBalancer did not end after kQIT; sending SIGTERM"));
            platform::process::signal(m_pid, SIGTERM);
            m_terminated = true;
            m_stopTicks = 0;
        } else if (m_terminated && m_stopTicks >= TerminateTicks) {
            m_log(QStringLiteral("KBalancer did not end after SIGTERM; sending SIGKILL"));
            platform::process::signal(m_pid, SIGKILL);
            platform::process::waitGone(m_pid, 2s);
        } else {
            return;
        }
        // The signal may have worked already, which saves a tick. If not, the timer goes on; after
        // SIGKILL the count stays at its limit, so the next tick sends it again.
        if (platform::process::alive(m_pid))
            return;
    }
    m_stopTimer.stop();
    m_log(QStringLiteral("KBalancer (pid %1) has ended").arg(m_pid));
    m_pid = 0;
    if (auto done = std::move(m_stopped)) {
        // A moved-from std::function may still hold something, and watchRunning() tests m_stopped,
        // so it is emptied by hand. This comes before the call because done may start a new
        // balancer.
        m_stopped = nullptr;
        done();
    }
}

bool BalancerLink::connected() const
{
    return std::any_of(
        m_uplinks.cbegin(), m_uplinks.cend(),
        [](const QPointer<FrameConnection>& uplink) { return uplink && uplink->isOpen(); });
}

void BalancerLink::removeUser(const QByteArray& uid)
{
    send("kRMU", uid);
}

// Nothing is queued: without an open uplink the command is lost and only the log tells of it. With
// several open, each of them gets it.
void BalancerLink::send(const QByteArray& key, const QByteArray& data)
{
    bool sent = false;
    for (const QPointer<FrameConnection>& uplink : std::as_const(m_uplinks)) {
        if (uplink && uplink->isOpen())
            sent = uplink->write(frames::encode({"0", key, {}, data})) > 0 || sent;
    }
    if (!sent)
        m_log(
            QStringLiteral("no balancer connected; %1 not passed on").arg(QString::fromUtf8(key)));
}

void BalancerLink::accept()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection())
        m_gate.take(socket);
}

void BalancerLink::admit(QTcpSocket* socket)
{
    // A deleted uplink leaves a null pointer in the list; without this sweep four connections that
    // have long gone would block every later one.
    m_uplinks.removeAll(nullptr);
    if (m_uplinks.size() >= MaxUplinks) {
        m_log(QStringLiteral("refused a further balancer connection"));
        socket->abort();
        socket->deleteLater();
        return;
    }
    auto* uplink = new FrameConnection(socket, UplinkFrameLimit, this);
    m_uplinks.append(uplink);
    m_log(QStringLiteral("balancer connected from port %1").arg(socket->peerPort()));
    connect(uplink, &FrameConnection::frameReceived, this, &BalancerLink::handle);
    connect(uplink, &FrameConnection::overflowed, this, [this] {
        m_log(QStringLiteral("balancer frame beyond %1 bytes; connection dropped")
                  .arg(UplinkFrameLimit));
    });
    connect(uplink, &FrameConnection::closed, uplink, [this, uplink] {
        m_log(QStringLiteral("balancer connection closed"));
        uplink->deleteLater();
        // Without a balancer nobody is served: the users it reported have gone.
        if (!connected())
            emit userListReported({});
    });
}

// The first field chooses the signal: userlist, in upper or lower case, goes out as bare records
// without its second field; anything else is passed on with all three. The indexes count on
// frames::fields() giving three parts even for a shorter frame.
void BalancerLink::handle(const QByteArray& frame)
{
    const QList<QByteArray> parts = frames::fields(frame, 3);
    if (parts[0].compare("userlist", Qt::CaseInsensitive) == 0)
        emit userListReported(parts[2]);
    else
        emit reported(parts[0], parts[1], parts[2]);
}

} // namespace kestovan::kcontrol
