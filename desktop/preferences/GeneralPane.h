// The general page: the server's identifier, name, base port, start flags and
// data folder.
#pragma once

#include "desktop/preferences/PrefGeneralClass.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kestovan {

class GeneralPane final : public QWidget, public GeneralPage
{
    Q_OBJECT
public:
    explicit GeneralPane(QWidget* parent);

    void setModel(PrefGeneralClass* model) { m_model = model; }

    Form read() const override;
    void fill(const Form& form) override;
    void enableButtons(bool on) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void changed();
    void chooseFolder();

    PrefGeneralClass* m_model = nullptr;
    QLineEdit* GeneralIDEdit;
    QLineEdit* GeneralNameEdit;
    QLineEdit* GeneralPortEdit;
    QLabel* GeneralDataPathTx;
    QPushButton* GeneralSelectFolderButton;
    QPushButton* GeneralSaveButton;
    QPushButton* GeneralCancelButton;
    QCheckBox* GeneralAutoStart;
    QCheckBox* Db_Restart_CheckBox;
    QCheckBox* Db_Restart_User_CheckBox;
};

} // namespace kestovan
