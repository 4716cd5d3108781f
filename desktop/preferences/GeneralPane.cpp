/*
 * Lays out the general page and passes its events on to the model. Edits reach the model through
 * changed(), which lets it decide about the Save and Cancel buttons; the model in turn reads and
 * fills the controls through read() and fill() and switches the two buttons through
 * enableButtons(). A newly chosen folder also goes to the model, not straight to the label. The
 * pane stores no settings beside its controls, and until setModel() is called its handlers do
 * nothing with the model.
 */
#include "desktop/preferences/GeneralPane.h"

#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Loc.h"
#include "desktop/preferences/PaneLayout.h"
#include "desktop/ui/controls/Button.h"
#include "desktop/ui/controls/MediumCheck.h"
#include "desktop/ui/controls/MediumEdit.h"

#include <QEvent>
#include <QFileInfo>
#include <QLabel>

namespace kestovan {

using namespace panes;

GeneralPane::GeneralPane(QWidget* parent) : QWidget(parent)
{
    designPage(this);
    setObjectName(QStringLiteral("GeneralPage"));
    auto* heading = label(this, "MediumStatic19", Loc::PrefPanelGeneral(), Text::Medium, true);
    GeneralIDEdit = edit(this, "GeneralIDEdit");
    GeneralNameEdit = edit(this, "GeneralNameEdit");
    GeneralPortEdit = edit(this, "GeneralPortEdit");
    auto* idLabel = label(this, "Label1", Loc::PrefPanelGeneralServerID());
    auto* nameLabel = label(this, "Label11", Loc::PrefPanelGeneralServerName());
    auto* portLabel = label(this, "Label111", Loc::PrefPanelGeneralInternalPort());
    auto* help = label(this, "SmallStatic5", Loc::PrefPanelServerHelp(), Text::Small);
    help->setWordWrap(true);
    GeneralDataPathTx = label(this, "GeneralDataPathTx", QString());
    GeneralDataPathTx->setWordWrap(true);
    GeneralDataPathTx->setCursor(Qt::PointingHandCursor);
    // A QLabel has no signal for a plain click or for hovering, so eventFilter() watches the
    // label's events to make it behave like a link.
    GeneralDataPathTx->installEventFilter(this);
    auto* dataLabel = label(this, "SmallStatic43", Loc::PrefPanelGeneralDataPath(), Text::Small);
    GeneralSelectFolderButton =
        button(this, "GeneralSelectFolderButton", Loc::PrefPanelBackupSelectFolder());
    GeneralSaveButton = button(this, "GeneralSaveButton", Loc::ASave());
    GeneralCancelButton = button(this, "GeneralCancelButton", Loc::ACancel());
    GeneralAutoStart = check(this, "GeneralAutoStart", QStringLiteral("Auto start"));
    Db_Restart_CheckBox = check(this, "Db_Restart_CheckBox", QStringLiteral("DB-Neustart um 5:55"));
    Db_Restart_CheckBox->setToolTip(QStringLiteral("Beschleunigt Login"));
    Db_Restart_User_CheckBox =
        check(this, "Db_Restart_User_CheckBox", QStringLiteral("Angemeldete Benutzer ignorieren"));
    Db_Restart_User_CheckBox->setToolTip(
        QStringLiteral("Automatischer Neustart trozt angemeldeter Benutzer"));

    placeOnPage(heading, {227, 43, 295, 16}, TopLeftRight);
    placeOnPage(help, {227, 63, 385, 25});
    placeOnPage(idLabel, {227, 91, 110, 18});
    placeOnPage(GeneralIDEdit, {342, 90, 80, 19});
    placeOnPage(nameLabel, {227, 121, 110, 18});
    placeOnPage(GeneralNameEdit, {342, 120, 185, 19});
    placeOnPage(portLabel, {227, 151, 110, 18});
    placeOnPage(GeneralPortEdit, {342, 150, 80, 19});
    placeOnPage(GeneralAutoStart, {342, 181, 100, 20});
    placeOnPage(Db_Restart_CheckBox, {342, 205, 243, 20});
    placeOnPage(Db_Restart_User_CheckBox, {342, 227, 243, 20});
    placeOnPage(dataLabel, {227, 270, 167, 13});
    placeOnPage(GeneralDataPathTx, {227, 295, 253, 60}, TopLeftRight);
    // The path ends at 227 + 253 = 480 and the button starts at 492. As the path is held on both
    // sides and the button on the right, the gap of 12 stays the same when the page widens.
    placeOnPage(GeneralSelectFolderButton, {492, 284, 120, 22}, Anchor::Top | Anchor::Right);
    placeOnPage(GeneralCancelButton, {227, 364, 100, 23});
    placeOnPage(GeneralSaveButton, {512, 364, 100, 23}, Anchor::Top | Anchor::Right);
    for (QLabel* caption : {idLabel, nameLabel, portLabel})
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The identifier can be selected but not typed over, so read() returns the one that fill()
    // last put there.
    GeneralIDEdit->setReadOnly(true);
    // Nothing has been edited yet; from here on the model switches the buttons.
    enableButtons(false);

    // These signals are connected after the controls are set up. They tell of a changed value and
    // not who changed it, so a handler cannot take each call for an edit by the user.
    for (MediumEdit* field : {GeneralNameEdit, GeneralPortEdit})
        connect(field, &MediumEdit::textChanged, this, [this] { changed(); });
    for (MediumCheck* box : {GeneralAutoStart, Db_Restart_CheckBox, Db_Restart_User_CheckBox})
        connect(box, &MediumCheck::toggled, this, [this] { changed(); });
    connect(GeneralSelectFolderButton, &Button::Action, this, [this] { chooseFolder(); });
    connect(GeneralSaveButton, &Button::Action, this, [this] {
        guarded("PrefPanel.GeneralSaveButton.Action", [&] {
            if (m_model)
                m_model->Save();
        });
    });
    connect(GeneralCancelButton, &Button::Action, this, [this] {
        guarded("PrefPanel.GeneralCancelButton.Action", [&] {
            if (m_model)
                m_model->Reset();
        });
    });
}

void GeneralPane::changed()
{
    // The pane exists before it has a model, and a control may signal in between.
    if (m_model)
        m_model->EnableButtons();
}

void GeneralPane::chooseFolder()
{
    guarded("PrefPanel.GeneralSelectFolderButton.Action", [&] {
        if (!m_model)
            return;
        const QString chosen =
            dialogs().ChooseFolder(Loc::PrefPanelGeneralDataPath(), GeneralDataPathTx->text());
        // An empty result means that no folder was chosen, and the settings stay as they are.
        // Otherwise the model takes the path; the label changes only when the model fills the page
        // again.
        if (!chosen.isEmpty())
            m_model->TakeDataFolder(chosen);
    });
}

bool GeneralPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == GeneralDataPathTx) {
        QFont font = GeneralDataPathTx->font();
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::Leave:
            // Both events share this branch: the comparison gives true on entering and false on
            // leaving, so the underline follows the pointer.
            font.setUnderline(event->type() == QEvent::Enter);
            GeneralDataPathTx->setFont(font);
            break;
        case QEvent::MouseButtonRelease:
            guarded("PrefPanel.GeneralDataPathTx.MouseUp", [&] {
                const QString path = GeneralDataPathTx->text();
                // The label may be empty before the first fill, or name a folder that this machine
                // does not have; a click then does nothing.
                if (!path.isEmpty() && QFileInfo(path).isDir())
                    dialogs().OpenFolder(path);
            });
            // The release is consumed even when no folder was opened. The other events, hovering
            // included, go on to the base class and then to the label.
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

GeneralPage::Form GeneralPane::read() const
{
    // The braces fill the form by position, so this order must follow the declaration of Form. The
    // two flags stand side by side and would swap without a compiler error. The port is handed
    // over as typed, with no check here.
    return {
        GeneralIDEdit->text(),         GeneralNameEdit->text(),          GeneralPortEdit->text(),
        GeneralAutoStart->isChecked(), Db_Restart_CheckBox->isChecked(), GeneralDataPathTx->text()};
}

// Setting a control to a different value can raise the same change signals as typing does, so the
// model may be called back through changed() while the page is still half filled.
void GeneralPane::fill(const Form& form)
{
    GeneralIDEdit->setText(form.id);
    GeneralNameEdit->setText(form.name);
    GeneralPortEdit->setText(form.port);
    GeneralAutoStart->setChecked(form.autostart);
    Db_Restart_CheckBox->setChecked(form.dbrestart);
    GeneralDataPathTx->setText(form.dataFolder);
}

void GeneralPane::enableButtons(bool on)
{
    GeneralSaveButton->Enable(on);
    GeneralCancelButton->Enable(on);
}

} // namespace kestovan
