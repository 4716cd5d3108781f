#include "tests/desktop/convert/WindowPictures.h"

#include <QDir>
#include <QImage>
#include <QWidget>

namespace kestovan::test {

void saveWindowPicture(QWidget& window, const QString& name)
{
    const QString folder = qEnvironmentVariable("KESTOVAN_TEST_PICTURES");
    if (folder.isEmpty())
        return;
    constexpr int Scale = 2;
    QImage image(window.size() * Scale, QImage::Format_ARGB32);
    image.setDevicePixelRatio(Scale);
    image.fill(Qt::white);
    window.render(&image);
    image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace kestovan::test
