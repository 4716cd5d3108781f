#include "desktop/WindowWiring.h"

#include "desktop/convert/Converterwindow.h"
#include "desktop/modules/ModuleManager.h"
#include "desktop/monitor/Registry.h"
#include "desktop/monitor/ServerClass.h"
#include "desktop/preferences/PrefPanel.h"
#include "desktop/servers/AddServerDialog.h"
#include "desktop/servers/IncompleteServer.h"
#include "desktop/servers/ServerCreation.h"
#include "desktop/ui/main/MainWindow.h"
#include "desktop/ui/main/MenuBar1.h"

#include <QEventLoop>

namespace kestovan {

WindowWiring::WindowWiring(MainWindow& window, KMonitor::Registry& registry)
    : m_registry(registry), m_servers(registry)
{
    RegistryServers::connectReplies(registry);
    QObject::connect(&window, &MainWindow::addServerRequested, &window,
                     [this, &window] { openAddServerDialog(window); });
    QObject::connect(&window, &MainWindow::preferencesRequested, &window,
                     [this, &window](qint64 serverNum, const QString& tag) {
                         openPreferences(window, serverNum, tag);
                     });
    QObject::connect(&window, &MainWindow::preferencesRetargeted, &window,
                     [](qint64 serverNum, const QString& tag) {
                         if (PrefPanel* panel = PrefPanel::instance())
                             panel->Set(serverNum, tag);
                     });
    QObject::connect(&window, &MainWindow::converterRequested, &window,
                     [this, &window](bool modal) { openAssistant(window, modal); });
    QObject::connect(&window, &MainWindow::completionRequested, &window,
                     [this, &window](const QString& id) { completeAndStart(window, id); });
    // An editor with changes that could not be saved keeps the application open.
    window.setQuitGuard([] { return ModuleManager::CloseAll(); });
}

void WindowWiring::openAddServerDialog(MainWindow& window)
{
    // A new dialog at every request; it reads the server list again and has
    // the new server selected when it closes.
    auto* dialog = new AddServerDialog(m_registry, &window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The same menus as every window's: Quit and the Edit items work in the
    // dialog too.
    dialog->setMenuBar(MenuBar1::instance().buildFor(dialog));
    dialog->show();
}

void WindowWiring::completeAndStart(MainWindow& window, const QString& id)
{
    ServerCreation creation;
    if (!completeIncompleteServer(m_registry, id, creation))
        return;
    // The same road as every start: an old database is converted first.
    KMonitor::ServerClass* entry = m_registry.server(m_registry.GetServerNumByID(id));
    if (entry && entry->checkbeta()) {
        if (KMonitor::ServerClass* again = m_registry.server(m_registry.GetServerNumByID(id)))
            again->Start();
    }
    window.UpdateStatus();
}

void WindowWiring::openPreferences(MainWindow& window, qint64 serverNum, const QString& pageTag)
{
    const bool wasOpen = PrefPanel::instance() != nullptr;
    PrefPanel& panel = PrefPanel::open(m_servers);
    if (!wasOpen) {
        // The same menus as the main window's; their commands act only while
        // the main window is in front.
        panel.setMenuBar(MenuBar1::instance().buildFor(&panel));
        // A timed reread of the server list would retarget this window and
        // drop the page in use.
        window.ServerListRefreshTimer()->stop();
        // The editor opens on the modules of the window's own server, which
        // need not be the one selected in the main window.
        QObject::connect(&panel, &PrefPanel::moduleEditorRequested, &panel,
                         [this, &panel](const QString& fileName) {
                             const qint64 n = m_registry.GetServerNumByID(panel.ServerID);
                             if (KMonitor::ServerClass* entry = m_registry.server(n))
                                 ModuleManager::Open(entry->ModulesFolder, fileName);
                         });
    }
    panel.Set(serverNum, pageTag);
    panel.raise();
    panel.activateWindow();
}

void WindowWiring::openAssistant(MainWindow& window, bool modal)
{
    const bool wasOpen = Converterwindow::existing() != nullptr;
    Converterwindow& assistant = Converterwindow::reach(m_registry);
    if (!wasOpen) {
        // The assistant's start shows the status log, where its steps report.
        QObject::connect(&assistant, &Converterwindow::statusLogWanted, &window, [&window] {
            if (window.contentHeight() < MainWindow::TallHeight)
                window.DisclosureTriangle1_Action();
        });
    }
    if (!modal)
        return;
    // The caller waits until the assistant has closed.
    QEventLoop wait;
    QObject::connect(&assistant, &QObject::destroyed, &wait, &QEventLoop::quit);
    wait.exec();
}

} // namespace kestovan
