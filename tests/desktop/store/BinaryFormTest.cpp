// The byte buffer, the currency and date records, and the tree's binary form.
#include "desktop/store/KDataMemoryBlock.h"
#include "desktop/store/KDataSupportModule.h"
#include "desktop/store/Stack.h"
#include "tests/desktop/store/StoreTestSupport.h"

#include <gtest/gtest.h>

using namespace kestovan;
using kestovan::test::S;

namespace {

// The spaces only set the fields of a record apart for the reader and are dropped before decoding.
QByteArray hex(const char* spaced)
{
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}

} // namespace

TEST(KDataMemoryBlock, GrowsInStepsAndAppendsLittleEndian)
{
    KDataMemoryBlock empty(10);
    EXPECT_EQ(empty.Get(), QByteArray());
    EXPECT_EQ(empty.Len(), 0);
    EXPECT_EQ(empty.Size(), 10);

    KDataMemoryBlock step10(10);
    // Growth adds whole steps to the present size instead of rounding the length up: 25 bytes need
    // three steps of 10, and with the first 10 that makes 40, not 30.
    step10.Resize(25);
    EXPECT_EQ(step10.Size(), 40);
    EXPECT_EQ(step10.DataLen(), 25);
    KDataMemoryBlock fits(10);
    fits.Resize(6);
    EXPECT_EQ(fits.Size(), 10);

    KDataMemoryBlock step16(16);
    EXPECT_EQ(step16.AddUInt32(7), 4);
    EXPECT_EQ(step16.AddString(QByteArray(20, 'x')), 20);
    // The same rule again: 24 bytes need two steps of 16, added to the first 16.
    EXPECT_EQ(step16.Size(), 48);
    EXPECT_EQ(step16.Len(), 24);

    KDataMemoryBlock block(0);
    EXPECT_EQ(block.AddPString("abc"), 4);
    EXPECT_EQ(block.AddBool(true), 1);
    EXPECT_EQ(block.AddBool(false), 1);
    EXPECT_EQ(block.AddInteger(-2), 4);
    // Only the low 32 bits are written, so 4294967301 comes out as 05000000.
    EXPECT_EQ(block.AddInteger(qint64(1) << 32 | 5), 4);
    EXPECT_EQ(block.AddByte(0xff), 1);
    EXPECT_EQ(block.AddInt64(-1), 8);
    EXPECT_EQ(block.AddUInt64(0x0102030405060708ULL), 8);
    EXPECT_EQ(block.AddFloat(1.0), 8);
    // The amount is stored as a 64-bit integer in ten-thousandths: 1.5 becomes 15000, which is
    // 0x3a98, written as 98 3a and six zero bytes.
    EXPECT_EQ(block.AddBCurrency(1.5), 8);
    EXPECT_EQ(block.AddUTF8(S("ü")), 2);
    EXPECT_EQ(block.Get(),
              hex("03616263 31 30 feffffff 05000000 ff ffffffffffffffff 0807060504030201"
                  "000000000000f03f 983a000000000000 c3bc"));
    EXPECT_EQ(block.Size(), block.Len()); // step 0 never holds spare bytes

    // One length byte can count no further than 255, so 300 characters are cut to 255 and take 256
    // bytes with the length.
    EXPECT_EQ(block.AddPString(QByteArray(300, 'k')), 256);
    EXPECT_EQ(static_cast<quint8>(block.Get().at(block.Len() - 256)), 255);

    KDataMemoryBlock data(0);
    data.SetData("abc");
    data.SetData("XY");
    EXPECT_EQ(data.Get(), QByteArray("XYc\0\0", 5)); // overwrites the start, still grows
}

