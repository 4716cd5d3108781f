// Starting and stopping the selected server and the supervisor, and the
// nightly restart of the selected server.
#include "common/LeadingNumber.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Keyword.h"
#include "desktop/core/Loc.h"
#include "desktop/core/Preferences.h"
#include "desktop/monitor/IncomingMessages.h"
#include "desktop/monitor/Registry.h"
#include "desktop/ui/controls/Button.h"
#include "desktop/ui/controls/MediumList.h"
#include "desktop/ui/main/MainWindow.h"
#include "platform/Clock.h"
#include "platform/Process.h"

namespace kestovan {
namespace {

// The nightly restart: stop at 05:55, start again from 05:56.
constexpr int RestartHour = 5;
constexpr int StopMinute = 55;
constexpr int StartMinute = 56;

// A stop in the middle of a restore would leave the control process
// restoring on its own and the database half restored.
const QString RestoreUnderWay = QStringLiteral(
    "A restore of this server is under way. Please wait until it has finished and the "
    "server runs again before you stop it.");

bool isConvertCaption(const QString& caption)
{
    return caption.compare(QLatin1String(MainWindow::ConvertCaption), Qt::CaseInsensitive) == 0;
}

} // namespace

void MainWindow::logThrough(KMonitor::ServerClass& entry, const char* place, const QString& message)
{
    entry.LogError(QLatin1String(place), 0, message, {}, 0);
}

qint64 MainWindow::reportedUsers(const KMonitor::ServerClass& entry)
{
    // The users the server itself reported, not the rows on screen; those
    // listed for a server that nothing connects to any more have gone with it.
    return entry.connected() ? KMonitor::IncomingMessages::userCount(entry.Userlist) : 0;
}

bool MainWindow::confirmStop(qint64 users)
{
    if (users == 0)
        return true;
    const QString message = Loc::MainWindowStartButtonAskUserCount().replace(
        QLatin1String("$count"), QString::number(users));
    // Only the stop button consents; Escape and the close box do not.
    return BuilderModule::AskUser({}, message, Loc::AStop(), Loc::ACancel(), {}, false) ==
           Keyword::Action;
}

void MainWindow::StartButton_Action()
{
    guarded("MainWindow.StartButton.Action", [&] {
        if (isConvertCaption(m_startButton->Caption())) {
            Preferences::ConvertInProgress = true;
            Q_EMIT converterRequested(false);
            return;
        }
        const qint64 n = SelectedServerNum();
        const QString id = m_registry.existingServer(n).ID;
        using KMonitor::Status;
        const Status status = m_registry.existingServer(n).status;
        // A closing server is stopped again: the button says so.
        if (status == Status::Active || status == Status::Closing) {
            if (m_registry.existingServer(n).RestoreInProgress) {
                dialogs().Message(RestoreUnderWay);
                return;
            }
            if (!confirmStop(reportedUsers(m_registry.existingServer(n))))
                return;
            // The question let timers and sockets run; the list may have changed.
            KMonitor::ServerClass* entry = m_registry.server(m_registry.GetServerNumByID(id));
            if (!entry)
                return;
            logThrough(*entry, "MainWindow.StartButton.Action",
                       QStringLiteral("Stopping ") + QString::number(entry->ServerNum));
            entry->Stop({});
            m_listRefreshTimer.stop();
            UpdateStatus();
            return;
        }
        KMonitor::ServerClass& entry = m_registry.existingServer(n);
        logThrough(entry, "MainWindow.StartButton.Action",
                   QStringLiteral("Starting ") + QString::number(n));
        if (entry.Incomplete) {
            Q_EMIT completionRequested(id);
            UpdateStatus();
            return;
        }
        Preferences::ConvertInProgress = false;
        // A conversion that was needed and did not succeed leaves the server
        // stopped: its data is not yet where the server would look for it.
        const bool mayStart = entry.checkbeta();
        // The converter may have run modally; find the server again.
        KMonitor::ServerClass* again = m_registry.server(m_registry.GetServerNumByID(id));
        if (mayStart && again)
            again->Start();
        UpdateStatus();
    });
}

void MainWindow::SystemStartButton_Action()
{
    guarded("MainWindow.SystemStartButton.Action", [&] {
        if (isConvertCaption(m_startButton->Caption())) {
            Preferences::ConvertInProgress = true;
            Q_EMIT converterRequested(true);
            return;
        }
        KMonitor::SystemControlClass* supervisor = m_registry.SystemControl();
        if (!supervisor)
            throw Error(ErrorKind::NilObject, QStringLiteral("KMonitor.SystemControl"));
        if (supervisor->status != KMonitor::Status::Active) {
            supervisor->Start();
            UpdateStatus();
            return;
        }
        // Every running server stops with the supervisor, so all their users
        // count: those of the servers whose control process is still reached.
        qint64 users = 0;
        for (qint64 i = 1; i <= m_registry.lastIndex(); ++i) {
            const KMonitor::ServerClass* entry = m_registry.server(i);
            if (entry && entry->RestoreInProgress) {
                dialogs().Message(RestoreUnderWay);
                return;
            }
            if (entry && entry->status == KMonitor::Status::Active)
                users += reportedUsers(*entry);
        }
        if (!confirmStop(users))
            return;
        supervisor = m_registry.SystemControl();
        if (!supervisor)
            return;
        supervisor->LogError(QStringLiteral("MainWindow.SystemStartButton.Action"), 0,
                             QStringLiteral("Stopping SystemControl"), {}, 0);
        supervisor->Stop({});
        for (qint64 i = 1; i <= m_registry.lastIndex(); ++i) {
            if (KMonitor::ServerClass* entry = m_registry.server(i);
                entry && entry->status == KMonitor::Status::Active)
                entry->Stop({});
        }
        m_listRefreshTimer.stop();
        UpdateStatus();
    });
}

void MainWindow::RestartTimer_Action()
{
    guarded("MainWindow.RestartTimer.Action", [&] {
        const QDateTime now = platform::clock().now();
        const int hour = now.time().hour();
        const int minute = now.time().minute();
        using KMonitor::Status;

        // The server that this restart stopped starts again once its old
        // processes have gone, whichever server is selected by then: its
        // database and the control process this application launched. The
        // pid its peer reported is only that peer's say and may name any
        // process, one that lives all day too.
        if (!m_restartServerId.isEmpty() && !(hour == RestartHour && minute < StartMinute)) {
            KMonitor::ServerClass* stopped =
                m_registry.server(m_registry.GetServerNumByID(m_restartServerId));
            if (!stopped || stopped->status == Status::Active ||
                stopped->status == Status::Pending) {
                m_restartServerId.clear();
            } else if (stopped->status != Status::Closing && !stopped->IsActive(false) &&
                       !stopped->launchedControlRuns()) {
                m_restartServerId.clear();
                logThrough(*stopped, "MainWindow.RestartTimer.Action",
                           QStringLiteral("Starting ") + QString::number(stopped->ServerNum));
                Preferences::ConvertInProgress = false;
                stopped->Start();
            }
        }

        KMonitor::ServerClass* entry = selectedServer();
        if (!entry || !entry->dbrestart)
            return;
        if (hour == RestartHour && minute == StopMinute && m_restartServerId.isEmpty()) {
            if (entry->status != Status::Active) {
                UpdateStatus();
                return;
            }
            // Nobody is thrown out at night: with users connected the server
            // keeps running until the next night.
            if (reportedUsers(*entry) > 0)
                return;
            m_restartServerId = entry->ID;
            logThrough(*entry, "MainWindow.RestartTimer.Action",
                       QStringLiteral("Stopping ") + QString::number(SelectedServerNum()));
            entry->Stop({});
            m_listRefreshTimer.stop();
        }
        UpdateStatus();
    });
}

} // namespace kestovan
