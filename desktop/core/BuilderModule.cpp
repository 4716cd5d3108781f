#include "desktop/core/BuilderModule.h"

#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Keyword.h"

#include <QColor>
#include <QFontMetrics>
#include <QHash>
#include <QList>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace kestovan::BuilderModule {

QString ShownName(const QString& name)
{
    const auto directional = [](QChar c) {
        const char16_t u = c.unicode();
        return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
               (u >= 0x2066 && u <= 0x2069);
    };
    QString shown = name;
    shown.removeIf(directional);
    return shown;
}

QFont SystemFont(int pixelSize, bool bold)
{
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

namespace {

struct CutKey
{
    QString text;
    int maximum;
    int size;
    bool bold;
    bool operator==(const CutKey&) const = default;
};

size_t qHash(const CutKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.maximum, key.size, key.bold);
}

// Every button fits its caption on each repaint, and a fade repaints the list
// twenty times a second; the captions and widths of a window are few.
constexpr qsizetype CutMemory = 512;
thread_local QHash<CutKey, QString> fitted;
thread_local qint64 measurements = 0;

// The longest head of the text, cut between whole characters, that fits into
// `maximum` pixels with the dots after it; the text itself when it fits.
// Heads are tried at doubling lengths and then halved between the last that
// fitted and the first that did not, so that a name of any length costs a few
// measurements of about the width's worth of characters.
QString fit(const QString& text, int maximum, const QFontMetrics& metrics)
{
    const QString dots = QStringLiteral("..");
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    const auto boundaryAtOrBefore = [&](qsizetype n) {
        characters.setPosition(n);
        return characters.isAtBoundary() ? n : characters.toPreviousBoundary();
    };
    const auto fitsWithDots = [&](qsizetype end) {
        return metrics.horizontalAdvance(text.left(end) + dots) <= maximum;
    };
    qsizetype fitting = 0;
    qsizetype failing = -1;
    for (qsizetype n = 8;; n *= 2) {
        const qsizetype end = boundaryAtOrBefore(std::min(n, text.size()));
        if (end > fitting) {
            if (!fitsWithDots(end)) {
                failing = end;
                break;
            }
            fitting = end;
        }
        if (n >= text.size())
            break;
    }
    // A text that fits with the dots after it fits without them. Else the
    // whole text can fit only where the head that failed fits without dots.
    if (failing < 0)
        return text;
    if (metrics.horizontalAdvance(text.left(failing)) <= maximum &&
        metrics.horizontalAdvance(text) <= maximum)
        return text;
    QList<qsizetype> between;
    characters.setPosition(fitting);
    for (qsizetype b = characters.toNextBoundary(); b > 0 && b < failing;
         b = characters.toNextBoundary())
        between.append(b);
    qsizetype low = 0;
    qsizetype high = between.size();
    while (low < high) {
        const qsizetype middle = (low + high) / 2;
        if (fitsWithDots(between[middle])) {
            fitting = between[middle];
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return text.left(fitting) + dots;
}

} // namespace

QString CutString(const QString& text, int maximum, int size, bool bold)
{
    return guarded("BuilderModule.CutString", [&]() -> QString {
        if (text.isEmpty())
            return text;
        CutKey key{text, maximum, size, bold};
        if (const auto known = fitted.constFind(key); known != fitted.cend())
            return *known;
        ++measurements;
        const QString shown = fit(text, maximum, QFontMetrics(SystemFont(size, bold)));
        if (fitted.size() >= CutMemory)
            fitted.clear();
        fitted.insert(std::move(key), shown);
        return shown;
    });
}

qint64 CutStringMeasurements()
{
    return measurements;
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
