// How the rest of the application opens the two windows of this folder. The
// server registry and the preferences window know nothing of them: they name
// the server, and these functions make the window, show it modally and
// return when it has closed.
#pragma once

#include "desktop/convert/BetaConversion.h"

#include <QString>
#include <functional>

class QWidget;

namespace kestovan {

namespace KMonitor {
class Registry;
}

// Shows the beta converter each time the registry finds a server whose
// database has to be moved into the shared cluster before it starts, and
// tells the registry whether it was.
void connectBetaConverter(KMonitor::Registry& registry);

// Repairs the record UUIDs of the server with this identifier, in the data
// folder that the registry knows for it.
void openUuidRepair(const QString& serverId, QWidget* parent = nullptr);

// Converts one server's database into the shared cluster in the beta
// converter window. `clusterPort` is the shared cluster's, the one the
// registry lists databases on; `dataPath` is the server's data folder, resolved;
// `stopServer` is called when the conversion fails and when its OK is pressed.
// True only when the conversion succeeded: a server whose conversion failed
// must not be started.
bool openBetaConverter(const QString& id, int basePort, int clusterPort, const QString& dataPath,
                       bool createRegister, const std::function<void()>& stopServer,
                       QWidget* parent = nullptr);

// The same for settings made elsewhere.
bool runBetaConverter(BetaConversion::Settings settings, const std::function<void()>& stopServer,
                      QWidget* parent = nullptr);

// The same with the data folder given, resolved.
void runUuidRepair(const QString& serverId, const QString& dataPath, QWidget* parent = nullptr);

} // namespace kestovan
