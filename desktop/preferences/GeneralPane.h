// The general page: the server's identifier, name, base port, start flags and
// data folder.
#pragma once

#include "desktop/preferences/PrefGeneralClass.h"

#include <QWidget>

class QLabel;

namespace kestovan {

class Button;
class MediumCheck;
class MediumEdit;

// The view behind the GeneralPage interface: the model works through read(), fill() and
// enableButtons() and needs no knowledge of the controls.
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

    // Null until setModel(); the handlers test it before each use, and the pane never deletes it.
    PrefGeneralClass* m_model = nullptr;
    MediumEdit* GeneralIDEdit;
    MediumEdit* GeneralNameEdit;
    MediumEdit* GeneralPortEdit;
    // Shows the data folder and also holds it: read() takes the path from this text.
    QLabel* GeneralDataPathTx;
    Button* GeneralSelectFolderButton;
    Button* GeneralSaveButton;
    Button* GeneralCancelButton;
    MediumCheck* GeneralAutoStart;
    MediumCheck* Db_Restart_CheckBox;
    MediumCheck* Db_Restart_User_CheckBox;
};

} // namespace kestovan
