// One TCP connection that carries frames ended by the byte 0. It knows nothing
// of what the frames mean: it cuts them, hands each one on after it has left the
// buffer, and drops a peer whose unfinished frame outgrows the limit.
#pragma once

#include "common/Frames.h"

#include <QObject>
#include <QTcpSocket>

namespace kestovan::kcontrol {

class FrameConnection : public QObject
{
    Q_OBJECT

public:
    // Takes the socket over; it is deleted with this object.
    FrameConnection(QTcpSocket* socket, qsizetype limit, QObject* parent = nullptr);

    QTcpSocket* socket() const { return m_socket; }
    bool isOpen() const { return m_socket->state() == QAbstractSocket::ConnectedState; }
    qint64 write(const QByteArray& bytes);
    // Waits a short while for queued bytes to leave; used before the process ends.
    void flush();

signals:
    void frameReceived(const QByteArray& frame);
    // The peer sent more than the limit without a frame end; the connection is closed.
    void overflowed();
    void closed();

private:
    void readFrames();
    void noteClosed();

    QTcpSocket* m_socket;
    frames::FrameReader m_reader;
    bool m_closed = false;
};

} // namespace kestovan::kcontrol
