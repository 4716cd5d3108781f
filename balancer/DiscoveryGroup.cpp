#include "balancer/DiscoveryGroup.h"

#include "balancer/SocketErrors.h"
#include "common/Frames.h"

#include <QCryptographicHash>
#include <QNetworkDatagram>
#include <QStringDecoder>
#include <QVariant>

namespace kestovan::balancer {
namespace {

// Larger datagrams are none of ours.
constexpr qint64 MaximumDatagram = 8192;
// Members name themselves with a short random text; anyone on the network may
// send datagrams, and a longer name is none of ours either.
constexpr qsizetype MaximumMemberName = 256;
// A member is answered at once when it joins: only the interfaces of the last
// few that joined are needed, and a flood of new names must not grow this
// process.
constexpr qsizetype RememberedMembers = 1024;

std::optional<QString> validUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QHostAddress ipv4Of(const QNetworkInterface& interface)
{
    for (const QNetworkAddressEntry& entry : interface.addressEntries())
        if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
            return entry.ip();
    return {};
}

} // namespace

DiscoveryGroup::DiscoveryGroup(QString memberName, QObject* parent)
    : QObject(parent), m_member(std::move(memberName))
{
    connect(&m_socket, &QUdpSocket::readyRead, this, &DiscoveryGroup::readPending);
    connect(&m_socket, &QUdpSocket::errorOccurred, this, &DiscoveryGroup::fail);
}

QHostAddress DiscoveryGroup::groupAddress(const QString& name)
{
    const QByteArray digest = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Md5);
    // The site-local scope, 239.255.0.0/16.
    return QHostAddress((239U << 24) | (255U << 16) | (quint8(digest[0]) << 8) | quint8(digest[1]));
}

void DiscoveryGroup::fail(QAbstractSocket::SocketError error)
{
    m_lastError = socketErrorCode(error);
    emit errorOccurred(m_lastError);
}

bool DiscoveryGroup::bind(quint16 port)
{
    if (m_socket.bind(QHostAddress::AnyIPv4, port,
                      QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint))
        return true;
    if (m_lastError == 0)
        fail(m_socket.error());
    return false;
}

bool DiscoveryGroup::registerGroup(const QString& name, const QHostAddress& only)
{
    m_group = name;
    m_groupAddress = groupAddress(name);
    if (m_socket.state() != QAbstractSocket::BoundState)
        return false;
    const bool anyInterface =
        only.isNull() || only == QHostAddress::AnyIPv4 || only == QHostAddress::Any;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || ipv4Of(interface).isNull())
            continue;
        if (anyInterface) {
            if (!flags.testFlag(QNetworkInterface::CanMulticast) &&
                !flags.testFlag(QNetworkInterface::IsLoopBack))
                continue;
        } else {
            bool has = false;
            for (const QNetworkAddressEntry& entry : interface.addressEntries())
                has = has || entry.ip() == only;
            if (!has)
                continue;
        }
        if (m_socket.joinMulticastGroup(m_groupAddress, interface))
            m_joined.append(interface);
    }
    if (m_joined.isEmpty())
        return false;
    m_socket.setSocketOption(QAbstractSocket::MulticastTtlOption, QVariant(1));
    m_socket.setSocketOption(QAbstractSocket::MulticastLoopbackOption, QVariant(1));
    const QByteArray join = datagram(JoinCommand, {}, {});
    for (const QNetworkInterface& interface : m_joined)
        sendOn(interface, join);
    return true;
}

QByteArray DiscoveryGroup::datagram(int command, const QString& recipient,
                                    const QByteArray& text) const
{
    return frames::encode({m_group.toUtf8(), QByteArray::number(command), m_member.toUtf8(),
                           recipient.toUtf8(), text});
}

bool DiscoveryGroup::sendOn(const QNetworkInterface& interface, const QByteArray& bytes)
{
    m_socket.setMulticastInterface(interface);
    return m_socket.writeDatagram(bytes, m_groupAddress, m_socket.localPort()) == bytes.size();
}

bool DiscoveryGroup::sendCommand(const QString& member, int command, const QByteArray& text)
{
    if (m_socket.state() != QAbstractSocket::BoundState || m_joined.isEmpty())
        return false;
    const QByteArray bytes = datagram(command, member, text);
    const int index = m_heardOn.value(member, 0);
    for (const QNetworkInterface& interface : m_joined)
        if (interface.index() == index)
            return sendOn(interface, bytes);
    bool sent = false;
    for (const QNetworkInterface& interface : m_joined)
        sent = sendOn(interface, bytes) || sent;
    return sent;
}

QHostAddress DiscoveryGroup::addressTowards(const QString& member) const
{
    const int index = m_heardOn.value(member, 0);
    for (const QNetworkInterface& interface : m_joined)
        if (interface.index() == index)
            return ipv4Of(interface);
    return m_joined.isEmpty() ? QHostAddress() : ipv4Of(m_joined.first());
}

std::optional<int> DiscoveryGroup::joinedInterfaceFor(const QHostAddress& sender, int index) const
{
    // Only the interfaces we joined on can carry the group's datagrams, and
    // they are known already: no datagram costs a query of the system's.
    for (const QNetworkInterface& interface : m_joined)
        if (index > 0 && interface.index() == index)
            return interface.index();
    for (const QNetworkInterface& interface : m_joined)
        for (const QNetworkAddressEntry& entry : interface.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol &&
                sender.isInSubnet(entry.ip(), entry.prefixLength()))
                return interface.index();
    return std::nullopt;
}

void DiscoveryGroup::remember(const QString& member, int interfaceIndex)
{
    if (!m_heardOn.contains(member)) {
        m_heardOrder.enqueue(member);
        if (m_heardOrder.size() > RememberedMembers)
            m_heardOn.remove(m_heardOrder.dequeue());
    }
    m_heardOn.insert(member, interfaceIndex);
}

void DiscoveryGroup::readPending()
{
    while (m_socket.hasPendingDatagrams()) {
        // One that is larger is read only to be dropped, not cut and taken.
        const bool tooLarge = m_socket.pendingDatagramSize() > MaximumDatagram;
        const QNetworkDatagram received = m_socket.receiveDatagram(MaximumDatagram);
        QByteArray bytes = received.data();
        if (tooLarge || !bytes.endsWith(frames::End))
            continue;
        bytes.chop(1);
        const QList<QByteArray> parts = frames::fields(bytes, 5);
        if (parts[2].size() > MaximumMemberName || parts[0] != m_group.toUtf8())
            continue;
        // A name that is no text could not be told back to its member.
        const std::optional<QString> member = validUtf8(parts[2]);
        if (!member || member->isEmpty() || *member == m_member)
            continue;
        const QString recipient = QString::fromUtf8(parts[3]);
        if (!recipient.isEmpty() && recipient != m_member)
            continue;
        bool number = false;
        const int command = parts[1].toInt(&number);
        if (!number)
            continue;
        if (command == JoinCommand) {
            if (const std::optional<int> index = joinedInterfaceFor(
                    received.senderAddress(), static_cast<int>(received.interfaceIndex())))
                remember(*member, *index);
            emit memberJoined(*member);
        } else {
            emit commandReceived(*member, command, parts[4]);
        }
    }
}

} // namespace kestovan::balancer
