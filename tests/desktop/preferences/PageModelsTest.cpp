// The record-backed page models: what they ask for, what they write, and when
// they refuse to write.
#include "ModelTesting.h"
#include "desktop/core/BundleResources.h"
#include "desktop/core/Keyword.h"
#include "desktop/preferences/PrefBackupClass.h"
#include "desktop/preferences/PrefServerClass.h"
#include "desktop/preferences/PrefVatClass.h"
#include "desktop/store/Stack.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

namespace kestovan {
namespace {

using test::visible;

// Lets a test write a record with ~ between fields and ^ between subfields: "1~WG_TCP^^7744"
// becomes 1, byte 28, WG_TCP, two bytes 29, 7744. It is the counterpart of visible(), which makes
// the separators readable in what was sent. A text that needs a real ~ or ^ cannot be given this
// way.
QString reply(const QString& text)
{
    QString value = text;
    value.replace(QLatin1Char('~'), PrefRecord::FieldSeparator);
    value.replace(QLatin1Char('^'), PrefRecord::SubFieldSeparator);
    return value;
}

// The model must stay the last member. Its constructor already sends the read request through the
// sender, which points into the recording server, and it is given the page as well, so both have
// to exist before it and be destroyed after it.
class ServerModelTest : public ::testing::Test
{
protected:
    test::RecordingSender server;
    test::FormPage<ServerSetupRecord::Form> page;
    test::DialogScript dialogs;
    // The function supplies the machine's own address, fixed here so that the default form can be
    // compared.
    PrefServerClass model{QStringLiteral("K7QZ"), server.sender(), page,
                          [] { return QStringLiteral("192.168.7.7"); }};

