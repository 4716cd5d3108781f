// One TCP connection of the status channel, in either direction: it cuts the
// received bytes into frames and writes each frame in one piece.
#pragma once

#include "common/Frames.h"

#include <QObject>
#include <QTcpSocket>

namespace kestovan::control {

class Connection : public QObject
{
    Q_OBJECT

public:
    // Takes the socket as its child.
    Connection(QTcpSocket* socket, QObject* parent);

    // Writes one frame; false, with the reason, when the connection is gone.
    bool write(const frames::KeywordMessage& message, QString* error = nullptr);
    // Waits a little for what is still unsent, before the program ends.
    void flush();
    // Sends what is pending, then closes.
    void close();
    bool isOpen() const;
    QString peer() const;

signals:
    void frameReceived(const QByteArray& frame);
    void closed();

private:
    void readFrames();

    QTcpSocket* m_socket;
    frames::FrameReader m_reader;
    bool m_closed = false;
};

} // namespace kestovan::control
