#include "desktop/monitor/ConnectorClass.h"

#include "desktop/core/HandleModule.h"
#include "desktop/core/StatusLog.h"
#include "desktop/monitor/IncomingMessages.h"
#include "desktop/monitor/Registry.h"
#include "desktop/monitor/RestoreRestartTimerClass.h"
#include "desktop/monitor/SystemControlClass.h"
#include "platform/LoopbackPeer.h"
#include "platform/PeerEnd.h"

#include <QHostAddress>
#include <algorithm>

namespace kestovan::KMonitor {
namespace {

void log(const QString& line)
{
    StatusLog::instance().Log(line);
}

} // namespace

ConnectorClass::ConnectorClass(Registry& registry, Role role, qint64 serverNum, quint16 port,
                               QObject* parent)
    : QObject(parent), ServerNum(serverNum), Reconnector(role == Role::Reconnector),
      m_registry(registry), m_port(port)
{
    // One connection becomes this socket's own; the listener then closes.
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        QTcpSocket* socket = m_server.nextPendingConnection();
        if (!socket)
            return;
        if (!fromControlProcess(*socket)) {
            log(QStringLiteral("ServerNummer ") + QString::number(ServerNum) +
                QStringLiteral(": Verbindung von ") + socket->peerAddress().toString() +
                QStringLiteral(":") + QString::number(socket->peerPort()) +
                QStringLiteral(" auf (Connector)-Port ") + QString::number(m_port) +
                QStringLiteral(" kommt nicht vom gestarteten Prozess und wird getrennt."));
            socket->abort();
            socket->deleteLater();
            return;
        }
        m_server.close();
        adopt(socket);
        wire();
        Event_Connected();
        if (socket->bytesAvailable() > 0)
            Event_DataAvailable();
    });
}

ConnectorClass::~ConnectorClass() = default;

bool ConnectorClass::fromControlProcess(const QTcpSocket& socket) const
{
    // Any local program can connect; only the process the entry's start
    // launched may speak for it. The supervisor's Connector is also made for
    // a supervisor that already runs, reached through its Reconnector.
    const ControlEntry* entry = m_registry.owner(ServerNum);
    if (!entry)
        return false;
    const QList<qint64> candidates = entry->controlProcesses(entry->isSupervisor());
    return std::any_of(candidates.begin(), candidates.end(), [&](qint64 pid) {
        return platform::sockets::connectionHeldBy(pid, socket);
    });
}

QString ConnectorClass::kindWord() const
{
    return Reconnector ? QStringLiteral("Reconnector") : QStringLiteral("Connector");
}

void ConnectorClass::adopt(QTcpSocket* socket)
{
    if (m_socket)
        m_socket->deleteLater();
    socket->setParent(this);
    m_socket = socket;
}

void ConnectorClass::wire()
{
    connect(m_socket, &QTcpSocket::connected, this, &ConnectorClass::Event_Connected);
    connect(m_socket, &QTcpSocket::readyRead, this, &ConnectorClass::Event_DataAvailable);
    connect(m_socket, &QTcpSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError error) { Event_Error(codeOf(error)); });
}

bool ConnectorClass::Listen(QString* error)
{
    if (m_server.listen(QHostAddress::LocalHost, m_port))
        return true;
    if (error)
        *error = m_server.errorString();
    return false;
}

void ConnectorClass::Connect()
{
    adopt(new QTcpSocket);
    wire();
    m_socket->connectToHost(QHostAddress::LocalHost, m_port);
}

bool ConnectorClass::ConnectNow(std::chrono::milliseconds timeout)
{
    adopt(new QTcpSocket);
    m_socket->connectToHost(QHostAddress::LocalHost, m_port);
    if (!m_socket->waitForConnected(static_cast<int>(timeout.count()))) {
        m_socket->abort();
        return false;
    }
    wire();
    Event_Connected();
    // Bytes that came during the wait raise no event of their own.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_socket && m_socket->bytesAvailable() > 0)
                Event_DataAvailable();
        },
        Qt::QueuedConnection);
    return true;
}

