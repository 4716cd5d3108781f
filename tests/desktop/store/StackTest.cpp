// The tree's data model: where writes go, what replaces what, how reads answer
// when the path leads nowhere, and which failures are reported.
#include "desktop/store/Stack.h"

#include "tests/desktop/store/StoreTestSupport.h"

#include <QDate>
#include <QLocale>
#include <gtest/gtest.h>
#include <limits>

using namespace kestovan;
using kestovan::test::S;

TEST(Stack, SetCreatesLevelsAndLaterWritesFindThemInAnyCase)
{
    Stack tree;
    tree.Set(S("a.b.c"), S("x"));
    EXPECT_EQ(tree.Count(), 1);
    EXPECT_EQ(tree.Count(S("a")), 1);
    EXPECT_EQ(tree.Get(S("a.b.c")), S("x"));
    EXPECT_TRUE(tree.IsStack(S("a.b")));

    tree.Set(S("A.B.c"), S("y"));
    EXPECT_EQ(tree.Count(), 1);
    EXPECT_EQ(tree.Key(1), S("a"));
    EXPECT_EQ(tree.GetStack(S("a"))->Key(1), S("b"));
    EXPECT_EQ(tree.Get(S("a.b.C")), S("y"));

    // Keys match as whole texts: 1 and 01 are two keys.
    tree.Set(S("1"), S("one"));
    tree.Set(S("01"), S("zero-one"));
    EXPECT_EQ(tree.Count(), 3);
    EXPECT_EQ(tree.Get(S("1")), S("one"));
    EXPECT_EQ(tree.VNum(S("01")), 3);
}

TEST(Stack, WritesReplaceTextsAndLevels)
{
    Stack tree;
    tree.Set(S("a.b"), S("deep"));
    tree.Set(S("a"), S("t"));
    EXPECT_FALSE(tree.IsStack(S("a")));
    EXPECT_EQ(tree.Get(S("a")), S("t"));

    tree.Set(S("a.b"), S("z"));
    ASSERT_TRUE(tree.IsStack(S("a")));
    EXPECT_EQ(tree.Count(S("a")), 1);
    EXPECT_EQ(tree.Get(S("a.b")), S("z"));

    // A path ending in "." or with an empty segment leaves a level and stores nothing.
    tree.Set(S("n."), S("ignored"));
    EXPECT_TRUE(tree.IsStack(S("n")));
    EXPECT_EQ(tree.Count(S("n")), 0);
    tree.Set(S("a"), S("text again"));
    tree.Set(S("a..b"), S("ignored"));
    EXPECT_TRUE(tree.IsStack(S("a")));
    EXPECT_EQ(tree.Count(S("a")), 0);
    tree.Set(QString(), S("ignored"));
    EXPECT_EQ(tree.Count(), 2);

    // Storing the empty text keeps the entry.
    tree.Set(S("e"), QString());
    EXPECT_EQ(tree.Count(), 3);
}

// An entry holds a text, an array's text or a level in one place: each kind
// replaces the others, and entries of different kinds move over each other.
TEST(Stack, EntriesChangeBetweenTextArrayAndLevel)
{
    Stack tree;
    tree.SetJsonArray(S("a"), S("[1,2]"));
    EXPECT_TRUE(tree.Value(1).jsonArray);
    tree.Set(S("a.b"), S("x"));
    EXPECT_TRUE(tree.Value(1).isStack());
    EXPECT_TRUE(tree.Value(1).text.isEmpty());
    EXPECT_FALSE(tree.Value(1).jsonArray);
    // Back to a text, it is a plain one: the array went with the first text.
    tree.Set(S("a"), S("[1,2]"));
    EXPECT_FALSE(tree.Value(1).isStack());
    EXPECT_FALSE(tree.Value(1).jsonArray);
    EXPECT_EQ(tree.Get(S("a")), S("[1,2]"));

    // A level replaced by its own child, which only it held: the child stays.
    tree.Set(S("p.q.r"), S("deep"));
    tree.AddStack(S("p"), 0, tree.GetStack(S("p.q")));
    EXPECT_EQ(tree.Get(S("p.r")), S("deep"));
    EXPECT_FALSE(tree.HasKey(S("p.q")));

    // Removing and moving shift entries of every kind over one another.
    Stack level;
    level.Set(S("text"), S("t"));
    level.SetJsonArray(S("array"), S("[3]"));
    level.Set(S("level.k"), S("v"));
    level.Set(S("last"), S("l"));
    level.Move(S("level"), -1);
    level.Move(S("text"), 1);
    ASSERT_EQ(level.Count(), 4);
    EXPECT_EQ(level.Key(1), S("level"));
    EXPECT_EQ(level.Get(S("level.k")), S("v"));
    EXPECT_EQ(level.Key(2), S("text"));
    EXPECT_EQ(level.Value(3).text, S("[3]"));
    EXPECT_TRUE(level.Value(3).jsonArray);
    level.Remove(S("level"));
    level.Remove(S("text"));
    ASSERT_EQ(level.Count(), 2);
    EXPECT_TRUE(level.Value(1).jsonArray);
    EXPECT_EQ(level.Get(S("array")), S("[3]"));
    EXPECT_EQ(level.Get(S("last")), S("l"));
    EXPECT_FALSE(level.Value(2).jsonArray);
}

