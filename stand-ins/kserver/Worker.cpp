#include "Worker.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTextStream>
#include <QTimer>

namespace kestovan::standin {
namespace {

// A login line longer than this is no login line.
constexpr qsizetype LoginLineLimit = 1024;
constexpr int LeaveGraceMs = 2000;
// A client that sends without reading must not fill the worker's memory: this
// much waits in each direction, the rest in the kernel.
constexpr qint64 EchoBacklog = qint64{1024} * 1024;
constexpr qint64 EchoChunk = qint64{64} * 1024;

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

void Worker::report(const QByteArray& key, const QByteArray& value)
{
    m_balancer.write(key + ':' + value + frames::End);
}

void Worker::accept()
{
    while (QTcpSocket* socket = m_listener.nextPendingConnection()) {
        // One worker serves one client.
        if (m_client || m_ending) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_client = socket;
        m_listener.close();
        say(QStringLiteral("client from ") + socket->peerAddress().toString());
        m_client->setReadBufferSize(EchoBacklog);
        connect(m_client, &QTcpSocket::readyRead, this, &Worker::clientData);
        connect(m_client, &QTcpSocket::bytesWritten, this, [this] {
            if (m_loggedIn)
                echo();
        });
        connect(m_client, &QTcpSocket::disconnected, this, &Worker::clientLeft);
    }
}

void Worker::clientData()
{
    if (m_loggedIn) {
        echo();
        return;
    }
    m_loginLine += m_client->readAll();
    const qsizetype end = m_loginLine.indexOf('\n');
    if (end < 0) {
        if (m_loginLine.size() > LoginLineLimit)
            m_client->abort();
        return;
    }
    const QByteArray rest = m_loginLine.mid(end + 1);
    const QByteArray user = m_loginLine.left(end).trimmed();
    m_loggedIn = true;
    say(QStringLiteral("login of user ") + QString::fromUtf8(user));
    report("kLIN", user + '@' + m_client->peerAddress().toString().toUtf8());
    if (!rest.isEmpty())
        m_client->write(rest);
}

void Worker::echo()
{
    while (m_client->bytesAvailable() > 0 && m_client->bytesToWrite() < EchoBacklog)
        m_client->write(m_client->read(EchoChunk));
}

void Worker::clientLeft()
{
    say(QStringLiteral("the client has left"));
    end("kQIT");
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
    if (m_client) {
        m_client->disconnect(this);
        m_client->disconnectFromHost();
    }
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