    // The value of the last write, without its name and flag.
    QString written() const { return visible(PrefRecord::split(server.lastWrite()).value); }
};

TEST_F(ServerModelTest, AsksItsServerAndWritesNothingBeforeTheReply)
{
    // Constructing the model was enough to send this request; no test code has called it yet.
    ASSERT_EQ(server.sent.size(), 1);
    EXPECT_EQ(server.sent[0].keyword, Keyword::ReadPref);
    EXPECT_EQ(server.sent[0].value, QStringLiteral("%serversetup"));

    // Until a reply has come, an edit does not enable the buttons, a save is refused and a reset
    // leaves the form unfilled. Otherwise the values the page starts with could replace a record
    // nobody has read.
    model.Modify();
    EXPECT_FALSE(page.buttons);
    EXPECT_FALSE(model.Save());
    model.Reset();
    EXPECT_EQ(server.sent.size(), 1);
    EXPECT_EQ(page.fills, 0);
}

TEST_F(ServerModelTest, EmptyRecordAppliesTheWholeDefault)
{
    // These values differ from the default on purpose, so that a field the default forgets to set
    // would show.
    page.form.externalAccess = true;
    page.form.filter = true;
    page.form.internalPort = QStringLiteral("9000");
    model.Set(QString());
    EXPECT_TRUE(page.form.internalAccess);
    EXPECT_FALSE(page.form.externalAccess || page.form.filter || page.form.internalFixedAddress);
    EXPECT_EQ(page.form.internalPort, QStringLiteral("7744"));
    EXPECT_EQ(page.form.internalAddress, QStringLiteral("192.168.7.7"));
    EXPECT_FALSE(page.buttons);
    // Saving needs no edit first; the default itself can be written.
    ASSERT_TRUE(model.Save());
    // The address shown on the page is missing here because the fixed address is off. The external
    // access is off too, so its three subfields are empty, and the three zeros close the record.
    EXPECT_EQ(written(), QStringLiteral("1<28>WG_TCP<29><29>7744<29><29><29><29>0<29>0<29>0<29>"));
}

TEST_F(ServerModelTest, EqualPortsAreMadeToDifferAsTheyTakeEffect)
{
    // The ports are compared as numbers: 07744 and 7744 differ as text but are the same port. The
    // external one moves to the next number, 7745, while the internal one is written as it was
    // typed, with its leading zero.
    model.Set(reply(QStringLiteral("1~WG_TCP^^07744^WG_TCP^^7744^0^0^0^")));
    ASSERT_TRUE(model.Save());
    EXPECT_EQ(page.form.externalPort, QStringLiteral("7745"));
    EXPECT_EQ(dialogs->messages.back(),
              QStringLiteral("Der interne und der externe Port dürfen nicht identisch sein. Der "
                             "externe Port wurde auf 7745 gesetzt."));
    EXPECT_EQ(written(),
              QStringLiteral("1<28>WG_TCP<29><29>07744<29>WG_TCP<29><29>7745<29>0<29>0<29>0<29>"));

    // Empty fields stand for 7744 and 7755, which already differ.
    page.form.internalPort.clear();
    // The default numbers serve the comparison alone: the external field is still empty after the
    // save.
    page.form.externalPort.clear();
    dialogs->messages.clear();
    ASSERT_TRUE(model.Save());
    EXPECT_TRUE(dialogs->messages.isEmpty());
    EXPECT_EQ(page.form.externalPort, QString());
}

TEST_F(ServerModelTest, RefusesPortsBeyondTheRangeAndControlCharacters)
{
    model.Set(reply(QStringLiteral("1~WG_TCP^^7744^^^^0^0^0^")));
    model.Modify();
    // The highest port number is 65535.
    page.form.internalPort = QStringLiteral("70000");
    EXPECT_FALSE(model.Save());
    page.form.internalPort = QStringLiteral("7744");
    // A separator inside the address would split it into two subfields and shift those behind it,
    // so the server would read WG_TCP as a value of its own.
    page.form.internalFixedAddress = true;
    page.form.internalAddress =
        QStringLiteral("10.0.0.1") + PrefRecord::SubFieldSeparator + QStringLiteral("WG_TCP");
    EXPECT_FALSE(model.Save());
    // Each refusal shows one message. The single message sent is still the read request, and the
    // model stays modified so that the corrected form can be saved.
    EXPECT_EQ(dialogs->messages.size(), 2);
    EXPECT_EQ(server.sent.size(), 1);
    EXPECT_TRUE(model.Modified);
    // A port of an access that is off is not written, so it is not checked.
    page.form.internalFixedAddress = false;
    // The address with the separator is still in the form here and no longer stops the save.
    page.form.internalAccess = false;
    page.form.internalPort = QStringLiteral("70000");
    EXPECT_TRUE(model.Save());
}

TEST_F(ServerModelTest, UnsentWriteStaysModifiedAndCancelReturnsToTheSavedValue)
{
    model.Set(reply(QStringLiteral("1~WG_TCP^^7744^^^^0^0^0^")));
    page.form.passwordQuality = true;
    model.Modify();
    EXPECT_TRUE(page.buttons);
    // The sender now returns false and records nothing, as when the connection is gone.
    server.connected = false;
    EXPECT_FALSE(model.Save());
    EXPECT_TRUE(model.Modified);
    EXPECT_TRUE(page.buttons);
    EXPECT_EQ(dialogs->messages.back(), PrefRecord::notSentMessage());

    server.connected = true;
    ASSERT_TRUE(model.Save());
    EXPECT_FALSE(page.buttons);
    // The successful save is the new base for a reset. The reply had password quality off, yet
    // Reset brings back the saved true and drops the filter set afterwards.
    page.form.passwordQuality = false;
    page.form.filter = true;
    model.Modify();
    model.Reset();
    EXPECT_TRUE(page.form.passwordQuality);
    EXPECT_FALSE(page.form.filter);
    EXPECT_FALSE(model.Modified);
}

TEST(BackupModelTest, FillsFromTheRecordAndWritesThePlan)
{
    test::RecordingSender server;
    test::FormPage<BackupRecord::Form> page;
    test::DialogScript dialogs;
    // Declared after the server and the page it works on, as in the fixture above; the read
    // request goes out at once.
    PrefBackupClass model(QStringLiteral("K7QZ"), server.sender(), page);
    ASSERT_EQ(server.sent.size(), 1);
    EXPECT_EQ(server.sent[0].value, QStringLiteral("%backup"));
    EXPECT_FALSE(model.Save());

    model.Set(reply(QStringLiteral("daily~30~default~0~0;9;")));
    EXPECT_EQ(page.form.cycle, QStringLiteral("daily"));
    EXPECT_EQ(page.form.keep, QStringLiteral("30"));
    EXPECT_FALSE(page.buttons);
    page.form.keep = QStringLiteral("60");
    model.Modify();
    EXPECT_TRUE(page.buttons);
    ASSERT_TRUE(model.Save());
    // Name, value and flag are separated by byte 2. The last field arrived as 0;9; and goes back
    // as 0; without its second part.
    EXPECT_EQ(visible(server.lastWrite()),
              QStringLiteral("%backup<2>daily<28>60<28>default<28>0<28>0;<2>0"));
    // The write is read back, so that its arrival is confirmed.
    EXPECT_EQ(server.sent.back().keyword, Keyword::ReadPref);
    // No reply has come since the write, so it stays unconfirmed, although the buttons are already
    // off.
    EXPECT_TRUE(model.Unconfirmed());
    EXPECT_FALSE(page.buttons);

    // A line break is a control character and is refused. The count of three is the first read,
    // the write and the read after it.
    page.form.target = QStringLiteral("/tmp/a\nb");
    model.Modify();
    EXPECT_FALSE(model.Save());
    EXPECT_EQ(server.sent.size(), 3);
}

// The default locale belongs to the whole process, so the destructor puts the C locale back for
// later tests. The constructor body runs after the members are built: the model is constructed
// under the earlier locale, and the German one applies from the test body on.
class VatModelTest : public ::testing::Test
{
protected:
    VatModelTest() { QLocale::setDefault(QLocale(QStringLiteral("de_DE"))); }
    ~VatModelTest() override { QLocale::setDefault(QLocale::c()); }

