// The byte forms of the preference records, read and written.
#include "ModelTesting.h"
#include "desktop/preferences/BackupRecord.h"
#include "desktop/preferences/IPFilterRecord.h"
#include "desktop/preferences/ServerSetupRecord.h"
#include "desktop/preferences/VatRecord.h"
#include "tests/support/TestEnvironment.h"

#include <QLocale>

namespace kestovan {
namespace {

using test::visible;

// Record texts written with "|" for byte 2, "~" for byte 28 and "^" for byte 29.
QString bytes(QString text)
{
    // Each occurrence is replaced, so a text passed through here cannot hold these three signs as
    // themselves.
    text.replace(QLatin1Char('|'), PrefRecord::NameSeparator);
    text.replace(QLatin1Char('~'), PrefRecord::FieldSeparator);
    text.replace(QLatin1Char('^'), PrefRecord::SubFieldSeparator);
    return text;
}

TEST(PrefRecordTest, ReplySplitsAtTheFirstTwoNameSeparators)
{
    struct Case
    {
        const char* reply;
        const char* name;
        const char* value;
    };
    // The first row ends in a flag after a second separator, which belongs to neither name nor
    // value. In the third row no separator follows, so the whole text is the name and the value is
    // empty.
    const Case cases[] = {
        {"%serversetup|1~WG_TCP^|0", "%serversetup", "1~WG_TCP^"},
        {"%backup|multi~14", "%backup", "multi~14"},
        {"%backup", "%backup", ""},
        {"%backup|", "%backup", ""},
    };
    for (const Case& c : cases) {
        const PrefRecord::Reply reply = PrefRecord::split(bytes(QString::fromUtf8(c.reply)));
        EXPECT_EQ(reply.name, QString::fromUtf8(c.name)) << c.reply;
        EXPECT_EQ(reply.value, bytes(QString::fromUtf8(c.value))) << c.reply;
    }
    // Record names are compared without regard to case.
    EXPECT_TRUE(PrefRecord::is(QStringLiteral("%BACKUP"), PrefRecord::Backup));
}

TEST(PrefRecordTest, WriteEndsWithTheZeroFlag)
{
    EXPECT_EQ(visible(PrefRecord::writeMessage(PrefRecord::Backup, QStringLiteral("x"))),
              QStringLiteral("%backup<2>x<2>0"));
}

TEST(PrefRecordTest, ControlCharactersAreFound)
{
    EXPECT_FALSE(PrefRecord::hasControlCharacters(QStringLiteral("Lager Nord äöü 10.0.0.1")));
    // Bytes 2, 28 and 29 are the separators of the records, so text containing them would shift
    // the fields. The others are ordinary control characters, up to 0x7f. Umlauts lie above that
    // and pass, as the line before shows.
    for (const char16_t c : {u'\0', u'\x01', u'\x02', u'\n', u'\r', u'\x1c', u'\x1d', u'\x7f'})
        EXPECT_TRUE(PrefRecord::hasControlCharacters(QStringLiteral("a") + QChar(c))) << int(c);
}

TEST(ServerSetupRecordTest, BuildsTheListenerLayout)
{
    // A fresh form already holds the ports 7744 and 7755; nothing here sets them.
    ServerSetupRecord::Form form;
    form.internalAccess = true;
    form.externalAccess = true;
    EXPECT_EQ(visible(ServerSetupRecord::build(form)),
              QStringLiteral("1<28>WG_TCP<29><29>7744<29>WG_TCP<29><29>7755<29>0<29>0<29>0<29>"));

    // A port of an access that is off is not written; a fixed address is.
    form.internalAccess = false;
    form.internalFixedAddress = true;
    form.internalAddress = QStringLiteral("10.1.2.3");
    form.filter = true;
    form.passwordQuality = true;
    EXPECT_EQ(visible(ServerSetupRecord::build(form)),
              QStringLiteral("1<28><29>10.1.2.3<29><29>WG_TCP<29><29>7755<29>1<29>0<29>1<29>"));
}

TEST(ServerSetupRecordTest, AppliesAValueOverThePage)
{
    ServerSetupRecord::Form form;
    form.internalAddress = QStringLiteral("192.168.1.5"); // the machine's address
    // The internal protocol is in small letters and its address and port are empty; the external
    // part is complete; TRUE counts as on just like 1.
    ServerSetupRecord::apply(bytes(QStringLiteral("1~wg_tcp^^^WG_TCP^10.0.0.9^7800^TRUE^0^1^")),
                             form);
    EXPECT_TRUE(form.internalAccess);
    // An empty address in the record means that none is fixed, so the machine's address already on
    // the page is left standing.
    EXPECT_FALSE(form.internalFixedAddress);
    EXPECT_EQ(form.internalAddress, QStringLiteral("192.168.1.5"));
    // An empty port is read as the default.
    EXPECT_EQ(form.internalPort, QStringLiteral("7744"));
    EXPECT_TRUE(form.externalAccess);
    EXPECT_TRUE(form.externalFixedAddress);
    EXPECT_EQ(form.externalAddress, QStringLiteral("10.0.0.9"));
    EXPECT_EQ(form.externalPort, QStringLiteral("7800"));
    EXPECT_TRUE(form.filter);
    EXPECT_FALSE(form.tan);
    EXPECT_TRUE(form.passwordQuality);

    // Without a byte 28 nothing is on and the ports are the defaults.
    ServerSetupRecord::apply(QStringLiteral("garbage"), form);
    // The form still carries the values of the first record, so this also shows that apply()
    // resets what it cannot read.
    EXPECT_FALSE(form.internalAccess || form.externalAccess || form.filter || form.passwordQuality);
    EXPECT_EQ(form.externalPort, QStringLiteral("7755"));
}

TEST(ServerSetupRecordTest, EffectivePortIsTheBalancersReading)
{
    // The second argument stands in for an empty port or 0. Otherwise the leading digits count, in
    // decimal: "07744" gives 7744 and "8000x" gives 8000.
    EXPECT_EQ(ServerSetupRecord::effectivePort(QString(), 7744), 7744);
    EXPECT_EQ(ServerSetupRecord::effectivePort(QStringLiteral("0"), 7755), 7755);
    EXPECT_EQ(ServerSetupRecord::effectivePort(QStringLiteral("07744"), 7755), 7744);
    EXPECT_EQ(ServerSetupRecord::effectivePort(QStringLiteral("8000x"), 7755), 8000);
}

TEST(ServerSetupRecordTest, MachineAddressIsAnActiveIPv4OneOffLoopback)
{
    const QString address = ServerSetupRecord::firstNetworkAddress();
    // The result depends on the machine, so one with nothing but loopback skips the test instead
    // of failing it.
    if (address.isEmpty())
        GTEST_SKIP() << "this machine has no active network interface besides loopback";
    EXPECT_FALSE(address.startsWith(QStringLiteral("127.")));
    // Three dots are the mark of the IPv4 form; an IPv6 address has colons.
    EXPECT_EQ(address.count(QLatin1Char('.')), 3);
}

TEST(BackupRecordTest, DefaultPlanAndItsBytes)
{
    BackupRecord::Form form;
    form.hours[2] = true; // checked by an earlier record
    // An empty value stands for a server without a stored plan, and the default replaces what the
    // form held.
    BackupRecord::apply(QString(), QStringLiteral("K7QZ"), form);
    EXPECT_EQ(form.cycle, QStringLiteral("multi"));
    EXPECT_EQ(form.keep, QStringLiteral("14"));
    EXPECT_TRUE(form.keepFirstOfMonth);
    // Only the end is compared, as the folder before it depends on the machine.
    EXPECT_TRUE(form.shownTarget.endsWith(QStringLiteral("Backup/K7QZ")));
    // The three boxes not listed are false.
    EXPECT_EQ(form.hours, (std::array<bool, 8>{true, false, false, false, true}));
    // The target is written as the word default and not as the path shown. Hours are the box
    // number times 3: box 0 gives 0 and box 4 gives 12.
    EXPECT_EQ(visible(BackupRecord::build(form)),
              QStringLiteral("multi<28>14<28>default<28>1<28>0;12;"));
}

TEST(BackupRecordTest, HoursAreReadOnlyForMultiAndMapToBoxes)
{
    struct Case
    {
        const char* value;
        std::array<bool, 8> hours;
    };
    // An hour goes to the box of its value divided by 3, without the remainder: 4 and 5 give box
    // 1, 22 gives box 7. 24 would be box 8 and -3 box -1, outside the eight boxes. Box 0 is on in
    // each row, even where the hours do not name it, and for "daily" the 9 is not read.
    const Case cases[] = {
        {"multi~7~default~1~0;12", {true}}, // the last entry is not read
        {"MULTI~7~default~1~4;5;22;", {true, true, false, false, false, false, false, true}},
        {"multi~7~default~1~-2;24;-3;x;", {true}}, // -2 and x: box 0; the rest ignored
        {"daily~30~default~0~0;9;", {true}},
    };
    for (const Case& c : cases) {
        // A new form for each row, so that no tick carries over from the row before.
        BackupRecord::Form form;
        BackupRecord::apply(bytes(QString::fromUtf8(c.value)), QStringLiteral("K7QZ"), form);
        EXPECT_EQ(form.hours, c.hours) << c.value;
    }
}

TEST(BackupRecordTest, UnknownTagsKeepTheSelectionAndTargetsRoundTrip)
{
    BackupRecord::Form form;
    // The doubled backslash is a single one in the record: the path carries its blank escaped.
    BackupRecord::apply(bytes(QStringLiteral("hourly~99~/Volumes/Back\\ up~TRUE~0;")),
                        QStringLiteral("K7QZ"), form);
    EXPECT_EQ(form.cycle, QStringLiteral("multi"));
    // 99 is not among the choices, so 7 stands, and not the 14 that an empty record brings.
    EXPECT_EQ(form.keep, QStringLiteral("7"));
    EXPECT_TRUE(form.keepFirstOfMonth);
    EXPECT_EQ(form.shownTarget, QStringLiteral("/Volumes/Back up"));
    form.cycle = QStringLiteral("daily");
    form.hours[3] = true; // disabled for "daily", written all the same
    // The blank shown plainly on the page is escaped again for the record, and box 3 is written as
    // 9.
    EXPECT_EQ(visible(BackupRecord::build(form)),
              QStringLiteral("daily<28>7<28>/Volumes/Back\\ up<28>1<28>0;9;"));

    BackupRecord::apply(bytes(QStringLiteral("DAILY~1~DEFAULT~0~")), QStringLiteral("K7QZ"), form);
    EXPECT_EQ(form.cycle, QStringLiteral("daily"));
    // The word keeps the spelling it was read with but is recognised in either case, so the
    // default folder is shown.
    EXPECT_EQ(form.target, QStringLiteral("DEFAULT"));
    EXPECT_TRUE(form.shownTarget.endsWith(QStringLiteral("Backup/K7QZ")));
}

TEST(IPFilterRecordTest, AddressesAndTheirBytes)
{
    // The leading flag is 0 for an empty list and 1 as soon as there is an entry.
    EXPECT_EQ(visible(IPFilterRecord::build({})), QStringLiteral("0<28>"));
    EXPECT_EQ(visible(IPFilterRecord::build({QStringLiteral("0.0.0.0")})),
              QStringLiteral("1<28>0.0.0.0<28>"));
    // Entries are written as they stand: neither the blank in front nor the empty address is
    // dropped.
    EXPECT_EQ(visible(IPFilterRecord::build({QStringLiteral(" 10.0.0.1"), QString()})),
              QStringLiteral("1<28> 10.0.0.1<28><28>"));

    EXPECT_TRUE(IPFilterRecord::addresses(QString()).isEmpty());
    EXPECT_TRUE(IPFilterRecord::addresses(bytes(QStringLiteral("0~"))).isEmpty());
    // The flag does not decide what is read: with 0 the addresses still come back. Two separators
    // in a row give an empty entry, which keeps its place.
    EXPECT_EQ(IPFilterRecord::addresses(bytes(QStringLiteral("0~10.0.0.1~~10.0.0.3~"))),
              (QStringList{QStringLiteral("10.0.0.1"), QString(), QStringLiteral("10.0.0.3")}));
    // An address without its final byte 28 is not one.
    EXPECT_EQ(IPFilterRecord::addresses(bytes(QStringLiteral("1~10.0.0.1~10.0.0.2"))),
              QStringList{QStringLiteral("10.0.0.1")});
}

TEST(VatRecordTest, DatesHaveFourDigitYearsAndReadBack)
{
    // The locales differ in the order of day and month as well as in the separators, so a date
    // that is written one way and read another would not come back as 1 July.
    for (const char* name : {"de_DE", "en_US", "en_GB"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        const QString text = VatRecord::formatDate(QDate(2020, 7, 1));
        EXPECT_TRUE(text.contains(QStringLiteral("2020"))) << name << " " << text.toStdString();
        EXPECT_EQ(VatRecord::parseDate(text), QDate(2020, 7, 1)) << name;
    }
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    // A year of two digits is taken as 2020 and not as 1920.
    EXPECT_EQ(VatRecord::parseDate(QStringLiteral("01.07.20")), QDate(2020, 7, 1));
    EXPECT_FALSE(VatRecord::parseDate(QString()).isValid());
    QLocale::setDefault(QLocale::c());
}

TEST(VatRecordTest, LoweredRatesHoldFromTheStartUntilBeforeTheEnd)
{
    const QDateTime start = QDate(2020, 7, 1).startOfDay();
    // This is midnight at the beginning of 31 December, so that day is already outside the period.
    const QDateTime end = QDate(2020, 12, 31).startOfDay();
    EXPECT_FALSE(VatRecord::lowered(QDateTime(QDate(2020, 6, 30), QTime(12, 0)), start, end));
    // The starting moment itself belongs to the period.
    EXPECT_TRUE(VatRecord::lowered(start, start, end));
    EXPECT_TRUE(VatRecord::lowered(QDateTime(QDate(2020, 12, 30), QTime(23, 59)), start, end));
    // One second into the end date the regular rates hold again, while 23:59 on the day before
    // still had the lowered ones.
    EXPECT_FALSE(VatRecord::lowered(QDateTime(QDate(2020, 12, 31), QTime(0, 0, 1)), start, end));
}

} // namespace
} // namespace kestovan
