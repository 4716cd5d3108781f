/*
 * Keeps the registry of worker processes and the connections they make back to the balancer. A
 * worker has a record in m_servers and, once its socket has passed the gate, a connector in
 * m_connectors; the two are joined by the UID through m_named when the connector learns its name.
 * Records leave through RemoveServerConnection(), which also tells the control process about the
 * user. A timer runs CheckServerTimeout(), which finds workers that ended, hang or are overdue,
 * and CreatePool() is called after changes to fill the gaps.
 */
#include "balancer/KServer.h"

#include "balancer/AddKServerThread.h"
#include "balancer/HandleModule.h"
#include "balancer/KBalancer.h"
#include "balancer/KControl.h"
#include "balancer/Keyword.h"
#include "balancer/ServerConnector.h"
#include "balancer/SocketErrors.h"
#include "platform/Clock.h"
#include "platform/Process.h"

#include <QHostAddress>
#include <cmath>
#include <csignal>
#include <limits>

namespace kestovan::balancer {
namespace {

// The worker listener takes at most this many connections at a time.
constexpr qsizetype MaximumWorkerConnections = 2000;
// Ports are cast to quint16 for the probe: 65536 would become 0, which asks the system for
// whichever port is free and would make the probe succeed for no real port.
constexpr int HighestPort = 65535;
// A worker asked to end gets this long to close its database work.
constexpr auto EndGrace = std::chrono::seconds(5);

// Case does not count: "AB12" equals "ab12". An empty UID equals nothing, not even another empty
// one, so a lookup without a name cannot hit a record without a name.
bool sameUid(const QString& a, const QString& b)
{
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

// Stop timestamps and deadlines are compared with this value, so they have to come from the same
// tick source, not from the date and time used for log lines.
auto now()
{
    return platform::clock().ticks();
}

// The worker range of one server overlaps the ports of the next servers, and
// a worker whose port another program holds ends at once: such a port is
// passed over, or every new worker would be started on it again.
bool nobodyListensOn(int port)
{
    // Bound to all IPv4 addresses, so a listener on a single address is noticed too. The probe
    // closes when it leaves scope, which frees the port for the worker.
    QTcpServer probe;
    return probe.listen(QHostAddress::AnyIPv4, static_cast<quint16>(port));
}

} // namespace

KServer::KServer(KBalancer& service) : m_service(service)
{
    // The gate answers by signal: AddSocket() hands a socket over, and only this signal leads on
    // to a connector. The other two just write a log line.
    connect(&m_gate, &platform::sockets::OwnUserGate::admitted, this, &KServer::AdmitSocket);
    connect(&m_gate, &platform::sockets::OwnUserGate::refused, this,
            [](quint16 port, const QHostAddress& address) {
                HandleModule::LogError(
                    QStringLiteral("KServer.ServerListener.Error"), 0,
                    QStringLiteral("Refused a connection from port %1 of another user, address %2")
                        .arg(port)
                        .arg(address.toString()));
            });
    // One of ours that has gone is nobody's attack.
    connect(&m_gate, &platform::sockets::OwnUserGate::gone, this, [](quint16 port) {
        HandleModule::LogError(
            QStringLiteral("KServer.ServerListener.Error"), 0,
            QStringLiteral("A connection from port %1 ended before its owner was known; dropped")
                .arg(port));
    });
}

KServer::~KServer() = default;

bool KServer::ServerActive() const
{
    return m_status == Status::Active || m_status == Status::Pending;
}

// Hands out the first idle worker in list order, or null. It does not mark the worker, so the same
// one is returned again until its Status changes.
ServerClass* KServer::NextAvailableKServer()
{
    // A worker counts towards the pool at once, but gets no client before it has
    // connected: until then nothing listens on its port.
    for (const auto& worker : m_servers) {
        if (worker->Status != WorkerStatus::Idle)
            continue;
        const ServerConnector* connector = GetConnector(worker->UID);
        if (connector && connector->open())
            return worker.get();
    }
    return nullptr;
}

// The pointer belongs to m_servers: it survives the adding of other records, but not the removal
// of its own. Do not keep it across RemoveServerConnection().
ServerClass* KServer::GetClientByUID(const QString& uid)
{
    for (const auto& worker : m_servers)
        if (sameUid(worker->UID, uid))
            return worker.get();
    return nullptr;
}

// A snapshot for loops that send: a connector may be dropped while the loop runs, and the QPointer
// turns null once the object is deleted, which is why callers test each entry. Connectors without
// a worker record are left out.
QList<QPointer<ServerConnector>> KServer::namedConnectors()
{
    QList<QPointer<ServerConnector>> named;
    named.reserve(static_cast<qsizetype>(m_servers.size()));
    for (const auto& worker : m_servers)
        if (ServerConnector* connector = GetConnector(worker->UID))
            named.append(connector);
    return named;
}

ServerConnector* KServer::GetConnector(const QString& uid)
{
    if (uid.isEmpty())
        return nullptr;
    // The key is case-folded here as in connectorNamed() and forgetConnector(), so that the map
    // agrees with sameUid(). Change all three together.
    return m_named.value(uid.toCaseFolded(), nullptr);
}

// Knows only the ports in our own records, including those of workers that are still starting or
// stopping. Ports held by other programs are found by nobodyListensOn().
bool KServer::PortFree(int port) const
{
    for (const auto& worker : m_servers)
        if (worker->Port == port)
            return false;
    return true;
}

int KServer::GetFreePort()
{
    return guarded("KServer.GetFreePort", [&] {
        const Settings& settings = m_service.settings();
        const int first = settings.firstWorkerPort();
        const int last = settings.lastWorkerPort();
        // The configured range is cut to valid ports: 65000 to 70000 is searched up to 65535, and
        // a range from 0 starts at 1. The records are asked first, so no probe is opened on a port
        // already given to a worker.
        for (int port = std::max(first, 1); port <= std::min(last, HighestPort); ++port) {
            if (PortFree(port) && nobodyListensOn(port)) {
                HandleModule::LogError(QStringLiteral("KServer.GetFreePort"), 0,
                                       QStringLiteral("Found free Port at ") +
                                           QString::number(port));
                return port;
            }
        }
        HandleModule::LogError(QStringLiteral("KServer.GetFreePort"), 0,
                               QStringLiteral("No Free Port in %1 to %2").arg(first).arg(last));
        // 0 tells the caller that no port was found; the search itself never yields it.
        return 0;
    });
}

// Only the record changes here; the control process hears of the login with the next
// UpdateUserList(). A UID without a record is ignored, and a Direct worker keeps the address it
// already has.
void KServer::SetServerStatusActive(const QString& uid, qint32 userId, const QString& address)
{
    ServerClass* worker = GetClientByUID(uid);
    if (!worker)
        return;
    worker->Status = WorkerStatus::LoggedIn;
    worker->UserID = userId;
    if (!worker->Direct)
        worker->RemoteAddress = address;
}

void KServer::connectorNamed(ServerConnector* connector)
{
    // A connector already forgotten may still be alive until its deferred deletion. Refusing it
    // here keeps a pointer that is about to dangle out of the map. A second connector with the
    // same UID replaces the first.
    if (m_connectors.contains(connector) && !connector->UID().isEmpty())
        m_named.insert(connector->UID().toCaseFolded(), connector);
}

void KServer::appendServer(std::unique_ptr<ServerClass> worker)
{
    m_servers.push_back(std::move(worker));
}

void KServer::forgetConnector(ServerConnector* connector)
{
    // Removal from the list comes first and makes a repeated call for the same connector harmless:
    // it ends here and does not close or delete twice.
    if (!m_connectors.removeOne(connector))
        return;
    if (!connector->UID().isEmpty()) {
        const auto named = m_named.constFind(connector->UID().toCaseFolded());
        // A newer connector may have taken over the UID. Its entry must stay, or the worker would
        // count as unconnected although its connection is up.
        if (named != m_named.cend() && *named == connector)
            m_named.erase(named);
    }
    connector->close();
    // Deletion is deferred, so a call that began in the connector itself can still return through
    // it.
    connector->deleteLater();
}

// Takes away the connection and the record, then reports. The user list goes out after the record
// is erased, so the departed user is no longer in it. This changes m_servers, so it must not be
// called from a loop over that list.
void KServer::RemoveServerConnection(const QString& uid)
{
    guarded("KServer.RemoveServerConnection", [&] {
        if (ServerConnector* connector = GetConnector(uid))
            forgetConnector(connector);
        qint32 userId = 0;
        for (auto it = m_servers.rbegin(); it != m_servers.rend(); ++it) {
            if (sameUid((*it)->UID, uid)) {
                userId = (*it)->UserID;
                // A reverse iterator's base() lies one element further on. With three records and
                // the match on the last, it.base() is the end, and std::next(it).base() is the
                // third record itself.
                m_servers.erase(std::next(it).base());
                break;
            }
        }
        UpdateUserList();
        // An id of 0 means that no user was logged in on this worker, or that there was no record,
        // so there is no lock to clear.
        if (userId > 0)
            m_service.uplink().Send("ClearLock", {}, QByteArray::number(userId));
    });
}

void KServer::ConnectionLost(const QString& uid, bool saidGoodBye)
{
    guarded("KServer.ConnectionLost", [&] {
        HandleModule::LogError(QStringLiteral("KServer.ConnectionLost"), 0,
                               QStringLiteral("Connection of Server (") + uid +
                                   QStringLiteral(") lost"));
        // One that said good-bye is ending by itself.
        if (const ServerClass* worker = GetClientByUID(uid); worker && !saidGoodBye)
            endWorkerProcess(*worker);
        // Has to follow endWorkerProcess(), which reads the process id from the record erased
        // here.
        RemoveServerConnection(uid);
        CreatePool();
    });
}

// Does not remove the record, whatever its name suggests: the worker is marked and asked to stop,
// and the record goes later, when the connection ends or the stop timeout passes.
void KServer::RemoveUserUID(const QString& uid)
{
    guarded("KServer.RemoveUserUID", [&] {
        qint32 userId = 0;
        for (auto it = m_servers.rbegin(); it != m_servers.rend(); ++it) {
            if (sameUid((*it)->UID, uid)) {
                userId = (*it)->UserID;
                break;
            }
        }
        StopKServer(uid);
        if (userId > 0)
            m_service.uplink().Send("ReleaseAllRecords", {}, QByteArray::number(userId));
        // The worker now has the status Stopping and no longer LoggedIn, so this list already
        // omits the user, while the process may still be running.
        UpdateUserList();
    });
}

void KServer::UpdateUserList()
{
    guarded("KServer.UpdateUserList", [&] {
        CreatePool();
        QByteArray list;
        for (const auto& worker : m_servers) {
            if (worker->Status != WorkerStatus::LoggedIn)
                continue;
            // Two users give "7,U1,A1;9,U2,A2;": id, UID and address, with a semicolon after each
            // entry, the last included.
            list += QByteArray::number(worker->UserID) + ',' + worker->UID.toUtf8() + ',' +
                    worker->RemoteAddress.toUtf8() + ';';
        }
        // Sent even when empty, which is how the control process learns that the last user has
        // gone.
        m_service.uplink().Send("userlist", {}, list);
    });
}

void KServer::Distribute(const QByteArray& key, const QByteArray& value, const QByteArray& data)
{
    guarded("KServer.Distribute", [&] {
        // Encoded once; the same bytes go to each named worker.
        const QByteArray frame = frames::encode({"-1", key, value, data});
        for (const QPointer<ServerConnector>& connector : namedConnectors())
            if (connector)
                connector->sendFrame(frame);
    });
}

void KServer::SendToClient(const ServerClass& worker, int target, const QByteArray& key,
                           const QByteArray& value, const QByteArray& data)
{
    // Without a connector the message is dropped silently; nothing is kept for a worker that
    // connects later.
    if (ServerConnector* connector = GetConnector(worker.UID))
        connector->SendToClient(target, key, value, data);
}

void KServer::Start()
{
    guarded("KServer.Start", [&] {
        HandleModule::LogError(QStringLiteral("KServer.Start"), 0, QStringLiteral("..."));
        m_addKServer = std::make_unique<AddKServerThread>(m_service);
        m_listener = std::make_unique<QTcpServer>();
        // The kernel cuts the backlog to its own maximum: a burst of workers
        // waits in its queue instead of being dropped unseen.
        m_listener->setListenBacklogSize(std::numeric_limits<int>::max());
        connect(m_listener.get(), &QTcpServer::newConnection, this, &KServer::AddSocket);
        const auto port = static_cast<quint16>(m_service.settings().workerListenerPort());
        // Only our own workers connect here.
        if (!m_listener->listen(QHostAddress::LocalHost, port)) {
            HandleModule::LogError(QStringLiteral("KServer.ServerListener.Error"), 0,
                                   QStringLiteral("Error ") +
                                       QString::number(socketErrorCode(m_listener->serverError())));
            // A failed listener is noted, not thrown, so the rest of the start runs on.
            // KBalancer::Start() reads the note afterwards and begins the shutdown.
            m_service.ListenerFailed(QStringLiteral("worker"), port, m_listener->errorString());
        }
        HandleModule::LogError(QStringLiteral("KServer.Start"), 0,
                               QStringLiteral("ServerListener.Port: ") + QString::number(port) +
                                   QStringLiteral(" ServerListener.MinimumSocketsAvailable=10 "
                                                  "ServerListener.MaximumSocketsConnected=2000"));
        m_timeout = std::make_unique<QTimer>();
        m_timeout->setInterval(m_service.timing().checkPeriod);
        connect(m_timeout.get(), &QTimer::timeout, this,
                [this] { guarded("KServer.ServerTimeout.Action", [&] { CheckServerTimeout(); }); });
        m_timeout->start();
    });
}

void KServer::AddSocket()
{
    guarded("KServer.ServerListener.AddSocket", [&] {
        // One newConnection signal can stand for several waiting sockets, so the queue is emptied
        // here.
        while (QTcpSocket* socket = m_listener->nextPendingConnection()) {
            HandleModule::LogError(QStringLiteral("KServer.ServerListener.AddSocket"), 0,
                                   QStringLiteral("Listening for KServer on Port: ") +
                                       QString::number(m_listener->serverPort()));
            // Only our own workers connect here, and they run as our own user.
            m_gate.take(socket);
        }
    });
}

void KServer::AdmitSocket(QTcpSocket* socket)
{
    guarded("KServer.ServerListener.AddSocket", [&] {
        // Counts all admitted connections, also those that have not named themselves. With 2000
        // held, the next one is refused, and as no connector takes it over, the socket is disposed
        // of here.
        if (m_connectors.size() >= MaximumWorkerConnections) {
            HandleModule::LogError(QStringLiteral("KServer.ServerListener.Error"), 0,
                                   QStringLiteral("Error too many worker connections"));
            socket->abort();
            socket->deleteLater();
            return;
        }
        m_connectors.append(new ServerConnector(m_service, socket, this));
    });
}

// Only asks: connected workers get the quit message, the others a signal. It returns at once, and
// AllServersDown() tells when the connected ones have answered.
void KServer::Stop()
{
    guarded("KServer.Stop", [&] {
        for (const QPointer<ServerConnector>& connector : namedConnectors())
            if (connector)
                connector->SendToClient(0, Keyword::Quit_, {}, {});
        // A worker without a connection cannot be told to quit; it would
        // outlive the balancer, holding its port.
        for (const auto& worker : m_servers) {
            const ServerConnector* connector = GetConnector(worker->UID);
            if (!(connector && connector->open()) && runsAsItself(worker->PID, worker->UID))
                platform::process::signal(worker->PID, SIGTERM);
        }
    });
}

// Judges by connections, not by records. Connections that never gave a name are not waited for,
// and a worker counts as down from its good-bye on, even if its socket is still there. With no
// connections the answer is true.
bool KServer::AllServersDown() const
{
    for (const ServerConnector* connector : m_connectors)
        if (!connector->UID().isEmpty() && !connector->GoodByeReceived())
            return false;
    return true;
}

// The number of workers grows in steps with the user limit: 2 gives 1, 5 gives 2, 10 gives 3, 20
// gives 4 and 50 gives 5. Above that it is a tenth, rounded up: 51 gives 6 and 120 gives 12. Zero
// or a negative limit still gives 1.
int KServer::PoolSizeFor(int userLimit)
{
    int size = 0;
    if (userLimit < 3)
        size = 1;
    else if (userLimit <= 5)
        size = 2;
    else if (userLimit <= 10)
        size = 3;
    else if (userLimit <= 20)
        size = 4;
    else if (userLimit <= 50)
        size = 5;
    else
        size = static_cast<int>(std::ceil(userLimit / 10.0));
    return std::max(size, 1);
}

void KServer::InitPool()
{
    guarded("KServer.InitPool", [&] {
        m_poolSize = PoolSizeFor(m_service.settings().userLimit);
        CreatePool();
    });
}

void KServer::CreatePool()
{
    guarded("KServer.CreatePool", [&] {
        if (!m_addKServer) {
            HandleModule::LogError(QStringLiteral("KServer.CreatePool"), 0,
                                   QStringLiteral("AddKServerThread=Nil.1"));
            m_addKServer = std::make_unique<AddKServerThread>(m_service);
        }
        // Many paths end here, some of them nested. A call during a run is dropped, and the
        // periodic check calls again, so a skipped refill is made up for.
        if (!m_addKServer->running())
            m_addKServer->Run();
    });
}

void KServer::CheckServerTimeout()
{
    guarded("KServer.CheckServerTimeout", [&] {
        const QString place = QStringLiteral("KServer.CheckServerTimeout");
        // Read once, so that all passes below judge by the same moment.
        const auto current = now();
        // A worker whose process has ended reports no "kQIT" any more: its user
        // would stay in the list, keep its locks and hold its place for good.
        QStringList ended;
        for (const auto& worker : m_servers) {
            const ServerConnector* connector = GetConnector(worker->UID);
            if (!(connector && connector->open()) && processEnded(*worker)) {
                HandleModule::LogError(place, 0,
                                       QStringLiteral("Server (") + worker->UID +
                                           QStringLiteral(") has ended without a good-bye"));
                ended.append(worker->UID);
            }
        }
        // Done before the other passes, so they no longer see workers whose process has gone.
        for (const QString& uid : ended)
            RemoveServerConnection(uid);

        // The UIDs are collected first and acted on afterwards, so no list
        // changes while it is scanned.
        QStringList gone;
        for (const auto& worker : m_servers) {
            if (worker->Status == WorkerStatus::Stopping &&
                current - worker->StopTimestamp > m_service.timing().stopTimeout) {
                HandleModule::LogError(place, 0,
                                       QStringLiteral("Stop Server (") + worker->UID +
                                           QStringLiteral(") with STOP Timeout Error!"));
                // Must precede the removal below, as the record holds the process id.
                endStuckProcess(*worker);
                gone.append(worker->UID);
            }
        }
        for (const QString& uid : gone)
            RemoveServerConnection(uid);

        // A worker that has not named itself by its deadline never will. It
        // counts towards the user limit all the same, so with a small limit it
        // would keep every client out: it is dropped and its process ended.
        QStringList hung;
        for (const auto& worker : m_servers) {
            if (worker->Status == WorkerStatus::Idle && !GetConnector(worker->UID) &&
                worker->TimeOut < current) {
                HandleModule::LogError(place, 0,
                                       QStringLiteral("Server (") + worker->UID +
                                           QStringLiteral(") has not connected in time; ended"));
                endWorkerProcess(*worker);
                hung.append(worker->UID);
            }
        }
        for (const QString& uid : hung)
            RemoveServerConnection(uid);

        // These workers were given to a client that did not log in by the deadline. They are asked
        // to stop, not dropped: StopKServer() sets the stop timestamp, and if they ignore it, the
        // Stopping pass of a later check ends them.
        QStringList late;
        for (const auto& worker : m_servers) {
            if (worker->Status == WorkerStatus::Assigned && worker->TimeOut < current) {
                HandleModule::LogError(place, 0,
                                       QStringLiteral("Stop Server (") + worker->UID +
                                           QStringLiteral(") with Timeout Error!"));
                late.append(worker->UID);
            }
        }
        for (const QString& uid : late)
            StopKServer(uid);
        CreatePool();
    });
}

// Every signal sent from here is preceded by this test. Ids up to 1 are ruled out because 0 and
// negative numbers address whole groups of processes in kill(), and 1 is the init process.
bool KServer::runsAsItself(qint64 pid, const QString& uid)
{
    // The process must still bear the worker's own UID, so that a reused
    // process id is never taken for the worker.
    return pid > 1 && platform::process::alive(pid) &&
           platform::process::commandLine(pid).contains(uid);
}

// A record without a usable process id counts as not ended. The plain opposite of runsAsItself()
// would report such a worker as gone.
bool KServer::processEnded(const ServerClass& worker)
{
    return worker.PID > 1 && !runsAsItself(worker.PID, worker.UID);
}

// There is no grace period as in endWorkerProcess(), since the stop timeout has already served as
// one.
void KServer::endStuckProcess(const ServerClass& worker)
{
    // A worker that ignored its stop for this long still holds its port, which
    // the next worker would be given.
    if (runsAsItself(worker.PID, worker.UID))
        platform::process::signal(worker.PID, SIGKILL);
}

void KServer::endWorkerProcess(const ServerClass& worker)
{
    if (!runsAsItself(worker.PID, worker.UID))
        return;
    platform::process::signal(worker.PID, SIGTERM);
    // Process id and UID are copied, because the record is usually erased long before the five
    // seconds are over. The identity is tested again then, as the id may belong to another process
    // by that time. With this as context, the timer is void once the KServer is destroyed.
    QTimer::singleShot(EndGrace, this, [pid = worker.PID, uid = worker.UID] {
        if (runsAsItself(pid, uid))
            platform::process::signal(pid, SIGKILL);
    });
}

// Marking the record and asking the worker are independent. A worker without a connection is still
// marked, so the stop timeout catches it; a connector without a record is still told to stop.
void KServer::StopKServer(const QString& uid)
{
    guarded("KServer.StopKServer", [&] {
        const QString place = QStringLiteral("KServer.StopKServer");
        if (ServerClass* worker = GetClientByUID(uid)) {
            // From here on the worker is not handed to clients and is missing from the user list,
            // but its record keeps the port reserved until it is removed.
            worker->Status = WorkerStatus::Stopping;
            worker->StopTimestamp = now();
        } else {
            HandleModule::LogError(place, 0,
                                   QStringLiteral("ServerClass = NIL '") + uid + QLatin1Char('\''));
        }
        if (ServerConnector* connector = GetConnector(uid))
            connector->SendToClient(0, Keyword::Stop, {}, {});
        else
            HandleModule::LogError(
                place, 0, QStringLiteral("ServerConnector = NIL '") + uid + QLatin1Char('\''));
    });
}

} // namespace kestovan::balancer
