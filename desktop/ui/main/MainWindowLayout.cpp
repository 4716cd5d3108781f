// The main window as it is built: its own properties and its controls, each at
// its place in the 750 x 600 content area with the edges it follows.
#include "desktop/core/BuilderModule.h"
#include "desktop/core/Loc.h"
#include "desktop/monitor/Registry.h"
#include "desktop/ui/controls/Anchoring.h"
#include "desktop/ui/controls/Button.h"
#include "desktop/ui/controls/MediumList.h"
#include "desktop/ui/controls/MediumStatic.h"
#include "desktop/ui/controls/SmallStatic.h"
#include "desktop/ui/main/Canvas.h"
#include "desktop/ui/main/MainWindow.h"
#include "desktop/ui/main/MenuBar1.h"
#include "desktop/ui/main/StatusLogList.h"

#include <QFrame>
#include <QHeaderView>
#include <QMenuBar>
#include <QScrollBar>
#include <QToolButton>
#include <algorithm>
#include <functional>

namespace kestovan {
namespace {

constexpr QColor Black{0, 0, 0};
constexpr QColor VersionGrey{0xCF, 0xCF, 0xCF};
constexpr QColor IdentifierGrey{0x99, 0x99, 0x99};

// The content area below the menu bar. Its anchors are applied first; then
// the window's own fitting runs.
class Content final : public QWidget
{
public:
    // The callback is called without a check in resizeEvent, and an empty std::function would
    // throw there, so a callable must be passed.
    explicit Content(std::function<void()> afterResize) : m_afterResize(std::move(afterResize)) {}

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        m_afterResize();
    }

private:
    std::function<void()> m_afterResize;
};

// Works on a copy of the widget's palette and replaces one role, so the other colours stay as they
// were. Calling it again later replaces the colour, as the Open handler of m_serverIDLabel does.
void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

constexpr Anchors L = Anchor::Left;
constexpr Anchors T = Anchor::Top;
constexpr Anchors R = Anchor::Right;
constexpr Anchors B = Anchor::Bottom;

} // namespace

