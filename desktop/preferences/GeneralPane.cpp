#include "desktop/preferences/GeneralPane.h"

#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Loc.h"
#include "desktop/preferences/PaneLayout.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kestovan {

using namespace panes;

GeneralPane::GeneralPane(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("GeneralPage"));
    auto* heading = label(this, "MediumStatic19", Loc::PrefPanelGeneral(), MediumText, true);
    GeneralIDEdit = edit(this, "GeneralIDEdit");
    GeneralNameEdit = edit(this, "GeneralNameEdit");
    GeneralPortEdit = edit(this, "GeneralPortEdit");
    auto* idLabel = label(this, "Label1", Loc::PrefPanelGeneralServerID());
    auto* nameLabel = label(this, "Label11", Loc::PrefPanelGeneralServerName());
    auto* portLabel = label(this, "Label111", Loc::PrefPanelGeneralInternalPort());
    auto* help = label(this, "SmallStatic5", Loc::PrefPanelServerHelp(), SmallText);
    help->setWordWrap(true);
    GeneralDataPathTx = label(this, "GeneralDataPathTx", QString());
    GeneralDataPathTx->setWordWrap(true);
    GeneralDataPathTx->setCursor(Qt::PointingHandCursor);
    GeneralDataPathTx->installEventFilter(this);
    auto* dataLabel = label(this, "SmallStatic43", Loc::PrefPanelGeneralDataPath(), SmallText);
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

    place(heading, {227, 43, 295, 16}, Edge::Left | Edge::Top | Edge::Right);
    place(help, {227, 63, 385, 25});
    place(idLabel, {227, 91, 110, 18});
    place(GeneralIDEdit, {342, 90, 80, 19});
    place(nameLabel, {227, 121, 110, 18});
    place(GeneralNameEdit, {342, 120, 185, 19});
    place(portLabel, {227, 151, 110, 18});
    place(GeneralPortEdit, {342, 150, 80, 19});
    place(GeneralAutoStart, {342, 181, 100, 20});
    place(Db_Restart_CheckBox, {342, 205, 243, 20});
    place(Db_Restart_User_CheckBox, {342, 227, 243, 20});
    place(dataLabel, {227, 270, 167, 13});
    place(GeneralDataPathTx, {227, 295, 253, 60}, Edge::Left | Edge::Top | Edge::Right);
    place(GeneralSelectFolderButton, {492, 284, 120, 22}, Edge::Top | Edge::Right);
    place(GeneralCancelButton, {227, 364, 100, 23});
    place(GeneralSaveButton, {512, 364, 100, 23}, Edge::Top | Edge::Right);
    for (QLabel* caption : {idLabel, nameLabel, portLabel})
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    GeneralIDEdit->setReadOnly(true);
    enableButtons(false);

    for (QLineEdit* field : {GeneralNameEdit, GeneralPortEdit})
        connect(field, &QLineEdit::textChanged, this, [this] { changed(); });
    for (QCheckBox* box : {GeneralAutoStart, Db_Restart_CheckBox, Db_Restart_User_CheckBox})
        connect(box, &QCheckBox::toggled, this, [this] { changed(); });
    connect(GeneralSelectFolderButton, &QPushButton::clicked, this, [this] { chooseFolder(); });
    connect(GeneralSaveButton, &QPushButton::clicked, this, [this] {
        guarded("PrefPanel.GeneralSaveButton.Action", [&] {
            if (m_model)
                m_model->Save();
        });
    });
    connect(GeneralCancelButton, &QPushButton::clicked, this, [this] {
        guarded("PrefPanel.GeneralCancelButton.Action", [&] {
            if (m_model)
                m_model->Reset();
        });
    });
}

void GeneralPane::changed()
{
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
            font.setUnderline(event->type() == QEvent::Enter);
            GeneralDataPathTx->setFont(font);
            break;
        case QEvent::MouseButtonRelease:
            guarded("PrefPanel.GeneralDataPathTx.MouseUp", [&] {
                const QString path = GeneralDataPathTx->text();
                if (!path.isEmpty() && QFileInfo(path).isDir())
                    dialogs().OpenFolder(path);
            });
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

GeneralPage::Form GeneralPane::read() const
{
    return {
        GeneralIDEdit->text(),         GeneralNameEdit->text(),          GeneralPortEdit->text(),
        GeneralAutoStart->isChecked(), Db_Restart_CheckBox->isChecked(), GeneralDataPathTx->text()};
}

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
    GeneralSaveButton->setEnabled(on);
    GeneralCancelButton->setEnabled(on);
}

} // namespace kestovan
