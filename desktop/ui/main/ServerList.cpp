// The column of server buttons on the left: building it from the registry,
// painting, hover, press and release, and the selection a release makes.
#include "desktop/core/BuilderModule.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/StatusLog.h"
#include "desktop/monitor/IncomingMessages.h"
#include "desktop/monitor/Registry.h"
#include "desktop/ui/controls/MediumStatic.h"
#include "desktop/ui/controls/NavButtonClass.h"
#include "desktop/ui/main/Canvas.h"
#include "desktop/ui/main/MainWindow.h"
#include "desktop/ui/main/StatusLogList.h"

#include <QCoreApplication>
#include <QCursor>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <limits>

namespace kestovan {
namespace {

constexpr int FirstButtonTop = 12;
constexpr int ButtonHeight = 26;
constexpr QColor ListBackground{0xF5, 0xF8, 0xF8};
constexpr QColor ListSeparator{0xE4, 0xE6, 0xE6};
const QString Deactivate = QStringLiteral("DEACTIVATE");

void log(const QString& message)
{
    StatusLog::instance().Log(message);
}

QString flagWord(bool flag)
{
    return flag ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

int MainWindow::serverListWidth() const
{
    // A shown scroll bar stands left of the separator, and the buttons end
    // before it, so that no pill lies under it.
    if (m_serverListScroll->isVisibleTo(m_serverListCanvas))
        return m_serverListCanvas->width() - 1 - m_serverListScroll->width();
    return m_serverListCanvas->width();
}

int MainWindow::serverListOffset() const
{
    return m_serverListScroll ? m_serverListScroll->value() : 0;
}

void MainWindow::fitServerList()
{
    if (!m_serverListCanvas || !m_serverListScroll)
        return;
    // Every configured server can be reached: the list is as long as its
    // buttons with the same margin below them as above, and scrolls when the
    // window shows less of it.
    const qint64 count = static_cast<qint64>(m_buttons.size()) - 1;
    const qint64 length = FirstButtonTop + ButtonHeight * count + FirstButtonTop;
    const int shown = m_serverListCanvas->height();
    const int hidden =
        static_cast<int>(std::clamp<qint64>(length - shown, 0, std::numeric_limits<int>::max()));
    const int barWidth = m_serverListScroll->sizeHint().width();
    m_serverListScroll->setGeometry(m_serverListCanvas->width() - 1 - barWidth, 0, barWidth, shown);
    m_serverListScroll->setSingleStep(ButtonHeight);
    m_serverListScroll->setPageStep(std::max(ButtonHeight, shown - ButtonHeight));
    m_serverListScroll->setRange(0, hidden);
    m_serverListScroll->setVisible(hidden > 0);
    const int buttonWidth = serverListWidth() - 1;
    for (size_t i = 1; i < m_buttons.size(); ++i)
        m_buttons[i]->Width = buttonWidth;
    keepServerInView(SelectedServerNum());
    m_serverListCanvas->update();
}

void MainWindow::keepServerInView(qint64 n)
{
    const NavButtonClass* button = serverButton(n);
    if (!button || !m_serverListScroll)
        return;
    const int top = static_cast<int>(button->Top);
    const int shown = m_serverListCanvas->height();
    const int offset = serverListOffset();
    // The button comes into view with the margin that the list has at its ends.
    if (top - FirstButtonTop < offset)
        m_serverListScroll->setValue(top - FirstButtonTop);
    else if (top + ButtonHeight + FirstButtonTop > offset + shown)
        m_serverListScroll->setValue(top + ButtonHeight + FirstButtonTop - shown);
}

void MainWindow::followServerListScroll()
{
    guarded("MainWindow.ServerListCanvas.Scroll", [&] {
        // The button under a pointer that stayed where it was is another now.
        const QPoint at = m_serverListCanvas->mapFromGlobal(QCursor::pos());
        if (m_serverListCanvas->underMouse() && m_serverListCanvas->rect().contains(at))
            ServerListCanvas_MouseMove(at.x(), at.y() + serverListOffset());
        m_serverListCanvas->update();
    });
}

bool MainWindow::ServerListCanvas_MouseWheel(QWheelEvent& event)
{
    if (!m_serverListScroll->isVisibleTo(m_serverListCanvas))
        return false;
    // The scroll bar turns the wheel, and a touchpad's pixels, as every list does.
    QCoreApplication::sendEvent(m_serverListScroll, &event);
    return true;
}

bool MainWindow::ServerListCanvas_KeyDown(int key)
{
    return guarded("MainWindow.ServerListCanvas.KeyDown", [&] {
        const qint64 count = static_cast<qint64>(m_buttons.size()) - 1;
        if (count < 1)
            return false;
        const qint64 page = std::max(1, m_serverListCanvas->height() / ButtonHeight - 1);
        const qint64 now = SelectedServerNum();
        qint64 target = now;
        switch (key) {
        case Qt::Key_Up:
            target = now - 1;
            break;
        case Qt::Key_Down:
            target = now + 1;
            break;
        case Qt::Key_PageUp:
            target = now - page;
            break;
        case Qt::Key_PageDown:
            target = now + page;
            break;
        case Qt::Key_Home:
            target = 1;
            break;
        case Qt::Key_End:
            target = count;
            break;
        default:
            return false;
        }
        target = std::clamp<qint64>(target, 1, count);
        if (target == now)
            return true;
        // The button left behind goes dark, as it does when the pointer
        // leaves it, unless the pointer is still on it: a running server's
        // button is lit while it is selected.
        if (NavButtonClass* left = serverButton(now); left && now != LastMove)
            left->Action(Deactivate);
        // A key selects as a press and a release on the button do, with the
        // same log lines and the same display.
        const NavButtonClass& button = *serverButton(target);
        LastDown = target;
        ReloadServerList(static_cast<int>(button.Left) + 1,
                         static_cast<int>(button.Top) + ButtonHeight / 2);
        return true;
    });
}

void MainWindow::repaintServerList()
{
    m_serverListCanvas->update();
}

bool MainWindow::ButtonACTIVE(qint64 n) const
{
    const NavButtonClass* button = serverButton(n);
    return button && button->ACTIVE;
}

void MainWindow::DrawButton(qint64 n)
{
    guarded("MainWindow.DrawButton", [&] {
        if (serverButton(n))
            m_serverListCanvas->update();
    });
}

std::optional<bool> MainWindow::serverRunning(qint64 n) const
{
    const KMonitor::ServerClass* entry = m_registry.server(n);
    if (!entry)
        return std::nullopt;
    return entry->shownStatus() == KMonitor::Status::Active;
}

void MainWindow::CreateServerList()
{
    guarded("MainWindow.CreateServerList", [&] {
        m_buttons.resize(1);
        const qint64 n = m_registry.lastIndex();
        log(QStringLiteral("Create serverlist with ") + QString::number(n) +
            QStringLiteral(" server"));
        qint64 top = FirstButtonTop;
        for (qint64 i = 1; i <= n; ++i) {
            log(QStringLiteral("Create serverButton ") + QString::number(i));
            const KMonitor::ServerClass& entry = m_registry.existingServer(i);
            // Servers made for the shared cluster show their names in black.
            const QString type = entry.IsSpecial ? QString() : QStringLiteral("red");
            auto button = std::make_unique<NavButtonClass>(
                *this, i, type, entry.ID,
                BuilderModule::ShownName(BuilderModule::DecodeHTML(entry.Name.toUtf8())), top,
                ButtonHeight, false);
            button->UserCounter = -1;
            m_buttons.push_back(std::move(button));
            top += ButtonHeight;
        }
        followUserCounters();
        fitServerList();
    });
}

bool MainWindow::reportsUsers(const KMonitor::ServerClass& entry)
{
    return entry.shownStatus() == KMonitor::Status::Active && entry.connected();
}

void MainWindow::followUserCounters()
{
    // One rule for every road by which a server enters the list or changes
    // its state, whichever comes first: a running server shows the number of
    // users it reported, and one that reports none (stopped, starting,
    // closing, out of reach) shows no pill.
    for (qint64 i = 1; i < static_cast<qint64>(m_buttons.size()); ++i) {
        const KMonitor::ServerClass* entry = m_registry.server(i);
        NavButtonClass& button = *m_buttons[static_cast<size_t>(i)];
        if (!entry || entry->ID != button.ID || !reportsUsers(*entry))
            button.UserCounter = -1;
        else if (button.UserCounter < 0)
            button.UserCounter = KMonitor::IncomingMessages::userCount(entry->Userlist);
    }
}

void MainWindow::followServerList()
{
    guarded("MainWindow.FollowServerList", [&] {
        const qint64 count = m_registry.lastIndex();
        bool same = static_cast<qint64>(m_buttons.size()) == count + 1;
        for (qint64 i = 1; same && i <= count; ++i)
            same = m_registry.existingServer(i).ID == m_buttons[static_cast<size_t>(i)]->ID;
        if (same) {
            followServerNames();
            return;
        }
        // The configurations were read again and the list is another: the
        // buttons follow it, and the selection follows its server to its new
        // place. A selected server that has left the list (removed, or hidden
        // by its file) gives way to the first one listed, so that no command
        // acts on an entry that is not shown.
        const NavButtonClass* selected = serverButton(SelectedServerNum());
        const QString selectedId = selected ? selected->ID : QString();
        CreateServerList();
        LastMove = 0;
        LastDown = 0;
        if (selectedId.isEmpty())
            return;
        const qint64 n = m_registry.GetServerNumByID(selectedId);
        setSelectedServerNum(std::max<qint64>(n, 0));
        if (NavButtonClass* button = serverButton(n))
            button->Selected = true;
        ShowServer();
        repaintServerList();
    });
}

void MainWindow::followServerNames()
{
    // A server renamed in the preferences keeps its entry, its button and its
    // heading; a button whose entry has gone waits for the list to be rebuilt.
    for (qint64 i = 1; i < static_cast<qint64>(m_buttons.size()); ++i) {
        const KMonitor::ServerClass* entry = m_registry.server(i);
        NavButtonClass& button = *m_buttons[static_cast<size_t>(i)];
        if (entry && entry->ID == button.ID)
            button.Caption =
                BuilderModule::ShownName(BuilderModule::DecodeHTML(entry->Name.toUtf8()));
    }
    if (const KMonitor::ServerClass* shown = m_registry.server(SelectedServerNum()))
        showServerName(BuilderModule::ShownName(BuilderModule::DecodeHTML(shown->Name.toUtf8())));
}

void MainWindow::showServerName(const QString& name)
{
    m_serverName = name;
    fitServerName();
}

void MainWindow::fitServerName()
{
    const QFont& font = m_serverNameLabel->font();
    m_serverNameLabel->setText(BuilderModule::CutString(
        m_serverName, m_serverNameLabel->contentsRect().width(), font.pixelSize(), font.bold()));
}

qint64 MainWindow::HitButton(int x, int y) const
{
    return guarded("MainWindow.HitButton", [&]() -> qint64 {
        for (qint64 i = 1; i < static_cast<qint64>(m_buttons.size()); ++i) {
            if (m_buttons[static_cast<size_t>(i)]->Hit(x, y))
                return i;
        }
        return 0;
    });
}

void MainWindow::SelectServer(const QString& id)
{
    const qint64 n = m_registry.GetServerNumByID(id);
    if (n <= 0)
        return;
    setSelectedServerNum(n);
    if (NavButtonClass* button = serverButton(n))
        button->Selected = true;
    ShowServer();
}

void MainWindow::paintServerList(QPainter& g)
{
    guarded("MainWindow.ServerListCanvas.Paint", [&] {
        const int w = m_serverListCanvas->width();
        const int h = m_serverListCanvas->height();
        g.fillRect(QRect(0, 0, w - 1, h), ListBackground);
        g.setPen(ListSeparator);
        g.drawLine(w - 1, 0, w - 1, h);
        const int offset = serverListOffset();
        g.translate(0, -offset);
        for (size_t i = 1; i < m_buttons.size(); ++i) {
            const NavButtonClass& button = *m_buttons[i];
            if (button.Top + button.Height >= offset && button.Top <= offset + h)
                m_buttons[i]->Draw(g);
        }
    });
}

void MainWindow::ServerListCanvas_MouseMove(int x, int y)
{
    guarded("MainWindow.ServerListCanvas.MouseMove", [&] {
        const qint64 h = HitButton(x, y);
        if (h != LastMove) {
            if (NavButtonClass* previous = serverButton(LastMove))
                previous->Action(Deactivate);
        }
        if (NavButtonClass* button = serverButton(h))
            button->MouseMove(x, y);
        LastMove = h;
    });
}

void MainWindow::ServerListCanvas_MouseExit()
{
    guarded("MainWindow.ServerListCanvas.MouseExit", [&] {
        if (NavButtonClass* previous = serverButton(LastMove)) {
            previous->Action(Deactivate);
            LastMove = 0;
        }
    });
}

bool MainWindow::ServerListCanvas_MouseDown(int x, int y)
{
    return guarded("MainWindow.ServerListCanvas.MouseDown", [&] {
        const qint64 h = HitButton(x, y);
        log(QStringLiteral("MainWindow.ServerListCanvas.MouseDown i=") + QString::number(h) +
            QStringLiteral(" lastdown=") + QString::number(LastDown));
        if (h != LastMove && LastMove >= 1) {
            if (NavButtonClass* previous = serverButton(LastMove))
                previous->Action(Deactivate);
            LastMove = 0;
        }
        // A press on empty space goes to the first button, which ignores it
        // unless it is lit; with no server at all there is nothing to select.
        const qint64 target = h >= 1 ? h : 1;
        NavButtonClass* button = serverButton(target);
        if (!button)
            throw Error(ErrorKind::OutOfBounds, QStringLiteral("ServerButtons(1)"));
        button->MouseDown(x, y);
        LastDown = target;
        return true;
    });
}

void MainWindow::ServerListCanvas_MouseUp(int x, int y)
{
    ReloadServerList(x, y);
}

void MainWindow::ReloadServerList(int x, int y)
{
    guarded("MainWindow.ReloadServerList", [&] {
        const bool refresh = x == 0 && y == 0;
        qint64 h = HitButton(x, y);
        if (refresh) {
            h = SelectedServerNum();
            LastDown = SelectedServerNum();
        }
        log(QStringLiteral("MainWindow.ReloadServerListLast selected Server: ") +
            QString::number(LastDown));
        log(QStringLiteral("MainWindow.ReloadServerListNew selected Server: ") +
            QString::number(h));
        if (h != LastDown && LastDown > 0) {
            if (NavButtonClass* pressed = serverButton(LastDown)) {
                pressed->Action(Deactivate);
                pressed->MouseUp(x, y);
            }
        }
        if (SelectedServerNum() > 0 && h != SelectedServerNum()) {
            if (NavButtonClass* previous = serverButton(SelectedServerNum()))
                previous->Selected = false;
            m_content->update();
        }
        if (h == 0 || refresh) {
            m_statusLog->DeleteAllRows();
            StatusLog::instance().clear();
            log(QStringLiteral("TryKControlConnection..."));
            m_registry.TryKControlConnection();
        }
        setSelectedServerNum(h);
        if (h > 0) {
            if (NavButtonClass* button = serverButton(h)) {
                button->Selected = true;
                button->MouseUp(x, y);
            }
            log(QString(57, QLatin1Char('-')));
            ShowServer();
        } else {
            LastDown = 0;
            ShowServer();
        }
        const KMonitor::ServerClass* entry = selectedServer();
        if (!entry) {
            log(QStringLiteral("Server(SelectedServerNum)=NIL!"));
            return;
        }
        if (entry->IsSpecial || entry->IsConverted)
            m_dbVersionState->setText(
                QStringLiteral(KESTOVAN_VERSION_SHORT) + QStringLiteral(" (") +
                QString::number(KESTOVAN_BUILD_NUMBER) + QStringLiteral(")           Spezial = ") +
                flagWord(entry->IsSpecial) + QStringLiteral(" -  Converted = ") +
                flagWord(entry->IsConverted));
        m_dbVersion->setText(QStringLiteral("DB-Version: ") +
                             databaseVersionText(entry->PgVersion));
        log({});
        log(entry->ConfPath + QLatin1Char('/') + entry->ID + QStringLiteral(".conf "));
        log(QStringLiteral("id:") + entry->ID);
        log(QStringLiteral("name:") + entry->Name);
        log(QStringLiteral("baseport:") + QString::number(entry->BasePort));
        log(QStringLiteral("datapath:") + entry->DataPath);
        log(QStringLiteral("dbversion:") + entry->PgVersion);
        log(QStringLiteral("special:") + flagWord(entry->IsSpecial));
        log(QStringLiteral("converted:") + flagWord(entry->IsConverted));
        log(QString(61, QLatin1Char('-')));
        m_content->update();
    });
}

} // namespace kestovan
