// Byte forwarding between a client's connection and the balancer's own
// connection to the client's worker. It knows nothing of the protocol: every
// byte read on one side is written to the other unchanged. A side that cannot
// keep up stops the other from being read, so no buffer grows without bound.
#pragma once

#include <QObject>
#include <QTcpSocket>

namespace kestovan::balancer {

class Relay : public QObject
{
    Q_OBJECT

public:
    // Connects to the worker's port on this machine; the client socket stays its owner's.
    Relay(QTcpSocket* client, quint16 workerPort, QObject* parent = nullptr);

    // Begins forwarding in both directions; bytes that waited are sent at once.
    void start();
    void close();
    const QTcpSocket& worker() const { return m_worker; }

    // How much one side may hold unread or unsent before the other waits.
    static constexpr qint64 HighWater = qint64{1024} * 1024;

signals:
    void connected();
    void workerError(QAbstractSocket::SocketError error);
    // The worker's side has gone.
    void ended();

private:
    void pump(QTcpSocket* from, QTcpSocket* to);
    void finish();

    QTcpSocket* m_client;
    QTcpSocket m_worker;
    bool m_started = false;
    bool m_ended = false;
};

} // namespace kestovan::balancer
