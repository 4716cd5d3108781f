// Draws the preferences window's seven pages, with the application's menus,
// the address list editor and the module editor into PNG files, at the
// windows' own sizes and enlarged, to look at them:
//     render_prefs <folder> [module file]
#include "FakeServers.h"
#include "desktop/modules/ModuleManager.h"
#include "desktop/preferences/IPFilterDialog.h"
#include "desktop/preferences/PrefPanel.h"
#include "desktop/ui/controls/MediumList.h"
#include "desktop/ui/main/MenuBar1.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace kestovan;

namespace {

// Draws at twice the resolution: a widget of 900 x 640 gives an image of 1800 x 1280 pixels. The
// ratio has to be set before render, or the widget would fill only a quarter of the image.
void save(QWidget& widget, const QString& folder, const QString& name)
{
    // Pending layout and resize events are handled first, so that the picture shows the final
    // arrangement.
    QApplication::processEvents();
    QImage image(widget.size() * 2, QImage::Format_ARGB32);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    widget.render(&image);
    image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Lets the records below be written readably: ~ stands for the field separator and ^ for the one
// inside a field. A value can therefore contain neither of the two as text. The name goes in
// front, unchanged.
QString reply(const QString& name, QString value)
{
    value.replace(QLatin1Char('~'), PrefRecord::FieldSeparator);
    value.replace(QLatin1Char('^'), PrefRecord::SubFieldSeparator);
    return name + PrefRecord::NameSeparator + value;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to exist before the first widget is made.
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(folder);

    test::FakeServers servers;
    auto& lager = servers.add(QStringLiteral("K7QZ"), QStringLiteral("Lager Nord"), true);
    lager.info.dataFolder = QStringLiteral("/Users/Shared/KestovanServer/Daten/K7QZ mit einem "
                                           "langen Namen für den Datenordner");
    QTemporaryDir modules;
    // Empty files are enough here, as they only give the folder some module names.
    for (const char* name : {"Adressen.json", "Artikel.json", "Projekte.json", "Rechnungen.json"}) {
        QFile file(modules.filePath(QString::fromLatin1(name)));
        file.open(QIODevice::WriteOnly);
    }
    lager.info.modulesFolder = modules.path();
    PrefPanel& window = PrefPanel::open(servers);
    window.setMenuBar(MenuBar1::instance().buildFor(&window));
    window.Set(1, QString());

    auto* list = window.findChild<MediumList*>(QStringLiteral("NavigationList"));
    const struct
    {
        int row;
        const char* name;
        QString record;
    } pages[] = {
        {0, "general", {}},
        {1, "modules", {}},
        {2, "server",
         reply(QStringLiteral("%serversetup"),
               QStringLiteral("1~WG_TCP^^7744^WG_TCP^^7755^1^0^1^"))},
        {3, "database", {}},
        {4, "backup", reply(QStringLiteral("%backup"), QString())},
        {5, "tools", {}},
        {6, "vat",
         reply(QStringLiteral("%invoice"),
               QStringLiteral("vat2r.2=19,vat1r.1=7,vat2a.2=16,vat1a.1=5,vat2.2=19,"
                              "vat1.1=7,mode.3=man,date1.10=01.07.2020,"
                              "date2.10=31.12.2020"))},
    };
    // Remembered before the first resize; it decides below whether a picture gets the -large
    // suffix.
    const QSize designed = window.size();
    for (const QSize size : {designed, QSize(900, 640)}) {
        window.resize(size);
        const QString suffix = size == designed ? QString() : QStringLiteral("-large");
        for (const auto& page : pages) {
            // The page is chosen by a click, as a user would do it, and its record is delivered
            // only afterwards. Pages with an empty record are drawn without a reply.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(list->row(page.row)).center());
            if (!page.record.isEmpty())
                PrefPanel::deliver(QStringLiteral("K7QZ"), page.record);
            save(window, folder, QString::fromLatin1(page.name) + suffix);
        }
    }
    IPFilterDialog& editor = IPFilterDialog::open(&window);
    editor.Init(QStringLiteral("K7QZ"), servers.sender(QStringLiteral("K7QZ")));
    // The editor takes only the fields, so section(…, 1) drops the record name and the first
    // separator.
    editor.Set(QStringLiteral("K7QZ"),
               reply(QStringLiteral("%ipfilter"), QStringLiteral("1~10.0.0.7~192.168.1.0~"))
                   .section(PrefRecord::NameSeparator, 1));
    save(editor, folder, QStringLiteral("ipfilter"));
    editor.close();

    if (argc > 2) {
        const QFileInfo module(QString::fromLocal8Bit(argv[2]));
        // The editor works on a copy in the temporary folder, which disappears at the end; the
        // file named on the command line is not the one opened.
        QFile::copy(module.filePath(), modules.filePath(module.fileName()));
        if (ModuleManager* designer = ModuleManager::Open(modules.path(), module.fileName())) {
            auto* tree = designer->findChild<MediumList*>(QStringLiteral("ObjectList"));
            // Without an object list or a row 1 the pointer is null, and the editor is drawn with
            // nothing expanded.
            if (QTreeWidgetItem* first = tree ? tree->row(1) : nullptr) {
                first->setExpanded(true);
                tree->setCurrentItem(first);
            }
            save(*designer, folder, QStringLiteral("module-editor"));
            // Half as large again in both directions, starting from the editor's own size.
            designer->resize(designer->size() * 3 / 2);
            save(*designer, folder, QStringLiteral("module-editor-large"));
        }
    }
    return 0;
}
