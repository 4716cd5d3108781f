#include "balancer/Client.h"

#include "balancer/ClientConnector.h"
#include "balancer/DiscoveryClass.h"
#include "balancer/HandleModule.h"
#include "balancer/KBalancer.h"
#include "balancer/KServer.h"
#include "balancer/Relay.h"
#include "balancer/SocketErrors.h"

#include <QNetworkInterface>
#include <algorithm>
#include <limits>

namespace kestovan::balancer {
namespace {

// Each listener takes at most this many clients at a time.
constexpr qsizetype MaximumClientConnections = 1000;

// The machine's own address that equals the given one; none when it is empty
// or no interface has it, and the listener then accepts on every interface.
// An address that matches nothing is most likely a setting left from another
// machine or network: the administrator learns that the server is open wider
// than configured.
QHostAddress interfaceAddress(const QString& address, const QString& place)
{
    if (address.isEmpty())
        return {};
    const QHostAddress wanted(address);
    for (const QHostAddress& own : QNetworkInterface::allAddresses())
        if (own == wanted)
            return own;
    HandleModule::LogError(place, 0,
                           QStringLiteral("Address ") + address +
                               QStringLiteral(" matches no network interface; listening on "
                                              "every interface"));
    return {};
}

} // namespace

Client::Client(KBalancer& service) : m_service(service) {}

Client::~Client() = default;

std::unique_ptr<QTcpServer> Client::listen(const QString& address, int port, bool direct)
{
    Relay::prepareProcess();
    auto listener = std::make_unique<QTcpServer>();
    m_service.workers().setServerStatus(KServer::Status::Active);
    QTcpServer* raw = listener.get();
    // The kernel cuts the backlog to its own maximum: a burst of connections
    // waits in its queue instead of being dropped unseen.
    raw->setListenBacklogSize(std::numeric_limits<int>::max());
    connect(raw, &QTcpServer::newConnection, this, [this, raw, direct] { AddSocket(raw, direct); });
    const QHostAddress bound =
        interfaceAddress(address, direct ? QStringLiteral("Client.ListenExternal")
                                         : QStringLiteral("Client.ListenInternal"));
    if (!direct)
        HandleModule::LogError(QStringLiteral("Client.ListenInternal"), 0,
                               QStringLiteral("ListenerPort ") + QString::number(port));
    if (port < 1 || port > 65535 ||
        !raw->listen(bound.isNull() ? QHostAddress(QHostAddress::AnyIPv4) : bound,
                     static_cast<quint16>(port))) {
        const int code =
            port < 1 || port > 65535 ? OtherSocketErrorBase : socketErrorCode(raw->serverError());
        HandleModule::LogError(QStringLiteral("Client.ClientListener.Error"), 0,
                               QStringLiteral("Error ") + QString::number(code));
        m_service.ListenerFailed(QStringLiteral("client"), port,
                                 port < 1 || port > 65535 ? QStringLiteral("not a port")
                                                          : raw->errorString());
    }
    return listener;
}

void Client::ListenInternal(const QString& address, int port)
{
    m_internal = listen(address, port, false);
    openDiscovery();
}

void Client::ListenExternal(const QString& address, int port)
{
    m_external = listen(address, port, true);
    openDiscovery();
}

void Client::openDiscovery()
{
    // The answer names the internal listener, so discovery goes out on its
    // interface alone when it is bound to one.
    QHostAddress only;
    if (m_internal)
        only = m_internal->serverAddress();
    else if (m_external)
        only = m_external->serverAddress();
    m_discovery.reset();
    m_discovery = std::make_unique<DiscoveryClass>(m_service, only);
}

void Client::AddSocket(QTcpServer* listener, bool direct)
{
    guarded("Client.ClientListener.AddSocket", [&] {
        while (QTcpSocket* socket = listener->nextPendingConnection()) {
            HandleModule::LogError(QStringLiteral("Client.ClientListener.AddSocket"), 0,
                                   QStringLiteral("Port: ") +
                                       QString::number(listener->serverPort()));
            const auto sameListener = [direct](const ClientConnector* c) {
                return c->direct() == direct;
            };
            if (std::count_if(m_connectors.begin(), m_connectors.end(), sameListener) >=
                MaximumClientConnections) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            m_connectors.append(new ClientConnector(m_service, socket, direct, this));
            m_connectors.last()->Connected();
        }
    });
}

void Client::Stop()
{
    if (m_internal) {
        m_internal->close();
        m_internal.reset();
    }
    if (m_external) {
        m_external->close();
        m_external.reset();
    }
}

void Client::RemoveClient(const QString& uid)
{
    guarded("Client.RemoveClient", [&] {
        for (qsizetype i = 0; i < m_connectors.size(); ++i) {
            if (!uid.isEmpty() && m_connectors[i]->UID().compare(uid, Qt::CaseInsensitive) == 0) {
                ClientConnector* gone = m_connectors.takeAt(i);
                gone->close();
                gone->deleteLater();
                return;
            }
        }
    });
}

} // namespace kestovan::balancer