// Order matters here: the menu bar comes first because its height enters the size limits, then the
// content at its design size, then the controls, and only then the table that places them.
// Colours, fonts, signals and timers follow once the widgets exist.
void MainWindow::buildControls()
{
    setWindowTitle(QStringLiteral("Kestovan Server"));
    setObjectName(QStringLiteral("MainWindow"));
    setMenuBar(MenuBar1::instance().buildFor(this));

    // The callback dereferences m_userList, m_triangle and other controls created further down. Qt
    // holds back the resize event of a hidden widget until it is about to be shown, so this must
    // run before the window is visible.
    m_content = new Content([this] {
        fitBelowDesignHeight();
        fitServerList();
    });
    m_content->setObjectName(QStringLiteral("MainWindowContent"));
    // A child widget does not paint its own Window colour unless this is set; without it the white
    // palette below would have no effect.
    m_content->setAutoFillBackground(true);
    QPalette white = m_content->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_content->setPalette(white);
    // The anchors take the content's size when the first control is placed.
    m_content->resize(DesignSize);
    // The content was created without a parent; the main window takes ownership of it here.
    setCentralWidget(m_content);
    setContentSize(DesignSize);
    // MinimumSize and MaximumSize describe the content area, while the window's limits include the
    // menu bar. With a bar 22 pixels high, both heights grow by 22.
    const int bar = menuBar()->sizeHint().height();
    setMinimumSize(MinimumSize.width(), MinimumSize.height() + bar);
    setMaximumSize(MaximumSize.width(), MaximumSize.height() + bar);

    m_userList = new MediumList(m_content);
    m_countTx = new SmallStatic(m_content);
    m_serverStatusCanvas = new Canvas(m_content);
    m_startButton = new Button(Loc::MainWindowStartServer(), m_content);
    m_killUserButton = new Button(Loc::MainWindowRemoveUser(), m_content);
    m_serverListCanvas = new Canvas(m_content);
    // A child of the server list's canvas, so it is not in the layout table below, which places
    // the other controls.
    m_serverListScroll = new QScrollBar(Qt::Vertical, m_serverListCanvas);
    m_serverNameLabel = new QLabel(m_content);
    m_serverIDLabel = new MediumStatic(m_content);
    m_backupSeparator = new QFrame(m_content);
    m_serverStatusTx = new MediumStatic(m_content);
    m_logoCanvas = new Canvas(m_content);
    // The two controls created next are children of this strip and keep to its right edge, so it
    // has its design width before they are placed. At 750 wide, the status canvas ends at 654 + 76
    // = 730, 20 pixels from the edge.
    m_logoCanvas->resize(DesignSize.width(), 44);
    m_systemStatusCanvas = new Canvas(m_logoCanvas);
    m_systemStartButton = new Button(Loc::MainWindowStartSystem(), m_logoCanvas);
    m_dbVersionState = new MediumStatic(QStringLiteral("Application-Version:"), m_content);
    m_dbVersion = new MediumStatic(QStringLiteral("DB-Version: "), m_content);
    // The log receives a function instead of a number, so that it reads the content height of the
    // moment it asks.
    m_statusLog = new MyServerStatusListbox([this] { return contentHeight(); }, m_content);
    m_backupStatusTx = new MediumStatic(QStringLiteral("."), m_content);
    m_triangle = new QToolButton(m_content);

    // One control's start state. A control that follows both left and right stretches with the
    // window: the user list starts at 210, is 520 wide, and so keeps 20 pixels free on the right
    // of the 750.
    struct Row
    {
        QWidget* control = nullptr;
        const char* name = nullptr;
        // Relative to the control's parent, which for the system status canvas and the system
        // start button is the logo strip, not the content.
        QRect place;
        Anchors anchors;
        bool shown = false;
    };
    // clang-format off
    const Row layout[] = {
        {m_userList,           "UserList",            {210, 155, 520, 335}, L | T | R,     true},
        {m_countTx,            "CountTx",             {210, 137, 520,  16}, L | T | R,     false},
        {m_serverStatusCanvas, "ServerStatusCanvas",  {207,  99,  76,  22}, L | T,         false},
        {m_startButton,        "StartButton",         {611,  99, 120,  22}, T | R,         true},
        {m_killUserButton,     "KillUserButton",      {210, 500, 128,  22}, L | T,         false},
        {m_serverListCanvas,   "ServerListCanvas",    {  0,  44, 190, 556}, L | T | B,     true},
        {m_serverNameLabel,    "ServerNameLabel",     {210,  61, 445,  22}, L | T | R,     false},
        {m_serverIDLabel,      "ServerIDLabel",       {637,  65,  93,  16}, T | R,         false},
        {m_backupSeparator,    "BackupSeparator",     {210, 529, 520,   4}, L | T | R,     false},
        {m_serverStatusTx,     "ServerStatusTx",      {295, 103, 304,  16}, L | T | R,     false},
        {m_logoCanvas,         "LogoCanvas",          {  0,   0, 750,  44}, L | T | R,     true},
        {m_systemStatusCanvas, "SystemStatusCanvas",  {654,  11,  76,  22}, T | R,         false},
        {m_systemStartButton,  "SystemStartButton",   {522,  11, 120,  22}, T | R,         false},
        {m_dbVersionState,     "DbVersionState",      {210, 577, 388,  15}, L | R | B,     false},
        {m_dbVersion,          "DbVersion",           {610, 577, 126,  15}, R | B,         true},
        {m_statusLog,          "ServerStatusListbox", {210, 559, 520,  18}, L | T | R | B, true},
        {m_backupStatusTx,     "BackupStatusTx",      {210, 534, 520,  15}, L | T | R,     true},
        {m_triangle,           "DisclosureTriangle1", {191, 559,  18,  18}, L | T,         true},
    };
    // clang-format on
    for (const Row& row : layout) {
        row.control->setObjectName(QLatin1String(row.name));
        place(row.control, row.place, row.anchors);
        // Hiding has to be explicit: Qt shows a child along with its parent unless the child
        // itself was hidden.
        row.control->setVisible(row.shown);
    }

    // The keyboard order; the drawn controls and canvases take no focus,
    // except the server list, which selects with the arrow keys.
    QWidget* tabOrder[] = {
        m_userList,       m_countTx,         m_serverStatusCanvas, m_startButton,
        m_killUserButton, m_logoCanvas,      m_serverListCanvas,   m_serverNameLabel,
        m_serverIDLabel,  m_backupSeparator, m_serverStatusTx,     m_dbVersionState,
        m_dbVersion,      m_statusLog,       m_backupStatusTx,     m_triangle};
    // Links neighbours pairwise, so the array's order is the tab order; 16 widgets give 15 links.
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // Connected users: what the user sees in two columns, the record's first
    // two fields unseen beside them.
    m_userList->setColumnCount(4);
    // Has an effect only after the column count is set, because Qt ignores a column that does not
    // exist yet.
    m_userList->setColumnHidden(2, true);
    m_userList->setColumnHidden(3, true);
    m_userList->header()->setStretchLastSection(false);
    // The widths come from fitBelowDesignHeight alone. A stretching last section or sections the
    // user can drag would upset its 60 : 40 split.
    m_userList->header()->setSectionResizeMode(QHeaderView::Fixed);
    m_userList->setRootIsDecorated(false);
    m_userList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_userList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_userList->setAttribute(Qt::WA_MacShowFocusRect, false);

    setTextColour(m_countTx, Black);
    m_serverNameLabel->setFont(BuilderModule::SystemFont(16, true));
    // A server name containing something like <b> is shown as typed instead of being read as
    // markup.
    m_serverNameLabel->setTextFormat(Qt::PlainText);
    // Selectable text also lets the label take focus on a click, which is how the Copy command of
    // the Edit menu finds the selection.
    m_serverNameLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_serverNameLabel->setToolTip(QStringLiteral("Konfiguration öffnen"));
    m_serverIDLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_backupSeparator->setFrameShape(QFrame::HLine);
    m_backupSeparator->setFrameShadow(QFrame::Sunken);
    setTextColour(m_serverStatusTx, Black);
    setTextColour(m_dbVersionState, VersionGrey);
    m_dbVersionState->setToolTip(QStringLiteral("Application Location"));
    setTextColour(m_dbVersion, VersionGrey);
    m_dbVersion->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_dbVersion->setToolTip(QStringLiteral("Postgres Location"));
    setTextColour(m_backupStatusTx, Black);
    m_backupStatusTx->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_killUserButton->setDefaultDisabled(true);
    m_killUserButton->Enable(false);
    m_serverListCanvas->setFocusPolicy(Qt::StrongFocus);
    // Using the scroll bar leaves the focus on the canvas, so the arrow keys go on selecting
    // servers.
    m_serverListScroll->setFocusPolicy(Qt::NoFocus);
    m_serverListScroll->hide();
    m_triangle->setArrowType(Qt::RightArrow);
    m_triangle->setCheckable(true);
    m_triangle->setAutoRaise(true);
    // Reached with the Tab key only; a click on the triangle does not take the focus from another
    // control.
    m_triangle->setFocusPolicy(Qt::TabFocus);

    connect(m_serverIDLabel, &MediumStatic::Open, this,
            [this] { setTextColour(m_serverIDLabel, IdentifierGrey); });
    // The button switches itself off after each use and has to be enabled again before the next
    // one.
    connect(m_killUserButton, &Button::eOpen, this, [this] { m_killUserButton->Enable(false); });

    m_listRefreshTimer.setObjectName(QStringLiteral("ServerListRefreshTimer"));
    // Only the interval is set here; unlike the restart timer below, this one is not started yet.
    m_listRefreshTimer.setInterval(ListRefreshPeriod);
    m_restartTimer.setObjectName(QStringLiteral("RestartTimer"));
    m_restartTimer.setInterval(RestartPeriod);
    m_restartTimer.start();
    // Starting a running single-shot timer begins its delay anew, so several changes in quick
    // succession end in one call of flushMonitorPreferences.
    m_settingsWrite.setSingleShot(true);
    m_settingsWrite.setInterval(SettingsWriteDelay);
    connect(&m_settingsWrite, &QTimer::timeout, this, &MainWindow::flushMonitorPreferences);
}

