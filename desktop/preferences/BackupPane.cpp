#include "desktop/preferences/BackupPane.h"

#include "common/ShellForm.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Loc.h"
#include "desktop/core/StatusLog.h"
#include "desktop/preferences/PaneLayout.h"
#include "desktop/ui/controls/Button.h"
#include "desktop/ui/controls/MediumCheck.h"
#include "desktop/ui/controls/MediumStatic.h"
#include "desktop/ui/controls/SystemPop.h"

#include <QEvent>
#include <QFileInfo>
#include <QLabel>

namespace kestovan {

using namespace panes;

namespace {

constexpr int HourSpacing = 50;
constexpr int KeepSevenRow = 2;

} // namespace

BackupPane::BackupPane(QWidget* parent) : QWidget(parent)
{
    designPage(this);
    setObjectName(QStringLiteral("BackupPage"));
    auto* heading = label(this, "MediumStatic21", Loc::PrefPanelBackup(), Text::Medium, true);
    auto* help = label(this, "SmallStatic23", Loc::PrefPanelBackupHelp());
    help->setWordWrap(true);
    BackupCyclePop = pop(this, "BackupCyclePop");
    auto* cycleLabel = label(this, "SmallStatic36", Loc::PrefPanelBackupInterval(), Text::Small);
    BackupTargetTx = label(this, "BackupTargetTx", QString());
    BackupTargetTx->setWordWrap(true);
    BackupTargetTx->setCursor(Qt::PointingHandCursor);
    BackupTargetTx->installEventFilter(this);
    auto* timeLabel = label(this, "SmallStatic41", Loc::PrefPanelBackupTime(), Text::Small);
    auto* targetLabel = label(this, "SmallStatic42", Loc::PrefPanelBackupTarget(), Text::Small);
    BackupSelectFolderButton =
        button(this, "BackupSelectFolderButton", Loc::PrefPanelBackupSelectFolder());
    BackupSaveButton = button(this, "BackupSaveButton", Loc::ASave());
    BackupCancelButton = button(this, "BackupCancelButton", Loc::ACancel());
    BackupKeepPop = pop(this, "BackupKeepPop");
    auto* keepLabel = label(this, "SmallStatic37", Loc::PrefPanelBackupKeep(), Text::Small);
    BackupKeepFirstBackupOfMonth =
        check(this, "BackupKeepFirstBackupOfMonth", Loc::PrefPanelBackupKeepFirstOfMonth());

    placeOnPage(heading, {227, 43, 295, 16}, TopLeftRight);
    placeOnPage(help, {227, 63, 385, 60});
    placeOnPage(BackupCyclePop, {227, 148, 185, 20});
    placeOnPage(cycleLabel, {227, 135, 167, 13});
    placeOnPage(BackupTargetTx, {227, 309, 253, 38});
    placeOnPage(timeLabel, {227, 175, 167, 13});
    placeOnPage(targetLabel, {227, 288, 167, 13});
    placeOnPage(BackupSelectFolderButton, {492, 309, 120, 22});
    placeOnPage(BackupSaveButton, {512, 363, 100, 23});
    placeOnPage(BackupCancelButton, {227, 363, 100, 23});
    placeOnPage(BackupKeepPop, {227, 244, 120, 20});
    placeOnPage(keepLabel, {227, 231, 385, 13});
    placeOnPage(BackupKeepFirstBackupOfMonth, {359, 241, 253, 20});
    for (int box = 0; box < BackupRecord::HourBoxes; ++box) {
        MediumCheck* hour = check(
            this, "BackupTime",
            QStringLiteral("%1").arg(box * BackupRecord::HoursPerBox, 2, 10, QLatin1Char('0')));
        hour->setObjectName(QStringLiteral("BackupTime%1").arg(box));
        placeOnPage(hour, {227 + HourSpacing * box, 188, 40, 20});
        BackupTime[static_cast<size_t>(box)] = hour;
        connect(hour, &MediumCheck::toggled, this, [this] { modify(); });
    }
    // Hour 0 is part of every plan.
    BackupTime[0]->setChecked(true);
    BackupTime[0]->setEnabled(false);

    const QStringList captions{Loc::PrefPanelBackupIntervalMulti(),
                               Loc::PrefPanelBackupIntervalDaily(),
                               Loc::PrefPanelBackupIntervalWeekly(),
                               Loc::PrefPanelBackupIntervalMonthly(), QStringLiteral("no Backup")};
    for (qsizetype row = 0; row < captions.size(); ++row)
        BackupCyclePop->Add(captions[row], BackupRecord::cycles()[row]);
    for (const QString& copies : BackupRecord::copies())
        BackupKeepPop->Add(copies, copies);
    BackupCyclePop->setCurrentIndex(0);
    BackupKeepPop->setCurrentIndex(KeepSevenRow);
    enableButtons(false);

    connect(BackupCyclePop, &SystemPop::currentIndexChanged, this, [this] { cycleChanged(); });
    connect(BackupKeepPop, &SystemPop::currentIndexChanged, this, [this] { modify(); });
    connect(BackupKeepFirstBackupOfMonth, &MediumCheck::toggled, this, [this] { modify(); });
    connect(BackupSelectFolderButton, &Button::Action, this, [this] { chooseTarget(); });
    connect(BackupSaveButton, &Button::Action, this, [this] {
        guarded("PrefPanel.BackupSaveButton.Action", [&] {
            dialogs().Message(RestartNotice);
            if (m_model)
                m_model->Save();
        });
    });
    connect(BackupCancelButton, &Button::Action, this, [this] {
        guarded("PrefPanel.BackupCancelButton.Action", [&] {
            if (m_model)
                m_model->Reset();
        });
    });
}

void BackupPane::modify()
{
    if (m_model)
        m_model->Modify();
}

void BackupPane::cycleChanged()
{
    const bool multi = BackupCyclePop->Get() == BackupRecord::Multi;
    for (int box = 1; box < BackupRecord::HourBoxes; ++box)
        BackupTime[static_cast<size_t>(box)]->setEnabled(multi);
    modify();
}

void BackupPane::chooseTarget()
{
    guarded("PrefPanel.BackupSelectFolderButton.Action", [&] {
        if (!m_model)
            return;
        const QString chosen =
            dialogs().ChooseFolder(Loc::PrefPanelBackupTarget(), BackupTargetTx->text());
        if (chosen.isEmpty())
            return;
        m_target = toShellForm(chosen);
        StatusLog::instance().Log(m_target);
        BackupTargetTx->setText(chosen);
        modify();
    });
}

bool BackupPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == BackupTargetTx) {
        QFont font = BackupTargetTx->font();
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::Leave:
            font.setUnderline(event->type() == QEvent::Enter);
            BackupTargetTx->setFont(font);
            break;
        case QEvent::MouseButtonRelease:
            // The path comes from the server's record: only a folder is opened.
            guarded("PrefPanel.BackupTargetTx.MouseUp", [&] {
                if (QFileInfo(BackupTargetTx->text()).isDir())
                    dialogs().OpenFolder(BackupTargetTx->text());
            });
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

BackupRecord::Form BackupPane::read() const
{
    BackupRecord::Form form;
    form.cycle = BackupCyclePop->Get();
    form.keep = BackupKeepPop->Get();
    form.keepFirstOfMonth = BackupKeepFirstBackupOfMonth->isChecked();
    form.target = m_target;
    form.shownTarget = BackupTargetTx->text();
    for (int box = 0; box < BackupRecord::HourBoxes; ++box)
        form.hours[static_cast<size_t>(box)] = BackupTime[static_cast<size_t>(box)]->isChecked();
    return form;
}

void BackupPane::fill(const BackupRecord::Form& form)
{
    BackupCyclePop->Set(form.cycle);
    cycleChanged();
    BackupKeepPop->Set(form.keep);
    BackupKeepFirstBackupOfMonth->setChecked(form.keepFirstOfMonth);
    m_target = form.target;
    BackupTargetTx->setText(form.shownTarget);
    for (int box = 0; box < BackupRecord::HourBoxes; ++box)
        BackupTime[static_cast<size_t>(box)]->setChecked(form.hours[static_cast<size_t>(box)]);
}

void BackupPane::enableButtons(bool on)
{
    BackupSaveButton->Enable(on);
    BackupCancelButton->Enable(on);
}

} // namespace kestovan
