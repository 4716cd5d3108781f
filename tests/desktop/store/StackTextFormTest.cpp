// The one-line text form: what is written, what is skipped, how lengths
// count, and how the reader copes with any text.
#include "desktop/store/Stack.h"
#include "tests/desktop/store/StoreTestSupport.h"

#include <gtest/gtest.h>
#include <random>

using namespace kestovan;
using kestovan::test::S;

TEST(StackTextForm, WritesEntriesWithTheirLengthsAndSkipsEmptyOnes)
{
    Stack tree;
    tree.Set(S("name"), S("Lamp"));
    tree.Set(S("size"), QString());
    tree.Set(S("parts.1"), S("bulb"));
    tree.Set(S("parts.2"), S("cord=long"));
    tree.Set(S("note"), S("a,b"));
    tree.AddStack(S("hollow"), 0, QString());
    tree.Set(S("hollow2.x"), QString());
    const QString text = tree.GetDef();
    EXPECT_EQ(text, S("name.4=Lamp,parts.22(1.4=bulb,2.9=cord=long),note.3=a,b,"));
    EXPECT_EQ(tree.GetHDef(), text);
    EXPECT_EQ(tree.GetUDef(), text);

    Stack read(text);
    ASSERT_EQ(read.Count(), 3);
    EXPECT_EQ(read.Key(2), S("parts"));
    EXPECT_EQ(read.Get(S("parts.2")), S("cord=long"));
    EXPECT_EQ(read.Get(S("note")), S("a,b"));

    Stack empty;
    empty.Set(S("a"), QString());
    EXPECT_EQ(empty.GetDef(), QString());
    empty.Parse(QString());
    EXPECT_EQ(empty.Count(), 0);
}

TEST(StackTextForm, LengthsCountCharactersAndTheOldFormCountsBytes)
{
    Stack tree;
    tree.Set(S("k"), S("ü€"));
    tree.Set(S("face"), S("😀!")); // outside the basic plane: one character, two UTF-16 units
    const QString text = tree.GetDef();
    EXPECT_EQ(text, S("k.2=ü€,face.2=😀!"));

    Stack read;
    read.Parse(text);
    EXPECT_EQ(read.Get(S("k")), S("ü€"));
    EXPECT_EQ(read.Get(S("face")), S("😀!"));

    read.ParseOld(S("k.2=ü€"));
    EXPECT_EQ(read.Get(S("k")), S("ü"));
    read.ParseOld(S("k.5=ü€,n.1=x"));
    EXPECT_EQ(read.Get(S("k")), S("ü€"));
    EXPECT_EQ(read.Get(S("n")), S("x"));
    read.ParseOld(S("k.13=a&amp;b&#123;"), Stack::ParseMode::Html);
    EXPECT_EQ(read.Get(S("k")), S("a&b{"));
    // Named letters and the masked braces decode too; an unknown name stays as written.
    read.ParseOld(S("k.19=&auml;&rcub;&bogus;"), Stack::ParseMode::Html);
    EXPECT_EQ(read.Get(S("k")), S("ä}&bogus;"));
}

