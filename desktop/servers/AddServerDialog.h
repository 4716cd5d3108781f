// The add-server dialog: the administrator names a new server, chooses the
// folder in which its data folder is made and its country, and adds it or
// cancels. The making itself is ServerCreation's; the dialog shows its
// messages' outcome by staying open when the Add did not succeed.
//
// The dialog is application-modal but showing it does not wait. Every way of
// closing it (Add, Cancel, Escape, the close box) reads the server list again
// without starting a server, and asks the main window, through the registry,
// to rebuild its list and select the new server (none after a cancel).
#pragma once

#include "desktop/servers/ServerCreation.h"

#include <QDialog>
#include <QString>
#include <memory>

class QMenuBar;

namespace kestovan {

namespace KMonitor {
class Registry;
}

class Button;
class MediumEdit;
class MediumStatic;
class SystemPop;

class AddServerDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr QSize ContentSize{340, 244};
    // How far below the main window's top edge the dialog opens.
    static constexpr int BelowMainWindowTop = 100;

    // `mainWindow` places the dialog and is its parent; `creation` empty: the
    // installation's cluster (beside the supervisor) and components.
    AddServerDialog(KMonitor::Registry& registry, QWidget* mainWindow,
                    std::unique_ptr<ServerCreation> creation = {});
    ~AddServerDialog() override;

    // Shows the application's menus above the controls; the dialog answers
    // none of their items itself.
    void setMenuBar(QMenuBar* bar);

    // Centred on the main window horizontally, a little below its top.
    static QPoint placeOn(const QRect& mainWindow, const QSize& dialog);

    // The folder in which the data folder is made, in shell form.
    const QString& NewDataPath() const { return m_newDataPath; }
    // The new server's identifier once an Add made it; empty before.
    const QString& tID() const { return m_id; }
    // The folder that the data-path label shows and opens.
    QString DataPathText() const;

    MediumEdit* NameEdit() const { return m_nameEdit; }
    Button* SelectFolderButton() const { return m_selectFolderButton; }
    MediumStatic* DataPathTx() const { return m_dataPathTx; }
    Button* GeneralSaveButton() const { return m_saveButton; }
    Button* GeneralCancelButton() const { return m_cancelButton; }
    SystemPop* CountrySelect() const { return m_countrySelect; }

    void SelectFolderButton_Action();
    void DataPathTx_MouseUp();
    void GeneralSaveButton_Action();
    void GeneralCancelButton_Action();
    void CountrySelect_Change();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void Event_Open();
    void Event_Close();
    void RefreshServerlist(const QString& id);
    // Takes the folder: NewDataPath and the label together, and a status-log line.
    void takeFolder(const QString& folder);
    void showDataPath(const QString& shellPath);

    KMonitor::Registry& m_registry;
    std::unique_ptr<ServerCreation> m_creation;
    QString m_newDataPath;
    QString m_dataPathText; // the label's path, whole
    QString m_id;
    bool m_opened = false;
    bool m_closed = false;

    QWidget* m_content = nullptr;
    MediumEdit* m_nameEdit = nullptr;
    MediumStatic* m_nameCaption = nullptr;
    Button* m_selectFolderButton = nullptr;
    MediumStatic* m_dataPathTx = nullptr;
    Button* m_saveButton = nullptr;
    Button* m_cancelButton = nullptr;
    MediumStatic* m_heading = nullptr;
    MediumStatic* m_dataPathCaption = nullptr;
    MediumStatic* m_countryCaption = nullptr;
    SystemPop* m_countrySelect = nullptr;
};

} // namespace kestovan
