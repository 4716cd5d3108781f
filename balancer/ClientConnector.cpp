#include "balancer/ClientConnector.h"

#include "balancer/App.h"
#include "balancer/Client.h"
#include "balancer/HandleModule.h"
#include "balancer/KBalancer.h"
#include "balancer/KServer.h"
#include "balancer/SocketErrors.h"
#include "platform/Clock.h"

#include <QHostAddress>

namespace kestovan::balancer {
namespace {

constexpr auto DataPlace = "Client.ClientConnector.DataAvailable";

} // namespace

ClientConnector::ClientConnector(KBalancer& service, QTcpSocket* socket, bool direct,
                                 QObject* parent)
    : QObject(parent), m_service(service), m_socket(socket), m_direct(direct)
{
    m_socket->setParent(this);
    // In relay mode nothing is read before the worker's side is open; the
    // bytes wait in the kernel, and go first.
    if (m_direct)
        m_socket->setReadBufferSize(Relay::HeadLimit);
    else
        connect(m_socket, &QTcpSocket::readyRead, this, &ClientConnector::DataAvailable);
    connect(m_socket, &QTcpSocket::disconnected, this, &ClientConnector::Disconnected);
}

ClientConnector::~ClientConnector() = default;

void ClientConnector::Connected()
{
    guarded("Client.ClientConnector.Connected", [&] {
        // The system knows no peer of a connection that was reset before it
        // was taken: that client has gone, and gets no worker.
        const QHostAddress peer = m_socket->peerAddress();
        HandleModule::LogError(
            QStringLiteral("Client.ClientConnector.Connected"), 0,
            QStringLiteral("Port: ") + QString::number(m_socket->localPort()) +
                QStringLiteral(" Address: ") +
                (peer.isNull() ? QStringLiteral("none, the client has gone") : peer.toString()));
        m_uid = m_service.app().UniqueObjectID();
        if (peer.isNull()) {
            m_socket->abort();
            forget();
            return;
        }
        if (ServerClass* worker = m_service.workers().NextAvailableKServer()) {
            assign(*worker);
            return;
        }
        m_retryCounter = 0;
        m_retryTimer = std::make_unique<QTimer>();
        m_retryTimer->setInterval(m_service.timing().retryPeriod);
        connect(m_retryTimer.get(), &QTimer::timeout, this, &ClientConnector::Retry);
        m_retryTimer->start();
    });
}

void ClientConnector::Retry()
{
    guarded("Client.ClientConnector.Retry", [&] {
        ServerClass* worker = m_service.workers().NextAvailableKServer();
        if (!worker) {
            if (++m_retryCounter <= m_service.timing().retryLimit)
                return;
            stopRetry();
            m_socket->write(QByteArrayLiteral("ERROR:1") + frames::End);
            return;
        }
        stopRetry();
        m_retryCounter = 0;
        assign(*worker);
    });
}

void ClientConnector::stopRetry()
{
    if (m_retryTimer) {
        m_retryTimer->stop();
        m_retryTimer.reset();
    }
}

void ClientConnector::assign(ServerClass& worker)
{
    // Nothing between finding the worker and marking it assigned gives way to
    // another event, so no two clients get the same worker.
    m_serverUid = worker.UID;
    worker.Status = WorkerStatus::Assigned;
    worker.TimeOut = platform::clock().ticks() + m_service.timing().assignedDeadline;
    if (m_direct) {
        m_relay = new Relay(static_cast<quint16>(worker.Port), this);
        connect(m_relay, &Relay::connected, this, [this] {
            if (!m_relay)
                return;
            const QTcpSocket& side = m_relay->worker();
            HandleModule::LogError(QStringLiteral("Client.DirectConnector.Connected"), 0,
                                   QStringLiteral("Port: ") + QString::number(side.peerPort()) +
                                       QStringLiteral(" RemoteAddress: ") +
                                       side.peerAddress().toString());
            // From here on the relay alone watches the client's connection.
            m_socket->disconnect(this);
            m_relay->start(*m_socket, QByteArrayLiteral("DIRECT:") + frames::End);
        });
        connect(m_relay, &Relay::workerError, this, [](QAbstractSocket::SocketError error) {
            HandleModule::LogError(QStringLiteral("Client.DirectConnector.Error"), 1,
                                   QStringLiteral("LastErrorCode = ") +
                                       QString::number(socketErrorCode(error)));
        });
        connect(m_relay, &Relay::clientEnded, this,
                [this] { guarded("Client.ClientConnector.Error", [&] { stopWorker(); }); });
        connect(m_relay, &Relay::ended, this,
                [this] { guarded("Client.DirectConnector.Error", [&] { endRelay(); }); });
        worker.Direct = true;
        worker.RemoteAddress = m_socket->peerAddress().toString();
        return;
    }
    m_socket->write(QByteArrayLiteral("KSERVER:") + m_socket->localAddress().toString().toUtf8() +
                    ':' + QByteArray::number(worker.Port) + frames::End);
}

void ClientConnector::DataAvailable()
{
    guarded(DataPlace, [&] {
        if (!m_reader.append(m_socket->readAll())) {
            HandleModule::LogError(QLatin1String(DataPlace), 1,
                                   QStringLiteral("Frame too long from ") +
                                       m_socket->peerAddress().toString() +
                                       QStringLiteral("; client connection dropped"));
            stopRetry();
            m_socket->abort();
            forget();
            return;
        }
        while (!m_closed) {
            const std::optional<QByteArray> frame = m_reader.next();
            if (!frame)
                break;
            if (frame->compare("OK:", Qt::CaseInsensitive) != 0)
                continue;
            m_reader.clear();
            m_socket->disconnectFromHost();
            m_service.workers().CreatePool();
            forget();
        }
    });
}

void ClientConnector::Disconnected()
{
    guarded("Client.ClientConnector.Error", [&] {
        // A client that has gone needs no worker any more: its waiting ends with it.
        stopRetry();
        if (m_direct)
            endRelay();
        else
            forget();
    });
}

void ClientConnector::endRelay()
{
    if (m_closed)
        return;
    stopRetry();
    stopWorker();
    if (m_relay) {
        // The worker's connection may still complete before the relay is
        // deleted; nothing of this connection may hear of it any more.
        m_relay->disconnect(this);
        m_relay->deleteLater();
        m_relay = nullptr;
    }
    m_socket->disconnectFromHost();
    forget();
}

void ClientConnector::stopWorker()
{
    if (m_workerStopped || m_serverUid.isEmpty())
        return;
    m_workerStopped = true;
    m_service.workers().StopKServer(m_serverUid);
}

void ClientConnector::close()
{
    if (m_closed)
        return;
    m_closed = true;
    stopRetry();
    m_socket->disconnect(this);
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->disconnectFromHost();
}

void ClientConnector::forget()
{
    // Client.RemoveClient closes this connection and lets it go.
    m_service.clients().RemoveClient(m_uid);
    m_closed = true;
}

} // namespace kestovan::balancer
