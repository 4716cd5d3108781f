// The main window's life: building, the registry's signals, the opening work
// with Monitor.conf and the placement, the frame events, the tall and short
// height, and the status log's clicks.
#include "desktop/ui/main/MainWindow.h"

#include "desktop/core/App.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/core/BundleResources.h"
#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Loc.h"
#include "desktop/core/Preferences.h"
#include "desktop/core/StatusLog.h"
#include "desktop/monitor/IncomingMessages.h"
#include "desktop/monitor/Registry.h"
#include "desktop/ui/controls/Button.h"
#include "desktop/ui/controls/MediumList.h"
#include "desktop/ui/controls/MediumStatic.h"
#include "desktop/ui/controls/NavButtonClass.h"
#include "desktop/ui/main/Canvas.h"
#include "desktop/ui/main/MenuBar1.h"
#include "desktop/ui/main/MonitorConf.h"
#include "desktop/ui/main/Placement.h"
#include "desktop/ui/main/StatusLogList.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QMenuBar>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>

namespace kestovan {
namespace {

// Not owned. The constructor sets it, and the destructor clears it only if it still names the
// window being destroyed, so a newer window stays registered.
MainWindow* theWindow = nullptr;

void log(const QString& message)
{
    StatusLog::instance().Log(message);
}

} // namespace

MainWindow::MainWindow(KMonitor::Registry& registry, QWidget* parent)
    : QMainWindow(parent), m_registry(registry)
{
    theWindow = this;
    m_buttons.emplace_back(); // element 0 holds no button
    // The rest of the constructor connects and fills the controls, so they have to exist from here
    // on.
    buildControls();

    // Lines logged before the window existed appear first.
    const StatusLog& statusLog = StatusLog::instance();
    // Row i and message i belong together: the list shows the row, and a click on it later
    // searches the message for a path to open.
    for (qsizetype i = 0; i < statusLog.rows().size(); ++i)
        m_statusLog->Addrow(statusLog.rows().at(i), statusLog.messages().at(i));
    // The list box is the context of the connection, so lines logged after its destruction no
    // longer reach this lambda.
    connect(
        &StatusLog::instance(), &StatusLog::logged, m_statusLog,
        [this](const QString& row, const QString& message) { m_statusLog->Addrow(row, message); });
    connect(m_statusLog, &MyServerStatusListbox::CellClick, this,
            &MainWindow::ServerStatusListbox_CellClick);

    // The buttons keep their places in the whole list; the canvas shows the
    // part of it that its scroll bar has reached.
    m_serverListCanvas->Paint = [this](QPainter& g) { paintServerList(g); };
    // The handlers work in list coordinates. With the list scrolled by 100, a mouse position at
    // canvas y 30 is passed on as y 130.
    m_serverListCanvas->MouseMove = [this](int x, int y) {
        ServerListCanvas_MouseMove(x, y + serverListOffset());
    };
    m_serverListCanvas->MouseDown = [this](int x, int y) {
        return ServerListCanvas_MouseDown(x, y + serverListOffset());
    };
    m_serverListCanvas->MouseUp = [this](int x, int y) {
        ServerListCanvas_MouseUp(x, y + serverListOffset());
    };
    m_serverListCanvas->MouseExit = [this] { ServerListCanvas_MouseExit(); };
    m_serverListCanvas->MouseWheel = [this](QWheelEvent& event) {
        return ServerListCanvas_MouseWheel(event);
    };
    m_serverListCanvas->KeyDown = [this](int key) { return ServerListCanvas_KeyDown(key); };
    connect(m_serverListScroll, &QScrollBar::valueChanged, this,
            [this] { followServerListScroll(); });
    m_logoCanvas->Paint = [this](QPainter& g) { paintLogo(g); };
    m_serverStatusCanvas->Paint = [this](QPainter& g) {
        // Without a selected server nothing is drawn, not even the unlit lamps.
        guarded("MainWindow.ServerStatusCanvas.Paint", [&] {
            if (KMonitor::ServerClass* entry = selectedServer())
                TrafficLight::draw(g, KMonitor::statusWord(entry->shownStatus()));
        });
    };
    m_systemStatusCanvas->Paint = [this](QPainter& g) {
        guarded("MainWindow.SystemStatusCanvas.Paint", [&] {
            if (KMonitor::SystemControlClass* supervisor = m_registry.SystemControl())
                TrafficLight::draw(g, KMonitor::supervisorWord(supervisor->status));
        });
    };

    connect(m_startButton, &Button::Action, this, &MainWindow::StartButton_Action);
    connect(m_systemStartButton, &Button::Action, this, &MainWindow::SystemStartButton_Action);
    connect(m_killUserButton, &Button::Action, this, &MainWindow::KillUserButton_Action);
    connect(m_userList, &QTreeWidget::itemSelectionChanged, this, [this] {
        guarded("MainWindow.UserList.Change",
                [&] { m_killUserButton->Enable(m_userList->selectedRow() >= 0); });
    });
    connect(m_triangle, &QToolButton::clicked, this, &MainWindow::DisclosureTriangle1_Action);
    connect(&m_listRefreshTimer, &QTimer::timeout, this, [this] {
        ReloadServerList(0, 0);
        log(QStringLiteral("MainWindow.ServerListRefreshTimer.Action."));
    });
    connect(&m_restartTimer, &QTimer::timeout, this, &MainWindow::RestartTimer_Action);

    applyUnderlineOnHover(m_serverNameLabel);
    applyUnderlineOnHover(m_serverIDLabel);
    applyUnderlineOnHover(m_dbVersionState);
    applyUnderlineOnHover(m_dbVersion);
    applyUnderlineOnHover(m_backupStatusTx);

    bindMenus();
    connectRegistry();
    // With this flag set the supervisor's controls appear at once, without waiting for the
    // registry's supervisorModeEntered signal.
    if (Preferences::Betafunction)
        onSupervisorMode();
}

MainWindow::~MainWindow()
{
    // A write that is still waiting for its timer would be lost with the window. The flush looks
    // up the selected server, so the registry has to outlive the window.
    flushMonitorPreferences();
    if (theWindow == this)
        theWindow = nullptr;
}

MainWindow* MainWindow::instance()
{
    return theWindow;
}

void MainWindow::LogToServerStatusListbox(const QString& message)
{
    log(message);
}

qint64 MainWindow::SelectedServerNum() const
{
    return m_registry.SelectedServerNum;
}

void MainWindow::setSelectedServerNum(qint64 n)
{
    // The number is stored in the registry unchecked; one that names no entry makes selectedServer
    // return nullptr. Only the number and the scroll position change here: marking the button and
    // refreshing the details is left to the caller, as Open does.
    m_registry.SelectedServerNum = n;
    keepServerInView(n);
}

KMonitor::ServerClass* MainWindow::selectedServer() const
{
    return m_registry.server(m_registry.SelectedServerNum);
}

NavButtonClass* MainWindow::serverButton(qint64 n) const
{
    // With four elements the valid numbers are 1 to 3. The returned button belongs to m_buttons,
    // so the pointer must not be kept across a rebuild of the list.
    if (n < 1 || n >= static_cast<qint64>(m_buttons.size()))
        return nullptr;
    return m_buttons[static_cast<size_t>(n)].get();
}

int MainWindow::contentHeight() const
{
    return m_content ? m_content->height() : 0;
}

// While there is no content widget this is the invalid QSize() of -1 by -1, whereas contentHeight
// gives 0.
QSize MainWindow::contentSize() const
{
    return m_content ? m_content->size() : QSize();
}

void MainWindow::setContentSize(const QSize& size)
{
    // resize sets the size of the whole window, so the menu bar's height is added: content of 750
    // by 600 under a bar of 22 needs 750 by 622.
    const int bar = menuBar() ? menuBar()->sizeHint().height() : 0;
    resize(size.width(), size.height() + bar);
    // A window that is not shown yet lays its content out only when it is;
    // the content takes its size now, so that everything reads the new size.
    if (m_content && !isVisible())
        m_content->resize(size);
}

void MainWindow::setContentHeight(int height)
{
    setContentSize({contentSize().width(), height});
}

void MainWindow::connectRegistry()
{
    using KMonitor::Registry;
    connect(&m_registry, &Registry::statusChanged, this, &MainWindow::UpdateStatus);
    connect(&m_registry, &Registry::userListChanged, this, &MainWindow::UpdateUserList);
    connect(&m_registry, &Registry::backupChanged, this,
            [this] { guarded("MainWindow.UpdateBackup", [&] { UpdateBackup(); }); });
    connect(&m_registry, &Registry::serverListChanged, this, [this] {
        // The buttons come first: followServerList may replace them, and counters set before that
        // would go with the old ones.
        followServerList();
        followUserCounters();
        repaintServerList();
    });
    connect(&m_registry, &Registry::userCountChanged, this, [this](qint64 n, int count) {
        // A button can still stand for the server that had this number before the list changed.
        // The count is therefore taken only when the IDs agree and the server reports users;
        // otherwise the button gets -1.
        const KMonitor::ServerClass* entry = m_registry.server(n);
        if (NavButtonClass* button = serverButton(n))
            button->UserCounter =
                entry && entry->ID == button->ID && reportsUsers(*entry) ? count : -1;
        repaintServerList();
    });
    connect(&m_registry, &Registry::connectionFailed, this, [this](qint64) {
        if (NavButtonClass* button = serverButton(LastMove))
            button->Action(QStringLiteral("DEACTIVATE"));
        UpdateStatus();
    });
    connect(&m_registry, &Registry::supervisorModeEntered, this, &MainWindow::onSupervisorMode);
    connect(&m_registry, &Registry::supervisorStatusChanged, this, &MainWindow::onSupervisorStatus);
    connect(&m_registry, &Registry::serverSelectionRequested, this, [this](const QString& id) {
        // The requested server may be new to the list, so the buttons are rebuilt before one of
        // them is selected.
        CreateServerList();
        // Without a server to select (a dialog cancelled), the selection stays
        // and shows on its new button.
        NavButtonClass* button = serverButton(SelectedServerNum());
        if (button && m_registry.GetServerNumByID(id) <= 0)
            button->Selected = true;
        SelectServer(id);
        m_serverListCanvas->repaint();
    });
}

void MainWindow::onSupervisorMode()
{
    m_systemStartButton->show();
    m_systemStatusCanvas->show();
    // Servers cannot be started from here until onSupervisorStatus finds the supervisor active.
    m_startButton->Enable(false);
}

void MainWindow::onSupervisorStatus()
{
    guarded("MainWindow.SystemStatusCanvas.Status", [&] {
        const KMonitor::SystemControlClass* supervisor = m_registry.SystemControl();
        if (!supervisor)
            return;
        m_systemStatusCanvas->update();
        // Only a settled status changes the two buttons. While the supervisor is starting or
        // closing, the caption and the start button keep what the last settled status gave them; a
        // status not listed counts as stopped.
        switch (supervisor->status) {
        case KMonitor::Status::Active:
            m_systemStartButton->setCaption(Loc::MainWindowStopSystem());
            m_startButton->Enable(true);
            break;
        case KMonitor::Status::Pending:
        case KMonitor::Status::Closing:
            break;
        default:
            m_systemStartButton->setCaption(Loc::MainWindowStartSystem());
            m_startButton->Enable(false);
            break;
        }
        UpdateStatus();
    });
}

// --- the opening work -------------------------------------------------------

bool MainWindow::readMonitorConf(qint64* left, qint64* top, qint64* n)
{
    *left = 0;
    *top = 0;
    *n = 0;
    const QString file = MonitorConf::path(BuilderModule::ConfigurationsFolder);
    const std::optional<MonitorSettings> settings = MonitorConf::read(file);
    // The three results are already 0 here, so the caller can use them after a false return too.
    if (!settings) {
        log(QStringLiteral("Monitor.conf not found!"));
        return false;
    }
    log(QDir::toNativeSeparators(file));
    // Starting from the present size keeps a dimension that the file does not give. The others are
    // limited, so a saved width of 300 becomes 750 and one of 5000 becomes 2000. The limit is
    // applied to the 64-bit value, before the cast to int could cut a huge number.
    QSize size = contentSize();
    if (settings->width)
        size.setWidth(static_cast<int>(
            std::clamp<qint64>(*settings->width, MinimumSize.width(), MaximumSize.width())));
    if (settings->height)
        size.setHeight(static_cast<int>(
            std::clamp<qint64>(*settings->height, MinimumSize.height(), MaximumSize.height())));
    setContentSize(size);
    *left = settings->left;
    *top = settings->top;
    *n = m_registry.GetServerNumByID(settings->lastSelectedServer);
    return true;
}

void MainWindow::setTrayleftpos(qint64 left, qint64 top)
{
    guarded("MainWindow.setTrayleftpos", [&] {
        // Without a position from Placement the window stays where it is.
        if (const std::optional<QPoint> at =
                Placement::place(left, top, Placement::desktopScreens()))
            move(*at);
    });
}

void MainWindow::Open()
{
    guarded("MainWindow.Open", [&] {
        // While this is set, moveEvent and resizeEvent ask for no write, so restoring the saved
        // place is not taken for a change by the user.
        WhileOpen = true;
        // The title bar stays as the desktop draws it.
        const QString folder = BuilderModule::ConfigurationsFolder;
        // The local copy serves this check only. readMonitorConf reads the folder from
        // BuilderModule again and so picks up one that the search has set.
        if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
            log(QStringLiteral("Searching for ConfigurationsFolder..."));
            if (App* app = App::instance())
                app->FindFolders(true);
        } else {
            log(QDir::toNativeSeparators(folder));
        }
        qint64 left = 0;
        qint64 top = 0;
        qint64 n = 0;
        if (readMonitorConf(&left, &top, &n))
            setTrayleftpos(left, top);
        WhileOpen = false;
        // Set even when there was no file to read, so that a first run can write one too.
        m_settingsRead = true;

        CreateServerList();
        // Servers are numbered from 1, so a last index of 0 means that there are none.
        if (m_registry.lastIndex() != 0) {
            // Without Monitor.conf n is still 0, and the first server is selected instead.
            if (n == 0)
                n = 1;
            setSelectedServerNum(n);
            if (NavButtonClass* button = serverButton(n))
                button->Selected = true;
            log(QStringLiteral("Zuletzt ausgewählter Server: ") + QString::number(n));
            ShowServer();
        } else {
            // Without a server only the supervisor's button is offered.
            ShowServer();
            if (App* app = App::instance(); app && app->InitFinished)
                Q_EMIT addServerRequested();
        }
        UpdateStatus();
        m_content->repaint();
    });
}

