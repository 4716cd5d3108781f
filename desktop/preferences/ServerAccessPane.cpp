#include "desktop/preferences/ServerAccessPane.h"

#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Loc.h"
#include "desktop/preferences/PaneLayout.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kestovan {

using namespace panes;

ServerAccessPane::ServerAccessPane(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ServerPage"));
    auto* heading = label(this, "MediumStatic2", Loc::PrefPanelServer(), MediumText, true);
    auto* help = label(this, "SmallStatic4", Loc::PrefPanelServerHelp(), SmallText);
    help->setWordWrap(true);
    ServerInternalAccessCheck =
        check(this, "ServerInternalAccessCheck", Loc::PrefPanelServerInternalAccess());
    ServerInternalPortTx = label(this, "ServerInternalPortTx", Loc::PrefPanelServerPort());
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

    place(heading, {227, 43, 295, 16}, Edge::Left | Edge::Top | Edge::Right);
    place(help, {227, 63, 385, 20});
    place(ServerInternalAccessCheck, {227, 90, 385, 20});
    place(ServerInternalPortTx, {240, 115, 45, 16});
    place(ServerInternalPortEdit, {290, 113, 55, 19});
    place(ServerInternalIPCheck, {378, 112, 41, 20});
    place(ServerInternalIPEdit, {424, 113, 130, 19});
    place(ServerExternalAccessCheck, {227, 155, 385, 20});
    place(ServerExternalPortTx, {240, 180, 45, 16});
    place(ServerExternalPortEdit, {290, 178, 55, 19});
    place(ServerExternalIPCheck, {378, 177, 41, 20});
    place(ServerExternalIPEdit, {424, 178, 130, 19});
    place(ServerFilterCheck, {227, 220, 385, 20});
    place(ServerFilterButton, {252, 245, 302, 22}, Edge::Left | Edge::Bottom);
    place(ServerTANCheck, {252, 275, 360, 20});
    place(ServerPasswordQualityCheck, {227, 315, 385, 20});
    place(ServerCancelButton, {227, 403, 100, 23});
    place(ServerSaveButton, {512, 403, 100, 23});

    ServerInternalPortTx->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ServerExternalPortTx->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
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
    ServerFilterButton->setEnabled(false);
    enableButtons(false);

    for (QLineEdit* field : {ServerInternalPortEdit, ServerInternalIPEdit, ServerExternalPortEdit,
                             ServerExternalIPEdit})
        connect(field, &QLineEdit::textChanged, this, [this] { modify(); });
    connect(ServerInternalAccessCheck, &QCheckBox::toggled, this,
            [this] { internalAccessChanged(); });
    connect(ServerExternalAccessCheck, &QCheckBox::toggled, this,
            [this] { externalAccessChanged(); });
    connect(ServerInternalIPCheck, &QCheckBox::toggled, this, [this] {
        ServerInternalIPEdit->setEnabled(ServerInternalIPCheck->isChecked() &&
                                         ServerInternalAccessCheck->isChecked());
        modify();
    });
    connect(ServerExternalIPCheck, &QCheckBox::toggled, this, [this] {
        ServerExternalIPEdit->setEnabled(ServerExternalIPCheck->isChecked() &&
                                         ServerExternalAccessCheck->isChecked());
        modify();
    });
    connect(ServerFilterCheck, &QCheckBox::toggled, this, [this](bool on) {
        ServerFilterButton->setEnabled(on);
        ServerTANCheck->setEnabled(on);
        modify();
    });
    connect(ServerTANCheck, &QCheckBox::toggled, this, [this] { modify(); });
    connect(ServerPasswordQualityCheck, &QCheckBox::toggled, this, [this] { modify(); });
    connect(ServerFilterButton, &QPushButton::clicked, this,
            &ServerAccessPane::filterListRequested);
    connect(ServerCancelButton, &QPushButton::clicked, this, [this] {
        guarded("PrefPanel.ServerCancelButton.Action", [&] {
            if (m_model)
                m_model->Reset();
        });
    });
    connect(ServerSaveButton, &QPushButton::clicked, this, [this] {
        guarded("PrefPanel.ServerSaveButton.Action", [&] {
            if (!m_model)
                return;
            dialogs().Message(RestartNotice);
            if (m_model)
                m_model->Save();
        });
    });
}

void ServerAccessPane::modify()
{
    if (m_model)
        m_model->Modify();
}

void ServerAccessPane::internalAccessChanged()
{
    const bool on = ServerInternalAccessCheck->isChecked();
    ServerInternalPortTx->setEnabled(on);
    ServerInternalPortEdit->setEnabled(on);
    ServerInternalIPCheck->setEnabled(on);
    modify();
}

void ServerAccessPane::externalAccessChanged()
{
    const bool on = ServerExternalAccessCheck->isChecked();
    ServerExternalPortTx->setEnabled(on);
    ServerExternalPortEdit->setEnabled(on);
    ServerExternalIPCheck->setEnabled(on);
    modify();
}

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
    form.tan = ServerTANCheck->isChecked();
    form.passwordQuality = ServerPasswordQualityCheck->isChecked();
    return form;
}

void ServerAccessPane::fill(const ServerSetupRecord::Form& form)
{
    ServerInternalIPEdit->setText(form.internalAddress);
    ServerExternalIPEdit->setText(form.externalAddress);
    ServerInternalPortEdit->setText(form.internalPort);
    ServerExternalPortEdit->setText(form.externalPort);
    // Each access box before its address box, so that the address box sees
    // the new access when it decides whether its field is editable.
    ServerInternalAccessCheck->setChecked(form.internalAccess);
    internalAccessChanged();
    ServerInternalIPCheck->setChecked(form.internalFixedAddress);
    ServerInternalIPEdit->setEnabled(form.internalFixedAddress && form.internalAccess);
    ServerExternalAccessCheck->setChecked(form.externalAccess);
    externalAccessChanged();
    ServerExternalIPCheck->setChecked(form.externalFixedAddress);
    ServerExternalIPEdit->setEnabled(form.externalFixedAddress && form.externalAccess);
    ServerFilterCheck->setChecked(form.filter);
    ServerFilterButton->setEnabled(form.filter);
    ServerTANCheck->setEnabled(form.filter);
    ServerTANCheck->setChecked(form.tan);
    ServerPasswordQualityCheck->setChecked(form.passwordQuality);
}

void ServerAccessPane::enableButtons(bool on)
{
    ServerCancelButton->setEnabled(on);
    ServerSaveButton->setEnabled(on);
}

} // namespace kestovan
