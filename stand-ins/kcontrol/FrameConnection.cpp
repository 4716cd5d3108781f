#include "stand-ins/kcontrol/FrameConnection.h"

#include <QPointer>

namespace kestovan::kcontrol {
namespace {
constexpr int FlushMilliseconds = 1000;
}

FrameConnection::FrameConnection(QTcpSocket* socket, qsizetype limit, QObject* parent)
    : QObject(parent), m_socket(socket), m_reader(limit)
{
    m_socket->setParent(this);
    connect(m_socket, &QTcpSocket::readyRead, this, &FrameConnection::readFrames);
    connect(m_socket, &QTcpSocket::disconnected, this, &FrameConnection::noteClosed);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            noteClosed();
    });
}

qint64 FrameConnection::write(const QByteArray& bytes)
{
    if (!isOpen())
        return -1;
    return m_socket->write(bytes);
}

void FrameConnection::flush()
{
    if (isOpen() && m_socket->bytesToWrite() > 0)
        m_socket->waitForBytesWritten(FlushMilliseconds);
}

void FrameConnection::noteClosed()
{
    // A lost connection raises both an error and the disconnect; it is told once.
    if (m_closed)
        return;
    m_closed = true;
    emit closed();
}

void FrameConnection::readFrames()
{
    // A handler may close the connection; stop cutting as soon as it has.
    const QPointer<FrameConnection> self(this);
    if (!m_reader.append(m_socket->readAll())) {
        emit overflowed();
        if (self)
            m_socket->abort();
        return;
    }
    while (self && isOpen()) {
        const std::optional<QByteArray> frame = m_reader.next();
        if (!frame)
            break;
        emit frameReceived(*frame);
    }
}

} // namespace kestovan::kcontrol
