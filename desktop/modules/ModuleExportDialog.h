// The export dialog of the module editor: the module information of the
// module open in an editor window, edited and written back into that window's
// tree, and a copy of the module saved where the user chooses, stamped with
// its protection, the password hash and the release date.
#pragma once

#include "desktop/modules/ModuleInfo.h"

#include <QPointer>
#include <QWidget>

class QLabel;

namespace kestovan {

class Button;
class FieldCaptionStatic;
class MediumCheck;
class MediumEdit;
class MediumStatic;
class ModuleManager;

class ModuleExportDialog : public QWidget
{
    Q_OBJECT

public:
    // A modal dialog of `parent`'s; it deletes itself when it closes.
    explicit ModuleExportDialog(QWidget* parent = nullptr);

    // Binds the dialog to the editor and fills the fields from its module.
    void Set(ModuleManager* manager);
    // Checks the fields, writes the information into the editor's module,
    // and saves the copy. The dialog stays open when a required field is
    // empty or the copy could not be written, and closes otherwise.
    void Export();

    // The information as the fields hold it.
    ModuleInfo Fields() const;

    // The word id by which translators find the heading's text.
    static QString ModuleNameTx_WordID();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    bool ModuleIDEdit_KeyDown(const QString& text, Qt::KeyboardModifiers modifiers);

    QPointer<ModuleManager> mModuleManager;

    MediumStatic* ModuleNameTx = nullptr;
    MediumEdit* ModuleNameEdit = nullptr;
    MediumEdit* ModuleIDEdit = nullptr;
    QLabel* GetIDLink = nullptr;
    MediumEdit* Version1Edit = nullptr;
    MediumEdit* Version2Edit = nullptr;
    MediumEdit* Version3Edit = nullptr;
    MediumCheck* BetaCheck = nullptr;
    MediumEdit* BetaVersionEdit = nullptr;
    MediumEdit* DeveloperEdit = nullptr;
    MediumEdit* EmailEdit = nullptr;
    MediumEdit* URLEdit = nullptr;
    MediumCheck* ProtectedCheck = nullptr;
    MediumEdit* PasswordEdit = nullptr;
    Button* CancelBut = nullptr;
    Button* ExportBut = nullptr;
};

} // namespace kestovan
