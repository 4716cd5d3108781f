// Byte forwarding between a client's connection and the balancer's own
// connection to the client's worker. It knows nothing of the protocol: every
// byte read on one side is written to the other unchanged, in order, and a
// side's end reaches the other side only after all it sent before it. Nothing
// is held in this process beyond a small fixed amount: a side that cannot keep
// up leaves the other side's bytes waiting in the kernel.
#pragma once

#include "platform/RelayDirection.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTcpSocket>
#include <memory>

namespace kestovan::balancer {

class Relay : public QObject
{
    Q_OBJECT

public:
    // Connects to the worker's port on this machine.
    explicit Relay(quint16 workerPort, QObject* parent = nullptr);
    ~Relay() override;

    // Takes the client's connection over from its socket, which is left closed:
    // what the socket has read goes to the worker first, and `greeting` reaches
    // the client before anything of the worker's.
    void start(QTcpSocket& client, const QByteArray& greeting);
    const QTcpSocket& worker() const { return m_worker; }

    // The most a client's socket reads before the relay takes it over: with a
    // byte in hand it reads no further, so it never sees the client's end
    // before the relay does, and what the client sent before its end waits in
    // the kernel for the worker.
    static constexpr qint64 HeadLimit = 1;

    // Done once, before the first client is taken: no SIGPIPE, and room for
    // the descriptors of as many clients as the listeners take.
    static void prepareProcess();

signals:
    void connected();
    void workerError(QAbstractSocket::SocketError error);
    // The client has ended its side, and what it sent before has been handed
    // to the worker.
    void clientEnded();
    // Both sides have ended, or the worker's side could not be opened.
    void ended();

private:
    void directionFinished();
    void reset();
    void handOver();
    void end();
    void report(const platform::RelayDirection& direction, const QString& receiver) const;

    QTcpSocket m_worker;
    int m_clientFd = -1;
    int m_workerFd = -1;
    std::unique_ptr<platform::RelayDirection> m_toWorker;
    std::unique_ptr<platform::RelayDirection> m_toClient;
    bool m_clientEnded = false;
    bool m_resetting = false;
    QElapsedTimer m_resetSince;
    bool m_ended = false;
};

} // namespace kestovan::balancer
