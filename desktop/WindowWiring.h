// Connects the windows that the lower folders know nothing of: the main
// window's requests open the add-server dialog, the preferences and the
// migration assistant and the completion of a server whose making was cut
// off, the preferences open the module editor, and quitting
// first asks every module editor with changes. Made before the main window
// opens, since the opening already asks for the add-server dialog when no
// server is configured.
#pragma once

#include "desktop/preferences/RegistryServers.h"

namespace kestovan {

class MainWindow;
namespace KMonitor {
class Registry;
}

class WindowWiring
{
public:
    WindowWiring(MainWindow& window, KMonitor::Registry& registry);

private:
    void openAddServerDialog(MainWindow& window);
    void openPreferences(MainWindow& window, qint64 serverNum, const QString& pageTag);
    void openAssistant(MainWindow& window, bool modal);
    void completeAndStart(MainWindow& window, const QString& id);

    KMonitor::Registry& m_registry;
    RegistryServers m_servers;
};

} // namespace kestovan
