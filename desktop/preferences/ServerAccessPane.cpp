/*
 * Builds the controls for a server's access settings and carries their values to and from a
 * ServerSetupRecord::Form. Edits run through modify() to the model given by setModel(), while
 * Cancel and Save call that model's Reset() and Save(); without a model none of these has an
 * effect. In the other direction read() and fill() move the whole form out of and into the
 * controls, with no check or conversion of the typed texts. Since fill() works on the same
 * controls as the user, it sets off the same change signals, and the model can be told of changes
 * while a record is being shown.
 */
#include "desktop/preferences/ServerAccessPane.h"

#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Loc.h"
#include "desktop/preferences/PaneLayout.h"
#include "desktop/ui/controls/Button.h"
#include "desktop/ui/controls/MediumCheck.h"
#include "desktop/ui/controls/MediumEdit.h"

#include <QLabel>

namespace kestovan {

using namespace panes;

// Works in a fixed order: create the controls, place them, set their first state, connect them.
// The connections come last so that setting the first state does not run the handlers.
ServerAccessPane::ServerAccessPane(QWidget* parent) : QWidget(parent)
{
    designPage(this);
    setObjectName(QStringLiteral("ServerPage"));
    auto* heading = label(this, "MediumStatic2", Loc::PrefPanelServer(), Text::Medium, true);
    auto* help = label(this, "SmallStatic4", Loc::PrefPanelServerHelp(), Text::Small);
    help->setWordWrap(true);
    ServerInternalAccessCheck =
        check(this, "ServerInternalAccessCheck", Loc::PrefPanelServerInternalAccess());
    ServerInternalPortTx = label(this, "ServerInternalPortTx", Loc::PrefPanelServerPort());
    // 7744 here and 7755 below repeat DefaultInternalPort and DefaultExternalPort of
    // ServerSetupRecord.h as literals, so a change of the defaults has to be made in both places.
    ServerInternalPortEdit = edit(this, "ServerInternalPortEdit", QStringLiteral("7744"));
    ServerInternalIPCheck = check(this, "ServerInternalIPCheck", Loc::PrefPanelServerIP());
    ServerInternalIPEdit = edit(this, "ServerInternalIPEdit");
    ServerExternalAccessCheck =
        check(this, "ServerExternalAccessCheck", Loc::PrefPanelServerExternalAccess());
    ServerExternalPortTx = label(this, "ServerExternalPortTx", Loc::PrefPanelServerPort());
    ServerExternalPortEdit = edit(this, "ServerExternalPortEdit", QStringLiteral("7755"));
    ServerExternalIPCheck = check(this, "ServerExternalIPCheck", Loc::PrefPanelServerIP());
    ServerExternalIPEdit = edit(this, "ServerExternalIPEdit");
    ServerFilterCheck = check(this, "ServerFilterCheck", Loc::PrefPanelServerBlock());
    ServerFilterButton = button(this, "ServerFilterButton", Loc::PrefPanelServerEditFilter());
    ServerTANCheck = check(this, "ServerTANCheck", Loc::PrefPanelServerTAN());
    ServerPasswordQualityCheck =
        check(this, "ServerPasswordQualityCheck", Loc::PrefPanelServerQuality());
    ServerCancelButton = button(this, "ServerCancelButton", Loc::ACancel());
    ServerSaveButton = button(this, "ServerSaveButton", Loc::ASave());

    // The wide rows and the Save button share one right edge: 227 + 385, 252 + 360 and 512 + 100
    // all give 612. Controls that depend on a box above them start further right than that box.
    placeOnPage(heading, {227, 43, 295, 16}, TopLeftRight);
    placeOnPage(help, {227, 63, 385, 20});
    placeOnPage(ServerInternalAccessCheck, {227, 90, 385, 20});
    placeOnPage(ServerInternalPortTx, {240, 115, 45, 16});
    placeOnPage(ServerInternalPortEdit, {290, 113, 55, 19});
    placeOnPage(ServerInternalIPCheck, {378, 112, 41, 20});
    placeOnPage(ServerInternalIPEdit, {424, 113, 130, 19});
    placeOnPage(ServerExternalAccessCheck, {227, 155, 385, 20});
    placeOnPage(ServerExternalPortTx, {240, 180, 45, 16});
    placeOnPage(ServerExternalPortEdit, {290, 178, 55, 19});
    placeOnPage(ServerExternalIPCheck, {378, 177, 41, 20});
    placeOnPage(ServerExternalIPEdit, {424, 178, 130, 19});
    placeOnPage(ServerFilterCheck, {227, 220, 385, 20});
    // The filter button stays under its box: moving down with a taller
    // window would put it over Cancel and Save.
    placeOnPage(ServerFilterButton, {252, 245, 302, 22});
    placeOnPage(ServerTANCheck, {252, 275, 360, 20});
    placeOnPage(ServerPasswordQualityCheck, {227, 315, 385, 20});
    placeOnPage(ServerCancelButton, {227, 403, 100, 23});
    placeOnPage(ServerSaveButton, {512, 403, 100, 23});

    ServerInternalPortTx->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ServerExternalPortTx->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The casts give the list one element type; edits and labels mixed without them would not
    // compile.
    for (QWidget* port :
         {static_cast<QWidget*>(ServerInternalPortEdit),
          static_cast<QWidget*>(ServerExternalPortEdit),
          static_cast<QWidget*>(ServerInternalPortTx), static_cast<QWidget*>(ServerExternalPortTx)})
        port->setToolTip(Loc::PrefPanelServerPortHelp());
    for (QWidget* ip :
         {static_cast<QWidget*>(ServerInternalIPEdit), static_cast<QWidget*>(ServerExternalIPEdit),
          static_cast<QWidget*>(ServerInternalIPCheck),
          static_cast<QWidget*>(ServerExternalIPCheck)})
        ip->setToolTip(Loc::PrefPanelServerIPHelp());
    ServerInternalAccessCheck->setToolTip(Loc::PrefPanelServerInternalAccessHelp());
    ServerExternalAccessCheck->setToolTip(Loc::PrefPanelServerExternalAccessHelp());
    ServerFilterCheck->setToolTip(Loc::PrefPanelServerBlockHelp());
    ServerTANCheck->setToolTip(Loc::PrefPanelServerTANHelp());
    ServerPasswordQualityCheck->setToolTip(Loc::PrefPanelServerQualityHelp());

    // The state before any record arrived: the internal port is editable,
    // the external side waits for its access box; TAN access is carried in
    // the record but not offered.
    ServerInternalIPEdit->setEnabled(false);
    ServerExternalPortEdit->setEnabled(false);
    ServerExternalPortTx->setEnabled(false);
    ServerExternalIPCheck->setEnabled(false);
    ServerExternalIPEdit->setEnabled(false);
    ServerTANCheck->setVisible(false);
    ServerTANCheck->setEnabled(false);
    ServerFilterButton->Enable(false);
    enableButtons(false);

    // textChanged also follows a setText() that alters the text, so fill() reaches modify()
    // through these connections as well.
    for (MediumEdit* field : {ServerInternalPortEdit, ServerInternalIPEdit, ServerExternalPortEdit,
                              ServerExternalIPEdit})
        connect(field, &MediumEdit::textChanged, this, [this] { modify(); });
    connect(ServerInternalAccessCheck, &MediumCheck::toggled, this,
            [this] { internalAccessChanged(); });
    connect(ServerExternalAccessCheck, &MediumCheck::toggled, this,
            [this] { externalAccessChanged(); });
    // The address can be typed only while both boxes are ticked: a fixed address ticked with
    // access off leaves the field locked.
    connect(ServerInternalIPCheck, &MediumCheck::toggled, this, [this] {
        ServerInternalIPEdit->setEnabled(ServerInternalIPCheck->isChecked() &&
                                         ServerInternalAccessCheck->isChecked());
        modify();
    });
    connect(ServerExternalIPCheck, &MediumCheck::toggled, this, [this] {
        ServerExternalIPEdit->setEnabled(ServerExternalIPCheck->isChecked() &&
                                         ServerExternalAccessCheck->isChecked());
        modify();
    });
    // Switching the filter off locks the TAN box but leaves its tick alone, so read() can return
    // tan as true together with filter as false.
    connect(ServerFilterCheck, &MediumCheck::toggled, this, [this](bool on) {
        ServerFilterButton->Enable(on);
        ServerTANCheck->setEnabled(on);
        modify();
    });
    connect(ServerTANCheck, &MediumCheck::toggled, this, [this] { modify(); });
    connect(ServerPasswordQualityCheck, &MediumCheck::toggled, this, [this] { modify(); });
    // Passed straight on as the page's own signal; opening the list is left to whoever is
    // connected to it.
    connect(ServerFilterButton, &Button::Action, this, &ServerAccessPane::filterListRequested);
    // Cancel touches no control itself: putting the old values back is left to the model's
    // Reset().
    connect(ServerCancelButton, &Button::Action, this, [this] {
        guarded("PrefPanel.ServerCancelButton.Action", [&] {
            if (m_model)
                m_model->Reset();
        });
    });
    connect(ServerSaveButton, &Button::Action, this, [this] {
        guarded("PrefPanel.ServerSaveButton.Action", [&] {
            // Checked before the notice, so that a page without a model does not announce a
            // restart for a save that will not happen.
            if (!m_model)
                return;
            dialogs().Message(RestartNotice);
            // Checked a second time because setModel() may have taken the model away while the
            // message was open; the pointer seen before the notice may no longer hold.
            if (m_model)
                m_model->Save();
        });
    });
}

// The handlers for edits and ticks all report through here. The controls exist before setModel()
// is first called and after it was given null, so the check is needed on each call.
void ServerAccessPane::modify()
{
    if (m_model)
        m_model->Modify();
}

// Takes the state from the box and not from a parameter, because fill() calls it directly as well
// as the toggled signal. The box must therefore have its new state before the call.
void ServerAccessPane::internalAccessChanged()
{
    const bool on = ServerInternalAccessCheck->isChecked();
    ServerInternalPortTx->setEnabled(on);
    ServerInternalPortEdit->setEnabled(on);
    ServerInternalIPCheck->setEnabled(on);
    modify();
}

// The external counterpart of internalAccessChanged(). For an unticked box it gives the state the
// constructor starts with: label, port and address box disabled.
void ServerAccessPane::externalAccessChanged()
{
    const bool on = ServerExternalAccessCheck->isChecked();
    ServerExternalPortTx->setEnabled(on);
    ServerExternalPortEdit->setEnabled(on);
    ServerExternalIPCheck->setEnabled(on);
    modify();
}

// Returns what the controls hold, including texts in disabled fields. With internal access off,
// for example, internalPort may still be "7744"; it is ServerSetupRecord::build() that leaves it
// out of the record.
ServerSetupRecord::Form ServerAccessPane::read() const
{
    ServerSetupRecord::Form form;
    form.internalAccess = ServerInternalAccessCheck->isChecked();
    form.internalFixedAddress = ServerInternalIPCheck->isChecked();
    form.internalAddress = ServerInternalIPEdit->text();
    form.internalPort = ServerInternalPortEdit->text();
    form.externalAccess = ServerExternalAccessCheck->isChecked();
    form.externalFixedAddress = ServerExternalIPCheck->isChecked();
    form.externalAddress = ServerExternalIPEdit->text();
    form.externalPort = ServerExternalPortEdit->text();
    form.filter = ServerFilterCheck->isChecked();
    // The hidden box is read like the others: this is how a TAN setting that fill() put there
    // survives the next save.
    form.tan = ServerTANCheck->isChecked();
    form.passwordQuality = ServerPasswordQualityCheck->isChecked();
    return form;
}

// Shows a form completely, whatever the controls held before. It sets enabled states itself and
// does not rely on the toggled signals, since a box that already has the wanted state sends none.
void ServerAccessPane::fill(const ServerSetupRecord::Form& form)
{
    ServerInternalIPEdit->setText(form.internalAddress);
    ServerExternalIPEdit->setText(form.externalAddress);
    ServerInternalPortEdit->setText(form.internalPort);
    ServerExternalPortEdit->setText(form.externalPort);
    // Each access box before its address box, so that the address box sees
    // the new access when it decides whether its field is editable.
    ServerInternalAccessCheck->setChecked(form.internalAccess);
    // Needed for a first record without internal access, for example: the box is already unticked,
    // so nothing is toggled, yet the port field is still enabled from the constructor.
    internalAccessChanged();
    ServerInternalIPCheck->setChecked(form.internalFixedAddress);
    // Set outright for the same reason. A fixed address of true with access of false gives a
    // locked field that still shows its address.
    ServerInternalIPEdit->setEnabled(form.internalFixedAddress && form.internalAccess);
    ServerExternalAccessCheck->setChecked(form.externalAccess);
    externalAccessChanged();
    ServerExternalIPCheck->setChecked(form.externalFixedAddress);
    ServerExternalIPEdit->setEnabled(form.externalFixedAddress && form.externalAccess);
    ServerFilterCheck->setChecked(form.filter);
    ServerFilterButton->Enable(form.filter);
    ServerTANCheck->setEnabled(form.filter);
    ServerTANCheck->setChecked(form.tan);
    ServerPasswordQualityCheck->setChecked(form.passwordQuality);
}

// Cancel and Save are switched together. The constructor turns them off, and they stay off until a
// caller turns them on through ServerSetupPage.
void ServerAccessPane::enableButtons(bool on)
{
    ServerCancelButton->Enable(on);
    ServerSaveButton->Enable(on);
}

} // namespace kestovan
