#include "balancer/KControl.h"

#include "balancer/HandleModule.h"
#include "balancer/KBalancer.h"
#include "balancer/KServer.h"
#include "balancer/Keyword.h"
#include "balancer/ShutDown.h"
#include "balancer/SocketErrors.h"
#include "common/Errors.h"

#include <QHostAddress>

namespace kestovan::balancer {
namespace {

// Reports that pile up while the control process is still being reached are
// kept up to this; a control process that never answers costs no more.
constexpr qsizetype WaitingLimit = qsizetype{4} * 1024 * 1024;

} // namespace

KControl::KControl(KBalancer& service) : m_service(service) {}

KControl::~KControl() = default;

void KControl::Connect()
{
    HandleModule::LogError(QStringLiteral("KControl.Connect"), 0, QStringLiteral("..."));
    m_socket = std::make_unique<QTcpSocket>();
    m_reader.clear();
    m_waiting.clear();
    m_failed = false;
    m_wasConnected = false;
    connect(m_socket.get(), &QTcpSocket::connected, this, &KControl::Connected);
    connect(m_socket.get(), &QTcpSocket::readyRead, this, &KControl::DataAvailable);
    connect(m_socket.get(), &QTcpSocket::errorOccurred, this, &KControl::Error);
    m_socket->connectToHost(QHostAddress::LocalHost,
                            static_cast<quint16>(m_service.settings().uplinkPort()));
}

void KControl::Send(const QByteArray& key, const QByteArray& value, const QByteArray& data)
{
    if (!m_socket)
        throw kestovan::Error(ErrorKind::NilObject, QStringLiteral("no connection to KControl"));
    guarded("KControl.KControlConnector.Send", [&] {
        const QByteArray frame = frames::encode({key, value, data});
        if (m_socket->state() == QAbstractSocket::ConnectedState)
            m_socket->write(frame);
        else if (!m_failed && m_waiting.size() + frame.size() <= WaitingLimit)
            m_waiting += frame;
        // A report after the connection failed has nowhere to go.
        if (m_service.shutDown().FinalStage()) {
            // Each report of the last stage starts the watch afresh, so the
            // good-bye counts as sent only once everything has left.
            m_sendTimer = std::make_unique<QTimer>();
            m_sendTimer->setInterval(m_service.timing().sendWatchPeriod);
            connect(m_sendTimer.get(), &QTimer::timeout, this, &KControl::SendTimerAction);
            m_sendTimer->start();
        }
    });
}

bool KControl::hasUnsent() const
{
    return !m_waiting.isEmpty() || (m_socket && m_socket->bytesToWrite() > 0);
}

bool KControl::failed() const
{
    return m_failed;
}

void KControl::SendTimerAction()
{
    guarded("KControl.SendTimerClass.Action", [&] {
        if (hasUnsent() && !m_failed)
            return;
        m_sendTimer->stop();
        m_service.shutDown().GoodByeSent();
    });
}

void KControl::Connected()
{
    guarded("KControl.KControlConnector.Connected", [&] {
        m_wasConnected = true;
        HandleModule::LogError(QStringLiteral("KControl.KControlConnector.Connected"), 0,
                               QStringLiteral("Port: ") + QString::number(m_socket->peerPort()) +
                                   QStringLiteral(" RemoteAddress=") +
                                   m_socket->peerAddress().toString());
        if (!m_waiting.isEmpty()) {
            m_socket->write(m_waiting);
            m_waiting.clear();
        }
    });
}

void KControl::Error(QAbstractSocket::SocketError error)
{
    guarded("KControl.KControlConnector.Error", [&] {
        m_failed = true;
        m_waiting.clear();
        HandleModule::LogError(QStringLiteral("KControl.KControlConnector.Error"), 1,
                               QStringLiteral("LastErrorCode=") +
                                   QString::number(socketErrorCode(error)));
        if (m_wasConnected)
            lost(QStringLiteral("Connection to KControl lost"));
    });
}

void KControl::lost(const QString& how)
{
    if (m_service.shutDown().Running())
        return;
    HandleModule::LogError(QStringLiteral("KControl.KControlConnector.Error"), 1,
                           how + QStringLiteral("; shutting down"));
    m_service.shutDown().Start();
}

void KControl::DataAvailable()
{
    guarded("KControl.KControlConnector.DataAvailable", [&] {
        if (!m_reader.append(m_socket->readAll())) {
            HandleModule::LogError(
                QStringLiteral("KControl.KControlConnector.DataAvailable"), 1,
                QStringLiteral("Frame too long; connection to KControl dropped"));
            m_failed = true;
            m_waiting.clear();
            m_socket->abort();
            lost(QStringLiteral("Connection to KControl dropped"));
            return;
        }
        // Each frame leaves the buffer before it is handled, so a frame that
        // fails cannot block the ones behind it.
        while (auto frame = m_reader.next()) {
            // A module write can be most of what the buffer holds: the buffer
            // lets it go before it is handled, so that it is not held twice.
            if (m_reader.pending() == 0)
                m_reader.clear();
            guarded("KControl.KControlConnector.DataAvailable",
                    [&] { handleFrame(std::move(*frame)); });
            if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
                break;
        }
    });
}

void KControl::handleFrame(QByteArray frame)
{
    const QList<QByteArray> parts = frames::fields(frame, 4);
    // Its fields are copies: the frame goes before they are passed on.
    frame = QByteArray();
    const QByteArray& key = parts[1];
    const QByteArray& data = parts[3];
    KServer& workers = m_service.workers();
    if (Keyword::is(key, Keyword::Quit_)) {
        m_service.shutDown().Start();
    } else if (Keyword::is(key, Keyword::Notify)) {
        workers.Distribute("ACTION", "RELOAD", data);
    } else if (Keyword::is(key, Keyword::RemoveUser)) {
        workers.RemoveUserUID(QString::fromUtf8(data));
    } else if (Keyword::is(key, Keyword::LookForMailboxes) ||
               Keyword::is(key, Keyword::ImapFolderManaged) ||
               Keyword::is(key, Keyword::ImapAuthenticationFailed)) {
        const QString uid =
            QString::fromUtf8(data.left(data.indexOf('\t') < 0 ? data.size() : data.indexOf('\t')));
        const QByteArray sentKey = Keyword::is(key, Keyword::LookForMailboxes)
                                       ? QByteArray(Keyword::LookForMailboxes)
                                       : key;
        if (ServerClass* worker = workers.GetClientByUID(uid))
            workers.SendToClient(*worker, 0, sentKey, {}, data);
    } else if (Keyword::is(key, Keyword::WriteModule)) {
        workers.Distribute(key, {}, data);
    }
}

} // namespace kestovan::balancer
