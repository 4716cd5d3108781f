// Draws the add-server dialog and the module export dialog into PNG files, to
// look at them:
//     render_dialogs <folder>
// the add-server dialog with the default data folder and with a long chosen
// one, the export dialog as it opens and filled with long texts.
#include "desktop/core/App.h"
#include "desktop/modules/ModuleExportDialog.h"
#include "desktop/monitor/Registry.h"
#include "desktop/servers/AddServerDialog.h"
#include "desktop/ui/controls/MediumCheck.h"
#include "desktop/ui/controls/MediumEdit.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTextStream>

using namespace kestovan;

namespace {

void save(QWidget& w, const QString& folder, const QString& name, int scale = 2)
{
    QApplication::processEvents();
    QImage image(w.size() * scale, QImage::Format_ARGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    w.render(&image);
    image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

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
        qputenv("KESTOVAN_SHARED_DIR", QFile::encodeName(shared));
        AddServerDialog dialog(registry, &main);
        dialog.show();
        dialog.NameEdit()->setText(QStringLiteral("Zentrale Büro Nord"));
        save(dialog, out, QString::fromLatin1(shot.name));
    }
}

void renderExportDialog(const QString& out)
{
    ModuleExportDialog fresh;
    fresh.show();
    save(fresh, out, QStringLiteral("module-export-new"));

    ModuleExportDialog filled;
    filled.show();
    const auto text = [&](const char* name, const QString& value) {
        filled.findChild<MediumEdit*>(QLatin1String(name))->setText(value);
    };
    text("ModuleNameEdit", QStringLiteral("Auftragsverwaltung mit Lagerbuchhaltung und Mahnwesen"));
    text("ModuleIDEdit", QStringLiteral("AUFTRAG-LAGER-2024"));
    text("Version1Edit", QStringLiteral("12"));
    text("Version2Edit", QStringLiteral("105"));
    text("Version3Edit", QStringLiteral("7"));
    filled.findChild<MediumCheck*>(QStringLiteral("BetaCheck"))->setChecked(true);
    text("BetaVersionEdit", QStringLiteral("14"));
    text("DeveloperEdit", QStringLiteral("Ingenieurbüro Müller-Lüdenscheidt GmbH & Co. KG"));
    text("EmailEdit", QStringLiteral("entwicklung@ingenieurbuero-mueller.example"));
    text("URLEdit", QStringLiteral("https://www.ingenieurbuero-mueller.example/module"));
    filled.findChild<MediumCheck*>(QStringLiteral("ProtectedCheck"))->setChecked(true);
    text("PasswordEdit", QStringLiteral("geheim"));
    save(filled, out, QStringLiteral("module-export-filled"));
}

} // namespace

int main(int argc, char** argv)
{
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
