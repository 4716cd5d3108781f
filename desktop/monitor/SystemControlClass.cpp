#include "desktop/monitor/SystemControlClass.h"

#include "common/InstallPaths.h"
#include "desktop/core/ComponentPaths.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/KShell.h"
#include "desktop/core/StatusLog.h"
#include "desktop/monitor/Registry.h"
#include "platform/Process.h"

#include <QDir>

namespace kestovan::KMonitor {
namespace {

void log(const QString& line)
{
    StatusLog::instance().Log(line);
}

QString word(bool flag)
{
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

SystemControlClass::SystemControlClass(Registry& registry) : ControlEntry(registry, true) {}

SystemControlClass::~SystemControlClass()
{
    QObject::disconnect(m_startAfterEnd);
}

void SystemControlClass::startAfterEnd()
{
    if (m_startAfterEnd)
        return;
    log(QStringLiteral("SystemControl beendet sich noch, der Start folgt danach."));
    // Queued: while the failed socket's handler runs, it still counts as
    // connected.
    m_startAfterEnd = QObject::connect(
        &registry(), &Registry::connectionFailed, &registry(),
        [this](qint64 serverNum) {
            if (serverNum != 0 || connected())
                return;
            QObject::disconnect(m_startAfterEnd);
            m_startAfterEnd = {};
            Start();
        },
        Qt::QueuedConnection);
}

quint16 SystemControlClass::reconnectPort() const
{
    return static_cast<quint16>(BasePort);
}

bool SystemControlClass::validBasePort() const
{
    return BasePort >= 1 && BasePort + HighestPortOffset <= 65535;
}

QStringList SystemControlClass::killAllNames() const
{
    return {QStringLiteral("postgres"),      QStringLiteral("KServer"),
            QStringLiteral("kestovan-mail"), QStringLiteral("KBalancer"),
            QStringLiteral("KControl"),      QStringLiteral("postgres"),
            QStringLiteral("Control"),       QStringLiteral("kestovan-socket"),
            QStringLiteral("kestovan-api"),  QStringLiteral("kestovan-proxy")};
}

QStringList SystemControlClass::arguments() const
{
    // The web flag is not the supervisor's to take; it keeps its defaults for
    // the database, the developer mode and the restart count too.
    return {QStringLiteral("-baseport=") + QString::number(BasePort),
            QStringLiteral("-startmail=") + word(startMail),
            QStringLiteral("-startapi=") + word(startApi),
            QStringLiteral("-startfiles=") + word(startFiles),
            QStringLiteral("-startproxy=") + word(startProxy),
            QStringLiteral("-startsocket=") + word(startSocket)};
}

bool SystemControlClass::IsActive(bool warn)
{
    Q_UNUSED(warn);
    return guarded("KMonitor.SystemControlClass.IsActive", [&] {
        if (!Connector || !Connector->IsConnected())
            return false;
        Connector->getStatus();
        return true;
    });
}

bool SystemControlClass::Start()
{
    return guarded("KMonitor.SystemControlClass.Start", [&] {
        const auto fail = [&](const QString& reason) {
            log(QStringLiteral("SystemControl wird nicht gestartet: ") + reason);
            setStatus(Status::Stopped);
            Q_EMIT registry().supervisorStatusChanged();
            return false;
        };
        if (!validBasePort())
            return fail(QStringLiteral("Basisport ") + QString::number(BasePort) +
                        QStringLiteral(" ist ungültig."));
        // A supervisor that has reported its stop is on its way out, though
        // its connection is still up: it still holds its ports, so a second
        // one could not start, and the window must not count it as running.
        if ((status == Status::Stopped || status == Status::Closing ||
             static_cast<bool>(m_startAfterEnd)) &&
            connected()) {
            setStatus(Status::Pending);
            Q_EMIT registry().supervisorStatusChanged();
            startAfterEnd();
            return true;
        }
        if (IsActive(true)) {
            setStatus(Status::Active);
            return true;
        }
        setStatus(Status::Pending);
        Q_EMIT registry().supervisorStatusChanged();
        if (Reconnector && Reconnector->IsConnected()) {
            // It runs and we reach it: a second supervisor would only fight
            // the first for its ports. It answers with its status.
            Reconnector->getStatus();
            return true;
        }
        QString program;
        if (startControl) {
            program = KShell::Unmasked(
                HandleModule::GetMaskComponentItem(QStringLiteral("kestovan-control")));
            if (program.isEmpty())
                return fail(QStringLiteral("kestovan-control wurde nicht gefunden."));
        }
        Connector.reset();
        KControlReconnected = false;
        if (!listenForControl())
            return fail(QStringLiteral("Port ") + QString::number(BasePort + MonitorPortOffset) +
                        QStringLiteral(" ist belegt."));
        log(QStringLiteral("Monitor hört auf Port ") + QString::number(Connector->Port()) +
            QStringLiteral(" für den KControl."));
        if (!startControl)
            return true;
        platform::process::Launch launch{program, arguments()};
        launch.outputFile = QDir(paths::logs()).filePath(QLatin1String(OutputFileName));
        QDir().mkpath(paths::logs());
        QString error;
        LaunchedPid = platform::process::startDetached(launch, &error);
        if (LaunchedPid <= 0) {
            log(QStringLiteral("Schellfehler ") + QString::number(KShell::NotStarted) +
                QLatin1Char(' ') + error);
            Connector.reset();
            return fail(QStringLiteral("kestovan-control konnte nicht gestartet werden."));
        }
        watchLaunch();
        return true;
    });
}

} // namespace kestovan::KMonitor
