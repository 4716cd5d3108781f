// Draws the add-server dialog and the module export dialog into PNG files, to
// look at them:
//     render_dialogs <folder>
// the add-server dialog with the default data folder and with a long chosen
// one, the export dialog as it opens and filled with long texts.
#include "desktop/core/App.h"
#include "desktop/modules/ModuleExportDialog.h"
#include "desktop/modules/ModuleManager.h"
#include "desktop/monitor/Registry.h"
#include "desktop/servers/AddServerDialog.h"
#include "desktop/ui/controls/MediumEdit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextStream>

using namespace kestovan;

namespace {

void save(QWidget& w, const QString& folder, const QString& name, int scale = 2)
{
    // Layout changes still queued by show() and by filled-in texts are handled before w.size() is
    // read.
    QApplication::processEvents();
    QImage image(w.size() * scale, QImage::Format_ARGB32);
    // With the ratio set, the painter works in the widget's own units: at scale 2 a widget 400
    // wide fills all 800 pixels instead of the left half.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    w.render(&image);
    image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Both shots share one registry and one parent window and differ in the shared folder. An empty
// text leaves the temporary folder itself; the long one is appended to its path, so it is created
// below the temporary folder.
void renderAddServerDialog(const QString& out)
{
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
        // encodeName turns the path into the bytes used for file names, which matters for the
        // umlaut in the long folder.
        qputenv("KESTOVAN_SHARED_DIR", QFile::encodeName(shared));
        AddServerDialog dialog(registry, &main);
        dialog.show();
        dialog.NameEdit()->setText(QStringLiteral("Zentrale Büro Nord"));
        save(dialog, out, QString::fromLatin1(shot.name));
    }
}

// Draws one dialog untouched and a second one filled from a module file written here. When that
// file can't be opened or Open gives null, the function returns with just the first picture made.
void renderExportDialog(const QString& out)
{
    ModuleExportDialog fresh;
    fresh.show();
    save(fresh, out, QStringLiteral("module-export-new"));

    // Filled as the editor's Export button fills it, from a module with long texts.
    QTemporaryDir modules;
    QFile module(modules.filePath(QStringLiteral("Auftrag.json")));
    if (!module.open(QIODevice::WriteOnly))
        return;
    module.write(
        R"({"minfo": {"name": {"de": "Auftragsverwaltung mit Lagerbuchhaltung und Mahnwesen",
        "en": "Orders with stock keeping and dunning"}, "id": "AUFTRAG-LAGER-2024",
        "version": "12.105.7", "beta": "true", "betaversion": "14",
        "developer": {"name": "Ingenieurbüro Müller-Lüdenscheidt GmbH & Co. KG",
                      "email": "entwicklung@ingenieurbuero-mueller.example",
                      "internet": "https://www.ingenieurbuero-mueller.example/module"},
        "protected": "true"}})");
    // Closing flushes the buffered text to disk before ModuleManager::Open reads the file.
    module.close();
    ModuleManager* editor = ModuleManager::Open(modules.path(), QStringLiteral("Auftrag.json"));
    if (!editor)
        return;
    ModuleExportDialog filled;
    filled.show();
    filled.Set(editor);
    // The edit is looked up by object name and type, so this depends on the dialog keeping a
    // MediumEdit called PasswordEdit.
    filled.findChild<MediumEdit*>(QStringLiteral("PasswordEdit"))
        ->setText(QStringLiteral("geheim"));
    save(filled, out, QStringLiteral("module-export-filled"));
    // The editor is owned here and must outlive the picture, because the dialog was set from it.
    delete editor;
}

} // namespace

int main(int argc, char** argv)
{
    // QApplication reads the variable during construction, so a later change would have no effect.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: render_dialogs <folder>\n";
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    App app;
    renderAddServerDialog(out);
    renderExportDialog(out);
    return 0;
}
