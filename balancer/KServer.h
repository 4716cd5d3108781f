// The registry of the worker processes: their records, the connections they
// open back to the balancer, the user list that goes to the control process,
// the pool size and the time-outs that stop workers which miss their deadlines.
// Records and connections are tied together by the worker's UID, compared
// without regard to case; an empty UID matches nothing.
#pragma once

#include "balancer/ServerClass.h"
#include "platform/OwnUserGate.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>
#include <memory>
#include <vector>

namespace kestovan::balancer {

class AddKServerThread;
class KBalancer;
class ServerConnector;

class KServer : public QObject
{
    Q_OBJECT

public:
    enum class Status
    {
        None,
        Pending,
        Active,
        Inactive,
    };

    explicit KServer(KBalancer& service);
    ~KServer() override;

    Status ServerStatus() const { return m_status; }
    void setServerStatus(Status status) { m_status = status; }
    bool ServerActive() const;

    // Look-ups.
    ServerClass* NextAvailableKServer();
    ServerClass* GetClientByUID(const QString& uid);
    ServerConnector* GetConnector(const QString& uid);
    bool PortFree(int port) const;
    int GetFreePort();

    // Status changes.
    void SetServerStatusActive(const QString& uid, qint32 userId, const QString& address);

    // Removal and reports.
    void RemoveServerConnection(const QString& uid);
    // A named worker's connection is gone while its process may live on: it
    // can be told nothing more, so it is forgotten and its process ended.
    void ConnectionLost(const QString& uid, bool saidGoodBye);
    void RemoveUserUID(const QString& uid);
    void UpdateUserList();
    void Distribute(const QByteArray& key, const QByteArray& value, const QByteArray& data);
    void SendToClient(const ServerClass& worker, int target, const QByteArray& key,
                      const QByteArray& value, const QByteArray& data);

    // Service start and stop.
    void Start();
    void Stop();
    bool AllServersDown() const;

    // Pool and time-outs.
    static int PoolSizeFor(int userLimit);
    void InitPool();
    void CreatePool();
    void CheckServerTimeout();
    void StopKServer(const QString& uid);
    int PoolSize() const { return m_poolSize; }

    const std::vector<std::unique_ptr<ServerClass>>& Server() const { return m_servers; }
    void appendServer(std::unique_ptr<ServerClass> worker);
    // Drops a connection that nothing can refer to any more.
    void forgetConnector(ServerConnector* connector);
    // The connection has named its worker: look-ups by UID find it from now on.
    void connectorNamed(ServerConnector* connector);

private:
    void AddSocket();
    // A connection of our own user's, taken by the gate.
    void AdmitSocket(QTcpSocket* socket);
    // The connections of the named workers in the registry's order. A walk
    // that sends to several workers goes over this copy: a connection dropped
    // on the way leaves the registry under it, and the copy unchanged.
    QList<QPointer<ServerConnector>> namedConnectors();
    static bool runsAsItself(qint64 pid, const QString& uid);
    static bool processEnded(const ServerClass& worker);
    void endStuckProcess(const ServerClass& worker);
    // Asks the worker's process to end, and forces it when it has not gone
    // after a grace period.
    void endWorkerProcess(const ServerClass& worker);

    KBalancer& m_service;
    Status m_status = Status::None;
    std::vector<std::unique_ptr<ServerClass>> m_servers;
    QList<ServerConnector*> m_connectors; // children of this object
    // The named ones by their UID, case-folded. A client is handed the first
    // idle worker whose connection is open, and with a thousand workers a walk
    // over every connection for each of them would cost seconds per burst.
    QHash<QString, ServerConnector*> m_named;
    int m_poolSize = 1;
    std::unique_ptr<QTcpServer> m_listener;
    platform::sockets::OwnUserGate m_gate;
    std::unique_ptr<QTimer> m_timeout;
    std::unique_ptr<AddKServerThread> m_addKServer;
};

} // namespace kestovan::balancer
