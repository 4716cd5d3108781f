#include "desktop/monitor/IncomingMessages.h"

#include "common/Errors.h"
#include "common/LeadingNumber.h"
#include "desktop/core/HtmlEntities.h"
#include "desktop/core/Keyword.h"
#include "desktop/core/Loc.h"
#include "desktop/core/StatusLog.h"
#include "desktop/monitor/ConnectorClass.h"
#include "desktop/monitor/Registry.h"
#include "desktop/monitor/RestoreRestartTimerClass.h"

#include <QRegularExpression>
#include <utility>

namespace kestovan::KMonitor::IncomingMessages {
namespace {

// The markers of the migration assistant's backup in "backup.log".
const QString BackupFinished = QStringLiteral("ConveterBackupFinished");
const QString BackupStarted = QStringLiteral("ConveterBackupStarted");
// The assistant's step that restores the old database's dump.
constexpr int DumpRestoreStep = 3;

void log(const QString& line)
{
    StatusLog::instance().Log(line);
}

bool is(const QString& received, const QString& word)
{
    return Keyword::Matches(received, word);
}

// The converter's markers and the stop after a converted restore count only
// while a conversion runs, and only from the server being converted.
bool fromConvertedServer(const Registry& registry, const ConnectorClass& socket)
{
    return registry.converting && registry.SelectedServerNum > 0 &&
           registry.SelectedServerNum == socket.ServerNum;
}

void onPid(Registry& registry, ServerClass& entry, const QString& value)
{
    entry.KControlPID = leadingInteger(value);
    // A control process that restores has stopped its balancer: it serves
    // nobody until the restore has ended and the server has started again.
    if (!entry.RestoreInProgress)
        entry.status = Status::Active;
    Q_EMIT registry.serverListChanged();
    log(QStringLiteral("Server(") + QString::number(entry.ServerNum) + QLatin1Char(' ') +
        entry.Name + QStringLiteral(") --> Kcontrol-PID=") + value);
}

void onUserList(Registry& registry, ServerClass& entry, const QString& value)
{
    entry.Userlist = value;
    Q_EMIT registry.userCountChanged(entry.ServerNum, userCount(value));
    // A server that was asked to stop is not running again because its users
    // leave; before a restore its balancer stops and the database stays.
    if (entry.status != Status::Closing && entry.IsActive(false))
        entry.status = Status::Active;
    Q_EMIT registry.serverListChanged();
    if (registry.SelectedServerNum == entry.ServerNum)
        Q_EMIT registry.userListChanged();
}

void onBackupLog(Registry& registry, const ConnectorClass& socket, ServerClass& entry,
                 const QString& value)
{
    entry.BackupStatus = value;
    if (registry.SelectedServerNum == entry.ServerNum)
        Q_EMIT registry.backupChanged();
    const bool finished = is(value, BackupFinished);
    if (!finished && !is(value, BackupStarted))
        return;
    if (!fromConvertedServer(registry, socket)) {
        log(value + QStringLiteral(" von Server ") + QString::number(entry.ServerNum) +
            QStringLiteral(" ohne laufende Konvertierung, nicht beachtet."));
        return;
    }
    if (!finished) {
        log(BackupStarted);
        log({});
        return;
    }
    const QString sender = entry.ID;
    log(BackupFinished);
    log(QStringLiteral("Sende Stop für die Datenbank (") +
        QString::number(registry.SelectedServerNum) + QLatin1Char(')'));
    registry.existingServer(registry.SelectedServerNum).Stop({});
    log({});
    Q_EMIT registry.statusChanged();
    Q_EMIT registry.converterStepRequested(sender, DumpRestoreStep);
}

void onQuit(Registry& registry, ConnectorClass& socket, ServerClass& entry)
{
    if (entry.RestoreInProgress) {
        // Only the report of the restore's own stop, on the connection that
        // stop went out on, asks for the restore, and only once.
        if (!socket.CarriesRestore || entry.RestoreStarted) {
            log(QStringLiteral("Server ") + QString::number(entry.ServerNum) +
                QStringLiteral(": kQIT gehört nicht zum Stop der Wiederherstellung, nicht "
                               "beachtet."));
            return;
        }
        socket.CarriesRestore = false;
        entry.BackupStatus = Loc::RestoreProgress();
        Q_EMIT registry.backupChanged();
        entry.RestoreStarted = true;
        if (!socket.Send(Keyword::RestoreBackup, entry.RestorePath))
            entry.cancelRestore(QStringLiteral("die Anfrage wurde nicht zugestellt"));
        return;
    }
    entry.status = Status::None;
    entry.Userlist.clear();
    Q_EMIT registry.userListChanged();
    Q_EMIT registry.statusChanged();
    Q_EMIT registry.userCountChanged(entry.ServerNum, -1);
    Q_EMIT registry.serverListChanged();
}

// A restore report counts only while a restore that this application asked
// for is under way, or for the migration assistant's own restore: a late one,
// of a restore that was cancelled, must not stop and start the server again
// against the administrator's stop.
bool restoreUnderWay(const Registry& registry, const ConnectorClass& socket,
                     const ServerClass& entry, const char* keyword)
{
    if ((entry.RestoreInProgress && entry.RestoreStarted) || fromConvertedServer(registry, socket))
        return true;
    log(QStringLiteral("Server ") + QString::number(entry.ServerNum) + QStringLiteral(": ") +
        QLatin1String(keyword) +
        QStringLiteral(" ohne laufende Wiederherstellung, nicht beachtet."));
    return false;
}

void onRestoreCompleted(Registry& registry, ConnectorClass& socket, ServerClass& entry)
{
    if (!restoreUnderWay(registry, socket, entry, "kBAC"))
        return;
    entry.RestoreInProgress = false;
    entry.RestoreStarted = false;
    entry.BackupStatus = Loc::RestoreCompleted();
    Q_EMIT registry.statusChanged();
    entry.Stop({});
    entry.BackupStatus = Loc::RestoreRestart();
    Q_EMIT registry.statusChanged();
    socket.RestoreRestartTimer = std::make_unique<RestoreRestartTimerClass>(
        registry, socket.ServerNum, registry.timing.restoreInterval);
    socket.RestoreRestartTimer->start();
    if (fromConvertedServer(registry, socket)) {
        log(QStringLiteral("1. DB stoppen nach der Konvertierung------------"));
        registry.existingServer(registry.SelectedServerNum).Stop({});
        log(QStringLiteral("DB Stop wurde an Server ") +
            QString::number(registry.SelectedServerNum) + QStringLiteral("gesendet"));
    }
}

// A control process greets a new connection with the restore it carries out,
// or with one that ended while no connection could take its outcome, which
// follows: the window that lost its connection, or was closed, learns what
// the server is doing, and the restart after the restore is not lost.
void onRestoreUnderWay(Registry& registry, ServerClass& entry, const QString& value)
{
    entry.RestoreInProgress = true;
    entry.RestoreStarted = true;
    entry.RestorePath = value;
    entry.BackupStatus = Loc::RestoreProgress();
    entry.status = Status::Closing;
    entry.Userlist.clear();
    log(QStringLiteral("Server ") + QString::number(entry.ServerNum) +
        QStringLiteral(": der KControl stellt ") + value + QStringLiteral(" wieder her."));
    Q_EMIT registry.userCountChanged(entry.ServerNum, -1);
    Q_EMIT registry.backupChanged();
    Q_EMIT registry.statusChanged();
    Q_EMIT registry.serverListChanged();
}

void onRestoreFailed(Registry& registry, const ConnectorClass& socket, ServerClass& entry)
{
    if (!restoreUnderWay(registry, socket, entry, "kBAF"))
        return;
    if (entry.RestoreInProgress) {
        entry.cancelRestore(QStringLiteral("sie ist fehlgeschlagen"));
        // The control process stopped the balancer for the restore and does
        // not start it again: nobody is served. Stopped whole, the server is
        // brought back by a start.
        entry.Stop({});
    }
    entry.BackupStatus = Loc::RestoreFailed();
    Q_EMIT registry.backupChanged();
}

void onSupervisorStatus(Registry& registry, const QString& value)
{
    SystemControlClass* supervisor = registry.SystemControl();
    if (!supervisor)
        throw Error(ErrorKind::NilObject, QStringLiteral("KMonitor.SystemControl"));
    if (is(value, QStringLiteral("ACTIVE")))
        supervisor->status = Status::Active;
    else if (is(value, QStringLiteral("PENDING")))
        supervisor->status = Status::Pending;
    else if (is(value, QStringLiteral("closing")))
        supervisor->status = Status::Closing;
    else
        supervisor->status = Status::Stopped;
    Q_EMIT registry.supervisorStatusChanged();
}

} // namespace

QStringList userRecords(const QString& list)
{
    // A reference that would stand for a frame byte is kept as written, inside
    // its field: it neither becomes that byte nor, by its own ";", ends the
    // record. The text around it is decoded first and then cut at each ";".
    static const QRegularExpression frameByte(QStringLiteral("&(#0*[01]|#[xX]0*[01]);"));
    QStringList records;
    QString current;
    const auto cut = [&](const QString& decoded) {
        for (const QChar c : decoded) {
            if (c == QLatin1Char(';'))
                records.append(std::exchange(current, QString()));
            else
                current.append(c);
        }
    };
    qsizetype at = 0;
    for (const QRegularExpressionMatch& kept : frameByte.globalMatch(list)) {
        cut(DecodeEntities(list.mid(at, kept.capturedStart() - at)));
        current.append(kept.captured());
        at = kept.capturedEnd();
    }
    cut(DecodeEntities(list.mid(at)));
    // The text after the last ";" is no record.
    return records;
}

int userCount(const QString& list)
{
    return static_cast<int>(userRecords(list).size());
}

void handle(Registry& registry, ConnectorClass& socket, const frames::KeywordMessage& message)
{
    const QString keyword = QString::fromUtf8(message.keyword);
    const QString value = QString::fromUtf8(message.value);
    // Reports of a server's control process act on its entry; a missing one
    // (a server word on the supervisor's socket) is an error of this frame.
    auto entry = [&]() -> ServerClass& { return registry.existingServer(socket.ServerNum); };

    if (is(keyword, QStringLiteral("pid")))
        onPid(registry, entry(), value);
    else if (is(keyword, QStringLiteral("userlist")))
        onUserList(registry, entry(), value);
    else if (is(keyword, QStringLiteral("backup.log")))
        onBackupLog(registry, socket, entry(), value);
    else if (is(keyword, Keyword::ReadPref))
        Q_EMIT registry.preferenceReply(entry().ID, message.value);
    else if (is(keyword, Keyword::Quit_))
        onQuit(registry, socket, entry());
    else if (is(keyword, Keyword::RestoreBackup))
        onRestoreUnderWay(registry, entry(), value);
    else if (is(keyword, Keyword::BackupCompleted))
        onRestoreCompleted(registry, socket, entry());
    else if (is(keyword, Keyword::BackupFailed))
        onRestoreFailed(registry, socket, entry());
    else if (is(keyword, Keyword::ExtractorStopCompleted))
        log(QStringLiteral("ExtractorStopCompleted"));
    else if (is(keyword, Keyword::ComponentsError))
        log(QStringLiteral("Components Error, not found ") + value);
    else if (is(keyword, QStringLiteral("kPe")))
        log(QStringLiteral("Process Error, not found ") + value);
    else if (is(keyword, QStringLiteral("Status")))
        onSupervisorStatus(registry, value);
}

} // namespace kestovan::KMonitor::IncomingMessages
