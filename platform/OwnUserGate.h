// The door of a listener that only our own user's processes may use. Who made
// a connection is asked of the kernel as it is taken; a connection whose end
// the kernel cannot name yet, and that has not visibly closed either, is most
// likely one of ours whose close is still on its way, so it is looked at once
// more a moment later instead of being taken for another user's at once.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <deque>

class QTcpSocket;

namespace kestovan::platform::sockets {

class OwnUserGate : public QObject
{
    Q_OBJECT

public:
    // How long an undecided connection waits for its second look, and how
    // many may wait at once: beyond that a flood of them is decided at once,
    // so that it can hold neither memory nor the listener's time.
    static constexpr std::chrono::milliseconds SecondLookAfter{300};
    static constexpr int MaximumWaiting = 64;

    explicit OwnUserGate(QObject* parent = nullptr);

    // Takes a connection just accepted. Exactly one of the signals follows,
    // now or after the second look. A refused or gone connection is ended
    // and deleted here once its signal has been handled.
    void take(QTcpSocket* socket);

signals:
    // Our own user's: the socket is the receiver's from here on.
    void admitted(QTcpSocket* socket);
    // Another user's, or one that still has no owner and is still open.
    void refused(quint16 peerPort, const QHostAddress& peerAddress);
    // It closed before its owner was known.
    void gone(quint16 peerPort);

private:
    enum class Verdict
    {
        Admit,
        Refuse,
        Gone,
        Undecided,
    };
    static Verdict verdictOn(const QTcpSocket& socket);
    void decide(QTcpSocket* socket, Verdict verdict, quint16 port, const QHostAddress& address);
    void lookAgain();

    struct Waiting
    {
        QPointer<QTcpSocket> socket;
        // As they were taken: a socket that has closed no longer tells them.
        quint16 port = 0;
        QHostAddress address;
        std::chrono::steady_clock::time_point due;
    };
    std::deque<Waiting> m_waiting;
    QTimer m_secondLook;
};

} // namespace kestovan::platform::sockets
