#include "communication/Connection.h"

#include "communication/StatusMessages.h"
#include "main/Console.h"

#include <QPointer>

namespace kestovan::control {

namespace {

constexpr int FlushWaitMs = 2000;
// Thousands of answers, far more than a reading peer ever has in flight: a
// peer that sends and never reads would otherwise grow this process without
// end, one answer per request. It is held for each peer, so it stays small:
// many such peers at once must not add up to much.
constexpr qint64 UnreadLimit = qint64{64} * 1024;

} // namespace

Connection::Connection(QTcpSocket* socket, QObject* parent)
    : QObject(parent), m_socket(socket), m_reader(RequestLimit)
{
    m_socket->setParent(this);
    // Read in pieces of at most one request, the rest left in the kernel: a
    // peer that sends faster than it is answered must not make us hold all
    // it has sent, once for each such peer.
    m_socket->setReadBufferSize(RequestLimit);
    connect(m_socket, &QTcpSocket::readyRead, this, &Connection::readFrames);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        if (!m_closed) {
            m_closed = true;
            emit closed();
        }
    });
}

void Connection::readFrames()
{
    // A handler may end the program or drop this connection; stop reading then.
    const QPointer<Connection> self(this);
    if (!m_reader.append(m_socket->readAll())) {
        console::out(QStringLiteral(
                         "Connection from %1 sent more than %2 bytes without a frame end; dropped")
                         .arg(peer())
                         .arg(RequestLimit));
        m_socket->abort();
        return;
    }
    while (self && !m_closed) {
        const auto frame = m_reader.next();
        if (!frame)
            break;
        emit frameReceived(*frame);
    }
}

bool Connection::write(const frames::KeywordMessage& message, QString* error)
{
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        if (error)
            *error = m_socket->error() == QAbstractSocket::UnknownSocketError
                         ? QStringLiteral("the connection is closed")
                         : m_socket->errorString();
        return false;
    }
    const QByteArray bytes = message.encode();
    if (m_socket->write(bytes) != bytes.size()) {
        if (error)
            *error = m_socket->errorString();
        return false;
    }
    // Out now, not when the event loop next runs: the start-up may be busy
    // creating the cluster before it gets there.
    m_socket->flush();
    if (m_socket->bytesToWrite() > UnreadLimit) {
        console::out(QStringLiteral("Connection from %1 leaves %2 bytes unread; dropped")
                         .arg(peer())
                         .arg(m_socket->bytesToWrite()));
        if (error)
            *error = QStringLiteral("the peer reads nothing");
        m_socket->abort();
        return false;
    }
    return true;
}

void Connection::flush()
{
    while (m_socket->bytesToWrite() > 0 && m_socket->waitForBytesWritten(FlushWaitMs)) {
    }
    if (m_socket->state() == QAbstractSocket::ClosingState)
        m_socket->waitForDisconnected(FlushWaitMs);
}

void Connection::close()
{
    m_socket->disconnectFromHost();
}

bool Connection::isOpen() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

QString Connection::peer() const
{
    return m_socket->peerAddress().toString() + QLatin1Char(':') +
           QString::number(m_socket->peerPort());
}

} // namespace kestovan::control
