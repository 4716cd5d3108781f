// The client side of the balancer: the internal listener, which sends each
// client to an idle worker's own port, and the external one, which relays the
// client's bytes to the worker itself. Both hand every connection to a
// ClientConnector; opening a listener also opens the discovery responder.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <memory>

namespace kestovan::balancer {

class ClientConnector;
class DiscoveryClass;
class KBalancer;

class Client : public QObject
{
    Q_OBJECT

public:
    explicit Client(KBalancer& service);
    ~Client() override;

    void ListenInternal(const QString& address, int port);
    void ListenExternal(const QString& address, int port);
    void Stop();
    void RemoveClient(const QString& uid);

    QTcpServer* InternalListener() const { return m_internal.get(); }
    DiscoveryClass* Discovery() const { return m_discovery.get(); }
    qsizetype connectionCount() const { return m_connectors.size(); }

private:
    std::unique_ptr<QTcpServer> listen(const QString& address, int port, bool direct);
    void AddSocket(QTcpServer* listener, bool direct);
    void openDiscovery();

    KBalancer& m_service;
    QList<ClientConnector*> m_connectors; // children of this object
    std::unique_ptr<QTcpServer> m_internal;
    std::unique_ptr<QTcpServer> m_external;
    std::unique_ptr<DiscoveryClass> m_discovery;
};

} // namespace kestovan::balancer
