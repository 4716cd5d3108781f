#include "balancer/ServerConnector.h"

#include "balancer/HandleModule.h"
#include "balancer/KBalancer.h"
#include "balancer/KControl.h"
#include "balancer/KServer.h"
#include "balancer/Keyword.h"
#include "balancer/SocketErrors.h"
#include "common/LeadingNumber.h"
#include "platform/LoopbackPeer.h"

namespace kestovan::balancer {
namespace {

constexpr auto DataPlace = "KServer.ServerConnector.DataAvailable";
// Until it has named itself a connection sends one short "UID" frame; only a
// worker earns the room a module write needs.
constexpr qsizetype IdentificationLimit = 256;
// A worker that reads nothing may fall behind by two of the largest frames;
// past that its connection is dropped like a lost one, rather than let every
// broadcast pile up in this process.
constexpr qint64 UnreadLimit = 2 * frames::ModuleFrameLimit;

QByteArray untilTab(const QByteArray& text)
{
    const qsizetype tab = text.indexOf('\t');
    return tab < 0 ? text : text.left(tab);
}

} // namespace

ServerConnector::ServerConnector(KBalancer& service, QTcpSocket* socket, QObject* parent)
    : QObject(parent), m_service(service), m_socket(socket), m_reader(IdentificationLimit)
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
        sendFrame(frames::encode({QByteArray::number(target), key, value, data}));
    });
}

void ServerConnector::sendFrame(const QByteArray& frame)
{
    if (m_closed)
        return;
    if (m_socket->bytesToWrite() + frame.size() > UnreadLimit) {
        HandleModule::LogError(QStringLiteral("KServer.ServerConnector.SendToClient"), 1,
                               QStringLiteral("Worker (") + m_uid +
                                   QStringLiteral(") leaves %1 bytes unread; worker connection "
                                                  "dropped")
                                       .arg(m_socket->bytesToWrite()));
        // The caller may be walking the workers, and abort() emits
        // `disconnected` at once: the connection stops hearing its socket
        // before it lets go of what it holds, and the registry changes only
        // once the walk has ended.
        m_closed = true;
        m_socket->disconnect(this);
        m_socket->abort();
        QMetaObject::invokeMethod(this, &ServerConnector::lost, Qt::QueuedConnection);
        return;
    }
    m_socket->write(frame);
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
        lost();
    });
}

void ServerConnector::lost()
{
    // A connection that never named its worker cannot be reached by any
    // look-up; keeping it would only grow the list over the months.
    if (m_uid.isEmpty())
        m_service.workers().forgetConnector(this);
    else
        m_service.workers().ConnectionLost(m_uid, m_saidGoodBye);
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
            lost();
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

    if (m_uid.isEmpty()) {
        if (!identify(key, value)) {
            close();
            workers.forgetConnector(this);
        }
    } else if (key.compare("UID", Qt::CaseInsensitive) == 0) {
        // The record's state is the registry's: a repeated name must not set
        // a busy worker back to idle, and the next client onto it.
        HandleModule::LogError(place, 1,
                               QStringLiteral("UID ") + QString::fromUtf8(value) +
                                   QStringLiteral(" repeated on the connection of ") + m_uid +
                                   QStringLiteral("; ignored"));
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
        m_saidGoodBye = true;
    } else if (Keyword::is(key, Keyword::SingleGoodBye)) {
        workers.RemoveServerConnection(m_uid);
    }
}

bool ServerConnector::identify(const QByteArray& key, const QByteArray& value)
{
    const QString place = QLatin1String(DataPlace);
    const QString peer = m_socket->peerAddress().toString();
    if (key.compare("UID", Qt::CaseInsensitive) != 0) {
        HandleModule::LogError(place, 1,
                               QStringLiteral("Frame before a UID from ") + peer +
                                   QStringLiteral("; worker connection closed"));
        return false;
    }
    const QString uid = QString::fromUtf8(value);
    KServer& workers = m_service.workers();
    const ServerClass* worker = workers.GetClientByUID(uid);
    if (!worker) {
        HandleModule::LogError(place, 1,
                               QStringLiteral("UID ") + uid +
                                   QStringLiteral(" names no worker of ours; refused"));
        return false;
    }
    // A worker's UID is on its command line for every local user to read:
    // the name counts only on a connection that the process started under it
    // holds itself. The real worker may still come.
    if (!platform::sockets::connectionHeldBy(worker->PID, *m_socket)) {
        HandleModule::LogError(place, 1,
                               QStringLiteral("UID ") + uid +
                                   QStringLiteral(" from a connection that its worker process "
                                                  "%1 does not hold; refused")
                                       .arg(worker->PID));
        return false;
    }
    // A worker's name is its own: a second connection that claims it would
    // take over its messages and its clients.
    if (workers.GetConnector(uid)) {
        HandleModule::LogError(place, 1,
                               QStringLiteral("UID ") + uid +
                                   QStringLiteral(" is held by another connection; refused"));
        return false;
    }
    HandleModule::LogError(place, 0, QStringLiteral("UID = "));
    m_uid = uid;
    workers.connectorNamed(this);
    m_reader.setLimit(frames::ModuleFrameLimit);
    return true;
}

} // namespace kestovan::balancer
