#include "desktop/core/BuilderModule.h"

#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Keyword.h"

#include <QColor>
#include <QFontMetrics>
#include <QTextBoundaryFinder>

namespace kestovan::BuilderModule {

QFont SystemFont(int pixelSize, bool bold)
{
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QString CutString(const QString& text, int maximum, int size, bool bold)
{
    return guarded("BuilderModule.CutString", [&]() -> QString {
        if (text.isEmpty())
            return text;
        const QFontMetrics metrics(SystemFont(size, bold));
        if (metrics.horizontalAdvance(text) <= maximum)
            return text;
        const QString dots = QStringLiteral("..");
        // Cut between characters as the reader sees them: never inside a
        // surrogate pair or between a letter and its accent.
        QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
        characters.toEnd();
        for (qsizetype end = characters.toPreviousBoundary(); end > 0;
             end = characters.toPreviousBoundary()) {
            const QString cut = text.left(end) + dots;
            if (metrics.horizontalAdvance(cut) <= maximum)
                return cut;
        }
        return dots;
    });
}

QImage GetIcon(int /*number*/, int size, bool shaded)
{
    return guarded("BuilderModule.GetIcon", [&] {
        static const QColor Shade(192, 192, 192);
        QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
        icon.fill(shaded ? Shade : QColor(Qt::transparent));
        return icon;
    });
}

QString AskUser(const QString& title, const QString& message, const QString& action,
                const QString& cancel, const QString& alternative, bool caution)
{
    return guarded("BuilderModule.AskUser", [&]() -> QString {
        Question question;
        question.title = title;
        question.message = message;
        question.action = action.isEmpty() ? QStringLiteral("genl.cont") : action;
        question.cancel = cancel;
        question.alternative = alternative;
        question.caution = caution;
        switch (dialogs().Ask(question)) {
        case Answer::Action:
            return Keyword::Action;
        case Answer::Alternative:
            return Keyword::Alternative;
        case Answer::Cancel:
            return Keyword::Cancel;
        case Answer::None:
            break;
        }
        return {};
    });
}

QString ConvertBool(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

bool ConvertString(const QString& text)
{
    return text == QLatin1String("1") ||
           text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QString Conv(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes);
}

QString DecodeHTML(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes);
}

QByteArray EncodeHTML(const QString& text)
{
    return text.toUtf8();
}

} // namespace kestovan::BuilderModule