bool ConnectorClass::IsConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

bool ConnectorClass::PeerHasLeft() const
{
    return IsConnected() && platform::sockets::peerHasLeft(m_socket->socketDescriptor());
}

bool ConnectorClass::Send(const QString& keyword, const QString& value)
{
    return guarded("KMonitor.ConnectorClass.Send", [&] {
        const QString kind = kindWord();
        log(QStringLiteral("Sende ") + keyword + QChar(1) + value + QChar(0) +
            QStringLiteral(" auf (") + kind + QStringLiteral(") (Port: ") +
            QString::number(m_port) + QLatin1Char(')'));
        if (!m_socket || m_socket->state() == QAbstractSocket::UnconnectedState)
            return false;
        // A control process that was killed has closed its end before the
        // event loop tells us: what is written then counts as sent, and the
        // window would report a saved setting that nobody received.
        if (PeerHasLeft()) {
            log(QStringLiteral("Nicht gesendet: die Verbindung auf Port ") +
                QString::number(m_port) + QStringLiteral(" ist beendet."));
            return false;
        }
        const QByteArray frame = frames::KeywordMessage{keyword.toUtf8(), value.toUtf8()}.encode();
        if (m_socket->write(frame) != frame.size())
            return false;
        // Out now: a kill may follow that ends the peer's reason to read.
        m_socket->flush();
        return m_socket->state() == QAbstractSocket::ConnectedState;
    });
}

void ConnectorClass::getStatus()
{
    log(QStringLiteral("Sende status auf (") + kindWord() + QStringLiteral(") (Port: ") +
        QString::number(m_port) + QLatin1Char(')'));
    if (!m_socket)
        return;
    m_socket->write(frames::KeywordMessage{"status", {}}.encode());
    m_socket->flush();
}

void ConnectorClass::Disconnect()
{
    if (m_socket) {
        // abort() discards what is pending and closes at once, without an
        // error event for our own disconnect.
        m_socket->blockSignals(true);
        m_socket->abort();
        m_socket->blockSignals(false);
    }
    m_buffer.clear();
}

void ConnectorClass::Close()
{
    Disconnect();
    m_server.close();
}

void ConnectorClass::retire()
{
    m_retired = true;
    if (RestoreRestartTimer)
        RestoreRestartTimer->stop();
    Close();
    if (m_socket)
        m_socket->disconnect(this);
    m_server.disconnect(this);
}

int ConnectorClass::codeOf(QAbstractSocket::SocketError error) const
{
    switch (error) {
    case QAbstractSocket::RemoteHostClosedError:
    case QAbstractSocket::NetworkError:
        return ConnectionLost;
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::SocketTimeoutError:
        return Unreachable;
    case QAbstractSocket::UnsupportedSocketOperationError:
        return InvalidArgument;
    default:
        return OtherErrorBase + static_cast<int>(error);
    }
}

void ConnectorClass::Event_Connected()
{
    if (m_retired)
        return;
    guarded("KMonitor.ConnectorClass.Connected", [&] {
        ServerClass* server = m_registry.server(ServerNum);
        ControlEntry* entry = m_registry.owner(ServerNum);
        const QString number = QString::number(ServerNum);
        const QString portText = QStringLiteral("  (") + QString::number(m_port) + QLatin1Char(')');
        if (Reconnector && entry) {
            entry->KControlReconnected = true;
            entry->reachedRunning();
        }
        if (server)
            log(QStringLiteral("ServerNummer: ") + number +
                (Reconnector ? QStringLiteral(" wiederverbunden auf (Reconnector)-Port: ")
                             : QStringLiteral(" verbunden auf (Connector)-Port: ")) +
                portText);
        else
            log((Reconnector
                     ? QStringLiteral("SystemControl wiederverbunden auf (Reconnector)-Port:")
                     : QStringLiteral("SystemControl verbunden auf (Connector)-Port:")) +
                portText);
        Q_EMIT m_registry.statusChanged();
    });
}

