/*
 * Shortens a caption to a pixel width by dropping characters from its end, measuring the remainder
 * together with the dots after each cut.
 */
#include "desktop/ui/controls/CutString.h"

#include "desktop/core/HandleModule.h"
#include "desktop/ui/controls/SystemFont.h"

#include <QFontMetricsF>

namespace kestovan::BuilderModule {

QString CutString(const QString& text, int maxWidth, int size, bool bold)
{
    return guarded("BuilderModule.CutString", [&] {
        const QFontMetricsF metrics(systemFont(size, bold));
        // An empty text returns here whatever the width, so it never turns into "..".
        if (text.isEmpty() || metrics.horizontalAdvance(text) <= maxWidth)
            return text;
        const QString ellipsis = QStringLiteral("..");
        QString rest = text;
        while (!rest.isEmpty()) {
            // Drop whole code points, so that no half of a surrogate pair is drawn.
            rest.chop(rest.size() >= 2 && rest.back().isLowSurrogate() &&
                              rest.at(rest.size() - 2).isHighSurrogate()
                          ? 2
                          : 1);
            // Measured as one string, because the dots take part of the width too.
            if (metrics.horizontalAdvance(rest + ellipsis) <= maxWidth)
                break;
        }
        // When nothing fits, rest is empty and the dots stand alone, even if they are wider than
        // maxWidth.
        return rest + ellipsis;
    });
}

} // namespace kestovan::BuilderModule
