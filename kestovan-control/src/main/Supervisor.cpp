#include "main/Supervisor.h"

#include "communication/StatusMessages.h"
#include "main/ComponentCheck.h"
#include "main/Console.h"

#include <cstdio>
#include <cstdlib>

namespace kestovan::control {

Supervisor::Supervisor(const Preferences& preferences, QObject* parent)
    : QObject(parent), m_preferences(preferences),
      m_channel([this] { return m_components.allActive(); }), m_components(preferences, m_channel)
{
    connect(&m_channel, &StatusChannel::quitRequested, this, &Supervisor::quit);
    connect(&m_components, &ComponentSet::componentEnded, this, &Supervisor::componentEnded);
    connect(&m_components, &ComponentSet::databaseGaveUp, this, &Supervisor::databaseGaveUp);
    connect(&m_components, &ComponentSet::startFailed, this, [this] {
        // Components that already run are left running, like after any end
        // that is not a stop; the next start ends them.
        if (!m_ending)
            end(ComponentFailed);
    });
}

void Supervisor::start()
{
    QString error;
    // A second supervisor must not touch the components of the first, so the
    // port is claimed before anything else happens.
    if (!m_channel.listen(m_preferences.controlPort(), &error)) {
        console::err(
            QStringLiteral("Cannot listen on 127.0.0.1:%1 (%2); is another supervisor running?")
                .arg(m_preferences.controlPort())
                .arg(error));
        end(Quit);
    }
    if (!m_channel.startClient(m_preferences.monitorPort(), &error)) {
        console::err(QStringLiteral("Cannot connect to 127.0.0.1:%1: %2")
                         .arg(m_preferences.monitorPort())
                         .arg(error));
        end(Quit);
    }
    const QByteArray missing = checkComponents();
    if (!missing.isEmpty()) {
        m_channel.clientSend(componentMissing(missing));
        end(Quit, true);
    }
    m_components.startProcesses();
    m_channel.serve();
}

void Supervisor::quit(const QPointer<Connection>& origin)
{
    // A quit request always ends with the quit code, also when another end
    // is already under way.
    m_quitRequested = true;
    if (origin) {
        StatusChannel::answer(origin, statusMessage(SupervisorStatus::Closing));
        m_quitOrigins.append(origin);
    }
    m_ending = true;
    m_components.stopProcesses([this] { end(Quit); });
}

void Supervisor::componentEnded(const QString& name, bool withError, const QString& errorText)
{
    // Components that end because we stop them are no news.
    if (m_ending)
        return;
    m_channel.clientSend(statusMessage(SupervisorStatus::Stopped));
    // "stopped" alone would not tell the administrator which of them ended.
    m_channel.clientSend(processError(name.toUtf8()));
    if (!withError)
        end(ComponentFailed);
    console::out(name + QStringLiteral(" Non-zero exit code: ") + errorText);
    m_ending = true;
    m_components.stopProcesses([this] { end(ComponentFailed); });
}

void Supervisor::databaseGaveUp()
{
    if (m_ending)
        return;
    m_ending = true;
    m_channel.clientSend(statusMessage(SupervisorStatus::Stopped));
    m_channel.clientSend(
        processError(m_components.component(ComponentSet::Postgres).name().toUtf8()));
    m_components.stopProcesses([this] { end(ComponentFailed, true); });
}

void Supervisor::end(int code, bool stopClient)
{
    if (m_quitRequested) {
        code = Quit;
        stopClient = true;
        for (const QPointer<Connection>& origin : std::as_const(m_quitOrigins))
            StatusChannel::answer(origin, statusMessage(SupervisorStatus::Stopped));
    }
    if (stopClient)
        m_channel.stopClient();
    m_channel.flush();
    std::fflush(nullptr);
    // The program leaves without unwinding: components that were not stopped
    // keep running, and the process objects' destructors would kill them.
    std::_Exit(code);
}

} // namespace kestovan::control
