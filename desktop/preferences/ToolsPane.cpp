/*
 * Offers two emergency actions and puts confirmation in front of the hard stop. The page holds no
 * server of its own: it asks the serverId callback at each click and hands the identifier to
 * PrefServers or, for the UUID repair, out through a signal.
 */
#include "desktop/preferences/ToolsPane.h"

#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Loc.h"
#include "desktop/preferences/PaneLayout.h"
#include "desktop/preferences/PrefServers.h"
#include "desktop/ui/controls/Button.h"

#include <QLabel>

namespace kestovan {

using namespace panes;

// Keeps a reference to servers, which must outlive the page. The callback must not be empty, as
// both buttons call it.
ToolsPane::ToolsPane(QWidget* parent, PrefServers& servers, std::function<QString()> serverId)
    : QWidget(parent), m_servers(servers), m_serverId(std::move(serverId))
{
    designPage(this);
    setObjectName(QStringLiteral("ToolsPage"));
    auto* killall = button(this, "Tools_Killall", Loc::PrefPanelToolsKillallButton());
    killall->setToolTip(QStringLiteral("Nur im Notfall verwenden!"));
    auto* killallLabel =
        label(this, "SmallStatic_Tools_Killall", Loc::PrefPanelToolsKillall(), Text::Small);
    killallLabel->setWordWrap(true);
    Tools_uuid = button(this, "Tools_uuid", Loc::PrefPanelToolsUUIDButton());
    Tools_uuid->setToolTip(QStringLiteral("Nur im Notfall verwenden!"));
    SmallStatic_Tools_uuid =
        label(this, "SmallStatic_Tools_uuid", Loc::PrefPanelToolsUUID(), Text::Small);
    SmallStatic_Tools_uuid->setWordWrap(true);

    placeOnPage(killall, {237, 55, 160, 22});
    placeOnPage(killallLabel, {400, 55, 210, 22});
    placeOnPage(Tools_uuid, {237, 89, 160, 22});
    placeOnPage(SmallStatic_Tools_uuid, {400, 89, 210, 22});
    for (QLabel* text : {killallLabel, SmallStatic_Tools_uuid})
        text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The repair starts hidden, so a caller has to ask for it explicitly.
    showRepair(false);

    connect(killall, &Button::Action, this, [this] { hardStop(); });
    connect(Tools_uuid, &Button::Action, this, [this] { emit uuidRepairRequested(m_serverId()); });
}

void ToolsPane::showRepair(bool shown)
{
    Tools_uuid->setVisible(shown);
    SmallStatic_Tools_uuid->setVisible(shown);
}

void ToolsPane::hardStop()
{
    guarded("PrefPanel.Tools_Killall.Action", [&] {
        Question sure;
        sure.message = QStringLiteral("Sind Sie sicher?");
        sure.explanation = QStringLiteral("Alle Kestovanprozesse werden (hart) beendet!");
        sure.action = QStringLiteral("JA");
        sure.alternative = QStringLiteral("Nein");
        sure.cancel = Loc::ACancel();
        sure.caution = true;
        // Both "Nein" and cancel end here; only the action button goes on.
        if (dialogs().Ask(sure) != Answer::Action)
            return;
        // Fetched after the first question, so the identifier and the user count are those of the
        // moment after the answer and not from before the dialog.
        const QString id = m_serverId();
        const std::optional<PrefServer> server = m_servers.server(id);
        // With 3 users a second question names that number and must be confirmed too. With none,
        // or when the server is no longer found, the stop follows directly.
        if (server && server->users > 0) {
            Question users;
            users.message = Loc::MainWindowStartButtonAskUserCount().replace(
                QStringLiteral("$count"), QString::number(server->users));
            users.action = Loc::AStop();
            users.cancel = Loc::ACancel();
            if (dialogs().Ask(users) != Answer::Action)
                return;
        }
        // Reached with the identifier even if the lookup found no server, so a missing entry does
        // not block the emergency stop.
        m_servers.hardStop(id);
    });
}

} // namespace kestovan
