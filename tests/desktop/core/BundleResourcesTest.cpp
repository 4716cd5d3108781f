// The bundle's files as the build makes them, and the readers of the tables.
#include "desktop/core/BundleResources.h"

#include "desktop/core/HtmlEntities.h"
#include "desktop/core/KernelSettings.h"
#include "desktop/core/Sound.h"
#include "tests/desktop/core/CoreTestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kestovan;

namespace {

using Entries = QList<QPair<QString, QString>>;

// DE and AT are marked with 1 and lead in table order, then comes the 00 separator, then FR and
// IT. The later fr record replaces the text of FR but neither its code's spelling nor its place.
// IT has an empty fourth column and falls back to the third, AT does the same with its entity
// decoded, and XX is dropped because no carriage return closes it.
TEST(CountryEntries, MarkedFirstThenSeparatorThenTheRest)
{
    const QString table = QStringLiteral("FR\t0\tFrance\tFrankreich\r"
                                         "DE\t1\tGermany\tDeutschland\r"
                                         "IT\t\tItaly\t\r"
                                         "AT\t1\t&Ouml;sterreich\t\r"
                                         "fr\t0\tFrance\tFrankreich (neu)\r"
                                         "XX\t1\tlost, no closing carriage return");
    EXPECT_EQ(resources::CountryEntries(table),
              (Entries{{QStringLiteral("DE"), QStringLiteral("Deutschland")},
                       {QStringLiteral("AT"), QStringLiteral("Österreich")},
                       {QStringLiteral("00"), QString()},
                       {QStringLiteral("FR"), QStringLiteral("Frankreich (neu)")},
                       {QStringLiteral("IT"), QStringLiteral("Italy")}}));
    // The separator is there even when the table has no countries, so a caller gets one entry and
    // not an empty list.
    EXPECT_EQ(resources::CountryEntries(QString()), (Entries{{QStringLiteral("00"), QString()}}));
    // Line feeds are no separators: the code no longer stands alone.
    EXPECT_EQ(resources::CountryEntries(QStringLiteral("DE\t1\tGermany\t\r\nAT\t1\tAustria\t\r"))
                  .value(1)
                  .first,
              QStringLiteral("\nAT"));
}

TEST(CountryFileValue, FirstMatchingColumnAndCountry)
{
    // The first record names the columns. Letter case is ignored in both lookups: vat2 finds Vat2
    // and de finds the DE record. The second de record with 99 is not used, as the first match
    // wins here, while CountryEntries lets the later record win.
    const QString table = QStringLiteral("code\tVat2\tcurrency\r"
                                         "DE\t19\tEUR\r"
                                         "CH\t8.1\tCHF\r"
                                         "de\t99\tXXX");
    EXPECT_EQ(resources::CountryFileValue(table, QStringLiteral("vat2"), QStringLiteral("de")),
              QStringLiteral("19"));
    EXPECT_EQ(resources::CountryFileValue(table, QStringLiteral("currency"), QStringLiteral("CH")),
              QStringLiteral("CHF"));
    // An unknown column and, below, an unknown country both give an empty string, not an error.
    EXPECT_EQ(resources::CountryFileValue(table, QStringLiteral("language"), QStringLiteral("DE")),
              QString());
    EXPECT_EQ(resources::CountryFileValue(table, QStringLiteral("vat2"), QStringLiteral("US")),
              QString());
}

TEST(LocalizeEntries, AlternativeTextAndLaterRecordsWin)
{
    // Keys are stored in lower case, so Country and country are one key and the later Staat
    // replaces Land. The record none has an empty third column and takes its second. The unclosed
    // record at the end is left out.
    const auto entries = resources::LocalizeEntries(
        QStringLiteral("Country\tCountry\tLand\rnone\tNone\t\rcountry\tx\tStaat\rlast\tlost"));
    EXPECT_EQ(entries.value(QStringLiteral("country")), QStringLiteral("Staat"));
    EXPECT_EQ(entries.value(QStringLiteral("none")), QStringLiteral("None"));
    EXPECT_FALSE(entries.contains(QStringLiteral("last")));
}

TEST(DecodeEntities, NamedAndNumeric)
{
    // Names, decimal numbers and hexadecimal numbers are all decoded: &#252; is ü and &#xDF; is ß.
    // Names keep their case, as &Aring; gives the capital letter.
    EXPECT_EQ(DecodeEntities(QStringLiteral("K&ouml;ln &amp; Z&#252;rich &#xDF; &Aring;")),
              QStringLiteral("Köln & Zürich ß Å"));
    // What cannot be decoded stays in the text letter for letter: an ampersand without a name, an
    // unknown name, the number 0 and a lone ampersand.
    EXPECT_EQ(DecodeEntities(QStringLiteral("AT&T &nosuch; &#0; & ;")),
              QStringLiteral("AT&T &nosuch; &#0; & ;"));
    // A number of digits only: no sign, no blanks.
    EXPECT_EQ(DecodeEntities(QStringLiteral("&#+65; &# 65; &#65 ; &#x+41; &#x; &#65;")),
              QStringLiteral("&#+65; &# 65; &#65 ; &#x+41; &#x; A"));
}

TEST(BundleResources, TextsAreReadOnceAndKept)
{
    // The test deletes and renames files, so it works on a copy and leaves the built resources
    // alone.
    test::ResourcesCopy bundle;
    // A copy on purpose: a later call must give the same text.
    const QString first = AppDef(); // NOLINT(performance-unnecessary-copy-initialization)
    // Without this check two failed reads would compare equal below and the test would pass on
    // empty texts.
    ASSERT_FALSE(first.isEmpty());
    QFile::remove(bundle.path() + QStringLiteral("/AppDef.json"));
    EXPECT_EQ(AppDef(), first);
    QFile::remove(bundle.path() + QStringLiteral("/CountryList.txt"));
    EXPECT_TRUE(CountryList().isEmpty());
    // The file is back on disk before the second call, so the empty result can only come from the
    // remembered failure.
    QFile::copy(test::builtResources() + QStringLiteral("/CountryList.txt"),
                bundle.path() + QStringLiteral("/CountryList.txt"));
    EXPECT_TRUE(CountryList().isEmpty()) << "a text that failed is not read again in this run";
    // A picture that failed is tried again.
    QFile::rename(bundle.path() + QStringLiteral("/splash.png"),
                  bundle.path() + QStringLiteral("/away.png"));
    EXPECT_TRUE(splash().isNull());
    QFile::rename(bundle.path() + QStringLiteral("/away.png"),
                  bundle.path() + QStringLiteral("/splash.png"));
    EXPECT_FALSE(splash().isNull());
}

TEST(BuiltBundle, CountryListStartsWithGermanSpeakingCountries)
{
    test::BuiltResources resources;
    const Entries countries = resources::CountryEntries(CountryList());
    // The size is asserted first, so a table that was not read stops the test here and not in the
    // comparisons below.
    ASSERT_GT(countries.size(), 240);
    // The separator in fourth place shows that exactly three countries are marked in the built
    // table.
    EXPECT_EQ(countries.mid(0, 4), (Entries{{QStringLiteral("DE"), QStringLiteral("Deutschland")},
                                            {QStringLiteral("AT"), QStringLiteral("Österreich")},
                                            {QStringLiteral("CH"), QStringLiteral("Schweiz")},
                                            {QStringLiteral("00"), QString()}}));
    EXPECT_TRUE(countries.contains({QStringLiteral("US"), QStringLiteral("Vereinigte Staaten")}));
    EXPECT_EQ(
        resources::CountryFileValue(CountryFile(), QStringLiteral("vat2"), QStringLiteral("DE")),
        QStringLiteral("19"));
    EXPECT_EQ(resources::LocalizeEntries(LocalizeFile()).value(QStringLiteral("country")),
              QStringLiteral("Land"));
}

TEST(BuiltBundle, AppDefHasWhatTheSchemaBuilderIndexes)
{
    test::BuiltResources resources;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(AppDef().toUtf8(), &error);
    // A text that does not parse gives an empty document, and every lookup below would then fail
    // without naming the cause.
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    QMap<QString, QStringList> fields; // "256" or "259_10" -> field ids
    // Missing keys give undefined values and empty arrays in Qt, so an entry of the wrong shape
    // raises no error here. It shows up below as a list or field that is not found.
    for (const QJsonValue list : doc.object().value(QStringLiteral("field")).toArray()) {
        const QString id = list[QStringLiteral("list")].toString();
        // The map entry is made only when a field is appended, so a list without main fields stays
        // out of the map and fails the contains check below.
        for (const QJsonValue f : list[QStringLiteral("main")][QStringLiteral("field")].toArray())
            fields[id].append(f[QStringLiteral("obj")][QStringLiteral("id")].toString());
        for (const QJsonValue sub : list[QStringLiteral("sub")].toArray()) {
            // A sublist's key joins both ids: sublist 10 of list 259 becomes 259_10.
            const QString key =
                id + u'_' + sub[QStringLiteral("obj")][QStringLiteral("id")].toString();
            for (const QJsonValue f : sub[QStringLiteral("field")].toArray())
                fields[key].append(f[QStringLiteral("obj")][QStringLiteral("id")].toString());
        }
    }
    for (const char* list : {"200", "256", "258", "259", "261", "264", "269", "259_10"})
        EXPECT_TRUE(fields.contains(QString::fromLatin1(list))) << list;
    // The index operator adds an empty list for a missing key, so these checks come after the
    // contains checks, which would otherwise find keys made here.
    for (const char* field : {"1", "11", "76"})
        EXPECT_TRUE(fields[QStringLiteral("256")].contains(QString::fromLatin1(field))) << field;
    EXPECT_TRUE(fields[QStringLiteral("259_10")].contains(QStringLiteral("3")));
    EXPECT_TRUE(fields[QStringLiteral("200")].contains(QStringLiteral("3")));
}

TEST(BuiltBundle, PicturesSoundAndKernelFile)
{
    test::BuiltResources resources;
    EXPECT_EQ(ProductLogo().size(), QSize(360, 60));
    // The picture must have the ratio of its area, 210 / 42 = 5, so that it fills the area without
    // distortion.
    EXPECT_EQ(splash().width(), 5 * splash().height())
        << "the about box's picture area is 210 x 42";
    // The pointer is used on the next line, so a missing sound has to end the test here.
    ASSERT_NE(SoundBidip(), nullptr);
    const QByteArray wav = test::readAll(SoundBidip()->path());
    // A WAV file starts with RIFF, followed by four bytes of length, so its type WAVE stands at
    // offset 8.
    EXPECT_TRUE(wav.startsWith("RIFF") && wav.mid(8, 4) == "WAVE");
    EXPECT_GT(wav.size(), 4000);
    const QByteArray first =
        test::readAll(test::builtResources() + QStringLiteral("/sysctl.conf")).split('\n').first();
    EXPECT_TRUE(first.startsWith("kernel.shmmax"));
    // The number is whatever follows the equals sign. Text that is no number gives no value and
    // counts as 0, so it is compared like a limit that is too low.
    EXPECT_GE(HandleModule::KernelNumber(QString::fromLatin1(first.mid(first.indexOf('=') + 1)))
                  .value_or(0),
              HandleModule::RequiredShmMax);
}

} // namespace
