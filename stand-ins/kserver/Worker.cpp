#include "Worker.h"

#include "platform/PeerEnd.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTextStream>
#include <QTimer>
#include <cerrno>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <type_traits>
#include <unistd.h>

namespace kestovan::standin {
namespace {

// A login line longer than this is no login line.
constexpr qsizetype LoginLineLimit = 1024;
constexpr int LeaveGraceMs = 2000;
// A stop that finds the client's last bytes on their way lets them be echoed
// for this long before the connection is cut.
constexpr int EchoGraceMs = 10000;

enum Position
{
    UidArg = 0,
    BalancerPortArg = 2,
    OwnPortArg = 3,
};

quint16 portOf(const QString& text)
{
    bool ok = false;
    const int port = text.toInt(&ok);
    return ok && port > 0 && port <= 65535 ? static_cast<quint16>(port) : 0;
}

// For what is dropped from within its own handlers: it hears nothing more at
// once and goes once they have returned.
template <typename T> void dropLater(std::unique_ptr<T>& object)
{
    if (!object)
        return;
    if constexpr (std::is_same_v<T, QSocketNotifier>)
        object->setEnabled(false);
    object->disconnect();
    object.release()->deleteLater();
}

} // namespace

Worker::Worker(const QStringList& arguments)
    : m_uid(arguments.value(UidArg)), m_balancerPort(portOf(arguments.value(BalancerPortArg))),
      m_port(portOf(arguments.value(OwnPortArg)))
{
    connect(&m_listener, &QTcpServer::newConnection, this, &Worker::accept);
    connect(&m_balancer, &QTcpSocket::connected, this, [this] {
        say(QStringLiteral("connected to the balancer"));
        report("UID", m_uid.toUtf8());
    });
    connect(&m_balancer, &QTcpSocket::readyRead, this, &Worker::balancerData);
    connect(&m_balancer, &QTcpSocket::disconnected, this, [this] {
        if (!m_ending)
            say(QStringLiteral("the balancer has gone"));
        // Left to the end of the process, the client's connection would end
        // as if whole with the echo's last bytes still held here.
        closeClient();
        emit finished(0);
    });
    connect(&m_balancer, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_balancer.state() == QAbstractSocket::UnconnectedState && !m_ending) {
            say(QStringLiteral("no balancer: ") + m_balancer.errorString());
            emit finished(1);
        }
    });
}

void Worker::say(const QString& text) const
{
    QTextStream(stdout) << "KServer stand-in " << m_uid << ": " << text << Qt::endl;
}

bool Worker::start()
{
    say(QStringLiteral("this is a stand-in for the worker program; it only echoes"));
    if (m_uid.isEmpty() || m_balancerPort == 0 || m_port == 0) {
        say(QStringLiteral("usage: KServer <uid> <host> <balancer port> <own port> ..."));
        return false;
    }
    if (!m_listener.listen(QHostAddress::AnyIPv4, m_port)) {
        say(QStringLiteral("cannot listen on port %1: %2")
                .arg(m_port)
                .arg(m_listener.errorString()));
        return false;
    }
    m_balancer.connectToHost(QHostAddress::LocalHost, m_balancerPort);
    return true;
}

void Worker::terminate()
{
    say(QStringLiteral("told by a signal to end"));
    end("kQIT");
}

void Worker::report(const QByteArray& key, const QByteArray& value)
{
    m_balancer.write(key + ':' + value + frames::End);
}

void Worker::accept()
{
    while (QTcpSocket* socket = m_listener.nextPendingConnection()) {
        socket->deleteLater();
        // One worker serves one client.
        if (m_client >= 0 || m_ending) {
            socket->abort();
            continue;
        }
        m_clientAddress = socket->peerAddress().toString();
        m_client = platform::sockets::takeDescriptor(*socket);
        if (m_client < 0)
            continue;
        m_listener.close();
        say(QStringLiteral("client from ") + m_clientAddress);
        m_login = std::make_unique<QSocketNotifier>(m_client, QSocketNotifier::Read);
        connect(m_login.get(), &QSocketNotifier::activated, this, &Worker::readLogin);
    }
}

