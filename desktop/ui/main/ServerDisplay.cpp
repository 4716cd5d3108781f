// The right-hand side of the main window: the selected server's details, its
// status with the start button and traffic light, its connected users and its
// backup state.
#include "common/LeadingNumber.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Keyword.h"
#include "desktop/core/Loc.h"
#include "desktop/core/Preferences.h"
#include "desktop/core/StatusLog.h"
#include "desktop/monitor/IncomingMessages.h"
#include "desktop/monitor/Registry.h"
#include "desktop/ui/controls/Button.h"
#include "desktop/ui/controls/MediumList.h"
#include "desktop/ui/controls/MediumStatic.h"
#include "desktop/ui/controls/NavButtonClass.h"
#include "desktop/ui/controls/SmallStatic.h"
#include "desktop/ui/main/Canvas.h"
#include "desktop/ui/main/MainWindow.h"

#include <QFrame>
#include <QScrollBar>
#include <utility>

namespace kestovan {
namespace {

// The hidden column of a user's row that holds the id Remove user sends.
constexpr int UserIdColumn = 3;

void log(const QString& message)
{
    StatusLog::instance().Log(message);
}

QString flagWord(bool flag)
{
    return flag ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

// Reads the number from its end: the last two digits are the patch, the two before them the minor,
// and the rest the major version. "160203" gives 16, 2 and 3, shown as "16.2.3"; "90605" gives
// "9.6.5". The minor part is always shown and the patch only when above zero, so "160000" gives
// "16.0".
QString databaseVersionText(const QString& v)
{
    const qsizetype L = v.size();
    auto number = [&](qsizetype from, qsizetype count) {
        // In a text of fewer than four characters the minor part would start before the text, so
        // the count shrinks by the missing characters. For "123" the minor range (-1, 2) becomes
        // (0, 1) and reads "1"; an empty text gives "0.0".
        if (from < 0) {
            count += from;
            from = 0;
        }
        return count > 0 ? leadingInteger(QStringView(v).mid(from, count)) : 0;
    };
    const qint64 major = number(0, L - 4);
    const qint64 minor = number(L - 4, 2);
    const qint64 patch = number(L - 2, 2);
    QString t = QString::number(major);
    t += minor > 0 ? QLatin1Char('.') + QString::number(minor) : QStringLiteral(".0");
    if (patch > 0)
        t += QLatin1Char('.') + QString::number(patch);
    return t;
}

// Refills the whole right-hand side for the selected server. It sets the parts that depend on the
// entry alone, then leaves status, users and backup to the update methods. Without an entry it
// hides the widgets, refreshes the menu and stops, so the monitor preferences are not written in
// that case.
void MainWindow::ShowServer()
{
    guarded("MainWindow.ShowServer", [&] {
        qint64 n = SelectedServerNum();
        log(QStringLiteral("MainWindow.ShowServer ") + QString::number(n));
        // With nothing selected, the first server is selected if there is one. The local n has to
        // change too, as the lookup below uses it.
        if (n == 0 && m_registry.server(1)) {
            n = 1;
            setSelectedServerNum(1);
            if (m_buttons.size() > 1) {
                if (NavButtonClass* button = serverButton(1))
                    button->Selected = true;
                else
                    log(QStringLiteral("MainWindow.ShowServer  EXCEPTION! "
                                       "ServerButtons(SelectedServerNum).Selected=true = NIL!"));
            }
        }
        m_content->update();

        KMonitor::ServerClass* e = m_registry.server(n);
        if (!e) {
            for (QWidget* w :
                 {static_cast<QWidget*>(m_serverNameLabel), static_cast<QWidget*>(m_serverIDLabel),
                  static_cast<QWidget*>(m_serverStatusCanvas),
                  static_cast<QWidget*>(m_serverStatusTx), static_cast<QWidget*>(m_startButton),
                  static_cast<QWidget*>(m_countTx), static_cast<QWidget*>(m_userList),
                  static_cast<QWidget*>(m_killUserButton), static_cast<QWidget*>(m_backupSeparator),
                  static_cast<QWidget*>(m_backupStatusTx), static_cast<QWidget*>(m_dbVersionState),
                  static_cast<QWidget*>(m_dbVersion)})
                w->hide();
            log(QStringLiteral("MainWindow.ShowServer ") + QString::number(n) +
                QStringLiteral(" NIL!"));
            EnableMenuItems();
            return;
        }

        // m_dbVersionState is left out of this list, unlike the one for hiding, because it depends
        // on IsSpecial and is decided further down.
        for (QWidget* w :
             {static_cast<QWidget*>(m_serverNameLabel), static_cast<QWidget*>(m_serverIDLabel),
              static_cast<QWidget*>(m_serverStatusCanvas), static_cast<QWidget*>(m_serverStatusTx),
              static_cast<QWidget*>(m_startButton), static_cast<QWidget*>(m_countTx),
              static_cast<QWidget*>(m_userList), static_cast<QWidget*>(m_killUserButton),
              static_cast<QWidget*>(m_backupSeparator), static_cast<QWidget*>(m_backupStatusTx),
              static_cast<QWidget*>(m_dbVersion)})
            w->show();

        // A first caption from the version and the mode alone. UpdateStatus, called below, sets it
        // again and can turn it into the stop caption.
        if (leadingInteger(e->PgVersion) < ConvertBelow)
            m_startButton->setCaption(QLatin1String(ConvertCaption));
        else if (Preferences::Betafunction)
            m_startButton->setCaption(Loc::MainWindowActivateServer());
        else
            m_startButton->setCaption(Loc::MainWindowStartServer());

        if (e->IsSpecial) {
            m_dbVersionState->show();
            m_dbVersionState->setText(
                QStringLiteral(KESTOVAN_VERSION_SHORT) + QStringLiteral(" (") +
                QString::number(KESTOVAN_BUILD_NUMBER) + QStringLiteral(") Spezial = ") +
                flagWord(e->IsSpecial) + QStringLiteral(" -  Converted = ") +
                flagWord(e->IsConverted));
        } else {
            m_dbVersionState->hide();
        }
        m_dbVersion->setText(QStringLiteral("DB-Version: ") + databaseVersionText(e->PgVersion));

        showServerName(BuilderModule::ShownName(BuilderModule::DecodeHTML(e->Name.toUtf8())));
        m_serverIDLabel->setText(e->ID);
        // The order matters: UpdateStatus still sees the previous rows when it counts users and
        // sets the remove button. UpdateUserList then rebuilds the rows and sets both again from
        // the new list.
        UpdateStatus();
        UpdateUserList();
        WriteMonitorPreferences(true);
        if (HandleModule::PrefPanelVisible)
            Q_EMIT preferencesRetargeted(n, QString());
    });
}

void MainWindow::UpdateStatus()
{
    // The supervisor's start and stop change its state without a report of
    // its own, and one that died sends none: its light follows every change.
    m_systemStatusCanvas->update();
    guarded("MainWindow.UpdateStatus", [&] {
        // Runs before the selection is checked, so it also happens when no server is selected.
        followUserCounters();
        const qint64 n = SelectedServerNum();
        if (n == 0)
            return;
        // A selection past the registry's last index is logged, and the widgets keep what they
        // showed.
        if (m_registry.lastIndex() < n) {
            log(QStringLiteral("UpdateStatus:  ") + QString::number(m_registry.lastIndex()) +
                QStringLiteral(" <= SelectedServerNum ") + QString::number(n));
            return;
        }
        KMonitor::ServerClass* e = m_registry.server(n);
        if (!e) {
            log(QStringLiteral("UpdateStatus:  Server(SelectedServerNum) = NIL!"));
            return;
        }
        using KMonitor::Status;
        // Two states are in play from here on: e->status is the entry's own, while shownStatus()
        // is what the user is told. The status text uses the shown one, and the button compares
        // both.
        const Status status = e->shownStatus();
        // Incomplete matters only once active, pending and closing are ruled out, so an incomplete
        // server that is running still reads as active.
        const QString text = status == Status::Active    ? Loc::ServerStatusActive()
                             : status == Status::Pending ? Loc::ServerStatusStarting()
                             : status == Status::Closing ? Loc::ServerStatusClosing()
                             : e->Incomplete             ? Loc::ServerStatusIncomplete()
                                                         : Loc::ServerStatusInactive();
        m_serverStatusTx->setText(text);

        // A control process that still runs can be told to stop, also while
        // the supervisor is down and the server is not shown running.
        const bool stoppable = (e->status == Status::Active || e->status == Status::Closing) &&
                               (status == e->status || e->connected());
        // For example, an entry whose own status is Active but is shown otherwise still gets the
        // stop caption while it is connected. Without a connection it falls through to the convert
        // or start caption.
        if (stoppable) {
            m_startButton->setCaption(Preferences::Betafunction ? Loc::MainWindowDeactivateServer()
                                                                : Loc::MainWindowStopServer());
            if (status == Status::Active) {
                NavButtonClass* button = serverButton(n);
                // The throw leaves the whole lambda, so the steps below, from enabling the button
                // to the menu items, do not run in that case.
                if (!button)
                    throw Error(ErrorKind::NilObject, QStringLiteral("ServerButtons(n)"));
                button->ACTIVE = true;
            }
        } else if (leadingInteger(e->PgVersion) < ConvertBelow) {
            m_startButton->setCaption(QLatin1String(ConvertCaption));
        } else {
            m_startButton->setCaption(Preferences::Betafunction ? Loc::MainWindowActivateServer()
                                                                : Loc::MainWindowStartServer());
        }

        // Outside beta mode only a pending server disables the button. In beta mode the same holds
        // while the supervisor is active; otherwise the button works only for a connected server
        // that can be stopped, so nothing can be started then.
        if (!Preferences::Betafunction) {
            m_startButton->Enable(status != Status::Pending);
        } else {
            const KMonitor::SystemControlClass* supervisor = m_registry.SystemControl();
            if (!supervisor)
                throw Error(ErrorKind::NilObject, QStringLiteral("KMonitor.SystemControl"));
            if (supervisor->status == Status::Active)
                m_startButton->Enable(status != Status::Pending);
            else
                m_startButton->Enable(stoppable && e->connected());
        }
        m_killUserButton->Enable(m_userList->selectedRow() >= 0);
        UpdateUserCount();
        UpdateBackup();
        m_serverStatusCanvas->repaint();
        m_serverStatusCanvas->update();
        repaintServerList();
        EnableMenuItems();
    });
}

// Keeps the full text in m_backupStatus and leaves the shortened one to fitBackupStatus, so the
// label never becomes the source of the status.
void MainWindow::UpdateBackup()
{
    if (SelectedServerNum() == 0)
        return;
    m_backupStatus = m_registry.existingServer(SelectedServerNum()).BackupStatus;
    // A backup's path can be longer than the line; the whole text stays at hand.
    m_backupStatusTx->setToolTip(m_backupStatus);
    fitBackupStatus();
}

// Shortens from the stored full text, not from the label's own. It can therefore run again after
// the label's width changes, and a wider label gets back the characters that were cut.
void MainWindow::fitBackupStatus()
{
    // Cut in the middle, so that both the start of a path and the backup's
    // own file name at its end stay readable.
    m_backupStatusTx->setText(m_backupStatusTx->fontMetrics().elidedText(
        m_backupStatus, Qt::ElideMiddle, m_backupStatusTx->contentsRect().width()));
}

void MainWindow::UpdateUserList()
{
    guarded("MainWindow.UpdateUserList", [&] {
        // On a busy server every login and logout sends a new list: the user
        // the administrator selected stays selected while that user is in it,
        // found again by the id that Remove user sends, and the list keeps its
        // place. Another server's users share none of this.
        const int selected = m_userList->selectedRow();
        // The id has to be read before clear(), which deletes the rows.
        const QString keptId =
            selected >= 0 ? m_userList->row(selected)->text(UserIdColumn) : QString();
        const int scrolled = m_userList->verticalScrollBar()->value();
        // The remembered server is emptied at once, so if the method returns early with no
        // selection, the next list counts as another server's and inherits neither selection nor
        // scroll position.
        const QString shownServer = std::exchange(m_userListServer, QString());
        m_userList->clear();
        if (SelectedServerNum() == 0)
            return;
        const KMonitor::ServerClass& e = m_registry.existingServer(SelectedServerNum());
        const bool sameServer = shownServer == e.ID;
        m_userListServer = e.ID;
        QTreeWidgetItem* kept = nullptr;
        for (const QString& record : KMonitor::IncomingMessages::userRecords(e.Userlist)) {
            const QStringList fields = record.split(QLatin1Char(','));
            // Fields are counted from 1, and a missing one reads as empty. The record "a,b,c,d"
            // fills the columns with d, c and a, with b in the hidden one.
            auto field = [&](int k) { return k <= fields.size() ? fields.at(k - 1) : QString(); };
            // Creating the item with the list as its parent appends it, and the list then owns it.
            auto* row = new QTreeWidgetItem(m_userList);
            row->setText(0, BuilderModule::ShownName(field(4)));
            row->setText(1, BuilderModule::ShownName(field(3)));
            row->setText(2, field(1));
            row->setText(UserIdColumn, field(2));
            // The first row with the id wins if it occurs twice, and an empty id never matches.
            if (!kept && sameServer && !keptId.isEmpty() && field(2) == keptId)
                kept = row;
        }
        if (kept) {
            m_userList->setCurrentItem(kept);
            kept->setSelected(true);
        }
        // Done after the selection is restored, because making a row current can scroll the list
        // to it.
        if (sameServer)
            m_userList->verticalScrollBar()->setValue(scrolled);
        // If the selected user is gone, or the list belongs to another server, nothing is kept and
        // the button goes off.
        m_killUserButton->Enable(kept != nullptr);
        UpdateUserCount();
    });
}

// Counts the rows of the list rather than the server's records, so it has to run after the list is
// rebuilt. For a server not shown as active the text is emptied, whatever rows are left.
void MainWindow::UpdateUserCount()
{
    guarded("MainWindow.UpdateUserCount", [&] {
        if (SelectedServerNum() == 0)
            return;
        const KMonitor::ServerClass& e = m_registry.existingServer(SelectedServerNum());
        if (e.shownStatus() == KMonitor::Status::Active)
            m_countTx->setText(Loc::MainWindowUpdateUserCount().replace(
                QLatin1String("$user"), QString::number(m_userList->rowCount())));
        else
            m_countTx->setText({});
    });
}

// Sends the id from the hidden column, since the visible columns do not contain it. The row is not
// removed here; it goes when UpdateUserList rebuilds the list from records without that user.
void MainWindow::KillUserButton_Action()
{
    guarded("MainWindow.KillUserButton.Action", [&] {
        KMonitor::ServerClass& entry = m_registry.existingServer(SelectedServerNum());
        const int row = m_userList->selectedRow();
        if (row < 0)
            return;
        entry.Send(Keyword::RemoveUser, m_userList->row(row)->text(UserIdColumn));
    });
}

} // namespace kestovan
