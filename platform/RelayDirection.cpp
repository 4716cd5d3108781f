#include "platform/RelayDirection.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace kestovan::platform {
namespace {

// Why this is fast: a stream goes from one socket into a pipe and from the
// pipe into the other socket by splice(2), so the kernel hands pages on
// instead of copying them through this process, and each wake-up moves as much
// as both sockets allow; a larger pipe than the kernel's default means fewer
// wake-ups per megabyte (where the kernel refuses it, the default pipe works
// all the same). A short message is cheaper to copy than to hand through a
// pipe, so it is read into a buffer on the stack and written at once. Either
// way what is read is written in the same turn of the event loop, and a short
// read is taken as the end of what is there: readiness is level-triggered, so
// the next byte brings the next turn without a read that would only fail.
constexpr int PipeSize = 256 * 1024;
// A direction holds a pipe only while bytes are on their way, so a quiet
// connection holds none; this many empty ones wait for the next to need one.
constexpr std::size_t SparePipes = 64;

// Reads up to this size are copied; larger ones go through the pipe.
constexpr qsizetype SmallRead = 16 * 1024;

// What a receiver that has gone would have got is read in pieces this large and counted.
constexpr qsizetype DrainChunk = 16 * 1024;

constexpr unsigned SpliceFlags = SPLICE_F_MOVE | SPLICE_F_NONBLOCK;

bool wouldBlock()
{
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

std::vector<std::array<int, 2>>& sparePipes()
{
    static std::vector<std::array<int, 2>> spare;
    return spare;
}

bool takePipe(std::array<int, 2>& pipe)
{
    std::vector<std::array<int, 2>>& spare = sparePipes();
    if (!spare.empty()) {
        pipe = spare.back();
        spare.pop_back();
        return true;
    }
    if (::pipe2(pipe.data(), O_NONBLOCK | O_CLOEXEC) != 0)
        return false;
    ::fcntl(pipe[1], F_SETPIPE_SZ, PipeSize);
    return true;
}

void closePipe(std::array<int, 2>& pipe)
{
    for (int& end : pipe) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

// Only an empty pipe is given back.
void givePipe(std::array<int, 2>& pipe)
{
    if (pipe[0] < 0)
        return;
    if (sparePipes().size() < SparePipes) {
        sparePipes().push_back(pipe);
        pipe = {-1, -1};
    } else
        closePipe(pipe);
}

} // namespace

RelayDirection::RelayDirection(int from, int to, const QByteArray& head, QObject* parent)
    : QObject(parent), m_from(from), m_to(to), m_head(head),
      m_readable(from, QSocketNotifier::Read), m_writable(to, QSocketNotifier::Write)
{
    watch(false, false);
    connect(&m_readable, &QSocketNotifier::activated, this, &RelayDirection::pump);
    connect(&m_writable, &QSocketNotifier::activated, this, &RelayDirection::pump);
}

RelayDirection::~RelayDirection()
{
    if (m_inPipe == 0)
        givePipe(m_pipe);
    else
        closePipe(m_pipe);
}

void RelayDirection::start()
{
    pump();
}

void RelayDirection::watch(bool read, bool write)
{
    m_readable.setEnabled(read);
    m_writable.setEnabled(write);
}

void RelayDirection::pump()
{
    bool mayHaveMore = true;
    while (m_state == State::Forwarding || m_state == State::Closing) {
        if (!deliver())
            return;
        if (m_state == State::Closing) {
            // Everything the sender said has gone out; now its end follows. A
            // reset is passed on by the relay, which closes the receiver's side.
            if (!m_sourceReset)
                ::shutdown(m_to, SHUT_WR);
            finish();
            return;
        }
        if (!mayHaveMore) {
            // A short read emptied the socket; asking again would only hear so.
            givePipe(m_pipe);
            watch(true, false);
            return;
        }
        mayHaveMore = readSource();
    }
    if (m_state == State::Draining)
        drain();
}

// True once everything taken has left; false while the receiver is full or when it has gone.
bool RelayDirection::deliver()
{
    while (!m_head.isEmpty()) {
        const ssize_t sent =
            ::send(m_to, m_head.constData(), static_cast<size_t>(m_head.size()), MSG_NOSIGNAL);
        if (sent >= 0)
            m_head.remove(0, sent);
        else if (wouldBlock()) {
            watch(false, true);
            return false;
        } else if (errno != EINTR) {
            abandon();
            emit targetLost();
            return false;
        }
    }
    while (m_inPipe > 0) {
        const ssize_t moved =
            ::splice(m_pipe[0], nullptr, m_to, nullptr, static_cast<size_t>(m_inPipe), SpliceFlags);
        if (moved > 0)
            m_inPipe -= moved;
        else if (moved < 0 && wouldBlock()) {
            watch(false, true);
            return false;
        } else if (moved == 0 || errno != EINTR) {
            abandon();
            emit targetLost();
            return false;
        }
    }
    return true;
}

// Takes what the sender has sent into the empty pipe, for the caller to
// deliver; true when it filled the pipe, so that the sender may have more.
bool RelayDirection::readSource()
{
    if (!m_streaming)
        return copySmall();
    // Without a pipe (no descriptor left) the bytes are copied instead: slower,
    // but nothing of the sender's is refused for it.
    if (m_pipe[0] < 0 && !takePipe(m_pipe))
        return copySmall();
    for (;;) {
        const ssize_t moved = ::splice(m_from, nullptr, m_pipe[1], nullptr,
                                       static_cast<size_t>(PipeSize), SpliceFlags);
        if (moved > 0) {
            m_inPipe += moved;
            m_streaming = moved == PipeSize;
            return m_streaming;
        }
        if (moved == 0) {
            endReading(false);
            return false;
        }
        if (wouldBlock()) {
            m_streaming = false;
            givePipe(m_pipe);
            watch(true, false);
            return false;
        }
        if (errno != EINTR) {
            // A reset still leaves what arrived before it readable; the error
            // comes only after that, so nothing of the sender's is lost here.
            endReading(true);
            return false;
        }
    }
}

// A message that fits a small buffer is copied: for a few bytes that costs
// less than handing pages through a pipe. Only a read that fills the buffer
// turns to the pipe. What the receiver does not take at once waits in the head.
bool RelayDirection::copySmall()
{
    char buffer[SmallRead];
    for (;;) {
        const ssize_t got = ::recv(m_from, buffer, sizeof buffer, 0);
        if (got > 0) {
            ssize_t sent = 0;
            while (sent < got) {
                const ssize_t n =
                    ::send(m_to, buffer + sent, static_cast<size_t>(got - sent), MSG_NOSIGNAL);
                if (n > 0)
                    sent += n;
                else if (n < 0 && errno == EINTR)
                    continue;
                else
                    break;
            }
            m_head.append(buffer + sent, got - sent);
            if (sent < got && !wouldBlock()) {
                abandon();
                emit targetLost();
                return false;
            }
            m_streaming = got == SmallRead;
            return m_streaming;
        }
        if (got == 0) {
            endReading(false);
            return false;
        }
        if (wouldBlock()) {
            watch(true, false);
            return false;
        }
        if (errno != EINTR) {
            endReading(true);
            return false;
        }
    }
}

void RelayDirection::endReading(bool lost)
{
    m_state = State::Closing;
    m_sourceReset = lost;
    watch(false, false);
    if (lost)
        emit sourceLost();
}

void RelayDirection::abandon()
{
    if (m_state == State::Draining || m_state == State::Done)
        return;
    m_dropped += m_head.size() + m_inPipe;
    m_head.clear();
    m_inPipe = 0;
    closePipe(m_pipe);
    const bool senderEnded = m_state == State::Closing;
    m_state = State::Draining;
    if (senderEnded)
        finish();
    else
        drain();
}

void RelayDirection::stop()
{
    if (m_state == State::Done)
        return;
    m_dropped += pending();
    m_head.clear();
    m_inPipe = 0;
    closePipe(m_pipe);
    finish();
}

void RelayDirection::drain()
{
    char sink[DrainChunk];
    for (;;) {
        const ssize_t got = ::read(m_from, sink, sizeof sink);
        if (got > 0)
            m_dropped += got;
        else if (got < 0 && wouldBlock()) {
            watch(true, false);
            return;
        } else if (got == 0 || errno != EINTR) {
            finish();
            return;
        }
    }
}

void RelayDirection::finish()
{
    if (m_state == State::Done)
        return;
    m_state = State::Done;
    watch(false, false);
    givePipe(m_pipe);
    emit finished();
}

qint64 RelayDirection::pending() const
{
    if (m_state == State::Done)
        return 0;
    int unread = 0;
    if (::ioctl(m_from, FIONREAD, &unread) != 0)
        unread = 0;
    return m_head.size() + m_inPipe + unread;
}

} // namespace kestovan::platform
