#include "communication/StatusChannel.h"

#include "communication/StatusMessages.h"
#include "main/Console.h"

#include <QTcpSocket>
#include <algorithm>
#include <limits>

namespace kestovan::control {

namespace {

constexpr int DialWaitMs = 5000;
// A peer may send requests as fast as it likes, and the output goes to a log
// file: so many are printed in a period, the rest only counted.
constexpr int PrintedPerPeriod = 20;
constexpr auto PrintPeriod = std::chrono::minutes(1);
// Of a longer frame only its start is printed.
constexpr qsizetype PrintedFrameBytes = 256;

} // namespace

StatusChannel::StatusChannel(std::function<bool()> allActive, QObject* parent)
    : QObject(parent), m_allActive(std::move(allActive))
{
    connect(&m_listener, &QTcpServer::newConnection, this, &StatusChannel::acceptWaiting);
    connect(&m_gate, &platform::sockets::OwnUserGate::admitted, this, &StatusChannel::admit);
    connect(
        &m_gate, &platform::sockets::OwnUserGate::refused, this,
        [this](quint16 port, const QHostAddress& address) {
            if (countedPrint(m_refused))
                console::err(
                    QStringLiteral("Refused a connection from port %1 of another user, address %2")
                        .arg(port)
                        .arg(address.toString()));
        });
    // One of ours that has gone is nobody's attack, and a burst of them
    // prints like one of requests.
    connect(&m_gate, &platform::sockets::OwnUserGate::gone, this, [this](quint16 port) {
        if (countedPrint(m_received))
            console::out(QStringLiteral(
                             "A connection from port %1 ended before its owner was known; dropped")
                             .arg(port));
    });
    for (PrintQuota* quota : {&m_received, &m_refused})
        quota->period.setSingleShot(true);
    connect(&m_received.period, &QTimer::timeout, this, [this] {
        if (m_received.unprinted > 0)
            console::out(QStringLiteral("%1 more requests and closed connections were not printed")
                             .arg(m_received.unprinted));
        m_received.unprinted = 0;
    });
    connect(&m_refused.period, &QTimer::timeout, this, [this] {
        if (m_refused.unprinted > 0)
            console::err(QStringLiteral("Refused %1 more connections of another user")
                             .arg(m_refused.unprinted));
        m_refused.unprinted = 0;
    });
}

bool StatusChannel::listen(quint16 port, QString* error)
{
    // The kernel cuts the backlog to its own maximum: a burst of connections
    // waits in its queue instead of being dropped unseen.
    m_listener.setListenBacklogSize(std::numeric_limits<int>::max());
    if (!m_listener.listen(QHostAddress::LocalHost, port)) {
        if (error)
            *error = m_listener.errorString();
        return false;
    }
    m_listener.pauseAccepting();
    return true;
}

void StatusChannel::serve()
{
    m_listener.resumeAccepting();
    // Connections that queued while we were paused raise no new signal.
    acceptWaiting();
}

void StatusChannel::acceptWaiting()
{
    // A request here can stop the whole system: only our own user's
    // processes may make one.
    while (QTcpSocket* socket = m_listener.nextPendingConnection())
        m_gate.take(socket);
}

void StatusChannel::admit(QTcpSocket* socket)
{
    Connection* connection = adopt(socket);
    // The greeting tells the true state: an application that connects
    // while the start still runs must not take the system for running.
    answer(connection,
           statusMessage(m_allActive() ? SupervisorStatus::Active : SupervisorStatus::Pending));
}

bool StatusChannel::startClient(quint16 port, QString* error)
{
    auto* socket = new QTcpSocket;
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (!socket->waitForConnected(DialWaitMs)) {
        if (error)
            *error = socket->errorString();
        delete socket;
        return false;
    }
    m_client = adopt(socket);
    clientSend(statusMessage(SupervisorStatus::Pending));
    return true;
}

Connection* StatusChannel::adopt(QTcpSocket* socket)
{
    auto* connection = new Connection(socket, this);
    connect(connection, &Connection::frameReceived, this,
            [this, connection](const QByteArray& frame) { handleFrame(connection, frame); });
    connect(connection, &Connection::closed, this, [this, connection] {
        if (connection != m_client)
            connection->deleteLater();
    });
    return connection;
}

void StatusChannel::handleFrame(Connection* connection, const QByteArray& frame)
{
    const frames::KeywordMessage message = frames::KeywordMessage::parse(frame);
    // The quit ends the program: it is always printed.
    if (message.keyword == request::Quit || countedPrint(m_received)) {
        const qsizetype cut = std::min(frame.size(), PrintedFrameBytes);
        QByteArray line = QByteArrayLiteral("Message Received:") + frame.left(cut);
        if (cut < frame.size())
            line += QStringLiteral("... (%1 bytes)").arg(frame.size()).toUtf8();
        console::out(line + frames::End);
        console::out(console::quoted(message.value.left(PrintedFrameBytes)));
    }

    if (message.keyword == request::Quit) {
        emit quitRequested(connection);
    } else if (message.keyword == request::Status) {
        answer(connection,
               statusMessage(m_allActive() ? SupervisorStatus::Active : SupervisorStatus::Pending));
    } else {
        answer(connection, statusMessage(SupervisorStatus::Active));
    }
}

bool StatusChannel::countedPrint(PrintQuota& quota)
{
    if (!quota.period.isActive()) {
        quota.printed = 0;
        quota.period.start(PrintPeriod);
    }
    if (quota.printed < PrintedPerPeriod) {
        ++quota.printed;
        return true;
    }
    ++quota.unprinted;
    return false;
}

void StatusChannel::answer(Connection* connection, const frames::KeywordMessage& message)
{
    if (connection)
        connection->write(message);
}

void StatusChannel::clientSend(const frames::KeywordMessage& message)
{
    if (!m_client)
        return;
    // A restarted application reaches us only on our own listener; the
    // connection we dialled went with the application that closed it. Every
    // open connection hears the news.
    bool delivered = false;
    for (Connection* connection : findChildren<Connection*>(Qt::FindDirectChildrenOnly))
        if (connection != m_client && connection->isOpen())
            delivered = connection->write(message) || delivered;
    writeClient(message, !delivered);
}

void StatusChannel::writeClient(const frames::KeywordMessage& message, bool reportFailure)
{
    QString error;
    if (!m_client->write(message, &error) && reportFailure)
        console::err(QStringLiteral("Write to server failed: ") + error);
}

void StatusChannel::stopClient()
{
    if (!m_client)
        return;
    // Only the connection we dialled is closed here; the others end with us.
    writeClient(statusMessage(SupervisorStatus::Stopped), true);
    m_client->close();
}

void StatusChannel::flush()
{
    for (Connection* connection : findChildren<Connection*>(Qt::FindDirectChildrenOnly))
        connection->flush();
}

} // namespace kestovan::control
