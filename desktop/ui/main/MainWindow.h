// The administration application's one permanent window: the list of
// configured servers on the left, the selected server's details on the right
// (name, identifier, versions, status and traffic light, start button,
// connected users, backup state), the supervisor's light and button in the top
// bar, and the application-wide status log at the bottom.
//
// The window keeps no server state: it shows the registry's entries and
// follows the registry's signals. Windows of later work (add-server dialog,
// preferences, converters) are opened through the signals below, which those
// windows connect to.
#pragma once

#include "desktop/ui/controls/ServerListHost.h"

#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class QToolButton;
class QFrame;
class QLabel;
class QScrollBar;
class QWheelEvent;

namespace kestovan {

namespace KMonitor {
class Registry;
class ServerClass;
} // namespace KMonitor

class Button;
class Canvas;
class MediumList;
class MediumStatic;
class MyServerStatusListbox;
class NavButtonClass;
class SmallStatic;

class MainWindow final : public QMainWindow, public ServerListHost
{
    Q_OBJECT

public:
    // The content area's design size, and the two heights the window switches between.
    static constexpr QSize DesignSize{750, 600};
    static constexpr QSize MinimumSize{750, 400};
    static constexpr QSize MaximumSize{2000, 2000};
    static constexpr int TallHeight = 800;
    static constexpr std::chrono::milliseconds RestartPeriod{30000};
    static constexpr std::chrono::milliseconds ListRefreshPeriod{1000};
    static constexpr std::chrono::milliseconds SettingsWriteDelay{250};
    // Servers of a database version below this are converted, not started.
    static constexpr qint64 ConvertBelow = 110300;
    static constexpr auto ConvertCaption = "Convert";

