#include "balancer/ServerConnector.h"

#include "balancer/HandleModule.h"
#include "balancer/KBalancer.h"
#include "balancer/KControl.h"
#include "balancer/KServer.h"
#include "balancer/Keyword.h"
#include "balancer/SocketErrors.h"
#include "common/LeadingNumber.h"

namespace kestovan::balancer {
namespace {

constexpr auto DataPlace = "KServer.ServerConnector.DataAvailable";

QByteArray untilTab(const QByteArray& text)
{
    const qsizetype tab = text.indexOf('\t');
    return tab < 0 ? text : text.left(tab);
}

} // namespace

ServerConnector::ServerConnector(KBalancer& service, QTcpSocket* socket, QObject* parent)
    : QObject(parent), m_service(service), m_socket(socket)
{
    m_socket->setParent(this);
    HandleModule::LogError(QStringLiteral("KServer.ServerConnector.Constructor"), 0,
                           QStringLiteral("... Port: ") + QString::number(m_socket->localPort()));
    connect(m_socket, &QTcpSocket::readyRead, this, &ServerConnector::DataAvailable);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &ServerConnector::Error);
    connect(m_socket, &QTcpSocket::disconnected, this, &ServerConnector::Disconnected);
    HandleModule::LogError(QStringLiteral("KServer.ServerConnector.Connected"), 0,
                           QStringLiteral("Port: ") + QString::number(m_socket->localPort()) +
                               QStringLiteral(" Address: ") + m_socket->peerAddress().toString() +
                               QStringLiteral(" ExternalPort: 0 ExternalIP: "));
}

void ServerConnector::SendToClient(int target, const QByteArray& key, const QByteArray& value,
                                   const QByteArray& data)
{
    guarded("KServer.ServerConnector.SendToClient", [&] {
        if (m_closed)
            return;
        m_socket->write(frames::encode({QByteArray::number(target), key, value, data}));
    });
}

void ServerConnector::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_socket->disconnect(this);
    m_socket->close();
}

void ServerConnector::Error(QAbstractSocket::SocketError error)
{
    guarded("KServer.ServerConnector.Error", [&] {
        const int code = socketErrorCode(error);
        if (code == ConnectionLost || code == PeerUnreachable)
            m_goodBye = true;
        HandleModule::LogError(QStringLiteral("KServer.ServerConnector.Error"), 1,
                               QStringLiteral("LastErrorCode = ") + QString::number(code));
    });
}

void ServerConnector::Disconnected()
{
    guarded("KServer.ServerConnector.Error", [&] {
        m_goodBye = true;
        m_closed = true;
        // A connection that never named its worker cannot be reached by any
        // look-up; keeping it would only grow the list over the months.
        if (m_uid.isEmpty())
            m_service.workers().forgetConnector(this);
    });
}

void ServerConnector::DataAvailable()
{
    guarded(DataPlace, [&] {
        if (!m_reader.append(m_socket->readAll())) {
            HandleModule::LogError(QLatin1String(DataPlace), 1,
                                   QStringLiteral("Frame too long from ") +
                                       m_socket->peerAddress().toString() +
                                       QStringLiteral("; worker connection dropped"));
            m_goodBye = true;
            close();
            if (m_uid.isEmpty())
                m_service.workers().forgetConnector(this);
            return;
        }
        while (!m_closed) {
            const std::optional<QByteArray> frame = m_reader.next();
            if (!frame)
                break;
            guarded(DataPlace, [&] { handleFrame(*frame); });
        }
    });
}

void ServerConnector::handleFrame(const QByteArray& frame)
{
    const QList<QByteArray> parts = frames::fields(frame, 2, ':');
    const QByteArray& key = parts[0];
    const QByteArray& value = parts[1];
    KServer& workers = m_service.workers();
    KControl& uplink = m_service.uplink();
    const QString place = QLatin1String(DataPlace);

    if (key.compare("UID", Qt::CaseInsensitive) == 0) {
        HandleModule::LogError(place, 0, QStringLiteral("UID = ") + m_uid);
        const QString uid = QString::fromUtf8(value);
        // A worker's name is its own: a second live connection that claims it
        // would take over its messages and its clients.
        ServerConnector* holder = workers.GetConnector(uid);
        if (holder && holder != this && holder->open()) {
            HandleModule::LogError(place, 1,
                                   QStringLiteral("UID ") + uid +
                                       QStringLiteral(" is held by another connection; refused"));
            close();
            if (m_uid.isEmpty())
                workers.forgetConnector(this);
            return;
        }
        if (holder && holder != this)
            workers.forgetConnector(holder);
        m_uid = uid;
        workers.SetServerStatus(WorkerStatus::Idle, m_uid);
    } else if (Keyword::is(key, Keyword::Login)) {
        const QList<QByteArray> login = value.split('@');
        m_userId = static_cast<qint32>(leadingInteger(QString::fromUtf8(login.value(0))));
        workers.SetServerStatusActive(m_uid, m_userId, QString::fromUtf8(login.value(1)));
        workers.UpdateUserList();
    } else if (Keyword::is(key, Keyword::Distribute)) {
        const QList<QByteArray> message = frames::fields(value, 3, '\t');
        workers.Distribute(message[0], message[1], message[2]);
    } else if (Keyword::is(key, Keyword::Reload)) {
        workers.Distribute(key, value, {});
        if (value == "%mailaccount")
            uplink.Send(Keyword::KMailOperation, Keyword::InitAccount, {});
    } else if (Keyword::is(key, Keyword::WriteModule)) {
        uplink.Send(key, {}, value);
    } else if (Keyword::is(key, Keyword::GetMail) || Keyword::is(key, Keyword::SendMail)) {
        uplink.Send(Keyword::KMailOperation, key, QByteArray::number(m_userId));
    } else if (Keyword::is(key, Keyword::LookForMailboxes) ||
               Keyword::is(key, Keyword::CreateNewFolder) ||
               Keyword::is(key, Keyword::DeleteImapFolder) || Keyword::is(key, Keyword::ImapOp) ||
               Keyword::is(key, Keyword::DeleteMailOnIMAPServer)) {
        uplink.Send(Keyword::KMailOperation, key, value);
    } else if (Keyword::is(key, Keyword::CollectMailAccounts)) {
        uplink.Send(Keyword::KMailOperation, key, {});
    } else if (Keyword::is(key, Keyword::AddServerLog)) {
        m_service.WriteToLogFile(QString::fromUtf8(untilTab(value)));
    } else if (Keyword::is(key, Keyword::Stop)) {
        workers.StopKServer(m_uid);
    } else if (Keyword::is(key, Keyword::Quit_)) {
        workers.RemoveServerConnection(m_uid);
        workers.CreatePool();
    } else if (Keyword::is(key, Keyword::GoodBye)) {
        m_goodBye = true;
    } else if (Keyword::is(key, Keyword::SingleGoodBye)) {
        workers.RemoveServerConnection(m_uid);
    }
}

} // namespace kestovan::balancer
