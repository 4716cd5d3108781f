// One click to the selected server's files and folders: its configuration
// file, data folder and logs, the shared data folder, and the selected
// server's Modules folder for the module files.
#include "common/InstallPaths.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Loc.h"
#include "desktop/monitor/Registry.h"
#include "desktop/ui/controls/MediumStatic.h"
#include "desktop/ui/main/MainWindow.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>

namespace kestovan {
namespace {

constexpr auto ServerLog = "Kestovan_Server_Log.txt";
constexpr auto BackupLog = "Kestovan_Backup_Log.txt";

// Takes files as well as folders: the log and configuration handlers pass file paths.
void open(const QString& path)
{
    dialogs().OpenFolder(path);
}

// A label that underlines itself under the pointer and acts on a press and
// its release; the release may happen anywhere.
class LabelClicks final : public QObject
{
public:
    // The label is the filter's parent and deletes it, so m_label stays valid for as long as the
    // filter exists.
    LabelClicks(QLabel* label, std::function<void()> release, std::function<void()> contextual)
        : QObject(label), m_label(label), m_release(std::move(release)),
          m_contextual(std::move(contextual))
    {
        label->installEventFilter(this);
        // The right press is handled in the filter itself, so Qt must not also raise a context
        // menu or pass the request on to the parent widget.
        if (m_contextual)
            label->setContextMenuPolicy(Qt::PreventContextMenu);
    }

protected:
    // Returns true, which keeps the event from the label, only for a right press that has a
    // contextual handler. All other events go on to the label after being noted here.
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::Leave: {
            QFont font = m_label->font();
            font.setUnderline(event->type() == QEvent::Enter);
            m_label->setFont(font);
            break;
        }
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::RightButton && m_contextual) {
                m_contextual();
                return true;
            }
            // A press of another button that reaches this line clears the flag, so a later left
            // release does nothing without a new left press.
            m_pressed = mouse->button() == Qt::LeftButton;
            break;
        }
        case QEvent::MouseButtonRelease:
            // Qt delivers the release to the widget that took the press, even with the pointer
            // outside it, and the position is not checked.
            if (m_pressed && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                // Cleared before the handler runs, so events processed while it works do not find
                // the press still open.
                m_pressed = false;
                if (m_release)
                    m_release();
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    QLabel* m_label;
    std::function<void()> m_release;
    std::function<void()> m_contextual;
    bool m_pressed = false;
};

} // namespace

// The action is chosen by comparing pointers, so the label members must be set before this is
// called. A label that matches none of them gets the underline but no action. Call it once for
// each label: every call installs another filter, and a second one would run the release action
// twice.
void MainWindow::applyUnderlineOnHover(QLabel* label)
{
    std::function<void()> release;
    std::function<void()> contextual;
    if (label == m_serverNameLabel) {
        release = [this] {
            guarded("MainWindow.ServerNameLabel.MouseUp", [&] { ServerNameLabel_MouseUp(); });
        };
        contextual = [this] { ServerNameLabel_ContextualClick(); };
    } else if (label == m_serverIDLabel) {
        release = [this] {
            guarded("MainWindow.ServerIDLabel.MouseUp", [&] { ServerIDLabel_MouseUp(); });
        };
    } else if (label == m_dbVersionState) {
        release = [this] { ShowApplicationSupport(); };
    } else if (label == m_dbVersion) {
        release = [this] { ShowPostgres(); };
    } else if (label == m_backupStatusTx) {
        release = [this] { ShowBackupLog(); };
    }
    new LabelClicks(label, std::move(release), std::move(contextual));
}

// Works from the path stored in the entry and does nothing when that file does not exist. The
// guard against errors is in the release handler, not here.
void MainWindow::ServerNameLabel_MouseUp()
{
    const KMonitor::ServerClass& entry = m_registry.existingServer(SelectedServerNum());
    const QString& file = entry.ConfFile;
    if (!QFileInfo(file).isFile())
        return;
    open(QFileInfo(file).absolutePath());
    open(file);
}

// Builds the path from the server's ID instead of the stored ConfFile: an ID of "abc" leads to
// "abc.conf" in the configurations folder. Unlike the left click, it does not test whether the
// file exists.
void MainWindow::ServerNameLabel_ContextualClick()
{
    guarded("MainWindow.ServerNameLabel.ConstructContextualMenu", [&] {
        const KMonitor::ServerClass& entry = m_registry.existingServer(SelectedServerNum());
        open(
            QDir(BuilderModule::ConfigurationsFolder).filePath(entry.ID + QStringLiteral(".conf")));
    });
}

// An empty data path and a path that is not an existing folder end in the same message.
void MainWindow::ServerIDLabel_MouseUp()
{
    KMonitor::ServerClass& entry = m_registry.existingServer(SelectedServerNum());
    const QString folder = entry.GetDataPath();
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        open(folder);
    else
        dialogs().Message(Loc::MainWindowDataFolderNotFound());
}

// Does nothing without a selected server or a known logs folder; the log file itself is not looked
// for first.
void MainWindow::ShowServerLog()
{
    const KMonitor::ServerClass* entry = selectedServer();
    if (!entry || entry->LogsFolder.isEmpty())
        return;
    open(QDir(entry->LogsFolder).filePath(QLatin1String(ServerLog)));
}

void MainWindow::ShowBackupLog()
{
    const KMonitor::ServerClass* entry = selectedServer();
    if (!entry || entry->LogsFolder.isEmpty())
        return;
    open(QDir(entry->LogsFolder).filePath(QLatin1String(BackupLog)));
}

void MainWindow::ShowApplicationSupport()
{
    open(paths::root());
}

void MainWindow::ShowPostgres()
{
    open(QDir(paths::shared()).filePath(QStringLiteral("kestovan")));
}

// The ID comes from the label that ShowServer fills, not from the registry.
void MainWindow::ShowServerConf()
{
    open(QDir(paths::root()).filePath(m_serverIDLabel->text()));
}

// Returns an empty string at each step that fails: no selected server, no data path, a data path
// that is not a folder, or no Modules folder in it. A non-empty result was an existing folder at
// the time of the call.
QString MainWindow::ModulesFolder() const
{
    KMonitor::ServerClass* entry = selectedServer();
    if (!entry)
        return {};
    const QString dataFolder = entry->GetDataPath();
    if (dataFolder.isEmpty() || !QFileInfo(dataFolder).isDir())
        return {};
    const QString modules = QDir(dataFolder).filePath(QStringLiteral("Modules"));
    return QFileInfo(modules).isDir() ? modules : QString();
}

} // namespace kestovan
