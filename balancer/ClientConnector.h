// One client program's connection. On the internal listener the client is sent
// to an idle worker's port ("KSERVER:<address>:<port>") and closed on its
// "OK:"; on the external listener it is told "DIRECT:" once the balancer's own
// connection to the worker is open, and its bytes are relayed from then on.
// With no idle worker the connection looks again at intervals, and gives up
// with "ERROR:1".
#pragma once

#include "balancer/Relay.h"
#include "common/Frames.h"

#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace kestovan::balancer {

class KBalancer;
struct ServerClass;

class ClientConnector : public QObject
{
    Q_OBJECT

public:
    // Takes ownership of an accepted socket.
    ClientConnector(KBalancer& service, QTcpSocket* socket, bool direct, QObject* parent);
    ~ClientConnector() override;

    // The client has connected: it gets an identifier and a worker, or waits.
    void Connected();
    void close();

    const QString& UID() const { return m_uid; }
    bool direct() const { return m_direct; }

    // A client says no more than this before its frame ends.
    static constexpr qsizetype FrameLimit = 4096;

private:
    void DataAvailable();
    void Disconnected();
    void Retry();
    void assign(ServerClass& worker);
    void stopRetry();
    void endRelay();
    void stopWorker();
    void forget();

    KBalancer& m_service;
    QTcpSocket* m_socket;
    frames::FrameReader m_reader{FrameLimit};
    QString m_uid;
    std::unique_ptr<QTimer> m_retryTimer;
    int m_retryCounter = 0;
    bool m_direct;
    QString m_serverUid;
    Relay* m_relay = nullptr; // child of this object
    bool m_workerStopped = false;
    bool m_closed = false;
};

} // namespace kestovan::balancer
