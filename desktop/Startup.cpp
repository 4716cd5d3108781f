#include "desktop/Startup.h"

#include "common/InstallPaths.h"
#include "common/KeptFile.h"
#include "desktop/core/App.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Preferences.h"
#include "desktop/core/StatusLog.h"
#include "desktop/monitor/Registry.h"
#include "desktop/ui/controls/MediumStatic.h"
#include "desktop/ui/main/MainWindow.h"
#include "desktop/ui/main/MonitorConf.h"
#include "platform/FileLock.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QFileInfo>

namespace kestovan {
std::unique_ptr<platform::FileLock> claimSharedFolder()
{
    const QString folder = paths::shared();
    QDir().mkpath(folder);
    // The folder itself is locked: every account that uses it can open it,
    // and no one deletes it by accident while the application runs.
    auto lock = std::make_unique<platform::FileLock>(folder);
    if (lock->held())
        return lock;
    const QString shown = QDir::toNativeSeparators(folder);
    // Without the lock nothing keeps a second application from driving the
    // same servers: a start that cannot take it ends as a second start does.
    const QString message =
        lock->busy()
            ? QStringLiteral("Kestovan Server already runs for the shared folder ") + shown +
                  QStringLiteral(". This second start ends now.")
            : QStringLiteral("Kestovan Server cannot lock the shared folder ") + shown +
                  QStringLiteral(" (") + lock->error() +
                  QStringLiteral("), so it cannot tell whether another one runs for it. This "
                                 "start ends now.");
    platform::systemlog::write(message);
    dialogs().Message(message);
    return nullptr;
}

bool writeFirstRunSystemConf(const QString& configurationsFolder, QString* error)
{
    const QDir folder(configurationsFolder);
    if (configurationsFolder.isEmpty() || !folder.exists()) {
        if (error)
            *error = QStringLiteral("the configurations folder is missing");
        return false;
    }
    const QString systemConf = folder.filePath(QStringLiteral("system.conf"));
    if (QFileInfo::exists(systemConf) || QFileInfo::exists(MonitorConf::path(configurationsFolder)))
        return true;
    QByteArray text = "baseport:" + QByteArray::number(Preferences::BasePort) + '\n';
    for (const char* flag : {"startmail", "startsocket", "startweb", "startproxy", "startapi",
                             "startcontrol", "startfiles"})
        text += QByteArray(flag) + ":True\n";
    return replaceFile(systemConf, text, error);
}

std::function<void()> registrySteps(KMonitor::Registry& registry)
{
    return [&registry] {
        if (QString error; !writeFirstRunSystemConf(BuilderModule::ConfigurationsFolder, &error))
            StatusLog::instance().Log(
                QStringLiteral("system.conf konnte nicht geschrieben werden: ") + error);
        guarded("App.Open", [&] { registry.ReadConfigurations(false); });
        guarded("App.Open", [&] { registry.TryKControlConnection(); });
    };
}

std::unique_ptr<MainWindow> openMainWindow(App& app, KMonitor::Registry& registry,
                                           const std::function<void(MainWindow&)>& beforeOpening)
{
    auto window = std::make_unique<MainWindow>(registry);
    window->setContentHeight(MainWindow::DesignSize.height());
    window->DbVersionState()->hide();
    if (beforeOpening)
        beforeOpening(*window);
    app.InitFinished = true;
    window->Open();
    window->show();
    return window;
}

} // namespace kestovan
