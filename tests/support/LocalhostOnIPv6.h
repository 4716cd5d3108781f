// A machine on which `localhost` names ::1 as well as 127.0.0.1, as a stock
// Debian /etc/hosts has it, and a listener of someone else's that stands on
// [::1] at one of our ports first. This process, and every process it starts
// from then on, enters a user namespace of its own (mapping only its own
// ids, so that it stays the same user for files and sockets) with a private
// mount namespace, in which a hosts file that names both is bound over
// /etc/hosts. The network is the machine's.
#pragma once

#include <QString>
#include <atomic>
#include <thread>

namespace kestovan::test {

namespace localhostOnIPv6 {

// Enters the namespaces, once per process, while the process still runs a
// single thread (the kernel allows no other): call it before anything else
// of the test. What went wrong, or empty; afterwards `localhost` resolves to
// ::1 first.
QString enter();

} // namespace localhostOnIPv6

// Listens on [::1]:`port` alone and counts the connections that reach it,
// closing each at once: a client that tried ::1 first then fails or goes on,
// and never waits for an answer.
class IPv6Listener
{
public:
    explicit IPv6Listener(quint16 port);
    ~IPv6Listener();
    IPv6Listener(const IPv6Listener&) = delete;
    IPv6Listener& operator=(const IPv6Listener&) = delete;

    // Why it does not listen (the port taken on [::1] already), or empty.
    QString failure() const { return m_failure; }
    int connections() const { return m_connections.load(); }

private:
    int m_fd = -1;
    int m_stop[2] = {-1, -1};
    QString m_failure;
    std::atomic<int> m_connections{0};
    std::thread m_thread;
};

} // namespace kestovan::test