TEST(Stack, ReadingWalkAnswersForEveryKindOfEnd)
{
    Stack tree;
    tree.Set(S("t"), S("text"));
    tree.Set(S("s.inner"), S("v"));
    tree.Set(S("n"), S("12.9"));

    struct Case
    {
        const char* path;
        const char* get;
        bool has, hasKey, isStack, stack;
    };
    const Case cases[] = {
        {"t", "text", true, true, false, false},
        {"t.more.segments", "text", true, true, false, false}, // a text met on the way
        {"s", "", false, true, true, true},
        {"s.inner", "v", true, true, false, false},
        {"missing", "", false, false, false, false},
        {"s.missing", "", false, false, false, false},
        {"", "", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(tree.Get(S(c.path)), S(c.get));
        EXPECT_EQ(tree.GetH(S(c.path)), S(c.get));
        EXPECT_EQ(tree.Has(S(c.path)), c.has);
        EXPECT_EQ(tree.HasKey(S(c.path)), c.hasKey);
        EXPECT_EQ(tree.IsStack(S(c.path)), c.isStack);
        EXPECT_EQ(tree.GetStack(S(c.path)) != nullptr, c.stack);
    }
    EXPECT_EQ(tree.GetN(S("missing")), 0);
    EXPECT_EQ(tree.GetD(S("missing")), 0.0);
    EXPECT_FALSE(tree.Accepts(S("missing")));
    EXPECT_EQ(tree.Count(S("missing")), 0);
    EXPECT_EQ(tree.Count(S("t")), 0);
    EXPECT_EQ(tree.GetDef(QString()), QString());
    EXPECT_EQ(tree.GetDef(S("s")), S("inner.1=v"));

    // A level named by the last segment answers with its entry with the empty key.
    tree.GetStack(S("s"))->ChangeKey(S("inner"), 0, QString());
    EXPECT_EQ(tree.Get(S("s")), S("v"));
    EXPECT_TRUE(tree.Has(S("s")));
}

TEST(Stack, ValuesBecomeTextsByTheirKind)
{
    Stack tree;
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German)); // a decimal comma must not leak in
    struct Case
    {
        QVariant value;
        const char* stored;
    };
    const Case cases[] = {
        {QVariant(S("007")), "007"},
        {QVariant(-5), "-5"},
        {QVariant(-0.5), "-0.5"},
        {QVariant(1.0 / 3.0), "0.333333333333"},
        {QVariant(2.0), "2"},
        {QVariant(1234567.25), "1234567.25"},
        {QVariant(qint64(9007199254740993)), "9007199254740993"},
        {QVariant(qint64(-9223372036854775807LL - 1)), "-9223372036854775808"},
        {QVariant(quint64(18446744073709551615ULL)), "18446744073709551615"},
        {QVariant(true), "true"},
        {QVariant(false), "false"},
        {QVariant(), ""},
        {QVariant(QDate(2024, 1, 2)), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        tree.Set(S("v"), c.value);
        EXPECT_EQ(tree.Get(S("v")), S(c.stored));
    }
    tree.Val(S("v"), 1.0 / 3.0);
    EXPECT_EQ(tree.GetD(S("v")), 1.0 / 3.0);
    tree.Val(S("v"), qint64(1) << 40);
    EXPECT_EQ(tree.Get(S("v")), S("1099511627776"));
    QLocale::setDefault(previous);
}

