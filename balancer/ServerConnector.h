// The connection a worker opens back to the balancer. It reads the worker's
// reports ("key:value", byte 0) and writes the balancer's messages to it
// (target, key, value, data, separated by byte 1, ended by byte 0).
//
// Any local program can connect here. A connection counts only once its first
// frame is a "UID" that names a worker this balancer started, the connection
// is held by that worker's own process, and no other connection holds the
// name; anything else closes it unheard.
#pragma once

#include "common/Frames.h"

#include <QObject>
#include <QTcpSocket>

namespace kestovan::balancer {

class KBalancer;

class ServerConnector : public QObject
{
    Q_OBJECT

public:
    // Takes ownership of an accepted socket.
    ServerConnector(KBalancer& service, QTcpSocket* socket, QObject* parent);

    void SendToClient(int target, const QByteArray& key, const QByteArray& value,
                      const QByteArray& data);
    // Writes a frame encoded once for all the workers it goes to: the bytes
    // are shared between their connections, not copied for each.
    void sendFrame(const QByteArray& frame);
    void close();

    const QString& UID() const { return m_uid; }
    qint32 UserID() const { return m_userId; }
    bool GoodByeReceived() const { return m_goodBye; }
    bool open() const { return !m_closed; }

private:
    void DataAvailable();
    void Error(QAbstractSocket::SocketError error);
    void Disconnected();
    void handleFrame(const QByteArray& frame);
    bool identify(const QByteArray& key, const QByteArray& value);
    // The connection is gone or has been dropped: a worker that has named
    // itself leaves the registry, as on its own "kQIT".
    void lost();

    KBalancer& m_service;
    QTcpSocket* m_socket;
    frames::FrameReader m_reader;
    QString m_uid;
    qint32 m_userId = 0;
    bool m_goodBye = false;
    bool m_saidGoodBye = false; // by its own "kGBY", not by a failed socket
    bool m_closed = false;
};

} // namespace kestovan::balancer
