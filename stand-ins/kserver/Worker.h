// A stand-in for the worker program. It holds no business logic: it listens on
// its port, connects back to the balancer and names itself, takes one client,
// reports the client's login line as a login, and from then on echoes what the
// client sends. It ends when the client leaves, when the balancer says stop or
// quit, and when the balancer goes away.
#pragma once

#include "common/Frames.h"

#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

namespace kestovan::standin {

class Worker : public QObject
{
    Q_OBJECT

public:
    // The arguments as the balancer gives them, without the program's own path.
    explicit Worker(const QStringList& arguments);

    // False when the arguments cannot be used or the port cannot be opened.
    bool start();

signals:
    void finished(int exitCode);

private:
    void accept();
    void clientData();
    void echo();
    void clientLeft();
    void balancerData();
    void report(const QByteArray& key, const QByteArray& value = {});
    void end(const QByteArray& lastWord, int exitCode = 0);
    void say(const QString& text) const;

    QString m_uid;
    quint16 m_balancerPort = 0;
    quint16 m_port = 0;
    QTcpServer m_listener;
    QTcpSocket m_balancer;
    QTcpSocket* m_client = nullptr;
    QByteArray m_loginLine;
    bool m_loggedIn = false;
    bool m_ending = false;
    frames::FrameReader m_reader;
};

} // namespace kestovan::standin
