/*
 * Builds a font of the shared family from a pixel size and a weight; the size must be positive, as
 * Qt ignores others.
 */
#include "desktop/ui/controls/SystemFont.h"

namespace kestovan {

QFont systemFont(int pixelSize, bool bold)
{
    QFont font(QString::fromLatin1(SystemFontFamily));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

} // namespace kestovan