void MainWindow::WriteMonitorPreferences(bool)
{
    if (!m_settingsRead)
        return;
    m_settingsPending = true;
    // Starting a running QTimer restarts it, so the delay counts from the latest request. With a
    // delay of 250 ms, requests at 0, 100 and 200 ms end in one write at about 450 ms.
    m_settingsWrite.start();
}

void MainWindow::flushMonitorPreferences()
{
    if (!m_settingsPending)
        return;
    // Cleared before the attempt: a write that fails is logged and not tried again until something
    // asks for the next one.
    m_settingsPending = false;
    m_settingsWrite.stop();
    guarded("MainWindow.WriteMonitorPreferences", [&] {
        const QString folder = BuilderModule::ConfigurationsFolder;
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            return;
        MonitorSettings settings;
        // The frame's place, which the opening moves the window back to.
        settings.left = x();
        settings.top = y();
        // The content's size is saved because setContentSize adds the menu bar when it is read
        // back. With the outer height saved, a bar of 22 would make the window 22 pixels taller at
        // each start.
        settings.width = contentSize().width();
        settings.height = contentSize().height();
        // The ID is saved and not the number, which is only a place in the list; readMonitorConf
        // looks up the number that the ID has by then. Without a selection the field keeps its
        // default.
        if (KMonitor::ServerClass* entry = selectedServer())
            settings.lastSelectedServer = entry->ID;
        QString error;
        if (!MonitorConf::write(MonitorConf::path(folder), settings, &error))
            log(QStringLiteral("Monitor.conf konnte nicht geschrieben werden und bleibt "
                               "unverändert: ") +
                error);
    });
}

