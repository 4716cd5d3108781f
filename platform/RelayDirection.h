// One direction of a relay: what arrives on one socket leaves on the other,
// unchanged and in order; the two may be one socket, for an echo. A side's end
// is passed on only after every byte it sent before it; bytes that can no
// longer be delivered are counted, so that the relay can say how many it
// dropped.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <array>

namespace kestovan::platform {

class RelayDirection : public QObject
{
    Q_OBJECT

public:
    // Moves bytes from `from` to `to`, both connected non-blocking sockets that
    // stay the caller's. `head` goes out before anything that is read.
    RelayDirection(int from, int to, const QByteArray& head, QObject* parent = nullptr);
    ~RelayDirection() override;

    void start();
    // The receiving side has gone: what waits for it is dropped, and the
    // sending side is read to its end without being passed on.
    void abandon();

    // Stops at once: what waits, read or unread, is dropped.
    void stop();
    // Bytes the kernel still held for the receiver when its side was reset.
    void countDropped(qint64 bytes) { m_dropped += bytes; }

    bool done() const { return m_state == State::Done; }
    // The sender reset its side, or bytes were dropped: the end is not a normal one.
    bool broken() const { return m_sourceReset || m_dropped > 0; }
    qint64 dropped() const { return m_dropped; }
    // Bytes that were taken and not yet delivered, the sender's unread ones included.
    qint64 pending() const;

signals:
    // Reading failed: the sending side has gone for good.
    void sourceLost();
    // Writing failed: the receiving side has gone for good.
    void targetLost();
    void finished();

private:
    enum class State
    {
        Forwarding,
        Closing,  // the sender has ended; what was taken still goes out
        Draining, // the receiver has gone; the sender is read to its end
        Done,
    };

    void pump();
    bool deliver();
    bool readSource();
    bool copySmall();
    void drain();
    void endReading(bool lost);
    void finish();
    void watch(bool read, bool write);

    int m_from;
    int m_to;
    std::array<int, 2> m_pipe = {-1, -1};
    qint64 m_inPipe = 0;
    QByteArray m_head;
    QSocketNotifier m_readable;
    QSocketNotifier m_writable;
    State m_state = State::Forwarding;
    // The sender filled the last read: the pipe takes the next.
    bool m_streaming = false;
    qint64 m_dropped = 0;
    bool m_sourceReset = false;
};

} // namespace kestovan::platform
