// Draws every control in its states into PNG files, to look at them:
//     render_controls <folder>
#include "FakeServerList.h"
#include "desktop/ui/controls/Button.h"
#include "desktop/ui/controls/FieldCaptionStatic.h"
#include "desktop/ui/controls/MediumCheck.h"
#include "desktop/ui/controls/MediumEdit.h"
#include "desktop/ui/controls/MediumList.h"
#include "desktop/ui/controls/MediumStatic.h"
#include "desktop/ui/controls/SmallStatic.h"
#include "desktop/ui/controls/SystemPop.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTextStream>

using namespace kestovan;

namespace {

// Renders the widget at scale times its size: a 190 by 160 canvas becomes an image of 570 by 480
// pixels.
void save(QWidget& w, const QString& folder, const QString& name, int scale = 3)
{
    // Showing the widget and working off the events lets handlers connected to Open, such as those
    // in fields(), run before the picture is taken.
    w.show();
    QApplication::processEvents();
    QImage image(w.size() * scale, QImage::Format_ARGB32);
    // Must be set before rendering: it makes the painter work in widget coordinates, so the
    // drawing fills the enlarged image with real detail instead of one corner of it.
    image.setDevicePixelRatio(scale);
    // A new QImage has undefined content, which would show wherever the widget paints nothing.
    image.fill(Qt::white);
    w.render(&image);
    image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

void buttons(const QString& folder)
{
    QWidget window;
    window.resize(420, 120);
    window.setAutoFillBackground(true);
    const struct
    {
        const char* caption = nullptr;
        QRect rect;
        bool disabled = false;
        bool popup = false;
    } rows[] = {
        {"Start Server", {10, 10, 120, 22}, false, false},
        {"Benutzer entfernen", {150, 10, 128, 22}, true, false},
        {"Start System", {290, 10, 120, 20}, false, true},
        {"Datenbank sichern und wiederherstellen", {10, 50, 80, 23}, false, false},
        {"OK", {150, 50, 80, 22}, false, false},
    };
    for (const auto& r : rows) {
        // The window owns each button as its parent and deletes it on leaving the function, so
        // nothing is freed by hand.
        auto* b = new Button(QString::fromUtf8(r.caption), &window);
        b->setGeometry(r.rect);
        b->setHasPopup(r.popup);
        b->setDefaultDisabled(r.disabled);
    }
    save(window, folder, QStringLiteral("buttons"));
}

void fields(const QString& folder)
{
    QWidget window;
    window.resize(360, 170);
    window.setAutoFillBackground(true);
    auto* caption = new FieldCaptionStatic(QStringLiteral("Name des Servers"), &window);
    caption->setGeometry(10, 10, 200, 16);
    auto* edit = new MediumEdit(&window);
    edit->setText(QStringLiteral("Kestovan Büro"));
    edit->setGeometry(10, 28, 200, 22);
    auto* small = new FieldCaptionStatic(QStringLiteral("Port (klein)"), &window);
    small->setSmall(true);
    small->setGeometry(220, 10, 120, 16);
    auto* check = new MediumCheck(QStringLiteral("Beim Start öffnen"), &window);
    check->setGeometry(10, 60, 200, 20);
    auto* smaller = new MediumCheck(QStringLiteral("02"), &window);
    // Smaller() is called from the Open handler, so it takes effect only when save() shows the
    // window.
    QObject::connect(smaller, &MediumCheck::Open, smaller, [smaller] { smaller->Smaller(); });
    smaller->setGeometry(220, 60, 60, 20);
    auto* medium = new MediumStatic(QStringLiteral("DB-Version: 12.0"), &window);
    medium->setGeometry(10, 90, 200, 16);
    auto* count = new SmallStatic(QStringLiteral("3 Benutzer verbunden"), &window);
    count->setGeometry(10, 110, 200, 16);
    auto* list = new MediumList(&window);
    // Set before the first row is added; in a single column the value would overwrite the name.
    list->setColumnCount(2);
    list->Add(QStringLiteral("Anna Berg"), QStringLiteral("192.168.1.4"), QStringLiteral("v"));
    list->AddC(QStringLiteral("Allgemein"), QStringLiteral("k"), false, false);
    list->AddBC(QStringLiteral("Sicherung"), QStringLiteral("b"), true);
    list->setGeometry(220, 90, 130, 70);
    // The country pop-up, filled from the bundle's country table.
    auto* countries = new SystemPop(&window);
    // The mode is chosen in the Open handler, so the connection has to be made before save() shows
    // the window.
    QObject::connect(countries, &SystemPop::Open, countries,
                     [countries] { countries->SetMode(QStringLiteral("country")); });
    countries->setGeometry(10, 135, 200, 24);
    save(window, folder, QStringLiteral("fields"));
}

// Stands in for the list's drawing surface. It keeps only a reference, so the server list must
// outlive it.
class Canvas : public QWidget
{
public:
    explicit Canvas(test::FakeServerList& list) : m_list(list) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter g(this);
        // Leaves the last column free for the separator line: at width 190 the fill covers x 0 to
        // 188 and the line stands at 189. The buttons are 189 wide and do not cover it.
        g.fillRect(QRect(0, 0, width() - 1, height()), QColor(0xF5, 0xF8, 0xF8));
        g.setPen(QColor(0xE4, 0xE6, 0xE6));
        g.drawLine(width() - 1, 0, width() - 1, height());
        for (auto& b : m_list.buttons) {
            // Element 0 is an empty pointer, because server numbers start at 1.
            if (b)
                b->Draw(g);
        }
    }

private:
    test::FakeServerList& m_list;
};

void serverList(const QString& folder)
{
    test::FakeServerList list;
    list.add(QStringLiteral("Server"), false, QStringLiteral("kHED"));
    list.add(QStringLiteral("Kestovan Büro"), true).UserCounter = 3;
    list.add(QStringLiteral("Buchhaltung"), false, QStringLiteral("red")).ACTIVE = true;
    // The reference stays valid through the next add(): the vector may move its pointers, but not
    // the buttons they own.
    NavButtonClass& selected =
        list.add(QStringLiteral("Ein sehr langer Servername der nicht passt"), false);
    selected.Selected = true;
    selected.UserCounter = 128;
    // A count of -1 hides the pill; 0, as "Buchhaltung" has here, still draws one.
    list.add(QStringLiteral("Archiv"), false).UserCounter = -1;
    Canvas canvas(list);
    // Five rows of 26 starting at 12 end at 142, so 160 shows them all with some space below.
    canvas.resize(190, 160);
    save(canvas, folder, QStringLiteral("serverlist"));
}

} // namespace

int main(int argc, char** argv)
{
    // Has to happen before QApplication is built, which picks its platform plugin then. A value
    // already set in the environment is kept, for instance to see real windows.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Checked after QApplication, which takes the Qt options it knows, such as -platform, out of
    // argc and argv; what remains should be the folder alone.
    if (argc != 2) {
        QTextStream(stderr) << "usage: render_controls <folder>\n";
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // Creates missing parent folders too and accepts an existing one; QImage::save would not
    // create the folder itself.
    QDir().mkpath(folder);
    buttons(folder);
    fields(folder);
    serverList(folder);
    return 0;
}