void MainWindow::RestartMainwindow()
{
    // The block returns true only at its end, so `released` tells whether the loop got through all
    // servers.
    const bool released = guarded("MainWindow.RestartMainwindow", [&] {
        // The last index is itself a valid number. Numbers without an entry and entries without a
        // connection are passed over.
        for (qint64 i = 1; i <= m_registry.lastIndex(); ++i) {
            if (KMonitor::ServerClass* entry = m_registry.server(i); entry && entry->Connector)
                entry->Connector->Disconnect();
        }
        return true;
    });
    // This goes through closeEvent, so a restore under way or the quit guard can still keep the
    // window open.
    if (!released)
        close();
}

// --- frame events -------------------------------------------------------------

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Closing the window ends the application; the quit's own closing of
    // the windows does not quit a second time.
    if (!QCoreApplication::closingDown() &&
        (refuseQuitDuringRestore() || (m_quitGuard && !m_quitGuard()))) {
        // An ignored close event leaves the window open and the application running. The restore
        // is checked first, so the quit guard is not asked while one is under way.
        event->ignore();
        return;
    }
    // The exit below would come before the write timer fires, so a pending change of place or
    // selection is written now.
    flushMonitorPreferences();
    event->accept();
    if (!QCoreApplication::closingDown())
        QCoreApplication::exit(0);
}