// Runs after each resize of the content, once the anchors have moved the controls. The columns,
// the triangle and the two texts are fitted at any height; the rest applies only below the design
// height.
void MainWindow::fitBelowDesignHeight()
{
    // The user list shares its width 60 : 40 between the name and the second column.
    const int listWidth = std::max(0, m_userList->width() - 2 * m_userList->frameWidth());
    m_userList->setColumnWidth(0, listWidth * 6 / 10);
    // The second column takes the remainder, so rounding loses no pixel: a list 520 wide with a
    // frame of 1 leaves 518, split into 310 and 208.
    m_userList->setColumnWidth(1, listWidth - listWidth * 6 / 10);

    m_triangle->setArrowType(m_content->height() >= TallHeight ? Qt::DownArrow : Qt::RightArrow);
    fitBackupStatus();
    fitServerName();

    // Below the design height the bottom strip moves up with the bottom edge
    // and the user list gives up the room, so that the log keeps one row and
    // nothing lies over anything else.
    const int shortBy = DesignSize.height() - m_content->height();
    // At the design height or above, the positions given by the anchors stand.
    if (shortBy <= 0)
        return;
    // Counts from the design position, not from the current one, so repeated resizes do not add
    // up. The numbers passed below repeat those of the layout table and must change together with
    // it.
    auto up = [&](QWidget* w, int designTop) { w->move(w->x(), designTop - shortBy); };
    // At a content height of 550, shortBy is 50: the list shrinks to 285 and ends at 440, and the
    // button below it moves from 500 to 450, which keeps the gap of 10. The height stays positive
    // only while the content is taller than 265.
    m_userList->resize(m_userList->width(), 335 - shortBy);
    up(m_killUserButton, 500);
    up(m_backupSeparator, 529);
    up(m_backupStatusTx, 534);
    up(m_triangle, 559);
    // Replaces the height that the anchors gave the log with a single row, since it follows both
    // the top and the bottom edge.
    m_statusLog->setGeometry(m_statusLog->x(), 559 - shortBy, m_statusLog->width(),
                             MyServerStatusListbox::RowHeight);
}

} // namespace kestovan
