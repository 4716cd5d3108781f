#include "platform/OwnUserGate.h"

#include "platform/LoopbackPeer.h"
#include "platform/PeerEnd.h"

#include <QTcpSocket>

namespace kestovan::platform::sockets {
namespace {

// What a waiting connection's peer sends is not ours to read before we know
// who it is: the kernel holds the rest, and the peer waits.
constexpr qint64 WaitingReadBuffer = 1;

} // namespace

OwnUserGate::OwnUserGate(QObject* parent) : QObject(parent)
{
    m_secondLook.setSingleShot(true);
    connect(&m_secondLook, &QTimer::timeout, this, &OwnUserGate::lookAgain);
}

OwnUserGate::Verdict OwnUserGate::verdictOn(const QTcpSocket& socket)
{
    const Owner owner = ownerOf(socket);
    if (owner == Owner::OwnUser)
        return Verdict::Admit;
    // Another user's stays another user's whatever it did with its end: one
    // that half-closed, or closed behind data, must not pass for ours gone.
    if (owner == Owner::AnotherUser)
        return Verdict::Refuse;
    if (owner == Owner::Gone || peerHasLeft(socket.socketDescriptor()))
        return Verdict::Gone;
    return Verdict::Undecided;
}

void OwnUserGate::take(QTcpSocket* socket)
{
    const quint16 port = socket->peerPort();
    const QHostAddress address = socket->peerAddress();
    const Verdict verdict = verdictOn(*socket);
    if (verdict != Verdict::Undecided || m_waiting.size() >= MaximumWaiting) {
        decide(socket, verdict == Verdict::Undecided ? Verdict::Refuse : verdict, port, address);
        return;
    }
    socket->setReadBufferSize(WaitingReadBuffer);
    m_waiting.push_back(
        {socket, port, address, std::chrono::steady_clock::now() + SecondLookAfter});
    if (!m_secondLook.isActive())
        m_secondLook.start(SecondLookAfter);
}

void OwnUserGate::decide(QTcpSocket* socket, Verdict verdict, quint16 port,
                         const QHostAddress& address)
{
    if (verdict == Verdict::Admit) {
        emit admitted(socket);
        return;
    }
    if (verdict == Verdict::Gone)
        emit gone(port);
    else
        emit refused(port, address);
    socket->abort();
    socket->deleteLater();
}

void OwnUserGate::lookAgain()
{
    const auto now = std::chrono::steady_clock::now();
    while (!m_waiting.empty() && m_waiting.front().due <= now) {
        const Waiting waiting = m_waiting.front();
        m_waiting.pop_front();
        if (!waiting.socket)
            continue; // its listener has gone with it
        Verdict verdict = verdictOn(*waiting.socket);
        if (verdict == Verdict::Undecided)
            verdict = Verdict::Refuse;
        if (verdict == Verdict::Admit) {
            waiting.socket->setReadBufferSize(0);
            // What was read while it waited raises no signal of its own.
            if (waiting.socket->bytesAvailable() > 0)
                QMetaObject::invokeMethod(waiting.socket, &QIODevice::readyRead,
                                          Qt::QueuedConnection);
        }
        decide(waiting.socket, verdict, waiting.port, waiting.address);
    }
    if (!m_waiting.empty())
        m_secondLook.start(
            std::chrono::ceil<std::chrono::milliseconds>(m_waiting.front().due - now));
}

} // namespace kestovan::platform::sockets
