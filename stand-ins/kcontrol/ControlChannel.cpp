/*
 * Gives the control process its message link to the application. Sockets come from two sides, out
 * of the local listener through the user gate or from the single outgoing attempt, and both end in
 * adopt(), which wraps them, puts them in one shared list and announces them with opened().
 * Incoming frames leave as messageReceived() together with the connection they came on, so that a
 * reply can name it to send(), which falls back to the other connections when that one fails.
 */
#include "stand-ins/kcontrol/ControlChannel.h"

#include <limits>

namespace kestovan::kcontrol {
namespace {

constexpr int MonitorPortOffset = 2;
// With base port 5000 the application listens on 5002 and this process on 5003.
constexpr int ReconnectPortOffset = 3;
// Preference records are the largest frames; a few MiB is far beyond any of them.
constexpr qsizetype ChannelFrameLimit = qsizetype{4} * 1024 * 1024;
constexpr int MaxConnections = 8;

} // namespace

ControlChannel::ControlChannel(int basePort, Log log, QObject* parent)
    : QObject(parent), m_basePort(basePort), m_log(std::move(log))
{
    // A request here can stop the server: only our own user's processes may
    // make one.
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection())
            m_gate.take(socket);
    });
    connect(&m_gate, &platform::sockets::OwnUserGate::admitted, this, [this](QTcpSocket* socket) {
        adopt(socket, QStringLiteral("reconnect port"), socket->localPort());
    });
    connect(&m_gate, &platform::sockets::OwnUserGate::refused, this,
            [this](quint16 port, const QHostAddress& address) {
                m_log(
                    QStringLiteral("refused a connection from port %1 of another user, address %2")
                        .arg(port)
                        .arg(address.toString()));
            });
    connect(&m_gate, &platform::sockets::OwnUserGate::gone, this, [this](quint16 port) {
        m_log(QStringLiteral("a connection from port %1 ended before its owner was known; dropped")
                  .arg(port));
    });
}

bool ControlChannel::listen(QString* error)
{
    const auto port = static_cast<quint16>(m_basePort + ReconnectPortOffset);
    // The kernel cuts the backlog to its own maximum: a burst of connections
    // waits in its queue instead of being dropped unseen.
    m_server.setListenBacklogSize(std::numeric_limits<int>::max());
    if (m_server.listen(QHostAddress::LocalHost, port))
        return true;
    *error = m_server.errorString();
    return false;
}

// Tries once. When nobody listens, that is only logged, since the application can still come in on
// the other port.
void ControlChannel::connectToApplication()
{
    auto* socket = new QTcpSocket(this);
    const int port = m_basePort + MonitorPortOffset;
    connect(socket, &QTcpSocket::connected, this, [this, socket] {
        // Drops this slot and the error slot below: a later error on the adopted socket would
        // otherwise be logged as a failed attempt to connect and delete the socket under its
        // FrameConnection.
        socket->disconnect(this);
        adopt(socket, QStringLiteral("monitor port"), socket->peerPort());
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket, port] {
        m_log(QStringLiteral("the application is not listening on port %1 (%2); serving port %3")
                  .arg(port)
                  .arg(socket->errorString())
                  .arg(m_basePort + ReconnectPortOffset));
        socket->deleteLater();
    });
    socket->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
}

void ControlChannel::adopt(QTcpSocket* socket, const QString& kind, quint16 port)
{
    m_connections.removeAll(nullptr);
    if (m_connections.size() >= MaxConnections) {
        m_log(QStringLiteral("refused a further connection on the ") + kind);
        socket->abort();
        socket->deleteLater();
        return;
    }
    auto* connection = new FrameConnection(socket, ChannelFrameLimit, this);
    // A guarded pointer, which turns null once the connection is deleted, so a receiver may keep
    // it through a long backup and still pass it to send().
    const Peer peer(connection);
    m_connections.append(peer);
    m_log(QStringLiteral("application connected on the %1 (port %2)").arg(kind).arg(port));
    connect(connection, &FrameConnection::frameReceived, this,
            [this, peer](const QByteArray& frame) {
                emit messageReceived(peer, frames::KeywordMessage::parse(frame));
            });
    connect(connection, &FrameConnection::overflowed, this, [this] {
        m_log(QStringLiteral("application frame beyond %1 bytes; connection dropped")
                  .arg(ChannelFrameLimit));
    });
    connect(connection, &FrameConnection::closed, connection, [this, connection] {
        m_log(QStringLiteral("application connection closed; the control process goes on"));
        connection->deleteLater();
    });
    // Comes last, when the connection is listed and its slots are in place, so that a receiver can
    // send on it at once.
    emit opened(peer);
}

bool ControlChannel::framable(const QByteArray& text)
{
    return !text.contains(frames::End) && !text.contains(frames::FieldSeparator);
}

bool ControlChannel::writeTo(FrameConnection* connection, const QByteArray& frame)
{
    // A frame taken only in part counts as not delivered, and so does one for a connection that
    // has gone.
    return connection && connection->write(frame) == frame.size();
}

bool ControlChannel::send(const Peer& peer, const QByteArray& keyword, const QByteArray& value)
{
    if (!framable(keyword) || !framable(value)) {
        m_log(QStringLiteral("refused to send %1: it holds a frame byte")
                  .arg(QString::fromUtf8(keyword.left(16))));
        return false;
    }
    const QByteArray frame = frames::KeywordMessage{keyword, value}.encode();
    if (peer && peer->isOpen() && writeTo(peer.data(), frame))
        return true;
    bool sent = false;
    for (const Peer& connection : std::as_const(m_connections)) {
        // Leaves out the peer that has just failed. A null peer, as from broadcast(), matches only
        // the null entries, so every live connection is tried.
        if (connection != peer)
            sent = writeTo(connection.data(), frame) || sent;
    }
    if (!sent)
        m_log(QStringLiteral("no application connected; %1 not delivered")
                  .arg(QString::fromUtf8(keyword)));
    return sent;
}

bool ControlChannel::broadcast(const QByteArray& keyword, const QByteArray& value)
{
    return send(Peer(), keyword, value);
}

// ControlProcess calls this right before it leaves the event loop, after which nothing would write
// out bytes that are still buffered.
void ControlChannel::flush()
{
    for (const Peer& connection : std::as_const(m_connections)) {
        if (connection)
            connection->flush();
    }
}

} // namespace kestovan::kcontrol
