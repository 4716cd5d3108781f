#include "balancer/AddKServerThread.h"

#include "balancer/App.h"
#include "balancer/HandleModule.h"
#include "balancer/KBalancer.h"
#include "balancer/KServer.h"
#include "balancer/Keyword.h"
#include "balancer/ShutDown.h"
#include "common/Errors.h"
#include "common/Loopback.h"
#include "platform/Clock.h"
#include "platform/Process.h"

namespace kestovan::balancer {
namespace {

constexpr auto WorkerName = "KServer";
// Reserved position of the worker's arguments.
constexpr auto Reserved = "-";

} // namespace

AddKServerThread::AddKServerThread(KBalancer& service) : m_service(service)
{
    m_next.setSingleShot(true);
    m_next.setInterval(0);
    connect(&m_next, &QTimer::timeout, this, &AddKServerThread::step);
}

void AddKServerThread::Run()
{
    if (m_running || !m_service.workers().ServerActive())
        return;
    m_running = true;
    m_next.start();
}

void AddKServerThread::step()
{
    const bool again = guarded("AddKServerThread.Run", [&] {
        const KServer& workers = m_service.workers();
        const bool wanted =
            IdleCount() < workers.PoolSize() &&
            static_cast<int>(workers.Server().size()) < m_service.settings().userLimit &&
            !m_service.shutDown().Running();
        return wanted && Add();
    });
    if (again)
        m_next.start();
    else
        m_running = false;
}

int AddKServerThread::IdleCount() const
{
    return guarded("AddKServerThread.IdleCount", [&] {
        int idle = 0;
        for (const auto& worker : m_service.workers().Server())
            if (worker->Status == WorkerStatus::Idle)
                ++idle;
        return idle;
    });
}

QStringList AddKServerThread::workerArguments(const ServerClass& worker, const KBalancer& service)
{
    const Settings& settings = service.settings();
    const QByteArray folder =
        settings.dataFolder.isEmpty() ? QByteArray("NIL") : settings.dataFolder.toUtf8();
    QStringList arguments{worker.UID,
                          QLatin1String(loopback::Address),
                          QString::number(settings.workerListenerPort()),
                          QString::number(worker.Port),
                          settings.dbHost,
                          QString::number(settings.dbPort),
                          QString::fromLatin1(folder.toBase64()),
                          QLatin1String(Reserved),
                          QString::number(VersionStamp),
                          QLatin1String(Keyword::Server)};
    if (settings.betaFunction)
        arguments.append(settings.controlId.toLower());
    return arguments;
}

bool AddKServerThread::Add()
{
    return guarded("AddKServerThread.Add", [&] {
        KServer& workers = m_service.workers();
        auto worker = std::make_unique<ServerClass>();
        do
            worker->UID = m_service.app().UniqueObjectID();
        while (worker->UID.isEmpty() || workers.GetClientByUID(worker->UID));
        worker->Port = workers.GetFreePort();
        // Without a port of its own no client could reach the worker.
        if (worker->Port == 0)
            return false;
        worker->TimeOut = platform::clock().ticks() + m_service.timing().newWorkerDeadline;

        const QString program = HandleModule::ComponentItem(m_service.settings().componentsFolder,
                                                            QLatin1String(WorkerName));
        const QStringList arguments = workerArguments(*worker, m_service);
        const QString line =
            platform::process::joinedLine(HandleModule::MaskPath(program), arguments);
        if (program.isEmpty())
            throw Error(ErrorKind::ShellNotRunning, QStringLiteral("no worker program: ") + line);
        QString why;
        worker->PID = platform::process::startDetached({program, arguments}, &why);
        if (worker->PID == 0)
            throw Error(ErrorKind::ShellNotRunning, QStringLiteral("worker not started (") + why +
                                                        QStringLiteral("): ") + line);
        HandleModule::LogError(QStringLiteral("AddKServerThread.Add"), 1,
                               QStringLiteral("Add new KServer: ") + line);
        workers.appendServer(std::move(worker));
        return true;
    });
}

} // namespace kestovan::balancer
