// The VAT adjustment record "%invoice": a flat key/value tree in its text
// form. "vat2r"/"vat1r" are the full and reduced regular rates, "vat2a"/
// "vat1a" those of the lowered period, "vat2"/"vat1" the rates in force on
// the day of saving, "date1"/"date2" the start and end of the lowered period
// and "mode" one of "auto", "man" and "off". Rates are texts, stored as typed.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

namespace kestovan::VatRecord {

// The order of the mode buttons: their index is the mode's number.
enum class Mode
{
    Manual = 0,
    Off = 1,
    Automatic = 2,
};

// The period the automatic mode stands for, and the dates a record without
// readable dates falls back to.
inline const QDate AutomaticStart{2020, 7, 1};
inline const QDate AutomaticEnd{2021, 1, 1};
inline const QDate FallbackStart{2020, 7, 1};
inline const QDate FallbackEnd{2020, 12, 31};

struct Form
{
    QString fullRegular = QStringLiteral("0");
    QString reducedRegular = QStringLiteral("0");
    QString fullLowered = QStringLiteral("0");
    QString reducedLowered = QStringLiteral("0");
    QString fullCurrent = QStringLiteral("0");
    QString reducedCurrent = QStringLiteral("0");
    QDateTime start;
    QDateTime end;
    Mode mode = Mode::Automatic;

    bool operator==(const Form&) const = default;
};

// The record's word for a mode, and the mode for a word in any case; false
// for a word that names none.
QString modeWord(Mode mode);
bool modeOf(const QString& word, Mode& mode);

// A date in the locale's short form, with a four-digit year.
QString formatDate(const QDate& date);
// Reads such a date, and the locale's short form with a two-digit year that
// older records hold; an invalid date when neither reads.
QDate parseDate(const QString& text);

// True when the lowered rates are in force at `now`: from the start on, and
// until before the end.
bool lowered(const QDateTime& now, const QDateTime& start, const QDateTime& end);

} // namespace kestovan::VatRecord
