// The read-only files of the application's Resources folder. Each accessor
// reads its file on first use and keeps it for the rest of the run: a text that
// cannot be read stays empty, a picture that cannot be read is tried again at
// the next call. Nothing is loaded at start-up.
//
// The Resources folder lies beside the executable's folder: bin/../Resources.
#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>

namespace kestovan {

class Sound;

// The application definition: lists, sub-lists and fields, as JSON text.
const QString& AppDef();
// Settings per country; see CountryFileValue.
const QString& CountryFile();
// The countries that the country pop-ups offer; see CountryEntries.
const QString& CountryList();
// Texts by key for the country pop-ups; see LocalizeEntries.
const QString& LocalizeFile();
// The about box picture; null when it cannot be read.
QImage splash();
// The product logo of the main window's top bar; null when it cannot be read.
QImage ProductLogo();
// The short signal sound; nullptr when it cannot be found.
const Sound* SoundBidip();

namespace resources {

// The Resources folder in force.
QString folder();
// Points the accessors at another folder and forgets what they have loaded.
// An empty path restores the folder beside the executable.
void setFolder(const QString& path);

// The three text tables: records end with a carriage return, fields are
// separated by tabs, and codes, marks and column names compare without regard
// to case.

// The field in `column` of the first record (from the second on) whose first
// field is `code`; empty when the column or the country is missing.
QString CountryFileValue(const QString& table, const QString& column, const QString& code);

// The countries in the order the pop-ups show them: the countries marked "1",
// the separator "00" with an empty name, then the others; each code once, at
// its first place, with the name of its last record. Entities are decoded;
// the text after the last carriage return is not a record.
QList<QPair<QString, QString>> CountryEntries(const QString& table);

// Key to text, a later record replacing an earlier one. Keys are lower case.
QHash<QString, QString> LocalizeEntries(const QString& table);

} // namespace resources
} // namespace kestovan
