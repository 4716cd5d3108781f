// The commands of the menus as the main window carries them out, and the rule
// that enables the items needing a selected (and running) server.
#include "common/ShellForm.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Keyword.h"
#include "desktop/core/Loc.h"
#include "desktop/monitor/Registry.h"
#include "desktop/ui/main/AboutDialog.h"
#include "desktop/ui/main/Canvas.h"
#include "desktop/ui/main/MainWindow.h"
#include "desktop/ui/main/MenuBar1.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextEdit>

namespace kestovan {
namespace {

// The line field that a focused control edits in: the field itself, or the
// one inside an editable drop-down or a number field.
QLineEdit* lineFieldOf(QWidget* focused)
{
    if (auto* line = qobject_cast<QLineEdit*>(focused))
        return line;
    if (auto* box = qobject_cast<QComboBox*>(focused))
        return box->lineEdit();
    if (qobject_cast<QAbstractSpinBox*>(focused))
        return focused->findChild<QLineEdit*>();
    return nullptr;
}

void editLine(QLineEdit& line, QByteArrayView operation)
{
    const bool writable = !line.isReadOnly();
    if (operation == "undo" && writable)
        line.undo();
    else if (operation == "cut" && writable)
        line.cut();
    else if (operation == "copy")
        line.copy();
    else if (operation == "paste" && writable)
        line.paste();
    else if (operation == "clear" && writable && line.hasSelectedText())
        line.del();
    else if (operation == "selectAll")
        line.selectAll();
}

template <typename TextEdit> void editText(TextEdit& edit, QByteArrayView operation)
{
    const bool writable = !edit.isReadOnly();
    if (operation == "undo" && writable)
        edit.undo();
    else if (operation == "cut" && writable)
        edit.cut();
    else if (operation == "copy")
        edit.copy();
    else if (operation == "paste" && writable)
        edit.paste();
    else if (operation == "clear" && writable) {
        QTextCursor cursor = edit.textCursor();
        cursor.removeSelectedText();
        edit.setTextCursor(cursor);
    } else if (operation == "selectAll")
        edit.selectAll();
}

// The standard editing commands act on the focused text field; Clear deletes
// the selection and nothing else. Every other control ignores them: a list's
// or a drop-down's own clear() would empty it, and the rows of the user list
// are what the administrator sees before stopping a server.
void editFocused(const char* operation)
{
    QWidget* focused = QApplication::focusWidget();
    if (!focused)
        return;
    if (auto* label = qobject_cast<QLabel*>(focused)) {
        if (qstrcmp(operation, "copy") == 0 && label->hasSelectedText())
            QApplication::clipboard()->setText(label->selectedText());
        return;
    }
    if (QLineEdit* line = lineFieldOf(focused))
        editLine(*line, operation);
    else if (auto* text = qobject_cast<QTextEdit*>(focused))
        editText(*text, operation);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(focused))
        editText(*plain, operation);
}

} // namespace

bool MainWindow::frameCarries(const QString& value)
{
    if (!value.contains(QChar(0)) && !value.contains(QChar(1)))
        return true;
    dialogs().Message(Loc::MainWindowPathNotSendable());
    return false;
}

void MainWindow::bindMenus()
{
    MenuBar1& menus = MenuBar1::instance();
    struct Binding
    {
        const char* item;
        bool (MainWindow::*command)();
    };
    static constexpr Binding bindings[] = {
        {"MenuHelpAbout", &MainWindow::MenuHelpAbout},
        {"MenuHelpKestovanHome", &MainWindow::MenuHelpKestovanHome},
        {"MenuHelpManual", &MainWindow::MenuHelpManual},
        {"MenuHelpSupportPage", &MainWindow::MenuHelpSupportPage},
        {"MenuBackupCreate", &MainWindow::MenuBackupCreate},
        {"MenuBackupOpenLog", &MainWindow::MenuBackupOpenLog},
        {"MenuBackupCreateAs", &MainWindow::MenuBackupCreateAs},
        {"MenuFileAddServer", &MainWindow::MenuFileAddServer},
        {"MenuFileRemoveServer", &MainWindow::MenuFileRemoveServer},
        {"MenuFilePreferences", &MainWindow::MenuFilePreferences},
        {"MenuFileServerLog", &MainWindow::MenuFileServerLog},
        {"MenuFileQuit", &MainWindow::MenuFileQuit},
        {"MenuBackupRestoreFrom", &MainWindow::MenuBackupRestoreFrom},
    };
    for (const Binding& binding : bindings) {
        QAction* action = menus.item(QLatin1String(binding.item));
        const auto command = binding.command;
        // Quit ends the application from any window; the other commands act
        // only while the main window's menus are in front.
        const bool anywhere = command == &MainWindow::MenuFileQuit;
        connect(action, &QAction::triggered, this, [this, action, command, anywhere] {
            // The rule runs again, so that a shortcut cannot reach an item
            // that the menus would not offer.
            EnableMenuItems();
            if (action->isEnabled() && (anywhere || menusInFront()))
                (this->*command)();
        });
    }
    struct Edit
    {
        const char* item;
        const char* operation;
    };
    static constexpr Edit edits[] = {
        {"MenuEditUndo", "undo"},   {"MenuEditCut", "cut"},     {"MenuEditCopy", "copy"},
        {"MenuEditPaste", "paste"}, {"MenuEditClear", "clear"}, {"MenuEditSelectAll", "selectAll"},
    };
    for (const Edit& edit : edits) {
        const char* operation = edit.operation;
        connect(menus.item(QLatin1String(edit.item)), &QAction::triggered, this,
                [operation] { editFocused(operation); });
    }
    connect(&menus, &MenuBar1::aboutToShowMenus, this, &MainWindow::EnableMenuItems);
    EnableMenuItems();
}