    test::ManualClock clock;
    test::RecordingSender server;
    test::FormPage<VatRecord::Form> page;
    test::DialogScript dialogs;
    QStringList logged;
    // The log function joins code and message, so an entry reads like "1 nehme Standard". The list
    // it fills is declared before the model and therefore outlives it.
    PrefVatClass model{QStringLiteral("K7QZ"), server.sender(), page,
                       [this](const QString&, qint64 code, const QString& message) {
                           logged.append(QString::number(code) + QLatin1Char(' ') + message);
                       }};

    // Parses the value between name and flag of the last write, so tests can compare single keys
    // without depending on their order.
    Stack writtenRecord() const
    {
        Stack stack;
        stack.ParseH(PrefRecord::split(server.lastWrite()).value);
        return stack;
    }
};

TEST_F(VatModelTest, SavingBeforeTheReplyWritesNothing)
{
    ASSERT_EQ(server.sent.size(), 1);
    EXPECT_EQ(server.sent[0].value, QStringLiteral("%invoice"));
    EXPECT_FALSE(model.Speichern());
    EXPECT_EQ(server.sent.size(), 1);
}

TEST_F(VatModelTest, EmptyReplyFallsBackToTheStandardDatesAndSays)
{
    // Unlike the server page, an empty reply does not reset the whole form: this mode is still
    // there afterwards, and just the dates are filled in.
    page.form.mode = VatRecord::Mode::Manual;
    model.Set(QString());
    EXPECT_EQ(page.form.fullRegular, QString());
    EXPECT_EQ(page.form.mode, VatRecord::Mode::Manual);
    EXPECT_EQ(page.form.start, QDate(2020, 7, 1).startOfDay());
    EXPECT_EQ(page.form.end, QDate(2020, 12, 31).startOfDay());
    // Each unreadable date logs two lines, the error and the fallback, with the start date first.
    EXPECT_EQ(logged, (QStringList{QStringLiteral("1 Fehler bei Startdatum auslesen!"),
                                   QStringLiteral("1 nehme Standard"),
                                   QStringLiteral("1 Fehler bei EndDatum auslesen!!"),
                                   QStringLiteral("1 nehme Standard")}));
}

TEST_F(VatModelTest, BrokenReplyKeepsTheRecordAndSays)
{
    Stack received;
    received.Set(QStringLiteral("vat2r"), QStringLiteral("19"));
    received.Set(QStringLiteral("note"), QStringLiteral("kept"));
    model.Set(received.GetHDef());
    ASSERT_EQ(page.form.fullRegular, QStringLiteral("19"));

    // Entries have the form key.length=value. The second one announces 99 characters and has
    // three, so the text is cut off. The first entry is readable by itself, but its 7 must not be
    // taken over either.
    model.Set(QStringLiteral("vat2r.1=7,note.99=cut"));
    EXPECT_EQ(page.form.fullRegular, QStringLiteral("19"));
    EXPECT_EQ(dialogs->messages,
              QStringList{QString::fromUtf8("Die Mehrwertsteuer-Einstellungen des Servers sind "
                                            "nicht lesbar; es wurde nichts übernommen.")});
    // Saving is still allowed, and it builds on the last readable record, which is why the note
    // survives.
    ASSERT_TRUE(model.Speichern());
    EXPECT_EQ(writtenRecord().Get(QStringLiteral("note")), QStringLiteral("kept"));
}

TEST_F(VatModelTest, SavesTheRatesInForceAndKeepsUnknownKeys)
{
    Stack received;
    // The page has no field for this key; it must come back unchanged with each write.
    received.Set(QStringLiteral("note"), QStringLiteral("kept"));
    received.Set(QStringLiteral("vat2r"), QStringLiteral("19"));
    received.Set(QStringLiteral("vat1r"), QStringLiteral("7"));
    received.Set(QStringLiteral("vat2a"), QStringLiteral("16"));
    received.Set(QStringLiteral("vat1a"), QStringLiteral("5"));
    received.Set(QStringLiteral("date1"), QStringLiteral("01.07.2020"));
    received.Set(QStringLiteral("date2"), QStringLiteral("01.01.2021"));
    // The mode is read regardless of case and written in lower case.
    received.Set(QStringLiteral("mode"), QStringLiteral("MAN"));
    model.Set(received.GetHDef());
    EXPECT_EQ(page.form.mode, VatRecord::Mode::Manual);
    EXPECT_EQ(page.form.fullLowered, QStringLiteral("16"));
    EXPECT_TRUE(logged.isEmpty());

    struct Case
    {
        QDateTime now;
        const char* full;
        const char* reduced;
    };
    // The lowered rates apply from the first minute of the start date: 19 and 7 one minute before
    // it, 16 and 5 at midnight. They still hold on the evening before the end date and are gone
    // one minute into 01.01.2021.
    const Case cases[] = {
        {QDateTime(QDate(2020, 6, 30), QTime(23, 59)), "19", "7"},
        {QDateTime(QDate(2020, 7, 1), QTime(0, 0)), "16", "5"},
        {QDateTime(QDate(2020, 12, 31), QTime(22, 0)), "16", "5"},
        {QDateTime(QDate(2021, 1, 1), QTime(0, 1)), "19", "7"},
    };
    for (const Case& c : cases) {
        clock.setNow(c.now);
        page.form.reducedRegular = QStringLiteral("7");
        ASSERT_TRUE(model.Speichern());
        // The write is followed by this command, so writtenRecord() has to search backwards for
        // it.
        EXPECT_EQ(server.sent.back().keyword, PrefVatClass::ApplyCommand);
        const Stack saved = writtenRecord();
        EXPECT_EQ(saved.Get(QStringLiteral("vat2")), QString::fromLatin1(c.full));
        EXPECT_EQ(saved.Get(QStringLiteral("vat1")), QString::fromLatin1(c.reduced));
        EXPECT_EQ(saved.Get(QStringLiteral("note")), QStringLiteral("kept"));
        EXPECT_EQ(saved.Get(QStringLiteral("date2")), QStringLiteral("01.01.2021"));
        EXPECT_EQ(saved.Get(QStringLiteral("mode")), QStringLiteral("man"));
    }
    // An emptied rate leaves its key out; a rate is written as typed.
    page.form.reducedRegular.clear();
    page.form.fullRegular = QStringLiteral("19,5");
    ASSERT_TRUE(model.Speichern());
    // A key that is absent and a key with an empty value both pass.
    EXPECT_FALSE(writtenRecord().HasKey(QStringLiteral("vat1r")) &&
                 !writtenRecord().Get(QStringLiteral("vat1r")).isEmpty());
    EXPECT_EQ(writtenRecord().Get(QStringLiteral("vat2r")), QStringLiteral("19,5"));
}

TEST_F(VatModelTest, CountryLookupsReadTheDefinitionTheTableAndTheRecord)
{
    QTemporaryDir bundle;
    QFile definition(bundle.filePath(QStringLiteral("AppDef.json")));
    ASSERT_TRUE(definition.open(QIODevice::WriteOnly));
    // An entry is found by its id, not by its number. valbase says what picks the value: the
    // country passed in, or the model's language. Without it, val is the answer itself.
    definition.write(R"({"const":{"tax":{"item":{
        "1":{"id":"vatfull","valbase":"country","val":{"DE":"19","AT":"20"}},
        "2":{"id":"vatname","valbase":"language","val":{"de":"MwSt.","en":"VAT"}},
        "3":{"id":"unit","val":"%"}}}}})");
    // Closing flushes the text to disk; the QFile lives until the end of the test, and the lookups
    // read the file before that.
    definition.close();
    QFile table(bundle.filePath(QStringLiteral("CountryFile.txt")));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    // Columns are separated by tabs and rows by a bare carriage return; the first row names the
    // columns.
    table.write("code\tvat\rDE\t19\rAT\t20\r");
    table.close();
    resources::setFolder(bundle.path());

    EXPECT_EQ(model.GetConstVal(QStringLiteral("vatfull"), QStringLiteral("AT")),
              QStringLiteral("20"));
    // For this entry the language decides, so DE as the country still gives the English name.
    model.Language = QStringLiteral("en");
    EXPECT_EQ(model.GetConstVal(QStringLiteral("vatname"), QStringLiteral("DE")),
              QStringLiteral("VAT"));
    EXPECT_EQ(model.GetConstVal(QStringLiteral("unit"), QStringLiteral("DE")), QStringLiteral("%"));
    EXPECT_EQ(model.GetConstVal(QStringLiteral("none"), QStringLiteral("DE")), QString());
    EXPECT_EQ(PrefVatClass::GetCountryPref(QStringLiteral("vat"), QStringLiteral("AT")),
              QStringLiteral("20"));
    // A column the table does not have gives an empty text.
    EXPECT_EQ(PrefVatClass::GetCountryPref(QStringLiteral("rate"), QStringLiteral("AT")),
              QString());

    // Init replaces the language set above.
    model.Init();
    EXPECT_EQ(model.Language, QStringLiteral("de"));
    EXPECT_EQ(model.HomeCountry, QStringLiteral("DE"));
    EXPECT_EQ(model.DecimalSeparator, QStringLiteral(","));
    EXPECT_EQ(model.GetConstVal(QStringLiteral("country")), QStringLiteral("DE"));
    // With one argument, the key is looked up in the received record, which has no rate until the
    // reply below. The country is answered without any reply.
    EXPECT_EQ(model.GetConstVal(QStringLiteral("vat2r")), QString());
    model.Set(QStringLiteral("vat2r.2=19"));
    EXPECT_EQ(model.GetConstVal(QStringLiteral("vat2r")), QStringLiteral("19"));
    // A known language is returned in the case it was given; an unknown or empty one becomes de.
    const std::pair<const char*, const char*> languages[] = {
        {"en", "en"}, {"DE", "DE"}, {"fr", "de"}, {"", "de"}};
    for (const auto& [given, taken] : languages)
        EXPECT_EQ(PrefVatClass::ProofLanguage(QString::fromLatin1(given)),
                  QString::fromLatin1(taken));
    // The folder setting is shared by the process, and the temporary folder disappears with this
    // test.
    resources::setFolder(QString());
}

} // namespace
} // namespace kestovan
