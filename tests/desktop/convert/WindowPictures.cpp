#include "tests/desktop/convert/WindowPictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>

namespace kestovan::test {

void saveWindowPicture(QWidget& window, const QString& name)
{
    const QString folder = qEnvironmentVariable("KESTOVAN_TEST_PICTURES");
    if (folder.isEmpty())
        return;
    const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
    // On a real display the picture is what the screen shows.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && window.isVisible()) {
        QGuiApplication::processEvents();
        window.screen()->grabWindow(window.winId()).save(file);
        return;
    }
    constexpr int Scale = 2;
    QImage image(window.size() * Scale, QImage::Format_ARGB32);
    image.setDevicePixelRatio(Scale);
    image.fill(Qt::white);
    window.render(&image);
    image.save(file);
}

} // namespace kestovan::test
