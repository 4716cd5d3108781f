// The application's localized texts and the system locale.
//
// Every text is a function named after it (Loc::MenuBackup()); the table of
// names and English defaults is LocTexts.h. A text is looked up anew at each
// call: the translation for the language asked for (empty: the user's
// interface languages) from Resources/Localization/<language>.txt, else its
// default. A translation file holds "Loc.<name>", a tab and the text on each
// line, with \n, \r, \t and \\ written escaped.
#pragma once

#include "desktop/core/LocTexts.h"

#include <QLocale>
#include <QString>

namespace kestovan::Loc {

// The system locale's values, read by Init; empty before it.
inline QString Language;
inline QString Country;
inline QString DecimalSeparator;
inline QString ThousandSeparator;

// Reads the four values from the locale; an empty language becomes "en" and
// an empty country "us". Reports its own failures.
void Init(const QLocale& locale = QLocale::system());

// The text for a key, or `fallback` when no translation holds it.
QString Lookup(const QString& key, const QString& fallback, const QString& language);

#define KESTOVAN_LOC_DECLARE(name, text) QString name(const QString& language = {});
KESTOVAN_LOC_TEXTS(KESTOVAN_LOC_DECLARE)
#undef KESTOVAN_LOC_DECLARE

} // namespace kestovan::Loc