bool MainWindow::refuseQuitDuringRestore()
{
    // The restart after a restore is this window's to do: quit in the middle
    // of it, and the restored server would stay stopped.
    const KMonitor::ServerClass* entry = m_registry.restoring();
    if (!entry)
        return false;
    dialogs().Message(QStringLiteral("A restore of server ") + entry->Name +
                      QStringLiteral(" is under way. Please wait until it has finished and the "
                                     "server runs again before you quit."));
    return true;
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    if (!WhileOpen)
        WriteMonitorPreferences(false);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (!WhileOpen)
        WriteMonitorPreferences(false);
}

void MainWindow::changeEvent(QEvent* event)
{
    // The base class handles the change first; the menu items are then set again whenever the
    // window becomes active or inactive.
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        EnableMenuItems();
}

// --- the tall and the short window -------------------------------------------------

void MainWindow::DisclosureTriangle1_Action()
{
    // The height decides, not the triangle's own state, which a click may already have changed. A
    // window dragged to 700 grows to 800, and one of 900 goes back to 600.
    if (contentHeight() < TallHeight) {
        setContentHeight(TallHeight);
        m_dbVersionState->show();
        m_statusLog->showNewest();
        // setChecked does not emit clicked, so this handler is not called a second time.
        m_triangle->setChecked(true);
    } else {
        setContentHeight(DesignSize.height());
        m_triangle->setChecked(false);
    }
}