TEST(Stack, NumbersAndFlagsReadFromTexts)
{
    Stack tree;
    struct Case
    {
        const char* text;
        qint64 n;
        double d;
        bool accepts;
    };
    const Case cases[] = {
        {"12.9", 12, 12.9, false},
        {"-12.9", -12, -12.9, false},
        {"2.5", 2, 2.5, false},
        {"abc", 0, 0, false},
        {"TRUE", 0, 0, true},
        {"true", 0, 0, true},
        {"1", 1, 1, false},
        {"yes", 0, 0, false},
        {"", 0, 0, false},
        // Integers come back exactly, beyond what a double holds too.
        {"9007199254740993", 9007199254740993, 9007199254740992.0, false},
        {"-9223372036854775808", std::numeric_limits<qint64>::min(), -9223372036854775808.0, false},
        {"99999999999999999999", std::numeric_limits<qint64>::max(), 1e20, false},
        {" 1.5e3", 1500, 1500, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        tree.Set(S("k"), S(c.text));
        EXPECT_EQ(tree.GetN(S("k")), c.n);
        EXPECT_DOUBLE_EQ(tree.GetD(S("k")), c.d);
        EXPECT_EQ(tree.Accepts(S("k")), c.accepts);
    }
}

// Lookups in a wide level go through an index; every change of keys or order
// must leave it naming the first entry of each key, in any letter case (also
// of letters beyond ASCII, and of those beyond the basic plane).
TEST(Stack, LookupsFindTheFirstMatchingEntryAfterEveryChange)
{
    constexpr int Fillers = 40; // enough to make the level wide
    const QString unusual[] = {S("Ärger"), S("\u212A"), S("\U00010400x"), S("Ωmega")};
    Stack tree;
    for (int i = 0; i < Fillers - 4; ++i)
        tree.Set(S("f") + QString::number(i), S("x"));
    for (const QString& key : unusual)
        tree.Set(key, S("x"));
    for (const char* key : {"a", "B", "c", "d"})
        tree.Set(S(key), S(key));
    const auto tail = [&] {
        QStringList keys;
        for (qsizetype i = Fillers + 1; i <= tree.Count(); ++i)
            keys << tree.Key(i);
        return keys;
    };
    const auto expectPositions = [&] {
        for (qsizetype i = 1; i <= tree.Count(); ++i) {
            qsizetype first = 1;
            while (tree.Key(first).compare(tree.Key(i), Qt::CaseInsensitive) != 0)
                ++first;
            EXPECT_EQ(tree.VNum(tree.Key(i).toUpper()), first) << tree.Key(i).toStdString();
            EXPECT_EQ(tree.VNum(tree.Key(i).toLower()), first) << tree.Key(i).toStdString();
        }
    };
    expectPositions();
    EXPECT_EQ(tree.VNum(S("k")), Fillers - 2); // the Kelvin sign folds to "k"
    EXPECT_EQ(tree.VNum(S("\U00010428X")), Fillers - 1);
    EXPECT_EQ(tree.VNum(S("ärgeR")), Fillers - 3);
    EXPECT_EQ(tree.VNum(S("ärge")), 0);
    tree.Move(S("c"), -1);
    EXPECT_EQ(tail(), (QStringList{S("a"), S("c"), S("B"), S("d")}));
    expectPositions();
    tree.Remove(S("a"));
    expectPositions();
    tree.ChangeKey(S("d"), 0, S("C")); // now two keys alike: the first wins
    EXPECT_EQ(tree.VNum(S("c")), Fillers + 1);
    tree.Move(S("C"), 1); // moves the first "c", which takes the key as written
    EXPECT_EQ(tail(), (QStringList{S("B"), S("C"), S("C")}));
    EXPECT_EQ(tree.VNum(S("c")), Fillers + 2);
    expectPositions();
    tree.Set(S("new"), S("1"));
    EXPECT_EQ(tree.VNum(S("NEW")), tree.Count());
    // Growing well past the size the index was made for, with writes that
    // land on entries already there.
    const qsizetype before = tree.Count();
    for (int i = 0; i < 300; ++i)
        tree.Set(S("g") + QString::number(i), S("y"));
    tree.Set(S("F3"), S("replaced"));
    tree.Set(S("ÄRGER"), S("replaced"));
    EXPECT_EQ(tree.Count(), before + 300);
    EXPECT_EQ(tree.Get(S("f3")), S("replaced"));
    EXPECT_EQ(tree.VNum(S("G299")), tree.Count());
    expectPositions();
    tree.Renumber();
    EXPECT_EQ(tree.VNum(S("3")), 3);
    EXPECT_EQ(tree.VNum(S("c")), 0);
    tree.Clear();
    tree.Set(S("x"), S("1"));
    EXPECT_EQ(tree.VNum(S("X")), 1);
    EXPECT_EQ(tree.VNum(S("3")), 0);
}

TEST(Stack, RemoveCountAndClear)
{
    Stack tree;
    tree.Set(S("one"), S("1"));
    tree.Set(S("two"), S("2"));
    tree.Set(S("three"), S("3"));
    tree.Set(S("empty"), QString());
    tree.AddStack(S("level"), 0, QString());
    EXPECT_EQ(tree.Count(), 5);
    EXPECT_EQ(tree.CountValid(), 4); // the empty level counts, the empty text not

    tree.Remove(S("TWO"));
    ASSERT_EQ(tree.Count(), 4);
    EXPECT_EQ(tree.Key(1), S("one"));
    EXPECT_EQ(tree.Key(2), S("three"));
    EXPECT_EQ(tree.Value(2).text, S("3"));

    test::CapturedReports reports;
    tree.Remove(S("one.x")); // a text in the way
    tree.Remove(S("missing.x"));
    tree.Remove(QString());
    EXPECT_EQ(tree.Count(), 4);
    ASSERT_EQ(reports.places(), QStringList{S("Stack.Remove")});
    EXPECT_EQ(reports.kind(0), 54);

    tree.Set(S("level.kept"), S("yes"));
    const auto taken = tree.GetStack(S("level"));
    tree.Clear();
    EXPECT_EQ(tree.Count(), 0);
    EXPECT_EQ(tree.CountValid(), 0);
    EXPECT_EQ(taken->Get(S("kept")), S("yes"));
}

TEST(Stack, GetByPositionReportsPositionsOutsideTheLevel)
{
    Stack tree;
    tree.Set(S("a.x"), S("first"));
    tree.Set(S("b.x"), S("second"));
    test::CapturedReports reports;
    EXPECT_EQ(tree.Get(2, S("x")), S("second"));
    EXPECT_EQ(tree.Get(0, S("x")), QString());
    EXPECT_TRUE(reports.places().isEmpty());
    EXPECT_EQ(tree.Get(3, S("x")), QString());
    EXPECT_EQ(tree.Get(-1, S("x")), QString());
    EXPECT_EQ(reports.places(), (QStringList{S("Stack.Get"), S("Stack.Get")}));
    EXPECT_EQ(reports.kind(0), 51);
}

TEST(Stack, AddStackSharesTheObject)
{
    Stack tree;
    auto shared = std::make_shared<Stack>();
    tree.AddStack(S("x"), 0, shared);
    tree.AddStack(S("y.z"), 0, shared);
    shared->Set(S("late"), S("seen"));
    EXPECT_EQ(tree.Get(S("x.late")), S("seen"));
    EXPECT_EQ(tree.Get(S("y.z.late")), S("seen"));

    tree.AddStack(S("none"), 0, std::shared_ptr<Stack>());
    EXPECT_FALSE(tree.HasKey(S("none")));

    tree.AddStack(S("parsed"), 0, S("k.1=v"));
    EXPECT_EQ(tree.Get(S("parsed.k")), S("v"));
    // A text that is not the form stores nothing; the constructor keeps what
    // came before the fault.
    tree.AddStack(S("broken"), 0, S("k.9=v"));
    EXPECT_FALSE(tree.HasKey(S("broken")));
    const Stack fromText(S("a.1=1,b.3(c.0="));
    EXPECT_EQ(fromText.Count(), 1);
    EXPECT_EQ(fromText.Get(S("a")), S("1"));
}
