// Draws the migration assistant's window at its stages into PNG files, to
// look at them:
//     render_assistant <folder>
// It works in a temporary shared folder with one server of the older version.
#include "common/InstallPaths.h"
#include "common/ShellForm.h"
#include "desktop/convert/Converterwindow.h"
#include "desktop/convert/MyCustomBevelButton.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/monitor/Registry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProgressBar>
#include <QTemporaryDir>

using namespace kestovan;

namespace {

// Draws the widget into an image of its own and not from the screen, at twice the size, and writes
// it as name.png into the folder.
void save(QWidget& w, const QString& folder, const QString& name)
{
    // Lets pending layout and show events run first, since the size read below decides the size of
    // the image.
    QApplication::processEvents();
    constexpr int scale = 2;
    // The pixel ratio of 2 lets render go on in the widget's own coordinates: the faces widget of
    // 220 by 130 gives a PNG of 440 by 260 pixels.
    QImage image(w.size() * scale, QImage::Format_ARGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    w.render(&image);
    image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QTemporaryDir shared;
    // Has to come before the first call to paths below, so that the folders made and read from
    // here on lie in the temporary one.
    qputenv("KESTOVAN_SHARED_DIR", shared.path().toUtf8());
    QDir().mkpath(paths::configurations());
    BuilderModule::ConfigurationsFolder = paths::configurations();
    const QString data = QDir(paths::olderRoot()).filePath(QStringLiteral("ABCD/Data"));
    QDir().mkpath(QDir(data).filePath(QStringLiteral("Database")));
    QFile conf(QDir(paths::configurations()).filePath(QStringLiteral("ABCD.conf")));
    conf.open(QIODevice::WriteOnly);
    // The data path is written in its shell form, as the registry expects to read it from a
    // configuration.
    conf.write("id:ABCD\nname:Firma\nbaseport:47000\ndatapath:" + toShellForm(data).toUtf8() +
               "\ndbversion:080422\n");
    conf.close();

    KMonitor::Registry registry;
    registry.ReadConfigurations(true);
    registry.SelectedServerNum = 1;
    Converterwindow window(registry, StepLog(shared.path()));
    window.show();
    save(window, folder, QStringLiteral("assistant-1-opened"));
    window.RadioButton1_Action();
    save(window, folder, QStringLiteral("assistant-2-offer"));
    window.BevelButton1Start_Action();
    // Halted before the bars are set by hand, so that the picture shows 640 and 230 and not the
    // progress of a real run.
    window.steps().Halt();
    window.ProgressBar1()->setValue(640);
    window.ProgressBar2()->setValue(230);
    save(window, folder, QStringLiteral("assistant-3-running"));

    QWidget faces;
    faces.resize(220, 130);
    // The state is a pointer to a member function, called on a new button for each row.
    const struct
    {
        const char* caption;
        void (MyCustomBevelButton::*state)();
    } states[] = {{"kein", &MyCustomBevelButton::SetNoColor},
                  {"rot", &MyCustomBevelButton::SetRed},
                  {"grün", &MyCustomBevelButton::SetGreen},
                  {"grau", &MyCustomBevelButton::SetGray}};
    // The tops are 8, 38, 68 and 98; the last button ends at 120, inside the 130 of the widget.
    int top = 8;
    for (const auto& s : states) {
        auto* b = new MyCustomBevelButton(QString::fromUtf8(s.caption), &faces);
        b->setGeometry(10, top, 200, 22);
        (b->*s.state)();
        top += 30;
    }
    faces.show();
    save(faces, folder, QStringLiteral("assistant-4-faces"));
    window.close();
    return 0;
}
