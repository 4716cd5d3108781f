// The backup page: the cycle, the hours of a several-times-a-day plan, the
// copies kept, the first backup of each month and the target folder.
#pragma once

#include "desktop/preferences/PrefBackupClass.h"

#include <QWidget>
#include <array>

class QLabel;

namespace kestovan {

class Button;
class MediumCheck;
class SystemPop;

class BackupPane final : public QWidget, public BackupPage
{
    Q_OBJECT
public:
    explicit BackupPane(QWidget* parent);

    void setModel(PrefBackupClass* model) { m_model = model; }

    BackupRecord::Form read() const override;
    void fill(const BackupRecord::Form& form) override;
    void enableButtons(bool on) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void modify();
    void cycleChanged();
    void chooseTarget();

    PrefBackupClass* m_model = nullptr;
    QString m_target; // "default" or shell form, as the record holds it
    SystemPop* BackupCyclePop;
    QLabel* BackupTargetTx;
    std::array<MediumCheck*, BackupRecord::HourBoxes> BackupTime{};
    Button* BackupSelectFolderButton;
    Button* BackupSaveButton;
    Button* BackupCancelButton;
    SystemPop* BackupKeepPop;
    MediumCheck* BackupKeepFirstBackupOfMonth;
};

} // namespace kestovan
