// The service as a whole: it owns the worker registry, the client side, the
// uplink to the control process and the shutdown, brings them up at start and
// takes the client side down as the shutdown's first stage. It also writes the
// balancer's lines of the per-server log that it shares with the administration
// application (which alone trims that file).
#pragma once

#include "balancer/Settings.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace kestovan::balancer {

class App;
class Client;
class KControl;
class KServer;
class ShutDown;

class KBalancer
{
public:
    static constexpr auto ServerLogName = "Kestovan_Server_Log.txt";

    KBalancer(App& app, Settings settings, Timing timing);
    ~KBalancer();
    KBalancer(const KBalancer&) = delete;
    KBalancer& operator=(const KBalancer&) = delete;

    void Start();
    void Stop();
    void WriteToLogFile(const QString& text);
    // A listener that cannot be opened leaves its clients or workers without a
    // way in; the start reports each one to the control process and ends.
    void ListenerFailed(const QString& listener, int port, const QString& reason);

    App& app() { return m_app; }
    const Settings& settings() const { return m_settings; }
    const Timing& timing() const { return m_timing; }
    KServer& workers() { return *m_workers; }
    Client& clients() { return *m_clients; }
    KControl& uplink() { return *m_uplink; }
    ShutDown& shutDown() { return *m_shutDown; }

private:
    void logSystemBlock();

    App& m_app;
    Settings m_settings;
    Timing m_timing;
    std::unique_ptr<KControl> m_uplink;
    std::unique_ptr<KServer> m_workers;
    std::unique_ptr<Client> m_clients;
    std::unique_ptr<ShutDown> m_shutDown;
    QStringList m_listenerFailures;
};

} // namespace kestovan::balancer