    explicit MainWindow(KMonitor::Registry& registry, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The window of this run; nullptr before it exists.
    static MainWindow* instance();

    // --- what other parts of the application use ---------------------------

    qint64 SelectedServerNum() const;
    void setSelectedServerNum(qint64 n);
    // The selected entry; nullptr when none is selected or the number names none.
    KMonitor::ServerClass* selectedServer() const;

    // Appends a time-stamped row to the status log (through the StatusLog).
    static void LogToServerStatusListbox(const QString& message);

    // The opening work: reads Monitor.conf, places the window, builds the
    // server list, selects the server selected last; at the end of start-up
    // (App.InitFinished) asks for the add-server dialog when no server exists.
    void Open();
    // Asked before the application quits (close box or File > Quit); false
    // keeps it running, e.g. while an editor holds changes that could not be saved.
    void setQuitGuard(std::function<bool()> guard) { m_quitGuard = std::move(guard); }
    void CreateServerList();
    void ReloadServerList(int x, int y);
    void SelectServer(const QString& id);
    void ShowServer();
    void UpdateStatus();
    void UpdateUserList();
    void UpdateUserCount();
    void UpdateBackup();
    // Asks for Monitor.conf to be written; a burst of moves and resizes, or a
    // selection and the opening's own sizing, writes it once, shortly after.
    void WriteMonitorPreferences(bool flag);
    // Writes a requested Monitor.conf now.
    void flushMonitorPreferences();
    void EnableMenuItems();
    // Lets go of every server's control connection; the control processes go
    // on running. When that fails the window closes.
    void RestartMainwindow();

    void ShowServerLog();
    void ShowBackupLog();
    void ShowBackupFolder() { ShowBackupLog(); }
    void ShowApplicationSupport();
    void ShowPostgres();
    void ShowServerConf();
    // The selected server's Modules folder; empty when it has none.
    QString ModulesFolder() const;

    // The content area's height (the design speaks of it as the window's).
    int contentHeight() const;
    void setContentHeight(int height);
    // The same for the size as a whole.
    QSize contentSize() const;
    void setContentSize(const QSize& size);

    // The server buttons; element 0 holds none.
    const std::vector<std::unique_ptr<NavButtonClass>>& ServerButtons() const { return m_buttons; }
    NavButtonClass* serverButton(qint64 n) const;
    qint64 LastMove = 0;
    qint64 LastDown = 0;
    bool WhileOpen = false;

    // ServerListHost
    int serverListWidth() const override;
    void repaintServerList() override;
    bool ButtonACTIVE(qint64 n) const override;
    void DrawButton(qint64 n) override;
    std::optional<bool> serverRunning(qint64 n) const override;
    qint64 HitButton(int x, int y) const;

    // --- handlers, reachable for the menus and the tests ---------------------

    void StartButton_Action();
    void SystemStartButton_Action();
    void KillUserButton_Action();
    void DisclosureTriangle1_Action();
    void RestartTimer_Action();
    void ServerStatusListbox_CellClick(int row);
    bool ServerListCanvas_MouseDown(int x, int y);
    void ServerListCanvas_MouseMove(int x, int y);
    void ServerListCanvas_MouseUp(int x, int y);
    void ServerListCanvas_MouseExit();
    bool ServerListCanvas_MouseWheel(QWheelEvent& event);
    // Up, Down, Page Up, Page Down, Home and End select as a click does.
    bool ServerListCanvas_KeyDown(int key);
    void ServerNameLabel_MouseUp();
    void ServerNameLabel_ContextualClick();
    void ServerIDLabel_MouseUp();

    bool MenuBackupCreate();
    bool MenuBackupCreateAs();
    bool MenuBackupRestoreFrom();
    bool MenuBackupOpenLog();
    bool MenuFileAddServer();
    bool MenuFileRemoveServer();
    bool MenuFilePreferences();
    bool MenuFileServerLog();
    bool MenuFileQuit();
    bool MenuHelpAbout();
    bool MenuHelpManual();
    bool MenuHelpSupportPage();
    bool MenuHelpKestovanHome();

    // --- the controls ---------------------------------------------------------

    MediumList* UserList() const { return m_userList; }
    SmallStatic* CountTx() const { return m_countTx; }
    Canvas* ServerStatusCanvas() const { return m_serverStatusCanvas; }
    Button* StartButton() const { return m_startButton; }
    Button* KillUserButton() const { return m_killUserButton; }
    Canvas* ServerListCanvas() const { return m_serverListCanvas; }
    QLabel* ServerNameLabel() const { return m_serverNameLabel; }
    MediumStatic* ServerIDLabel() const { return m_serverIDLabel; }
    QFrame* BackupSeparator() const { return m_backupSeparator; }
    MediumStatic* ServerStatusTx() const { return m_serverStatusTx; }
    Canvas* LogoCanvas() const { return m_logoCanvas; }
    Canvas* SystemStatusCanvas() const { return m_systemStatusCanvas; }
    Button* SystemStartButton() const { return m_systemStartButton; }
    MediumStatic* DbVersionState() const { return m_dbVersionState; }
    MediumStatic* DbVersion() const { return m_dbVersion; }
    MyServerStatusListbox* ServerStatusListbox() const { return m_statusLog; }
    MediumStatic* BackupStatusTx() const { return m_backupStatusTx; }
    QToolButton* DisclosureTriangle1() const { return m_triangle; }
    QTimer* ServerListRefreshTimer() { return &m_listRefreshTimer; }
    QTimer* RestartTimer() { return &m_restartTimer; }
    QWidget* content() const { return m_content; }

    // The identifier of the server that the nightly restart stopped and has
    // yet to start again; empty for none.
    QString pendingRestart() const { return m_restartServerId; }

Q_SIGNALS:
    // The add-server dialog should open.
    void addServerRequested();
    // The preferences window should open (or, when open, turn) to this server.
    void preferencesRequested(qint64 serverNum, const QString& pageTag);
    // An open preferences window should follow the selection.
    void preferencesRetargeted(qint64 serverNum, const QString& pageTag);
    // The migration assistant should open; `modal` waits for it to close.
    void converterRequested(bool modal);
    // The server's making was cut off: it is to be completed and then started.
    void completionRequested(const QString& id);

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::function<bool()> m_quitGuard;
    // True, with a message, while a restore is under way.
    bool refuseQuitDuringRestore();
    void buildControls();
    void bindMenus();
    void connectRegistry();
    void fitBelowDesignHeight();
    void fitBackupStatus();
    // The heading shows the selected server's name, cut to the label's width:
    // a label lays out its whole text at every repaint.
    void showServerName(const QString& name);
    void fitServerName();
    void paintServerList(QPainter& g);
    // Gives each button the current name of its server.
    void followServerNames();
    // Rebuilds the buttons when the registry's list is another than they show
    // and keeps the selection on a listed server; else follows the names.
    void followServerList();
    static bool reportsUsers(const KMonitor::ServerClass& entry);
    void followUserCounters();
    // The scroll bar's reach and each button's width after the list or the
    // canvas changed; the selected server stays in view.
    void fitServerList();
    // How far the list is scrolled: canvas y plus this is list y.
    int serverListOffset() const;
    void keepServerInView(qint64 n);
    void followServerListScroll();
    // The main window's menus are the ones in front: no other window that
    // shows the menus is active.
    bool menusInFront() const;
    void paintLogo(QPainter& g);
    bool readMonitorConf(qint64* left, qint64* top, qint64* n);
    void setTrayleftpos(qint64 left, qint64 top);
    void onSupervisorStatus();
    void onSupervisorMode();
    static qint64 reportedUsers(const KMonitor::ServerClass& entry);
    bool confirmStop(qint64 users);
    void logThrough(KMonitor::ServerClass& entry, const char* place, const QString& message);
    void openConfigurationFile();
    void applyUnderlineOnHover(QLabel* label);
    bool frameCarries(const QString& value);

    KMonitor::Registry& m_registry;
    QWidget* m_content = nullptr;

    MediumList* m_userList = nullptr;
    SmallStatic* m_countTx = nullptr;
    Canvas* m_serverStatusCanvas = nullptr;
    Button* m_startButton = nullptr;
    Button* m_killUserButton = nullptr;
    Canvas* m_serverListCanvas = nullptr;
    QScrollBar* m_serverListScroll = nullptr;
    QLabel* m_serverNameLabel = nullptr;
    MediumStatic* m_serverIDLabel = nullptr;
    QFrame* m_backupSeparator = nullptr;
    MediumStatic* m_serverStatusTx = nullptr;
    Canvas* m_logoCanvas = nullptr;
    Canvas* m_systemStatusCanvas = nullptr;
    Button* m_systemStartButton = nullptr;
    MediumStatic* m_dbVersionState = nullptr;
    MediumStatic* m_dbVersion = nullptr;
    MyServerStatusListbox* m_statusLog = nullptr;
    MediumStatic* m_backupStatusTx = nullptr;
    QToolButton* m_triangle = nullptr;
    QTimer m_listRefreshTimer;
    QTimer m_restartTimer;
    QTimer m_settingsWrite;
    bool m_settingsPending = false;

    std::vector<std::unique_ptr<NavButtonClass>> m_buttons;
    // Monitor.conf is written only once an opening has read it, so that
    // the start-up's own sizing never replaces the saved place and selection.
    bool m_settingsRead = false;
    QString m_restartServerId;
    // The selected server's backup status as reported; the label shows it
    // shortened to its width.
    QString m_backupStatus = QStringLiteral(".");
    QString m_serverName;
    // The server whose users the user list shows.
    QString m_userListServer;
};

// The display form of a database version of six digits: "120000" is 12.0,
// "080418" 8.4.18, "110300" 11.3.
QString databaseVersionText(const QString& pgVersion);

} // namespace kestovan