void Worker::readLogin()
{
    char buffer[LoginLineLimit + 1];
    const ssize_t got = ::recv(m_client, buffer, sizeof buffer, 0);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (got <= 0) {
        clientLeft();
        return;
    }
    m_loginLine.append(buffer, got);
    const qsizetype end = m_loginLine.indexOf('\n');
    if (end < 0) {
        if (m_loginLine.size() > LoginLineLimit)
            clientLeft();
        return;
    }
    const QByteArray user = m_loginLine.left(end).trimmed();
    say(QStringLiteral("login of user ") + QString::fromUtf8(user));
    report("kLIN", user + '@' + m_clientAddress.toUtf8());
    // From here on every byte goes back as it came; the client's end of
    // sending is passed back after the last of them.
    dropLater(m_login);
    m_echo =
        std::make_unique<platform::RelayDirection>(m_client, m_client, m_loginLine.mid(end + 1));
    m_loginLine.clear();
    // Queued: the echo may end within its own call, which must return before
    // the echo can go.
    connect(m_echo.get(), &platform::RelayDirection::finished, this, &Worker::echoEnded,
            Qt::QueuedConnection);
    m_echo->start();
}

void Worker::echoEnded()
{
    if (!m_echo || m_ending)
        return;
    if (m_echo->broken())
        say(QStringLiteral("the client's connection was lost"));
    clientLeft();
}

void Worker::clientLeft()
{
    say(QStringLiteral("the client has left"));
    end("kQIT");
}

bool Worker::finishingEcho() const
{
    // The balancer stops the worker of a relayed client once the client has
    // ended its side, which may be before all it sent has reached us, or
    // before we have read even its login.
    if (m_client < 0 || (m_echo && m_echo->done()))
        return false;
    int unread = 0;
    if (::ioctl(m_client, FIONREAD, &unread) != 0)
        unread = 0;
    return unread > 0 || (m_echo && m_echo->pending() > 0) ||
           platform::sockets::peerHasLeft(m_client);
}

void Worker::closeClient()
{
    if (m_client < 0)
        return;
    // A client cut off before all came back must not take what it got for all.
    const bool cut = m_echo && (m_echo->broken() || m_echo->pending() > 0);
    if (m_echo)
        m_echo->stop();
    dropLater(m_login);
    dropLater(m_echo);
    if (cut)
        platform::sockets::closeWithReset(m_client);
    else
        ::close(m_client);
    m_client = -1;
}

void Worker::balancerData()
{
    if (!m_reader.append(m_balancer.readAll())) {
        say(QStringLiteral("a message from the balancer was too long"));
        end("kQIT", 1);
        return;
    }
    while (auto frame = m_reader.next()) {
        const QByteArray key = frames::fields(*frame, 4)[1];
        if (key.compare("kSOP", Qt::CaseInsensitive) == 0) {
            if (finishingEcho()) {
                say(QStringLiteral("told to stop; the client's last bytes go back first"));
                QTimer::singleShot(EchoGraceMs, this, [this] { end("kQIT"); });
                continue;
            }
            say(QStringLiteral("told to stop"));
            end("kQIT");
            return;
        }
        if (key.compare("kQIT", Qt::CaseInsensitive) == 0) {
            say(QStringLiteral("told to quit"));
            end("kGBY");
            return;
        }
    }
}

void Worker::end(const QByteArray& lastWord, int exitCode)
{
    if (m_ending)
        return;
    m_ending = true;
    closeClient();
    m_listener.close();
    if (m_balancer.state() != QAbstractSocket::ConnectedState) {
        emit finished(exitCode);
        return;
    }
    report(lastWord);
    m_balancer.disconnectFromHost();
    // Should the balancer not take the last word, the stand-in ends all the same.
    QTimer::singleShot(LeaveGraceMs, this, [this, exitCode] { emit finished(exitCode); });
}

} // namespace kestovan::standin