TEST(KDataSupportModule, CurrencyAndDateRecords)
{
    // A record is three bytes of currency code, filled up with zeros, and a 64-bit whole amount.
    // 1234 is 0x04d2, stored as d2 04; 12.99 loses its fraction, and text that is no number counts
    // as 0.
    const std::pair<const char*, const char*> currencies[] = {
        {"EUR1234", "455552 d204000000000000"}, {"EUR12.99", "455552 0c00000000000000"},
        {"EUR-5", "455552 fbffffffffffffff"},   {"EUR", "455552 0000000000000000"},
        {"EURabc", "455552 0000000000000000"},  {"E", "450000 0000000000000000"},
    };
    for (const auto& [text, bytes] : currencies)
        EXPECT_EQ(KDataSupportModule::ConvertCurrToBinary(S(text)), hex(bytes)) << text;

    KDataSupportModule::KDate date;
    KDataSupportModule::SetDate(date, S("2019-03-07 14:05:09"));
    // The year takes two bytes, so 2019 or 0x07e3 becomes e3 07; month, day, hour, minute and
    // second take one each, and a zero byte fills the record to eight.
    EXPECT_EQ(KDataSupportModule::BinaryDate(date), hex("e3070307 0e050900"));
    EXPECT_EQ(date.StringValue(QSysInfo::LittleEndian), hex("e3070307 0e050900"));
    EXPECT_EQ(date.StringValue(QSysInfo::BigEndian), hex("07e30307 0e050900"));
    date.EndianSwap();
    EXPECT_EQ(date.year, 0xe307);

    KDataSupportModule::KDate other;
    KDataSupportModule::SetDate(other, S("2019/03/07 14.05.09"));
    EXPECT_EQ(KDataSupportModule::BinaryDate(other), hex("e3070307 0e050900"));
    KDataSupportModule::KDate dayOnly;
    KDataSupportModule::SetDate(dayOnly, S("2019-03-07"));
    EXPECT_EQ(KDataSupportModule::BinaryDate(dayOnly), hex("e3070307 00000000"));

    KDataMemoryBlock block(0);
    EXPECT_EQ(block.AddDate(S("2019-03-07 14:05:09")), 8);
    EXPECT_EQ(block.AddCurrency(S("EUR1234")), 11);
    EXPECT_EQ(block.Get(), hex("e3070307 0e050900 455552 d204000000000000"));

    // Each byte holds its own index, so any move shows in the result. Only bytes 48 to 55 and 56
    // to 63 are reversed, each group in itself: place 48 gets 55, and place 56 gets 63.
    QByteArray source(66, '\0');
    for (int i = 0; i < 66; ++i)
        source[i] = static_cast<char>(i);
    KDataSupportModule::KLabel label;
    label.StringValue(QSysInfo::BigEndian, source);
    for (int i = 0; i < 66; ++i) {
        const int expected = i >= 48 && i < 56 ? 48 + 55 - i : i >= 56 && i < 64 ? 56 + 63 - i : i;
        EXPECT_EQ(label.bytes[i], expected) << i;
    }
}

TEST(StackBinary, IndexThenValuesWithNestedLevelsWhole)
{
    Stack tree;
    tree.Set(S("a"), S("xy"));
    tree.Set(S("b"), S("7"));
    tree.Set(S("c"), S("true"));
    tree.Set(S("d.e"), S("300"));
    const QByteArray form = tree.GetTreeSource();
    EXPECT_EQ(form.size(), 50);
    // The first four bytes give the index length, 28 for four records of seven bytes. A record
    // holds the end of its value, counted from the start of the values, then type, key length and
    // key. Values end at 2, 3, 3 and 18, so "c" has no bytes of its own: its type 11 already says
    // true. The last 15 bytes are the nested level, a complete form with its own index length.
    EXPECT_EQ(form, hex("1c000000"
                        "02000000 00 0161"
                        "03000000 14 0162"
                        "03000000 11 0163"
                        "12000000 40 0164"
                        "7879 07"
                        "07000000 04000000 20 0165 2c010000"));

    EXPECT_EQ(Stack().GetTreeSource(), hex("00000000"));
    Stack emptyKey;
    emptyKey.Set(S("k"), QString());
    // Renaming to an empty key leaves the entry in place; its record shrinks to six bytes, with a
    // key length of 0.
    emptyKey.ChangeKey(S("k"), 0, QString());
    ASSERT_EQ(emptyKey.Count(), 1);
    EXPECT_EQ(emptyKey.GetTreeSource(), hex("06000000 00000000 00 00"));
}

TEST(StackBinary, ValuesTakeTheirTypeByTheirText)
{
    // Whole numbers from 0 to 255 take one byte and others four, of which 4294967296 keeps only
    // its zero low half. Fractions are cut towards zero, so -2.5 is stored as -2. A leading space
    // keeps " 5" a text.
    const std::pair<const char*, const char*> cases[] = {
        {"255", "14 ff"},
        {"256", "20 00010000"},
        {"-1", "20 ffffffff"},
        {"4294967296", "20 00000000"},
        {"2.5", "28 02000000"},
        {"-2.5", "28 feffffff"},
        {"FALSE", "10"},
        {"True", "11"},
        {"1", "14 01"},
        {"0", "14 00"},
        {"", "00"},
        {"ü", "00 c3bc"},
        {"1e3", "20 e8030000"},
        {" 5", "00 2035"},
    };
    for (const auto& [text, typeAndBytes] : cases) {
        SCOPED_TRACE(text);
        Stack tree;
        tree.Set(S("k"), S(text));
        const QByteArray typed = hex(typeAndBytes);
        const QByteArray value = typed.mid(1);
        // Index length 7, then the one record: end offset, type, key "k".
        const QByteArray expected = hex("07000000") + QByteArray(1, char(value.size())) +
                                    hex("000000") + typed.left(1) + hex("016b") + value;
        EXPECT_EQ(tree.GetTreeSource().toHex(' '), expected.toHex(' '));
    }
}