TEST(StackTextForm, ReaderTakesOnlyTheWritersFormAndFailsOnAnythingElse)
{
    struct Case
    {
        const char* text = nullptr;
        bool read = false;
        QStringList entries; // key=value, levels shown as key(); those before a fault
    };
    const Case cases[] = {
        {"", true, {}},
        {"k.1=v,k.1=w", true, {S("k=v"), S("k=w")}},
        {"x.1=1,", true, {S("x=1")}},
        {"n.5(a.1=b)", true, {S("n()")}},
        {"a.3=a,b,c.1=d", true, {S("a=a,b"), S("c=d")}},
        {"abc=def", false, {}},
        {"no markers at all", false, {}},
        {"x.1=1,trailing", false, {S("x=1")}},
        {"long.99=short", false, {}},
        {"name.4=Lamp,parts.22(1.4=bulb,2.9=cord", false, {S("name=Lamp")}},
        {"neg.-5=ab,c.1=d", false, {}},
        {"plus.+1=a", false, {}},
        {"huge.99999999999=x", false, {}},
        {"over.2147483648=x", false, {}},
        {"n.3(a.1=b)", false, {}},
        {"n.4(a.1=b)", false, {}},
        {"k.=v", false, {}},
        // A value is followed by the separator or the end, nothing else.
        {"n.6(a.1=b,)", true, {S("n()")}},
        {"a.1=xyz,b.3=abc", false, {S("a=x")}},
        {"a.2=xyz,b.1=q", false, {S("a=xy")}},
        {"a.1=x b.1=y", false, {S("a=x")}},
        {"x.1=a)", false, {S("x=a")}},
        {"n.5(a.1=b)x.1=y", false, {S("n()")}},
        // Lengths as the writer puts them: no zero, no leading zero.
        {"a.0=,b.1=x", false, {}},
        {"a.01=x", false, {}},
        {"n.0(),b.1=x", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        test::CapturedReports reports;
        Stack tree;
        EXPECT_EQ(tree.Parse(S(c.text)), c.read);
        EXPECT_EQ(reports.places(), c.read ? QStringList() : QStringList{S("Stack.Parse")});
        QStringList seen;
        for (qsizetype i = 1; i <= tree.Count(); ++i) {
            const StackValue v = tree.Value(i);
            seen.append(tree.Key(i) + (v.isStack() ? S("()") : S("=") + v.text));
        }
        EXPECT_EQ(seen, c.entries);
        // The other readers judge alike.
        Stack other;
        EXPECT_EQ(other.ParseH(S(c.text)), c.read);
        EXPECT_EQ(other.ParseOld(S(c.text)), c.read);
    }

    // Values hold anything; a key holding "=" or "(" makes the text unreadable.
    Stack tree;
    tree.Set(S("ok"), S("x(y)=z,{}"));
    Stack read;
    EXPECT_TRUE(read.Parse(tree.GetDef()));
    EXPECT_EQ(read.Get(S("ok")), S("x(y)=z,{}"));
    tree.Set(S("a=b"), S("v"));
    test::CapturedReports reports;
    EXPECT_FALSE(read.Parse(tree.GetDef()));
    EXPECT_FALSE(read.HasKey(S("a=b")));
}

// Small damages to texts the writer made: whatever still reads is exactly the
// writer's own form of what was read (a final "," stands for an empty entry
// that was not written), so no damage reads as another arrangement of keys
// and values.
TEST(StackTextForm, DamagedTextsReadOnlyAsTheWritersOwnForm)
{
    Stack tree;
    tree.Set(S("name"), S("Lamp"));
    tree.Set(S("parts.1"), S("bulb"));
    tree.Set(S("parts.2"), S("cord=long"));
    tree.Set(S("parts.3.x"), S("(1,2)"));
    tree.Set(S("vat1r"), S("19"));
    tree.Set(S("note"), S("a,b.c=d"));
    tree.Set(S("date1"), S("2026-01-01"));
    const QString text = tree.GetDef();
    const QString alphabet = S("=(),.0123456789ab x");

    std::mt19937 random(27);
    const auto pick = [&](qsizetype n) {
        return std::uniform_int_distribution<qsizetype>(0, n - 1)(random);
    };
    test::CapturedReports reports;
    int accepted = 0;
    for (int round = 0; round < 2000; ++round) {
        QString damaged = text;
        const int damages = 1 + static_cast<int>(pick(3));
        for (int d = 0; d < damages && !damaged.isEmpty(); ++d) {
            const qsizetype at = pick(damaged.size());
            const QChar c = alphabet[pick(alphabet.size())];
            switch (pick(3)) {
            case 0:
                damaged.insert(at, c);
                break;
            case 1:
                damaged.remove(at, 1);
                break;
            default:
                damaged[at] = c;
                break;
            }
        }
        Stack read;
        if (!read.Parse(damaged))
            continue;
        ++accepted;
        const QString written = read.GetDef();
        EXPECT_TRUE(damaged == written || damaged == written + u',')
            << damaged.toStdString() << " read as " << written.toStdString();
    }
    // Damages inside values still read (as other values).
    EXPECT_GT(accepted, 0);
}

TEST(StackTextForm, DeepNestingIsRefusedWithoutExhaustingTheStack)
{
    // Each level wraps the next: "a.<n>(" ... ")".
    QString text = S("leaf.1=x");
    for (int i = 0; i < 2000; ++i)
        text = S("a.") + QString::number(text.size()) + S("(") + text + S(")");
    test::CapturedReports reports;
    Stack tree;
    tree.Parse(S("first.1=1,") + text);
    EXPECT_EQ(tree.Get(S("first")), S("1"));
    EXPECT_EQ(reports.places(), QStringList{S("Stack.Parse")});

    QString fine = S("leaf.1=x");
    for (int i = 0; i < Stack::MaxDepth - 1; ++i)
        fine = S("a.") + QString::number(fine.size()) + S("(") + fine + S(")");
    tree.Parse(fine);
    EXPECT_EQ(tree.Count(), 1);
    EXPECT_EQ(tree.GetDef(), fine);
}

TEST(StackTextForm, MaskHidesBracesAndDeMaskRestoresThem)
{
    EXPECT_EQ(Stack::Mask(S("a{b}")), S("a&lcub;b&rcub;"));
    EXPECT_EQ(Stack::DeMask(S("a&LCUB;b&rcub;")), S("a{b}"));
    EXPECT_EQ(Stack::DeMask(Stack::Mask(S("{{x}}"))), S("{{x}}"));
}
