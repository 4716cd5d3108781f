/*
 * Builds the database page and carries out its buttons. The two actions that change data ask for
 * the current server identifier, resolve it to a connection, write an entry to that server's log,
 * run the statements through DatabaseActions and show the outcome in a message and in the status
 * log. The export only sends a request to the server. The action bodies run inside guarded(), and
 * the server is looked up anew at each click, so the page holds no server of its own.
 */
#include "desktop/preferences/DatabasePane.h"

#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Keyword.h"
#include "desktop/core/Loc.h"
#include "desktop/core/StatusLog.h"
#include "desktop/preferences/DatabaseActions.h"
#include "desktop/preferences/PaneLayout.h"
#include "desktop/preferences/PrefServers.h"
#include "desktop/ui/controls/Button.h"

#include <QLabel>

namespace kestovan {

using namespace panes;

namespace {

// Throws when the identifier names no known server, which ends the action before any statement is
// run or any entry reaches the server's log. The supervisor mode passed on decides between the
// shared cluster and the server's own.
ConnectionSettings databaseOf(const PrefServers& servers, const QString& id)
{
    const std::optional<PrefServer> server = servers.server(id);
    if (!server)
        throw Error(ErrorKind::NilObject, QStringLiteral("Server ") + id);
    return DatabaseActions::databaseOf(id, server->settings.basePort, servers.supervisorMode());
}

} // namespace

// The pane keeps servers by reference, so that object must outlive it. The identifier function is
// stored and called at each action, not here, and whatever it captures must stay valid just as
// long.
DatabasePane::DatabasePane(QWidget* parent, PrefServers& servers, std::function<QString()> serverId)
    : QWidget(parent), m_servers(servers), m_serverId(std::move(serverId))
{
    designPage(this);
    setObjectName(QStringLiteral("DatabasePage"));
    auto* heading = label(this, "MediumStatic20", Loc::PrefPanelDatabase(), Text::Medium, true);
    auto* tuning = button(this, "Database_Tuning", QStringLiteral("Projektmails erledigen"));
    tuning->setToolTip(QStringLiteral(
        "Projektmails die auf neu oder todo stehen auf erledigt und gelsesen setzen"));
    auto* exporting = button(this, "Database_Tuning2", QStringLiteral("Export"));
    exporting->setToolTip(QStringLiteral("Export der DAtenbanktabellen in CSV-Dateien"));
    auto* mail = button(this, "Database_Tuning3", QStringLiteral("Mail-Counter Reset"));
    mail->setToolTip(QStringLiteral("Datenbanktabelle Received löschen"));
    auto* tuningText =
        label(this, "SmallStatic224",
              QStringLiteral(
                  "Projektmails die auf neu oder todo stehen auf erledigt und gelsesen setzen"),
              Text::Small);
    auto* exportText =
        label(this, "SmallStatic225", QStringLiteral("Export der Datenbanktabellen in CSV-Dateien"),
              Text::Small);
    const QString mailText = QStringLiteral(
        "E-Mail bestand wird komplett abgeglichen, nur fehlende Mails werden runtergeladen.");
    auto* mailLabel = label(this, "SmallStatic226", mailText, Text::Small);
    mailLabel->setToolTip(mailText);
    mailLabel->setEnabled(false);

    placeOnPage(heading, {227, 43, 295, 16}, TopLeftRight);
    placeOnPage(tuning, {247, 77, 160, 22});
    placeOnPage(exporting, {247, 111, 160, 22});
    placeOnPage(mail, {247, 145, 160, 22});
    // Each text stands centred on its button; the last one runs to three
    // lines, so it takes the room that the short one above leaves.
    placeOnPage(tuningText, {419, 71, 193, 34});
    placeOnPage(exportText, {419, 106, 193, 30});
    // The text above ends at 106 + 30 = 136, exactly where this one starts, and this one's middle,
    // 136 + 21 = 157, lies within a pixel of its button's, 145 + 11 = 156. Neither text can grow
    // towards the other without an overlap.
    placeOnPage(mailLabel, {419, 136, 196, 42});
    for (QLabel* text : {tuningText, exportText, mailLabel}) {
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }

    connect(tuning, &Button::Action, this, [this] { markProjectMailsDone(); });
    connect(exporting, &Button::Action, this, [this] { requestExport(); });
    connect(mail, &Button::Action, this, [this] { resetMail(); });
}

void DatabasePane::markProjectMailsDone()
{
    guarded("PrefPanel.Database.Tuning.Action", [&] {
        StatusLog& log = StatusLog::instance();
        log.Log(QStringLiteral("SQL-UPDATE...."));
        const QString id = m_serverId();
        const ConnectionSettings database = databaseOf(m_servers, id);
        // Logged before the update runs, so that the entry naming the chosen database is there
        // even if the update is refused.
        m_servers.log(id, QStringLiteral("PrefPanel.Database.Tuning.Action"), 0,
                      QStringLiteral("Projektmails erledigen: ") + database.database);
        const DatabaseActions::Outcome outcome = DatabaseActions::markProjectMailsDone(database);
        if (outcome.ok) {
            dialogs().Message(QStringLiteral("Sql-Update durchgeführt. \n") + outcome.output);
            log.Log(QStringLiteral("SQL-UPDATE ...DONE.") + outcome.output);
        } else {
            dialogs().Message(QStringLiteral("Fehler beim SQL-Update \n") + outcome.output);
            log.Log(QStringLiteral("ERROR SQL-UPDATE") + outcome.output);
        }
    });
}

void DatabasePane::requestExport()
{
    guarded("PrefPanel.Database.Tuning2.Action", [&] {
        const QString id = m_serverId();
        // An unknown identifier is passed over in silence here, while the other two actions throw
        // for it. The request goes out with an empty argument, and nothing here waits for the
        // export or reports its end.
        if (m_servers.server(id))
            m_servers.sender(id)(Keyword::Dump, QString());
    });
}

void DatabasePane::resetMail()
{
    guarded("PrefPanel.Database.Tuning3.Action", [&] {
        StatusLog& log = StatusLog::instance();
        log.Log(QStringLiteral("SQL-Select...."));
        const QString id = m_serverId();
        const ConnectionSettings database = databaseOf(m_servers, id);
        m_servers.log(id, QStringLiteral("PrefPanel.Database.Tuning3.Action"), 0,
                      QStringLiteral("Mail-Reset: ") + database.database);
        const DatabaseActions::Outcome outcome = DatabaseActions::resetMail(database);
        // A failed reset leaves here, so the mail component is ended only once the deletions are
        // committed. Ended before that, it could start again on records that are still in place.
        if (!outcome.ok) {
            dialogs().Message(QStringLiteral(" Fehler: ") + outcome.output);
            log.Log(QStringLiteral("Fehler: ") + outcome.output);
            return;
        }
        dialogs().Message(
            QStringLiteral(" Mail-Reset durchgeführt, Abgleich startet in den nächsten Minuten. ") +
            outcome.output);
        log.Log(QStringLiteral("Mail-Reset durchgeführt, Abgleich startet in den nächsten "
                               "Minuten.") +
                outcome.output);
        // Under a supervisor the mail component belongs to it, and ending it
        // would stop the shared database under every server.
        if (!m_servers.supervisorMode())
            DatabaseActions::endMailComponent();
        // This entry follows a successful reset in both modes, whether or not a component was
        // ended above.
        m_servers.log(id, QStringLiteral("PrefPanel.Database.Tuning3.Action"), 0,
                      QStringLiteral("Mail-Reset: Bitte starten Sie das System neu, damit der "
                                     "Mail-Abgleich beginnt."));
    });
}

} // namespace kestovan
