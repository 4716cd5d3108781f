/*
 * Opens the conversion window and the UUID repair window modally and returns once they are closed.
 * A request from the registry passes through the connected lambda, openBetaConverter() and
 * runBetaConverter(), and the window's success comes back the same way into the request's
 * `converted` field. Both the request and openUuidRepair() end early, before a window is made,
 * when no data folder is known.
 */
#include "desktop/convert/ConvertOpeners.h"

#include "common/ShellForm.h"
#include "desktop/convert/betaconverter.h"
#include "desktop/convert/checkUUID.h"
#include "desktop/core/BundleResources.h"
#include "desktop/core/Dialogs.h"
#include "desktop/core/StatusLog.h"
#include "desktop/monitor/Registry.h"

#include <QApplication>

namespace kestovan {

namespace {

QWidget* ownerOr(QWidget* parent)
{
    // With no active window either, the result is null and the new window has no owner.
    return parent ? parent : QApplication::activeWindow();
}

// The entry found anew by its identifier: the list may have been read again
// while a window was open.
KMonitor::ServerClass* entryOf(KMonitor::Registry& registry, const QString& id)
{
    return registry.server(registry.GetServerNumByID(id));
}

} // namespace

void connectBetaConverter(KMonitor::Registry& registry)
{
    // The direct connection makes the emit wait for the window. The lambda writes its answer
    // through a reference to the emitter's object, so the answer has to be there when the emit
    // returns.
    QObject::connect(
        &registry, &KMonitor::Registry::betaConversionRequested, &registry,
        [&registry](KMonitor::BetaConversion& conversion) {
            const QString id = conversion.ID;
            KMonitor::ServerClass* entry = entryOf(registry, id);
            // The listed entry's path is preferred; the request's own path is in shell form and is
            // converted back first.
            const QString dataPath =
                entry ? entry->GetDataPath() : fromShellForm(conversion.DataPath);
            // The dump is written into the data folder; without one nothing is converted.
            if (dataPath.isEmpty()) {
                StatusLog::instance().Log(QStringLiteral("Server ") + id +
                                          QStringLiteral(": kein Datenordner für die "
                                                         "Konvertierung."));
                return;
            }
            conversion.converted =
                openBetaConverter(id, static_cast<int>(conversion.BasePort),
                                  static_cast<int>(registry.sharedBasePort()) + ClusterPortOffset,
                                  dataPath, conversion.registerMissing, [&registry, id] {
                                      if (KMonitor::ServerClass* server = entryOf(registry, id))
                                          server->Stop({});
                                  });
            if (!conversion.converted)
                StatusLog::instance().Log(QStringLiteral("Server ") + id +
                                          QStringLiteral(" wird nicht gestartet: die "
                                                         "Konvertierung ist fehlgeschlagen."));
        },
        Qt::DirectConnection);
}

bool openBetaConverter(const QString& id, int basePort, int clusterPort, const QString& dataPath,
                       bool createRegister, const std::function<void()>& stopServer,
                       QWidget* parent)
{
    return runBetaConverter(BetaConversion::Settings::installed(id, basePort, clusterPort, dataPath,
                                                                createRegister, AppDef()),
                            stopServer, parent);
}

bool runBetaConverter(BetaConversion::Settings settings, const std::function<void()>& stopServer,
                      QWidget* parent)
{
    betaconverter window(std::move(settings), ownerOr(parent));
    // An empty function is not connected, because calling it would throw std::bad_function_call.
    // The connection has to precede exec(), which blocks until the window closes.
    if (stopServer)
        QObject::connect(&window, &betaconverter::serverStopRequested, &window, stopServer);
    window.exec();
    // The window's own state decides, not the value of exec(), so the way it was closed does not
    // count.
    return window.succeeded();
}

void openUuidRepair(const QString& serverId, QWidget* parent)
{
    KMonitor::Registry* registry = KMonitor::Registry::instance();
    // Without a registry the entry is null and the path stays empty, which leads to the same
    // message as an unknown server.
    KMonitor::ServerClass* entry = registry ? entryOf(*registry, serverId) : nullptr;
    const QString dataPath = entry ? entry->GetDataPath() : QString();
    // Without its data folder the repair would look for module files elsewhere.
    if (dataPath.isEmpty()) {
        dialogs().Message(QStringLiteral("Der Datenordner des Servers ") + serverId +
                          QStringLiteral(" wurde nicht gefunden."));
        return;
    }
    runUuidRepair(serverId, dataPath, parent);
}

void runUuidRepair(const QString& serverId, const QString& dataPath, QWidget* parent)
{
    // The conversion names the database by the identifier in lower case, so "ABC-1" has to be
    // looked for as "abc-1".
    checkUUID window(serverId, ConnectionSettings::forDatabase(serverId.toLower()), dataPath,
                     AppDef(), ownerOr(parent));
    window.exec();
}

} // namespace kestovan