bool MainWindow::menusInFront() const
{
    // A window of the main window's own that shows no menus, as the about
    // box, leaves the main window's menus in front; the preferences window
    // and the add-server dialog show the menus themselves.
    const QWidget* front = QApplication::activeWindow();
    while (front && front != this && !MenuBar1::shownIn(front))
        front = front->parentWidget() ? front->parentWidget()->window() : nullptr;
    return !front || front == this;
}

void MainWindow::EnableMenuItems()
{
    MenuBar1& menus = MenuBar1::instance();
    menus.disableRuleItems();
    // The rule belongs to the main window: with another window's menus in
    // front, the items that need a server stay off.
    if (!menusInFront())
        return;
    guarded("MainWindow.EnableMenuItems", [&] {
        // Only a listed server offers its commands.
        if (!selectedServer())
            return;
        for (const char* name : {"MenuFilePreferences", "MenuFileRemoveServer", "MenuFileServerLog",
                                 "MenuBackupOpenLog"})
            menus.item(QLatin1String(name))->setEnabled(true);
        // A server shown stopped because the system is down has no database
        // to back up or restore.
        if (m_registry.existingServer(SelectedServerNum()).shownStatus() ==
            KMonitor::Status::Active) {
            for (const char* name :
                 {"MenuBackupCreate", "MenuBackupCreateAs", "MenuBackupRestoreFrom"})
                menus.item(QLatin1String(name))->setEnabled(true);
        }
    });
}

bool MainWindow::MenuBackupCreate()
{
    return guarded("MainWindow.MenuBackupCreate", [&] {
        m_registry.existingServer(SelectedServerNum()).Send(Keyword::CreateBackup, {});
        return true;
    });
}

bool MainWindow::MenuBackupCreateAs()
{
    return guarded("MainWindow.MenuBackupCreateAs", [&] {
        const QString id = m_registry.existingServer(SelectedServerNum()).ID;
        const QString folder = dialogs().ChooseFolder({}, {});
        if (folder.isEmpty())
            return true;
        if (!frameCarries(folder))
            return false;
        KMonitor::ServerClass* entry = m_registry.server(m_registry.GetServerNumByID(id));
        if (!entry)
            return false;
        entry->Send(Keyword::CreateBackup, toShellForm(folder));
        return true;
    });
}

bool MainWindow::MenuBackupOpenLog()
{
    return guarded("MainWindow.MenuBackupOpenLog", [&] {
        ShowBackupLog();
        return true;
    });
}

bool MainWindow::MenuBackupRestoreFrom()
{
    return guarded("MainWindow.MenuBackupRestoreFrom", [&] {
        const QString id = m_registry.existingServer(SelectedServerNum()).ID;
        const QString file = dialogs().ChooseFile(Loc::BackupSelectRestoreFile(), {}, {});
        if (file.isEmpty() || !QFileInfo::exists(file))
            return false;
        if (!frameCarries(file))
            return false;
        const bool consent =
            confirmStop(reportedUsers(m_registry.existingServer(SelectedServerNum())));
        // Timers and sockets ran behind the dialogs: find the server again.
        KMonitor::ServerClass* entry = m_registry.server(m_registry.GetServerNumByID(id));
        if (!entry)
            return false;
        if (!consent) {
            entry->BackupStatus = Loc::MenuBackupRestoreCancelled();
            UpdateBackup();
            return true;
        }
        entry->RestoreInProgress = true;
        entry->RestorePath = toShellForm(file);
        entry->BackupStatus = Loc::MenuBackupRestoreDisconnect();
        UpdateBackup();
        entry->Stop(QStringLiteral("short"));
        return true;
    });
}

