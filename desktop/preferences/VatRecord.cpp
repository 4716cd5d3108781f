/*
 * Converts modes and dates to text and back and tests a moment against a period, keeping no state;
 * date texts follow the default QLocale, so one written under another locale may not read.
 */
#include "desktop/preferences/VatRecord.h"

#include <QLocale>

namespace kestovan::VatRecord {
namespace {

// Years written with two digits before this one are taken as this century's.
constexpr int TwoDigitPivot = 1950;
constexpr int Century = 100;

QString fourDigitFormat()
{
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    // Checked first, since replacing inside "yyyy" would double it to eight letters.
    if (!format.contains(QStringLiteral("yyyy")))
        format.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    return format;
}

} // namespace

QString modeWord(Mode mode)
{
    switch (mode) {
    case Mode::Manual:
        return QStringLiteral("man");
    case Mode::Off:
        return QStringLiteral("off");
    case Mode::Automatic:
        break;
    }
    return QStringLiteral("auto");
}

bool modeOf(const QString& word, Mode& mode)
{
    for (const Mode candidate : {Mode::Automatic, Mode::Manual, Mode::Off}) {
        if (word.compare(modeWord(candidate), Qt::CaseInsensitive) == 0) {
            mode = candidate;
            return true;
        }
    }
    // No word matched, and `mode` keeps the caller's value.
    return false;
}

QString formatDate(const QDate& date)
{
    return QLocale().toString(date, fourDigitFormat());
}

QDate parseDate(const QString& text)
{
    const QLocale locale;
    QDate date = locale.toDate(text, fourDigitFormat());
    if (date.isValid())
        return date;
    // With a short form of dd.MM.yy, "01.07.20" reads as 1920, lies below the pivot and becomes
    // 2020.
    date = locale.toDate(text, QLocale::ShortFormat);
    if (date.isValid() && date.year() < TwoDigitPivot)
        date = date.addYears(Century);
    return date;
}

bool lowered(const QDateTime& now, const QDateTime& start, const QDateTime& end)
{
    // Both bounds count: a `now` equal to `end` is still lowered, a millisecond later is not.
    return !(now < start || now > end);
}

} // namespace kestovan::VatRecord