void ConnectorClass::Event_Error(int code)
{
    if (m_retired)
        return;
    guarded("KMonitor.ConnectorClass.Error", [&] {
        ServerClass* server = m_registry.server(ServerNum);
        if (code == ConnectionLost || code == Unreachable || code == InvalidArgument)
            log(QStringLiteral("ServerNummer ") + QString::number(ServerNum) +
                QStringLiteral(": KControl-Verbindung beendet auf  (") + kindWord() +
                QStringLiteral(")-Port: ") + QString::number(m_port));
        else if (server)
            server->LogError(QStringLiteral("KMonitor.ConnectorClass.Error"), 1,
                             QString::number(code));
        // Only the connection may have gone: a control process that still
        // runs and listens is reached again, as the sweep would, before the
        // window shows the server stopped and offers to start a second one.
        // After its stop report (no status any more) it is on its way out.
        // A restore that the control process carries out goes on without the
        // connection; reached again, it reports the restore and its outcome.
        const bool wasRunning =
            server && (server->status == Status::Active || server->status == Status::Pending ||
                       (server->RestoreInProgress && server->RestoreStarted));
        const ConnectorClass* other = nullptr;
        if (server)
            other = server->Connector.get() == this ? server->Reconnector.get()
                                                    : server->Connector.get();
        if (wasRunning && code == ConnectionLost && !(other && other->IsConnected()) &&
            server->ReachRunning()) {
            Q_EMIT m_registry.serverListChanged();
            return;
        }
        if (server)
            server->markStopped(QStringLiteral("die Verbindung zum KControl ist beendet"));
        else if (ServerNum == 0 && code == ConnectionLost)
            supervisorConnectionLost();
        Q_EMIT m_registry.connectionFailed(ServerNum);
    });
}

void ConnectorClass::supervisorConnectionLost()
{
    // The supervisor's status follows its own reports, but one that has died
    // sends none: with no connection to it left, the window would go on
    // showing it running and offer to stop what no longer runs.
    SystemControlClass* supervisor = m_registry.SystemControl();
    if (!supervisor || supervisor->status == Status::None || supervisor->status == Status::Stopped)
        return;
    for (const ConnectorClass* socket :
         {supervisor->Connector.get(), supervisor->Reconnector.get()}) {
        if (socket && socket != this && socket->IsConnected())
            return;
    }
    supervisor->status = Status::Stopped;
    log(QStringLiteral("SystemControl-Verbindung verloren, SystemControl läuft nicht mehr."));
    Q_EMIT m_registry.supervisorStatusChanged();
}

void ConnectorClass::receive(const QByteArray& bytes)
{
    if (m_retired)
        return;
    guarded("KMonitor.ConnectorClass.DataAvailable", [&] {
        ControlEntry* entry = m_registry.owner(ServerNum);
        if (Reconnector) {
            if (entry)
                entry->KControlReconnected = true;
        } else if (ServerClass* server = m_registry.server(ServerNum);
                   server && !server->Connector) {
            log(QStringLiteral("Server(") + QString::number(ServerNum) +
                QStringLiteral(").Connector IST NIL!"));
        }
        if (!m_buffer.append(bytes)) {
            log(QStringLiteral("ServerNummer ") + QString::number(ServerNum) +
                QStringLiteral(
                    ": über 16 MiB ohne Rahmenende empfangen, Verbindung wird getrennt (") +
                kindWord() + QStringLiteral(")"));
            if (m_socket) {
                m_socket->blockSignals(true);
                m_socket->abort();
                m_socket->blockSignals(false);
            }
            Event_Error(ConnectionLost);
            return;
        }
        // A handler that fails drops the rest of this arrival.
        try {
            while (std::optional<QByteArray> frame = m_buffer.next()) {
                if (m_retired)
                    return;
                IncomingMessages::handle(m_registry, *this, frames::KeywordMessage::parse(*frame));
            }
        } catch (...) {
            m_buffer.clear();
            throw;
        }
        Q_EMIT m_registry.statusChanged();
    });
}

void ConnectorClass::Event_DataAvailable()
{
    if (!m_socket || m_retired)
        return;
    receive(m_socket->readAll());
}

} // namespace kestovan::KMonitor