bool MainWindow::MenuFileAddServer()
{
    return guarded("MainWindow.MenuFileAddServer", [&] {
        Q_EMIT addServerRequested();
        return true;
    });
}

bool MainWindow::MenuFileRemoveServer()
{
    return guarded("MainWindow.MenuFileRemoveServer", [&] {
        KMonitor::ServerClass& selected = m_registry.existingServer(SelectedServerNum());
        // Its control process reads the file while it runs, and a restore
        // starts the server again from it: the file stays until both are over.
        const bool stopped = selected.status == KMonitor::Status::None ||
                             selected.status == KMonitor::Status::Stopped;
        if (!stopped || selected.RestoreInProgress || selected.controlProcessRuns()) {
            dialogs().Message(Loc::PrefPanelServerQuitFirst());
            return false;
        }
        const QString id = selected.ID;
        const QString answer = BuilderModule::AskUser({}, Loc::MainWindowRemoveServerAsk(),
                                                      Loc::ARemove(), Loc::ACancel(), {}, false);
        KMonitor::ServerClass* entry = m_registry.server(m_registry.GetServerNumByID(id));
        if (answer != Keyword::Action || !entry) {
            ReloadServerList(0, 0);
            return true;
        }
        const QString dataFolder = entry->GetDataPath();
        const QString file = entry->ConfFile;
        if (file.isEmpty() || !QFile::remove(file)) {
            dialogs().Message(
                Loc::MainWindowRemoveServerFailed() + QLatin1Char('\n') +
                QDir::toNativeSeparators(file.isEmpty() ? fromShellForm(entry->ConfPath) : file));
            ReloadServerList(0, 0);
            return false;
        }
        entry->LogError(QStringLiteral("MainWindow.MenuFileRemoveServer"), 0,
                        QStringLiteral("deleting ") + QFileInfo(file).fileName(), {}, 0);
        setSelectedServerNum(0);
        m_registry.ReadConfigurations(true);
        CreateServerList();
        // The confirmation already shows the list without the server: its
        // heading and its Start button go with it.
        ShowServer();
        m_serverListCanvas->repaint();
        dialogs().Message(Loc::MainWindowRemoveServerConfirm());
        if (!dataFolder.isEmpty())
            dialogs().OpenFolder(dataFolder);
        ReloadServerList(0, 0);
        return true;
    });
}

bool MainWindow::MenuFilePreferences()
{
    return guarded("MainWindow.MenuFilePreferences", [&] {
        Q_EMIT preferencesRequested(SelectedServerNum(), QString());
        return true;
    });
}

bool MainWindow::MenuFileServerLog()
{
    return guarded("MainWindow.MenuFileServerLog", [&] {
        ShowServerLog();
        return true;
    });
}

bool MainWindow::MenuFileQuit()
{
    return guarded("MainWindow.MenuFileQuit", [&] {
        // Nothing is stopped: the servers keep running, and the next start
        // reaches their control processes again.
        if (refuseQuitDuringRestore() || (m_quitGuard && !m_quitGuard()))
            return true;
        QCoreApplication::exit(0);
        return true;
    });
}

bool MainWindow::MenuHelpAbout()
{
    return guarded("MainWindow.MenuHelpAbout", [&] {
        AboutDialog::showShared(this);
        return true;
    });
}

bool MainWindow::MenuHelpManual()
{
    return guarded("MainWindow.MenuHelpManual", [&] {
        dialogs().OpenAddress(QUrl(Loc::KestovanURLManual()));
        return true;
    });
}

bool MainWindow::MenuHelpSupportPage()
{
    return guarded("MainWindow.MenuHelpSupportPage", [&] {
        dialogs().OpenAddress(QUrl(Loc::KestovanURLSupport()));
        return true;
    });
}

bool MainWindow::MenuHelpKestovanHome()
{
    return guarded("MainWindow.MenuHelpKestovanHome", [&] {
        dialogs().OpenAddress(QUrl(Loc::KestovanURL()));
        return true;
    });
}

} // namespace kestovan
