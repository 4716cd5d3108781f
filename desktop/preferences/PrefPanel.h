// The preferences window: one server's settings at a time, a list of pages
// at the left and the page at the right. Pages that work on the running
// server (server access, database, backup, VAT) open only while it runs.
// A page model is made each time its page is entered, bound to the window's
// server; leaving a page with unsaved changes asks first.
//
// Replies from the servers are handed in with their sender: a reply reaches
// a page only when it comes from the server that page's model belongs to.
#pragma once

#include "desktop/preferences/PrefServers.h"

#include <QWidget>
#include <memory>

class QLabel;
class QMenuBar;
class QStackedWidget;

namespace kestovan {

class MediumList;

class BackupPane;
class DatabasePane;
class GeneralPane;
class ModulesPane;
class PrefBackupClass;
class PrefGeneralClass;
class PrefServerClass;
class PrefVatClass;
class ServerAccessPane;
class ToolsPane;
class VatPane;

class PrefPanel final : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize WindowSize{630, 468};
    static constexpr QSize SmallestSize{64, 64};

    // The pages of MainPanel.
    enum Page
    {
        VatPage = 0,
        GeneralPage = 1,
        ModulesPage = 3,
        DatabasePage = 4,
        BackupPage = 5,
        ServerPage = 6,
        ToolsPage = 7,
        PageCount = 8,
    };

    // The open window, or none.
    static PrefPanel* instance();
    // The open window, or a new one, shown.
    static PrefPanel& open(PrefServers& servers);
    // Hands a preference reply of a server to the open window; a reply that
    // finds no window opens none.
    static void deliver(const QString& serverId, const QString& reply);
    // A server's status changed: passed on to the open window, and a save of
    // a page dropped before its server answered it, whose server no longer
    // runs, is said to be possibly lost.
    static void statusChanged(PrefServers& servers);

    ~PrefPanel() override;

    // Shows the application's menus above the pages; the window answers none
    // of their items itself.
    void setMenuBar(QMenuBar* bar);

    // Targets the window at the server with this 1-based number and shows
    // its general page.
    void Set(qint64 number, const QString& tag);
    // The server list was read again. When the window's server is no longer
    // on it, the window turns to the selected server (the first when that
    // number names none), or closes when no server is left.
    void ServerListChanged(qint64 selected);
    void SetV(const QString& serverId, const QString& reply);
    // Asks about the unsaved changes of the page that is left; false when the
    // page must stay.
    bool SaveLast();
    // A server's status changed: a page whose last write its server never
    // confirmed, and whose server no longer runs, is changed again, and the
    // administrator is told that it may not have been saved.
    void ServerStatusChanged();
    // Asks the server for its VAT record again.
    bool LoadVatSettings();

    QString ServerID;
    qint64 LastPage = 0;
    int shownPage() const;

    PrefGeneralClass* PrefGeneral() const { return m_general.get(); }
    PrefServerClass* PrefServer() const { return m_server.get(); }
    PrefBackupClass* PrefBackup() const { return m_backup.get(); }
    PrefVatClass* PrefVat() const { return m_vat.get(); }

signals:
    void uuidRepairRequested(const QString& serverId);
    void moduleEditorRequested(const QString& fileName);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    explicit PrefPanel(PrefServers& servers);

    void NavigationList_Change(int row);
    void centre();
    // Drops every page model without asking, and with it the unsaved edits.
    void dropPages();
    // The title and headline name the server as it is named now.
    void showTitle(const kestovan::PrefServer& server);
    void showGeneral();
    void show(Page page);
    void selectRow(int row);
    // The row of a page that can hold unsaved changes; NoRow for another.
    static int rowOf(qint64 page);
    bool running() const;
    void saveVat();

    PrefServers& m_servers;
    QLabel* Headline;
    MediumList* NavigationList;
    QStackedWidget* MainPanel;
    GeneralPane* m_generalPane;
    ServerAccessPane* m_serverPane;
    BackupPane* m_backupPane;
    VatPane* m_vatPane;
    ModulesPane* m_modulesPane;
    DatabasePane* m_databasePane;
    ToolsPane* m_toolsPane;
    std::unique_ptr<PrefGeneralClass> m_general;
    std::unique_ptr<PrefServerClass> m_server;
    std::unique_ptr<PrefBackupClass> m_backup;
    std::unique_ptr<PrefVatClass> m_vat;
};

} // namespace kestovan
