// The preferences window's view of the server registry: each call looks the
// server up anew by its identifier, since the registry replaces its entries
// when it reads the configuration files again, and a modal question may have
// let the list change meanwhile.
#pragma once

#include "desktop/preferences/PrefServers.h"

namespace kestovan {

namespace KMonitor {
class Registry;
}

class RegistryServers final : public PrefServers
{
public:
    explicit RegistryServers(KMonitor::Registry& registry) : m_registry(registry) {}

    // Hands every preference reply of the registry's servers, with its
    // sender, every change of their status and every new reading of the
    // server list to the preferences window.
    static void connectReplies(KMonitor::Registry& registry);

    QString idAt(qint64 number) const override;
    std::optional<PrefServer> server(const QString& id) const override;
    PrefRecord::Sender sender(const QString& id) override;
    void log(const QString& id, const QString& place, qint64 code, const QString& message) override;
    void applyGeneral(const QString& id, const GeneralSettings& settings) override;
    QString portClash(const QString& id, qint64 basePort) const override;
    void hardStop(const QString& id) override;
    bool supervisorMode() const override;

private:
    KMonitor::Registry& m_registry;
};

} // namespace kestovan
