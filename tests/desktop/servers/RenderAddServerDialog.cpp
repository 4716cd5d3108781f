// Draws the add-server dialog into PNG files, to look at it:
//     render_add_server_dialog <folder>
// once with the default data folder and once with a long chosen one.
#include "desktop/core/App.h"
#include "desktop/monitor/Registry.h"
#include "desktop/servers/AddServerDialog.h"
#include "desktop/ui/controls/MediumEdit.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTextStream>

using namespace kestovan;

namespace {

// Paints w into an image of scale times its size and writes it as name.png into folder. With the
// default scale of 2, a widget of 400 by 300 gives a picture of 800 by 600 pixels.
void save(QWidget& w, const QString& folder, const QString& name, int scale = 2)
{
    // Events still queued by show() and setText() are handled first, so that the size read next is
    // the one after layout.
    QApplication::processEvents();
    QImage image(w.size() * scale, QImage::Format_ARGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    w.render(&image);
    image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before QApplication, which picks its platform plugin while it is constructed. A
    // value already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: render_add_server_dialog <folder>\n";
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    App app;
    KMonitor::Registry registry;
    QWidget main;
    main.setGeometry(100, 80, 750, 600);
    QTemporaryDir temporary;
    const struct
    {
        const char* shared;
        const char* name;
    } shots[] = {
        {"", "add-server-default"},
        {"/home/administrator/Dokumente/Kestovan Server Daten/Filiale München Süd",
         "add-server-long-folder"},
    };
    for (const auto& shot : shots) {
        const QString shared = temporary.path() + QString::fromUtf8(shot.shared);
        QDir().mkpath(shared);
        // The variable must name this shot's folder before the dialog is constructed, so each shot
        // sets it first and then builds a dialog of its own.
        qputenv("KESTOVAN_SHARED_DIR", QFile::encodeName(shared));
        AddServerDialog dialog(registry, &main);
        dialog.show();
        dialog.NameEdit()->setText(QStringLiteral("Zentrale Büro Nord"));
        save(dialog, out, QString::fromLatin1(shot.name));
    }
    return 0;
}
