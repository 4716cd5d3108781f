// Draws the main window and the about box to PNG files, for looking at them:
// render_mainwindow <folder>. Three servers are configured in a temporary
// shared folder; the first one shows as running with two users.
#include "common/InstallPaths.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/core/StatusLog.h"
#include "desktop/monitor/Registry.h"
#include "desktop/ui/controls/MediumList.h"
#include "desktop/ui/controls/NavButtonClass.h"
#include "desktop/ui/main/AboutDialog.h"
#include "desktop/ui/main/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace kestovan;

// Writes one configuration file per server, lets the registry read them and opens the window on
// it. No control process runs: the running state is written straight into the first registry
// entry, and the window's update calls then carry it to the screen. After that the window is
// resized and grabbed once per shot. Returns 2 without a folder argument and 1 when a
// configuration file cannot be opened.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc < 2)
        return 2;
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // Declared before the registry and the window, so the folder is removed only after both are
    // destroyed.
    QTemporaryDir shared;
    qputenv("KESTOVAN_SHARED_DIR", shared.path().toLocal8Bit());
    QDir().mkpath(paths::configurations());
    BuilderModule::ConfigurationsFolder = paths::configurations();
    const char* servers[][3] = {{"K7QX", "Muster GmbH", "special:True\ndbversion:120000\n"},
                                {"H2MB", "Buchhaltung Nord", "dbversion:120000\n"},
                                {"P9TZ", "Archiv 2019", "dbversion:080418\n"}};
    // Raised before each use: the servers get 42000, 43000 and 44000.
    int port = 41000;
    for (const auto& s : servers) {
        QFile file(QDir(paths::configurations()).filePath(QLatin1String(s[0]) + ".conf"));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(QByteArray("id:") + s[0] + "\nname:" + s[1] +
                   "\nbaseport:" + QByteArray::number(port += 1000) + "\ndatapath:" +
                   (shared.path() + QStringLiteral("/data/") + QLatin1String(s[0])).toUtf8() +
                   "\n" + s[2]);
    }
    KMonitor::Registry registry;
    registry.ReadConfigurations(true);
    MainWindow window(registry);
    window.show();
    window.Open();
    KMonitor::ServerClass* first = registry.server(1);
    first->status = KMonitor::Status::Active;
    // Each record ends in ";". Of "17,u17,Kasse 2,Anna Becker" the list shows the fourth field
    // first, then the third.
    first->Userlist = QStringLiteral("17,u17,Kasse 2,Anna Becker;23,u23,Büro,Jan Wolff;");
    first->BackupStatus = QStringLiteral("Backup completed 2026-03-02 05:40");
    // Set by hand to match the two records above; change both together.
    window.serverButton(1)->UserCounter = 2;
    window.UpdateUserList();
    window.UpdateStatus();

    struct Shot
    {
        const char* file = nullptr;
        QSize size;
    };
    const Shot shots[] = {{"mainwindow-750x600.png", {750, 600}},
                          {"mainwindow-log-open.png", {750, 800}},
                          {"mainwindow-minimum.png", MainWindow::MinimumSize},
                          {"mainwindow-enlarged.png", {1100, 720}}};
    for (const Shot& shot : shots) {
        window.setContentSize(shot.size);
        // The shot is recognised by its height alone, so another one 800 high would also take this
        // branch.
        if (shot.size.height() == 800)
            window.DisclosureTriangle1_Action(), window.DisclosureTriangle1_Action();
        // Lets pending layout and resize events run before the grab.
        QApplication::processEvents();
        window.grab().save(out.filePath(QLatin1String(shot.file)));
    }
    AboutDialog* about = AboutDialog::showShared(&window);
    QApplication::processEvents();
    about->grab().save(out.filePath(QStringLiteral("about.png")));
    return 0;
}
