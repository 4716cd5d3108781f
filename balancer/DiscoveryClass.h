// Lets client programs on the network find this server: the balancer joins the
// discovery group and answers every member that joins it with the internal
// listener's address and port and the server's name, as command 1.
#pragma once

#include "balancer/DiscoveryGroup.h"

#include <QObject>
#include <QTimer>

namespace kestovan::balancer {

class KBalancer;

class DiscoveryClass : public QObject
{
    Q_OBJECT

public:
    static constexpr int AnswerCommand = 1;
    static constexpr int Base64LineLength = 76;

    // Discovery goes out on the interface of `only` alone, unless it is null.
    DiscoveryClass(KBalancer& service, const QHostAddress& only);

    // "<address>;<port>;<name in Base64, a line break after every 76 characters>".
    static QByteArray answer(const QHostAddress& address, quint16 port, const QString& name);

private:
    void MemberJoined(const QString& member);
    void Error(int code);
    void logUnlogged();

    KBalancer& m_service;
    DiscoveryGroup m_group;
    // Any host of the network can send joins: so many are logged in a
    // period, the rest counted.
    QTimer m_logPeriod;
    int m_logged = 0;
    qint64 m_unlogged = 0;
};

} // namespace kestovan::balancer
