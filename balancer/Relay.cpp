#include "balancer/Relay.h"

#include <QHostAddress>

namespace kestovan::balancer {
namespace {

constexpr qint64 Chunk = qint64{64} * 1024;

} // namespace

Relay::Relay(QTcpSocket* client, quint16 workerPort, QObject* parent)
    : QObject(parent), m_client(client)
{
    m_client->setReadBufferSize(HighWater);
    m_worker.setReadBufferSize(HighWater);
    connect(&m_worker, &QTcpSocket::connected, this, &Relay::connected);
    connect(&m_worker, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        emit workerError(e);
        if (m_worker.state() != QAbstractSocket::ConnectedState)
            finish();
    });
    connect(&m_worker, &QTcpSocket::disconnected, this, &Relay::finish);
    connect(m_client, &QTcpSocket::readyRead, this, [this] { pump(m_client, &m_worker); });
    connect(&m_worker, &QTcpSocket::bytesWritten, this, [this] { pump(m_client, &m_worker); });
    connect(&m_worker, &QTcpSocket::readyRead, this, [this] { pump(&m_worker, m_client); });
    connect(m_client, &QTcpSocket::bytesWritten, this, [this] { pump(&m_worker, m_client); });
    m_worker.connectToHost(QHostAddress::LocalHost, workerPort);
}

void Relay::start()
{
    m_started = true;
    pump(m_client, &m_worker);
    pump(&m_worker, m_client);
}

void Relay::pump(QTcpSocket* from, QTcpSocket* to)
{
    if (!m_started || m_ended)
        return;
    while (from->bytesAvailable() > 0 && to->bytesToWrite() < HighWater)
        to->write(from->read(Chunk));
}

void Relay::finish()
{
    if (m_ended)
        return;
    // What the worker said last still reaches the client.
    if (m_started && m_worker.bytesAvailable() > 0)
        m_client->write(m_worker.readAll());
    m_ended = true;
    emit ended();
}

void Relay::close()
{
    m_ended = true;
    m_client->disconnect(this);
    m_worker.disconnect(this);
    m_worker.abort();
}

} // namespace kestovan::balancer
