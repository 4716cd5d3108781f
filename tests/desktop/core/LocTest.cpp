// The localized texts and the locale values.
#include "desktop/core/Loc.h"

#include "desktop/core/BundleResources.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kestovan;

namespace {

// Checks the texts that Loc looks up for a language and the static locale values that Loc::Init
// fills. A text comes from the file Localization/<language>.txt in the resource folder, or from
// the built-in default if no entry is found there. The resource folder is shared by the whole
// process, so the tests that set it reset it at their end. Init overwrites the same static values
// at each call.
TEST(Loc, DefaultsWithoutTranslation)
{
    // With nothing in the folder, no translation can be found and the built-in texts must appear.
    const QTemporaryDir empty;
    resources::setFolder(empty.path());
    EXPECT_EQ(Loc::MenuBackup(), QStringLiteral("&Backup"));
    EXPECT_EQ(Loc::MenuEditClear(QStringLiteral("en")), QStringLiteral("&Löschen"));
    EXPECT_EQ(Loc::MainWindowUpdateUserCount(), QStringLiteral("$user logged in"));
    EXPECT_TRUE(Loc::MainWindowStartButtonAskUserCount().startsWith(
        QStringLiteral("$count users are connected")));
    EXPECT_EQ(Loc::AddServerDialogModulesFolderError(),
              QStringLiteral("Error: The folder \"Modules\" can not be placed inside the folder "
                             "\"Database\". Please "
                             "move the folder \"Modules\" one level higher."));
    // Every address of ours lies under the reserved example domain.
    for (const QString& url :
         {Loc::KestovanURL(), Loc::KestovanURLSupport(), Loc::KestovanURLManual()})
        EXPECT_TRUE(url.startsWith(QStringLiteral("https://www.kestovan.example/")))
            << url.toStdString();
    resources::setFolder({});
}

TEST(Loc, TranslationReplacesTheWholeTextForItsLanguage)
{
    const QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("Localization")));
    QFile file(dir.filePath(QStringLiteral("Localization/de.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One entry per line: key, tab, text. The doubled backslash puts the two characters \r into
    // the file, and the lookup turns them into a real carriage return.
    file.write("Loc.MenuBackup\t&Sicherung\nLoc.MainWindowUpdateUserCount\t$user angemeldet\n"
               "Loc.AboutWindowCopyright\tZeile 1\\rZeile 2\n");
    // Closing flushes the buffered text, so the lookups below find the complete file.
    file.close();
    resources::setFolder(dir.path());
    EXPECT_EQ(Loc::MenuBackup(QStringLiteral("de")), QStringLiteral("&Sicherung"));
    // There is no file for de_AT, so the lookup falls back to the plain language, de.
    EXPECT_EQ(Loc::MenuBackup(QStringLiteral("de_AT")), QStringLiteral("&Sicherung"));
    EXPECT_EQ(Loc::MainWindowUpdateUserCount(QStringLiteral("de")),
              QStringLiteral("$user angemeldet"));
    EXPECT_EQ(Loc::AboutWindowCopyright(QStringLiteral("de")), QStringLiteral("Zeile 1\rZeile 2"));
    // Two ways to reach the default: no file for the language at all, and below, a file for de
    // without an entry for this text.
    EXPECT_EQ(Loc::MenuBackup(QStringLiteral("fr")), QStringLiteral("&Backup"));
    EXPECT_EQ(Loc::MenuFile(QStringLiteral("de")), QStringLiteral("&File"));
    resources::setFolder({});
}

TEST(Loc, InitReadsTheLocaleAndFillsDefaults)
{
    struct Case
    {
        QLocale locale;
        const char* language;
        const char* country;
        const char* decimal;
    };
    // The two German locales differ in the decimal sign, so it has to follow the country and not
    // the language alone. The C locale names no usable language or country and gets the defaults
    // "en" and "us", the latter in lower case.
    const Case cases[] = {
        {QLocale(QLocale::German, QLocale::Switzerland), "de", "CH", "."},
        {QLocale(QLocale::German, QLocale::Germany), "de", "DE", ","},
        {QLocale::c(), "en", "us", "."},
    };
    for (const Case& c : cases) {
        Loc::Init(c.locale);
        EXPECT_EQ(Loc::Language, QString::fromLatin1(c.language));
        EXPECT_EQ(Loc::Country, QString::fromLatin1(c.country));
        EXPECT_EQ(Loc::DecimalSeparator, QString::fromLatin1(c.decimal));
    }
}

} // namespace
