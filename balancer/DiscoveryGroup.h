// A small multicast group facility over UDP. Members of a group share one UDP
// port (several processes on one machine may bind it together) and one group
// address derived from the group's name. A member announces itself when it
// registers; every other member then sees it join. A command, a number with a
// text, goes to one member: it travels to the group, addressed to that member,
// who alone takes it. The wire form is described in docs/protocols.md.
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QObject>
#include <QQueue>
#include <QUdpSocket>
#include <optional>

namespace kestovan::balancer {

class DiscoveryGroup : public QObject
{
    Q_OBJECT

public:
    static constexpr int JoinCommand = 0;

    explicit DiscoveryGroup(QString memberName, QObject* parent = nullptr);

    bool bind(quint16 port);
    // Joins the group on the interface that has `only`, or, when `only` is null
    // or any address, on every interface that is up and can multicast; then
    // announces this member.
    bool registerGroup(const QString& name, const QHostAddress& only = {});
    // Sends the command on the interface the member was heard on.
    bool sendCommand(const QString& member, int command, const QByteArray& text);

    static QHostAddress groupAddress(const QString& name);

    const QString& memberName() const { return m_member; }
    quint16 port() const { return m_socket.localPort(); }
    QHostAddress localAddress() const { return m_socket.localAddress(); }
    int lastErrorCode() const { return m_lastError; }
    // This machine's IPv4 address on the interface a member was heard on.
    QHostAddress addressTowards(const QString& member) const;

signals:
    void memberJoined(const QString& member);
    void commandReceived(const QString& member, int command, const QByteArray& text);
    void errorOccurred(int code);

private:
    void readPending();
    QByteArray datagram(int command, const QString& recipient, const QByteArray& text) const;
    bool sendOn(const QNetworkInterface& interface, const QByteArray& bytes);
    void fail(QAbstractSocket::SocketError error);
    // The index of the joined interface that a datagram from `sender` came in on.
    std::optional<int> joinedInterfaceFor(const QHostAddress& sender, int index) const;
    // Notes where a member was heard; the oldest notes go first.
    void remember(const QString& member, int interfaceIndex);

    QUdpSocket m_socket;
    QString m_member;
    QString m_group;
    QHostAddress m_groupAddress;
    QList<QNetworkInterface> m_joined;
    QHash<QString, int> m_heardOn; // member -> interface index
    QQueue<QString> m_heardOrder;  // the members of m_heardOn, oldest first
    int m_lastError = 0;
};

} // namespace kestovan::balancer
