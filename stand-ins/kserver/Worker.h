// A stand-in for the worker program. It holds no business logic: it listens on
// its port, connects back to the balancer and names itself, takes one client,
// reports the client's login line as a login, and from then on echoes what the
// client sends. It ends when the client leaves, when the balancer says stop or
// quit, when the balancer goes away and on SIGTERM; a stop that finds the
// client's last bytes still on their way lets them go back first.
#pragma once

#include "common/Frames.h"
#include "platform/RelayDirection.h"

#include <QObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

namespace kestovan::standin {

class Worker : public QObject
{
    Q_OBJECT

public:
    // The arguments as the balancer gives them, without the program's own path.
    explicit Worker(const QStringList& arguments);

    // False when the arguments cannot be used or the port cannot be opened.
    bool start();
    // Told by a signal to end: as on a stop, but at once.
    void terminate();

signals:
    void finished(int exitCode);

private:
    void accept();
    void readLogin();
    void echoEnded();
    void clientLeft();
    // Told to stop while the client's last bytes may still be on their way.
    bool finishingEcho() const;
    void closeClient();
    void balancerData();
    void report(const QByteArray& key, const QByteArray& value = {});
    void end(const QByteArray& lastWord, int exitCode = 0);
    void say(const QString& text) const;

    QString m_uid;
    quint16 m_balancerPort = 0;
    quint16 m_port = 0;
    QTcpServer m_listener;
    QTcpSocket m_balancer;
    // The client's connection is moved by hand, not through a Qt socket: on
    // the client's end of sending such a socket closes and drops what it has
    // not yet sent, where the echo must still go out whole before ours.
    int m_client = -1;
    QString m_clientAddress;
    std::unique_ptr<QSocketNotifier> m_login;
    std::unique_ptr<platform::RelayDirection> m_echo;
    QByteArray m_loginLine;
    bool m_ending = false;
    frames::FrameReader m_reader;
};

} // namespace kestovan::standin