void MainWindow::ServerStatusListbox_CellClick(int row)
{
    // Unlike the triangle, a click in the log only ever enlarges the window, and a window that is
    // already tall keeps its height.
    if (contentHeight() < TallHeight) {
        setContentHeight(TallHeight);
        m_dbVersionState->show();
        m_triangle->setChecked(true);
    }
    // A click that names no existing row may still have enlarged the window, but it has no message
    // to look up.
    if (row < 0 || row >= m_statusLog->rowCount())
        return;
    // Only a folder or a plain file that a row names by an absolute path is
    // opened; the row's message is taken as it was logged.
    if (const std::optional<QString> item = openableInLogMessage(m_statusLog->rowMessage(row)))
        dialogs().OpenFolder(*item);
}

// --- the logo bar -------------------------------------------------------------------

void MainWindow::paintLogo(QPainter& g)
{
    guarded("MainWindow.LogoCanvas.Paint", [&] {
        const QImage logo = ProductLogo();
        const double W = width();
        // Without a logo the bar still gets its bottom line.
        if (!logo.isNull()) {
            const double w = logo.width();
            const double h = logo.height();
            g.setRenderHint(QPainter::SmoothPixmapTransform);
            // The logo is drawn at half its pixel size, centred on the window's width and 7 pixels
            // from the top. A picture of 400 by 80 in a window 750 wide starts at x 275 (375 -
            // 100) and covers 200 by 40.
            g.drawImage(QRectF(W / 2 - w / 4, 7, w / 2, h / 2), logo);
        }
        g.setPen(QColor(228, 230, 230));
        const int H = m_logoCanvas->height();
        // The canvas's last pixel row is H - 1; a line at H would fall outside it.
        g.drawLine(0, H - 1, m_logoCanvas->width() - 1, H - 1);
    });
}

} // namespace kestovan
