#include "balancer/DiscoveryClass.h"

#include "balancer/App.h"
#include "balancer/Client.h"
#include "balancer/HandleModule.h"
#include "balancer/KBalancer.h"

namespace kestovan::balancer {
namespace {

constexpr auto Place = "Client.DiscoveryClass.MemberJoined";
constexpr int LoggedPerPeriod = 20;
constexpr auto LogPeriod = std::chrono::minutes(1);

} // namespace

DiscoveryClass::DiscoveryClass(KBalancer& service, const QHostAddress& only)
    : m_service(service), m_group(service.app().UniqueObjectID())
{
    m_logPeriod.setSingleShot(true);
    connect(&m_logPeriod, &QTimer::timeout, this, &DiscoveryClass::logUnlogged);
    connect(&m_group, &DiscoveryGroup::memberJoined, this, &DiscoveryClass::MemberJoined);
    connect(&m_group, &DiscoveryGroup::errorOccurred, this, &DiscoveryClass::Error);
    guarded("Client.DiscoveryClass.Constructor", [&] {
        if (m_group.bind(DiscoveryPort))
            m_group.registerGroup(QLatin1String(DiscoveryGroupName), only);
    });
}

QByteArray DiscoveryClass::answer(const QHostAddress& address, quint16 port, const QString& name)
{
    const QByteArray base64 = name.toUtf8().toBase64();
    QByteArray lines;
    for (qsizetype at = 0; at < base64.size(); at += Base64LineLength) {
        if (at > 0)
            lines += '\n';
        lines += base64.mid(at, Base64LineLength);
    }
    return address.toString().toUtf8() + ';' + QByteArray::number(port) + ';' + lines;
}

void DiscoveryClass::MemberJoined(const QString& member)
{
    guarded(Place, [&] {
        if (!m_logPeriod.isActive()) {
            m_logged = 0;
            m_logPeriod.start(LogPeriod);
        }
        if (m_logged < LoggedPerPeriod) {
            ++m_logged;
            HandleModule::LogError(QLatin1String(Place), 0,
                                   QStringLiteral("Port: ") + QString::number(m_group.port()) +
                                       QStringLiteral(" LocalAddress: ") +
                                       m_group.localAddress().toString());
        } else {
            ++m_unlogged;
        }
        const QTcpServer* listener = m_service.clients().InternalListener();
        if (!listener || !listener->isListening())
            return;
        QHostAddress address = listener->serverAddress();
        // A listener on every interface is named by the address of the
        // interface the member was heard on.
        if (address.isNull() || address == QHostAddress::AnyIPv4)
            address = m_group.addressTowards(member);
        m_group.sendCommand(
            member, AnswerCommand,
            answer(address, listener->serverPort(), m_service.settings().serverName));
    });
}

void DiscoveryClass::logUnlogged()
{
    if (m_unlogged == 0)
        return;
    HandleModule::LogError(QLatin1String(Place), 0,
                           QStringLiteral("%1 more members joined").arg(m_unlogged));
    m_unlogged = 0;
}

void DiscoveryClass::Error(int code)
{
    HandleModule::LogError(QStringLiteral("Client.DiscoveryClass.Error"), 1,
                           QStringLiteral("LastErrorCode = ") + QString::number(code));
}

} // namespace kestovan::balancer
