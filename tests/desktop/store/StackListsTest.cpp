// One level as a list: moving, renaming, numbering, lists, search and the
// per-language lookup.
#include "desktop/store/Stack.h"
#include "tests/desktop/store/StoreTestSupport.h"

#include <gtest/gtest.h>

using namespace kestovan;
using kestovan::test::S;

namespace {

// Flattens one level to "key=text" in order, so a single comparison covers keys, values and
// positions. Positions count from 1 up to and including Count.
QStringList keys(const Stack& level)
{
    QStringList out;
    for (qsizetype i = 1; i <= level.Count(); ++i)
        out.append(level.Key(i) + QLatin1Char('=') + level.Value(i).text);
    return out;
}

Stack threeEntries()
{
    Stack tree;
    tree.Set(S("one"), S("1"));
    tree.Set(S("two"), S("2"));
    tree.Set(S("three"), S("3"));
    return tree;
}

} // namespace

// Direction -1 moves an entry one place towards the front and 1 one place towards the end. At
// either end there is no wrapping round, and a direction of 0 or 2 or an unknown key changes
// nothing.
TEST(StackLists, MoveShiftsOneEntryWithinItsLevel)
{
    struct Case
    {
        const char* path = nullptr;
        int direction = 0;
        QStringList expected;
    };
    const Case cases[] = {
        {"two", -1, {S("two=2"), S("one=1"), S("three=3")}},
        {"TWO", 1, {S("one=1"), S("three=3"), S("TWO=2")}}, // the key takes the path's case
        {"one", -1, {S("one=1"), S("two=2"), S("three=3")}},
        {"three", 1, {S("one=1"), S("two=2"), S("three=3")}},
        {"two", 0, {S("one=1"), S("two=2"), S("three=3")}},
        {"two", 2, {S("one=1"), S("two=2"), S("three=3")}},
        {"missing", 1, {S("one=1"), S("two=2"), S("three=3")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Move changes the tree, so each case starts from a new one.
        Stack tree = threeEntries();
        tree.Move(S(c.path), c.direction);
        EXPECT_EQ(keys(tree), c.expected);
    }

    Stack tree;
    tree.Set(S("a.b.deep"), S("x"));
    tree.Set(S("a.c"), S("y"));
    tree.Set(S("t"), S("text"));
    test::CapturedReports reports;
    // Within a the order b, c becomes c, b, which puts b at position 2.
    tree.Move(S("a.b"), 1);
    EXPECT_EQ(tree.GetStack(S("a"))->Key(2), S("b"));
    EXPECT_EQ(tree.Get(S("a.b.deep")), S("x")); // the nested level moves with its key
    // The entry t holds a text and no level, so the path leads nowhere. That is passed over
    // without a report.
    tree.Move(S("t.x"), -1);
    EXPECT_TRUE(reports.places().isEmpty());
}

TEST(StackLists, ChangeKeyRenumberAndMaxKey)
{
    Stack tree = threeEntries();
    tree.Set(S("c"), S("C"));
    // The new key is already taken by the fourth entry. Both stay, as the count of 4 shows, and
    // Get finds the earlier one, which holds 2.
    tree.ChangeKey(S("two"), 0, S("c"));
    EXPECT_EQ(tree.Get(S("c")), S("2"));
    EXPECT_EQ(tree.Count(), 4);

    Stack numbered;
    numbered.Set(S("1"), S("a"));
    numbered.Set(S("2"), S("b"));
    numbered.Set(S("3"), S("c"));
    numbered.Remove(S("2"));
    // After the removal the keys are 1 and 3; renumbering closes the gap and keeps the order.
    numbered.Renumber();
    EXPECT_EQ(keys(numbered), (QStringList{S("1=a"), S("2=c")}));

    struct Case
    {
        QStringList keys;
        qint64 max = 0;
    };
    // Keys that are no numbers are passed over, a fraction is cut off (2.9 counts as 2), and the
    // result does not fall below 0 even when all keys are negative.
    const Case cases[] = {
        {{S("3"), S("10"), S("x"), S("-4")}, 10},
        {{S("2.9")}, 2},
        {{}, 0},
        {{S("-1"), S("-5")}, 0},
    };
    for (const Case& c : cases) {
        Stack level;
        for (const QString& key : c.keys)
            level.Set(key, S("v"));
        EXPECT_EQ(level.MaxKey(), c.max) << c.keys.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(StackLists, SetListAndGetList)
{
    Stack tree;
    // A separator at the end adds no entry, so "a,b," gives two. An empty piece in the middle does
    // count: in "a,,b" below, b gets the key 3.
    tree.SetList(S("p"), S("a,b,"), S(","));
    EXPECT_EQ(tree.Count(S("p")), 2);
    EXPECT_EQ(tree.GetList(S("p"), S(",")), S("a,b"));

    tree.SetList(S("q"), S("a,,b"), S(","));
    EXPECT_EQ(tree.Get(S("q.2")), QString());
    EXPECT_EQ(tree.Get(S("q.3")), S("b"));

    tree.SetList(S("r"), S("1;2;3;4"), S(";"));
    // A shorter list overwrites only as many entries as it has: 1 and 2 become x and y, while 3
    // and 4 remain from the longer list.
    tree.SetList(S("r"), S("x;y"), S(";"));
    EXPECT_EQ(tree.GetList(S("r"), S("|")), S("x|y|3|4"));

    // Neither an empty list nor an empty path creates anything, so only p, q and r are counted.
    tree.SetList(S("e"), QString(), S(","));
    tree.SetList(QString(), S("a,b"), S(","));
    EXPECT_EQ(tree.Count(), 3);
    EXPECT_EQ(tree.GetList(S("missing"), S(",")), QString());
}

TEST(StackLists, FindStackAndFindValue)
{
    Stack tree;
    tree.Set(S("items.first.id"), S("a"));
    tree.Set(S("items.second.id"), S("x"));
    tree.Set(S("items.third.id"), S("X"));
    // Values are compared without regard to case and the first match wins: "X" finds the "x" in
    // second before the exact "X" in third. The result is the tree's own level, not a copy, as the
    // pointer comparison shows.
    const auto found = tree.FindStack(S("items"), S("id"), S("X"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, tree.GetStack(S("items.second")));
    EXPECT_EQ(tree.FindStack(S("items"), S("id"), S("none")), nullptr);
    EXPECT_EQ(tree.FindStack(S("missing"), S("id"), S("a")), nullptr);

    Stack values;
    values.Set(S("k1"), S("abc"));
    values.Set(S("k2"), 5);
    EXPECT_EQ(values.FindValue(S("ABC")), S("k1"));
    EXPECT_EQ(values.FindValue(5), S("k2"));
    EXPECT_EQ(values.FindValue(S("none")), QString());
}

TEST(StackLists, GetLReadsTheUsersLanguageWithEnglishAsFallback)
{
    Stack tree;
    tree.Set(S("name.de"), S("Rechnung"));
    tree.Set(S("name.en"), S("Invoice"));
    tree.Set(S("name.fr"), QString());
    tree.Set(S("plain"), S("just a text"));
    tree.Set(S("rec.x"), S("1"));
    tree.Set(S("broken.de"), S("locerr: missing"));
    tree.Set(S("broken.en"), S("Broken"));

    struct Case
    {
        const char* path;
        const char* language;
        const char* expected;
    };
    // An empty French text counts as absent and falls back to English. The level rec has neither
    // language and yields its key with a dot. A text starting with "locerr:" gives an empty
    // result, and here the English text does not step in.
    const Case cases[] = {
        {"name", "de", "Rechnung"},     {"name", "it", "Invoice"}, {"name", "fr", "Invoice"},
        {"plain", "de", "just a text"}, {"rec", "de", "rec."},     {"broken", "de", ""},
        {"missing", "de", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(tree.GetL(S(c.path), S(c.language)), S(c.expected));
    }
}
