/*
 * Keeps the server entries and the supervisor's entry, finds them by number, id or port, and takes
 * up lost connections again. Server numbers count from 1, so 0 can stand for "no such server". The
 * reconnect sweep first disconnects the idle servers, waits, then connects them, and only
 * afterwards does the same for the supervisor. Message handlers change the entries' state and emit
 * the registry's signals; that same state decides which entries the sweep may touch.
 */
#include "desktop/monitor/Registry.h"

#include "common/Errors.h"
#include "common/InstallPaths.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Keyword.h"
#include "desktop/core/Preferences.h"
#include "desktop/core/StatusLog.h"
#include "platform/Process.h"

#include <QThread>
#include <cstdlib>

namespace kestovan::KMonitor {
namespace {

// Not owning: the registry constructed last, or null when that one is gone.
Registry* theRegistry = nullptr;

void log(const QString& line)
{
    StatusLog::instance().Log(line);
}

// An entry the sweep takes up again: neither starting nor running, nor
// waiting for the report of its stop or for its restore, which come on the
// connection that the sweep would end.
bool qualifies(const ControlEntry& entry)
{
    // An entry at None, as a quit report leaves it, or at Stopped passes. The restore flag is
    // tested on its own, whatever the status says.
    return entry.status != Status::Pending && entry.status != Status::Active &&
           entry.status != Status::Closing && !entry.RestoreInProgress;
}

} // namespace

// By default the pause blocks the calling thread, so no event is served during it.
Registry::Registry(QObject* parent)
    : QObject(parent), pause([](std::chrono::milliseconds ms) {
          QThread::msleep(static_cast<unsigned long>(ms.count()));
      })
{
    theRegistry = this;
    // Queued: the report comes from a socket's handler, and a conversion that
    // the start may show runs an event loop of its own.
    connect(this, &Registry::supervisorStatusChanged, this, &Registry::startWhenSystemRuns,
            Qt::QueuedConnection);
}

Registry::~Registry()
{
    // A newer registry may have taken the place meanwhile; the end of an older one must not clear
    // its pointer.
    if (theRegistry == this)
        theRegistry = nullptr;
}

Registry* Registry::instance()
{
    return theRegistry;
}

ServerClass* Registry::restoring() const
{
    for (const std::unique_ptr<ServerClass>& entry : m_servers) {
        if (entry->RestoreInProgress)
            return entry.get();
    }
    return nullptr;
}

ServerClass* Registry::server(qint64 index) const
{
    // The range is checked before the cast, which would turn 0 or a negative number into a huge
    // position. With three entries, 3 reads slot 2, while 0 and 4 give null.
    if (index < 1 || index > lastIndex())
        return nullptr;
    return m_servers[static_cast<size_t>(index - 1)].get();
}

ServerClass& Registry::existingServer(qint64 index) const
{
    ServerClass* entry = server(index);
    if (!entry)
        throw Error(ErrorKind::OutOfBounds,
                    QStringLiteral("KMonitor.Server(") + QString::number(index) + QLatin1Char(')'));
    return *entry;
}

// Any number without a server entry leads to the supervisor, not only 0. The result is null when
// there is no supervisor either.
ControlEntry* Registry::owner(qint64 serverNum) const
{
    if (ServerClass* entry = server(serverNum))
        return entry;
    return m_systemControl.get();
}

qint64 Registry::sharedBasePort() const
{
    // A server told another base port than the supervisor's would look for its
    // database where no cluster runs.
    if (m_systemControl && m_systemControl->validBasePort())
        return m_systemControl->BasePort;
    return Preferences::BasePort;
}

ControlEntry* Registry::portNeighbour(qint64 basePort, const QString& exceptId) const
{
    for (const std::unique_ptr<ServerClass>& other : m_servers) {
        // Two servers clash when their base ports lie closer than one span: if the span were 10,
        // 5000 and 5009 would clash, 5000 and 5010 would not. The entry named by exceptId is
        // passed over, so that it does not clash with itself.
        if (other->ID.compare(exceptId, Qt::CaseInsensitive) != 0 && other->validBasePort() &&
            std::abs(other->BasePort - basePort) < ServerClass::OwnPortSpan)
            return other.get();
    }
    // The supervisor's block runs from its base port to the shared cluster's.
    if (m_systemControl && m_systemControl->validBasePort() &&
        basePort > m_systemControl->BasePort - ServerClass::OwnPortSpan &&
        basePort <= m_systemControl->BasePort + SystemControlClass::HighestPortOffset)
        return m_systemControl.get();
    return nullptr;
}

qint64 Registry::ServerNum(const QString& id) const
{
    for (qint64 i = 1; i <= lastIndex(); ++i) {
        if (server(i)->ID.compare(id, Qt::CaseInsensitive) == 0)
            return i;
    }
    return 0;
}

qint64 Registry::GetServerNumByID(const QString& id) const
{
    return guarded("KMonitor.GetServerNumByID", [&] { return ServerNum(id); });
}

void Registry::TryKControlConnection()
{
    const qint64 count = lastIndex();
    for (qint64 i = 1; i <= count; ++i) {
        // The state is asked again before the reconnect below, since it may have changed after
        // this pass.
        if (ServerClass* entry = server(i); entry && qualifies(*entry)) {
            log(QStringLiteral("Versuche Disconnect  zu KControl von Server ") +
                QString::number(i) + QStringLiteral("..."));
            entry->TryToDisConnect();
        }
    }
    pause(timing.sweepPause);
    const QString components = paths::components();
    // Looked up once for the whole server pass, after the disconnects and the pause, so that
    // processes which ended by then are not listed.
    m_sweepTables = std::make_unique<SweepTables>(SweepTables{
        platform::process::under(paths::childNoCase(components, QStringLiteral("KControl"))),
        platform::process::under(paths::childNoCase(components, QStringLiteral("control"))),
        {}});
    for (qint64 i = 1; i <= count; ++i) {
        if (ServerClass* entry = server(i); entry && qualifies(*entry)) {
            log(QStringLiteral("Versuche Reconnect zu KControl von Server ") + QString::number(i) +
                QStringLiteral("..."));
            entry->TryToConnect();
        }
    }
    // What the supervisor's check reads comes after its own disconnect.
    m_sweepTables.reset();
    if (SystemControlClass* supervisor = SystemControl(); supervisor && qualifies(*supervisor)) {
        log(QStringLiteral("Versuche Disconnect  zu SystemControl von Server ") +
            QString::number(supervisor->ServerNum) + QStringLiteral("..."));
        supervisor->TryToDisConnect();
        pause(timing.sweepPause);
        if (qualifies(*supervisor)) {
            log(QStringLiteral("Versuche Reconnect  zu SystemControl von Server ") +
                QString::number(supervisor->ServerNum) + QStringLiteral("..."));
            supervisor->TryToConnect();
        }
    }
}

void Registry::CloseConnections()
{
    guarded("App.CancelClose", [&] {
        for (qint64 i = 1; i <= lastIndex(); ++i) {
            // An entry without a connection is skipped. The loop covers servers only; the
            // supervisor's connection stays as it is.
            if (ServerClass* entry = server(i); entry && entry->Connector)
                entry->Connector->Disconnect();
        }
    });
}

} // namespace kestovan::KMonitor
