/*
 * Brings the balancer service up and takes it down, and keeps its log lines. Start() works in a
 * fixed order: the uplink first, then the worker side with its pool, then the client listeners. A
 * listener that fails to open does not break off this sequence: ListenerFailed() gathers the
 * failures, and Start() looks at the list at the end to choose between running on and shutting
 * down. Stop() asks the clients' and workers' sides to end and does not wait for the worker
 * processes.
 */
#include "balancer/KBalancer.h"

#include "balancer/App.h"
#include "balancer/Client.h"
#include "balancer/HandleModule.h"
#include "balancer/KControl.h"
#include "balancer/KServer.h"
#include "balancer/Keyword.h"
#include "balancer/ServerSetup.h"
#include "balancer/ShutDown.h"
#include "common/Errors.h"
#include "common/KeptFile.h"
#include "platform/Clock.h"
#include "platform/SystemInfo.h"

#include <QDir>
#include <QFile>
#include <cmath>

namespace kestovan::balancer {
namespace {

constexpr int RuleWidth = 52;

// Free and installed memory in MiB, from the kernel's own accounting.
std::pair<qint64, qint64> memoryMiB()
{
    // Both sizes stay 0 when the file cannot be read, so the log then shows 0 MB instead of the
    // start failing.
    QFile file(QStringLiteral("/proc/meminfo"));
    qint64 freeKiB = 0;
    qint64 totalKiB = 0;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            // simplified() squeezes the padding between the columns: "MemTotal:   16303428 kB"
            // splits into three parts, the second is the number, and 16303428 / 1024 rounds to
            // 15921. The empty piece after the last newline has one part and is skipped.
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() < 2)
                continue;
            if (parts[0] == "MemAvailable:")
                freeKiB = parts[1].toLongLong();
            else if (parts[0] == "MemTotal:")
                totalKiB = parts[1].toLongLong();
        }
    }
    return {std::llround(static_cast<double>(freeKiB) / 1024.0),
            std::llround(static_cast<double>(totalKiB) / 1024.0)};
}

} // namespace

// The helpers receive a reference to an object still under construction. m_listenerFailures is
// declared after them and does not exist yet, so their constructors may keep the reference but
// must not call ListenerFailed().
KBalancer::KBalancer(App& app, Settings settings, Timing timing)
    : m_app(app), m_settings(std::move(settings)), m_timing(timing),
      m_uplink(std::make_unique<KControl>(*this)), m_workers(std::make_unique<KServer>(*this)),
      m_clients(std::make_unique<Client>(*this)), m_shutDown(std::make_unique<ShutDown>(*this))
{
}

// Defined here because unique_ptr needs the complete helper types to delete them, and the header
// only declares their names.
KBalancer::~KBalancer() = default;

void KBalancer::logSystemBlock()
{
    const QString rule(RuleWidth, QLatin1Char('-'));
    const auto [freeMiB, totalMiB] = memoryMiB();
    HandleModule::LogError({}, 0, rule);
    HandleModule::LogError(QStringLiteral("System"), 0, platform::osName());
    HandleModule::LogError(QStringLiteral("AvailableRAM"), 0,
                           QString::number(freeMiB) + QStringLiteral(" MB of RAM free."));
    HandleModule::LogError(QStringLiteral("AvailableRAM"), 0,
                           QString::number(totalMiB) + QStringLiteral(" MB of RAM built in."));
    HandleModule::LogError(QStringLiteral("NonReleaseVersion"), 0,
                           QString::number(NonReleaseVersion));
    HandleModule::LogError({}, 0, rule);
    HandleModule::LogError(QStringLiteral("KBalancer.Start"), 0,
                           QStringLiteral("Connecting to KControl..."));
}

void KBalancer::Start()
{
    guarded("KBalancer.Start", [&] {
        logSystemBlock();
        // Comes before everything that may report: KControl::Send() throws while there is no
        // socket. The connection is made asynchronously, and reports sent meanwhile wait in the
        // uplink's queue.
        m_uplink->Connect();
        if (m_workers->ServerStatus() == KServer::Status::Pending) {
            WriteToLogFile(QStringLiteral("StartServer during the server startup not allowed."));
            return;
        }
        const ServerSetup setup = ServerSetup::parse(m_settings.serverSetup);
        // With both listeners off no worker is started, no failure can be noted, and the start
        // ends below without a "Server started" line.
        if (setup.internalOn || setup.externalOn) {
            m_workers->setServerStatus(KServer::Status::Pending);
            m_workers->Start();
            // Needs Start() before it, since the new workers connect back to the listener opened
            // there.
            m_workers->InitPool();
        }
        if (setup.internalOn)
            m_clients->ListenInternal(setup.internalAddress, setup.internalPort);
        if (setup.externalOn)
            m_clients->ListenExternal(setup.externalAddress, setup.externalPort);
        if (m_listenerFailures.isEmpty()) {
            // Only now can clients come in; one line for each listener.
            for (const bool on : {setup.internalOn, setup.externalOn})
                if (on)
                    WriteToLogFile(QStringLiteral("Server started"));
            return;
        }
        // A balancer that cannot be reached would otherwise pass for a running
        // server: the control process learns why, and the server stops.
        for (const QString& failure : std::as_const(m_listenerFailures)) {
            WriteToLogFile(failure);
            m_uplink->Send(Keyword::ProcessError, {}, failure.toUtf8());
        }
        m_shutDown->Start();
    });
}

void KBalancer::ListenerFailed(const QString& listener, int port, const QString& reason)
{
    // The reason is filled in last, so a percent sign followed by a digit in it is not taken for a
    // place marker.
    m_listenerFailures.append(QStringLiteral("KBalancer: the %1 port %2 cannot be opened (%3)")
                                  .arg(listener)
                                  .arg(port)
                                  .arg(reason));
}

void KBalancer::Stop()
{
    guarded("KBalancer.Stop", [&] {
        m_workers->setServerStatus(KServer::Status::Inactive);
        m_clients->Stop();
        m_workers->Stop();
        WriteToLogFile(QStringLiteral("Server shut down"));
    });
}

void KBalancer::WriteToLogFile(const QString& text)
{
    guarded("KBalancer.WriteToLogFile", [&] {
        // An empty folder setting turns this log off.
        if (m_settings.logsFolder.isEmpty())
            return;
        const QString line = QLatin1Char('[') + sqlDateTime(platform::clock().now()) +
                             QStringLiteral("] ") + text + QLatin1Char('\n');
        appendToFile(QDir(m_settings.logsFolder).filePath(QLatin1String(ServerLogName)),
                     line.toUtf8(), nullptr);
    });
}

} // namespace kestovan::balancer
