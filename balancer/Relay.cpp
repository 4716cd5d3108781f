#include "balancer/Relay.h"

#include "balancer/HandleModule.h"
#include "platform/PeerEnd.h"

#include <QHostAddress>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestovan::balancer {

using platform::RelayDirection;
using platform::sockets::closeWithReset;
using platform::sockets::takeDescriptor;

namespace {

constexpr auto ErrorPlace = "Client.DirectConnector.Error";
constexpr rlim_t DescriptorLimit = 65536;
// Before a side is reset, what the kernel still holds for it gets this long to
// leave; the kernel says nothing when its queue empties, so it is looked at.
constexpr auto HandOverGrace = std::chrono::seconds(5);
constexpr auto HandOverPoll = std::chrono::milliseconds(5);

qint64 unsentBytes(int fd)
{
    // A connection that its peer has reset takes nothing more, and the
    // kernel's count stays where the reset found it: the peer may have read
    // those bytes, with their acknowledgement still waiting on its side.
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && info.tcpi_state == TCP_CLOSE)
        return 0;
    int unsent = 0;
    if (::ioctl(fd, SIOCOUTQ, &unsent) != 0)
        return 0;
    return unsent;
}

} // namespace

void Relay::prepareProcess()
{
    static const bool prepared = [] {
        // splice(2) has no MSG_NOSIGNAL: a receiver that has gone would end
        // the program by SIGPIPE, where the relay wants the error.
        std::signal(SIGPIPE, SIG_IGN);
        // Each relayed client takes three descriptors and, while bytes are on
        // their way, a pipe's two; the usual soft limit of 1024 would refuse
        // clients long before the listeners' own limit.
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < DescriptorLimit) {
            limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, DescriptorLimit);
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        return true;
    }();
    (void)prepared;
}

Relay::Relay(quint16 workerPort, QObject* parent) : QObject(parent)
{
    prepareProcess();
    connect(&m_worker, &QTcpSocket::connected, this, &Relay::connected);
    connect(&m_worker, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        emit workerError(e);
        if (m_worker.state() != QAbstractSocket::ConnectedState)
            end();
    });
    m_worker.connectToHost(QHostAddress::LocalHost, workerPort);
}

Relay::~Relay()
{
    // A relay that goes with bytes still on their way (the balancer's own
    // end) resets both sides.
    bool lost = false;
    if (m_toWorker && !m_ended) {
        lost = m_toWorker->dropped() + m_toWorker->pending() + m_toClient->dropped() +
                   m_toClient->pending() >
               0;
        report(*m_toWorker, QStringLiteral("worker"));
        report(*m_toClient, QStringLiteral("client"));
    }
    // The directions watch the descriptors, so they go first.
    m_toWorker.reset();
    m_toClient.reset();
    for (int fd : {m_clientFd, m_workerFd}) {
        if (fd >= 0 && lost)
            closeWithReset(fd);
        else if (fd >= 0)
            ::close(fd);
    }
}

void Relay::start(QTcpSocket& client, const QByteArray& greeting)
{
    const QByteArray early = client.readAll();
    m_worker.disconnect(this);
    m_clientFd = takeDescriptor(client);
    m_workerFd = takeDescriptor(m_worker);
    if (m_clientFd < 0 || m_workerFd < 0) {
        end();
        return;
    }
    m_toWorker = std::make_unique<RelayDirection>(m_clientFd, m_workerFd, early);
    m_toClient = std::make_unique<RelayDirection>(m_workerFd, m_clientFd, greeting);
    for (RelayDirection* direction : {m_toWorker.get(), m_toClient.get()})
        connect(direction, &RelayDirection::finished, this, &Relay::directionFinished);
    // A side that has gone can take nothing more, and what it sent still reaches the other.
    connect(m_toWorker.get(), &RelayDirection::sourceLost, m_toClient.get(),
            &RelayDirection::abandon);
    connect(m_toClient.get(), &RelayDirection::sourceLost, m_toWorker.get(),
            &RelayDirection::abandon);
    for (RelayDirection* direction : {m_toWorker.get(), m_toClient.get()})
        connect(direction, &RelayDirection::targetLost, this, &Relay::reset);
    m_toClient->start();
    m_toWorker->start();
}

void Relay::directionFinished()
{
    // The client's side has ended, by its close or its reset, and what it sent
    // before has reached the worker: the worker hears of it only now, and
    // what it still sends goes on to the client.
    if (m_toWorker->done() && !m_clientEnded) {
        m_clientEnded = true;
        emit clientEnded();
    }
    if (m_resetting)
        return;
    if (m_toWorker->broken() || m_toClient->broken())
        reset();
    else if (m_toWorker->done() && m_toClient->done())
        end();
}

// A side reset, or bytes were dropped: neither side may read the end as a
// normal one. What has been handed on still reaches its receiver first.
void Relay::reset()
{
    if (m_resetting)
        return;
    m_resetting = true;
    m_toWorker->stop();
    m_toClient->stop();
    m_resetSince.start();
    handOver();
}

void Relay::handOver()
{
    const qint64 toClient = unsentBytes(m_clientFd);
    const qint64 toWorker = unsentBytes(m_workerFd);
    if (toClient + toWorker > 0 &&
        !m_resetSince.hasExpired(std::chrono::milliseconds(HandOverGrace).count())) {
        QTimer::singleShot(HandOverPoll, this, &Relay::handOver);
        return;
    }
    m_toClient->countDropped(toClient);
    m_toWorker->countDropped(toWorker);
    for (int* fd : {&m_clientFd, &m_workerFd}) {
        closeWithReset(*fd);
        *fd = -1;
    }
    end();
}

void Relay::report(const RelayDirection& direction, const QString& receiver) const
{
    const qint64 dropped = direction.dropped() + direction.pending();
    if (dropped > 0)
        HandleModule::LogError(
            QLatin1String(ErrorPlace), 1,
            QStringLiteral("Relay ended: %1 bytes for the %2 dropped").arg(dropped).arg(receiver));
}

void Relay::end()
{
    if (m_ended)
        return;
    if (m_toWorker) {
        report(*m_toWorker, QStringLiteral("worker"));
        report(*m_toClient, QStringLiteral("client"));
    }
    m_ended = true;
    emit ended();
}

} // namespace kestovan::balancer
