// JSON at dotted paths, the typing of texts, loading and atomic saving.
#include "desktop/store/JSON.h"

#include "desktop/store/Stack.h"
#include "tests/desktop/store/StoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace kestovan;
using kestovan::test::readFile;
using kestovan::test::S;
using kestovan::test::writeFile;

// One document takes all the writes in turn, and each check compares the whole dump, so a member
// in the wrong place fails as surely as a wrong value. Members stand in the order in which their
// first key was created: a, s, n.
TEST(JSON, SetWalksPathsAndKeepsMemberOrder)
{
    JSON::Node doc = JSON::Node::object();
    JSON::Set(doc, S("a.b.c"), S("x"));
    JSON::Set(doc, S("s"), S("text"));
    JSON::SetInteger(doc, S("n"), 1);
    JSON::SetInteger(doc, S("a.b.c"), 7);       // replaced in place, whatever it was
    JSON::SetBoolean(doc, S("s.deeper"), true); // a string in the way blocks the write
    // The member d joins the existing object a, behind b. The dump below also shows that the
    // blocked write to s.deeper left the string "text" as it was.
    JSON::SetDouble(doc, S("a.d"), 0.25);
    EXPECT_EQ(doc.dump(), R"({"a":{"b":{"c":7},"d":0.25},"s":"text","n":1})");

    JSON::Node moved = JSON::Node::parse(R"({"new":1})");
    // SetNode exchanges the two contents: s keeps its place between a and n while its value
    // changes, and the variable passed in is altered by the call.
    JSON::SetNode(doc, S("s"), moved);
    EXPECT_EQ(doc.dump(), R"({"a":{"b":{"c":7},"d":0.25},"s":{"new":1},"n":1})");
    EXPECT_EQ(moved, JSON::Node("text")); // the former content comes back

    // An empty path names no member, so nothing is written and the top level still holds a, s and
    // n.
    JSON::Set(doc, QString(), S("nothing"));
    EXPECT_EQ(doc.size(), 3u);

    // Levels count from 0: in "a.b" level 0 is a and level 1 is b, the last. Asking for the key of
    // a level past the end gives an empty string.
    EXPECT_FALSE(JSON::LastLevel(S("a.b"), 0));
    EXPECT_TRUE(JSON::LastLevel(S("a.b"), 1));
    EXPECT_EQ(JSON::Key(S("a.b"), 1), S("b"));
    EXPECT_EQ(JSON::Key(S("a.b"), 2), QString());
}

// The dump tells the type: quotes around the result mean that the text stayed a string. Only the
// value must survive, not the spelling, so "2.50" may become 2.5, but "007" would lose its zeros
// and stays text.
TEST(JSON, TextsBecomeNumbersOnlyWhenTheNumberKeepsThemExactly)
{
    // The long numbers probe the edges. 18446744073709551615 is the largest unsigned 64-bit
    // integer. 100000000000000000000 lies beyond it, but a double holds it exactly, so it becomes
    // 1e+20. 99999999999999999999 would round to that same double and therefore stays text. The
    // word false becomes a boolean in both spellings, while "true" remains a string.
    const std::pair<const char*, const char*> cases[] = {
        {"12", "12"},
        {"2.0", "2"},
        {"2.50", "2.5"},
        {"-3", "-3"},
        {"0", "0"},
        {"0.1", "0.1"},
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"18446744073709551615", "18446744073709551615"},
        {"100000000000000000000", "1e+20"},
        {"false", "false"},
        {"FALSE", "false"},
        {"007", "\"007\""},
        {"01067", "\"01067\""},
        {"2E34", "\"2E34\""},
        {"+5", "\"+5\""},
        {"1.", "\"1.\""},
        {" 12", "\" 12\""},
        {"99999999999999999999", "\"99999999999999999999\""},
        {"3.14159265358979323846", "\"3.14159265358979323846\""},
        {"true", "\"true\""},
        {"", "\"\""},
    };
    for (const auto& [text, json] : cases) {
        SCOPED_TRACE(text);
        JSON::Node doc = JSON::Node::object();
        JSON::SetTypeless(doc, S("v"), S(text));
        EXPECT_EQ(doc["v"].dump(), json);
    }
}

TEST(JSON, TreeBecomesAnObjectWithTypedMembers)
{
    Stack tree;
    tree.Set(S("name"), S("Lamp"));
    tree.Set(S("count"), S("3"));
    tree.Set(S("price"), S("2.50"));
    // The two flags come out differently: true as the string "true", false as the JSON literal,
    // which matches what SetTypeless does with these words.
    tree.Set(S("visible"), true);
    tree.Set(S("hidden"), false);
    tree.Set(S("parts.1"), S("bulb"));
    tree.Set(S("empty"), QString());
    // A level without entries becomes {}, which keeps it apart from the entry with an empty text
    // above, written as "".
    tree.AddStack(S("none"), 0, QString());
    EXPECT_EQ(tree.GetJSON().dump(),
              R"({"name":"Lamp","count":3,"price":2.5,"visible":"true","hidden":false,)"
              R"("parts":{"1":"bulb"},"empty":"","none":{}})");
    EXPECT_EQ(Stack().GetJSON().dump(), "{}");

    // Keys are paths: a dotted key nests, a repeated key keeps its first place.
    Stack odd;
    odd.Set(S("first"), S("x"));
    odd.Set(S("c"), S("1"));
    odd.Set(S("again"), S("y"));
    // Set would split a dotted key into levels, so ChangeKey is used to get the dot into a single
    // key. The level then holds a.b=x, c=1, a.b=y. Converted in that order, the first creates a
    // with b inside, c follows, and the last overwrites b with y where it stands.
    odd.ChangeKey(S("first"), 0, S("a.b"));
    odd.ChangeKey(S("again"), 0, S("a.b"));
    EXPECT_EQ(odd.GetJSON().dump(), R"({"a":{"b":"y"},"c":1})");
}

// Saving writes the tree's object from the tree, a level at a time: the text
// must be the object's own, also where the object rearranges the keys.
TEST(JSON, TreeWrittenAsTextIsItsObjectDumped)
{
    // The case table is filled from an initializer list, which copies its elements. With a shared
    // pointer only the pointer is copied, and the tree stays the one that was filled here.
    const auto tree = [](const std::function<void(Stack&)>& fill) {
        auto made = std::make_shared<Stack>();
        fill(*made);
        return made;
    };
    const std::vector<std::pair<const char*, std::shared_ptr<Stack>>> cases = {
        {"empty", tree([](Stack&) {})},
        {"typed and nested", tree([](Stack& t) {
             t.Set(S("name"), S("Lamp"));
             t.Set(S("count"), S("3"));
             t.Set(S("flag"), false);
             t.Set(S("parts.1.de"), S("Birne"));
             t.AddStack(S("none"), 0, QString());
             t.Set(S("empty"), QString());
         })},
        {"escapes and other scripts", tree([](Stack& t) {
             t.Set(S("q\"uote\\"), S("tab\there\nnew line \u00fc \u20ac \U0001F600"));
             t.Set(S("ctl\x01"), S("\x02"));
         })},
        {"arrays kept and edited", tree([](Stack& t) {
             t.SetJsonArray(S("cols"), S("[1,[2,{\"a\":3}],\"x\"]"));
             t.SetJsonArray(S("none"), S("[]"));
             // This text has no brackets, unlike the two above, so it is no JSON array as it
             // stands. The test asks only that both ways of writing it agree.
             t.SetJsonArray(S("edited"), S("1,2"));
             t.Set(S("deep.list"), S("v"));
             t.SetJsonArray(S("deep.cols"), S("[true,null]"));
         })},
        {"dotted, repeated and empty keys", tree([](Stack& t) {
             t.Set(S("first"), S("x"));
             t.Set(S("c.d"), S("1"));
             t.Set(S("again"), S("y"));
             t.Set(S("blank"), S("z"));
             t.ChangeKey(S("first"), 0, S("a.b"));
             t.ChangeKey(S("again"), 0, S("a.b"));
             // An empty key is a case of its own, as is the next line, where the renamed key c
             // holds a nested level instead of a text.
             t.ChangeKey(S("blank"), 0, QString());
             t.ChangeKey(S("c"), 0, S("e.f"));
         })},
        {"wide level with a repeated key", tree([](Stack& t) {
             for (int i = 1; i <= 40; ++i)
                 t.Set(QString::number(i) + S(".v"), QString::number(i));
             // The level now has two entries with the key 7, the seventh and the last, with 32
             // others between them, so the repetition can't be noticed by comparing neighbours.
             t.ChangeKey(S("40"), 0, S("7"));
         })},
        {"wide level", tree([](Stack& t) {
             for (int i = 1; i <= 40; ++i)
                 t.Set(QString::number(i) + S(".v"), S("1.50"));
         })},
    };
    QTemporaryDir dir;
    const QString file = dir.filePath(S("t.json"));
    for (const auto& [name, t] : cases) {
        SCOPED_TRACE(name);
        const JSON::Node object = t->GetJSON();
        EXPECT_EQ(t->GetJSONText(), object.dump());
        EXPECT_EQ(t->GetJSONText(4), object.dump(4));
        EXPECT_EQ(t->GetJSONText(0), object.dump(0));
        // The flag chooses the layout, four spaces of indent or a single line, and both end with a
        // newline that dump does not write. All cases share one file, so a tail left over from a
        // longer text would show up here as well.
        ASSERT_TRUE(JSON::Save(*t, file, true));
        EXPECT_EQ(readFile(file), QByteArray::fromStdString(object.dump(4) + "\n"));
        ASSERT_TRUE(JSON::Save(*t, file, false));
        EXPECT_EQ(readFile(file), QByteArray::fromStdString(object.dump() + "\n"));
    }
}

TEST(JSON, LoadTellsMissingUnreadableAndBrokenFilesApart)
{
    QTemporaryDir dir;
    test::CapturedReports reports;
    qint64 error = 0;
    EXPECT_FALSE(JSON::Load(dir.filePath(S("missing.json")), error));
    EXPECT_EQ(error, JSON::FileMissing);
    // The code is set back before the next call, otherwise the value left by the previous one
    // could satisfy the check.
    error = 0;
    EXPECT_FALSE(JSON::Load(QString(), error));
    EXPECT_EQ(error, JSON::FileMissing);

    error = 0;
    // A folder exists at the path but can't be read as a file, which must give a different code
    // from a missing one.
    ASSERT_TRUE(QDir(dir.path()).mkdir(S("folder.json")));
    EXPECT_FALSE(JSON::Load(dir.filePath(S("folder.json")), error));
    EXPECT_EQ(error, JSON::FileUnreadable);

    error = 0;
    writeFile(dir.filePath(S("broken.json")), R"({"a": [1, 2)");
    EXPECT_FALSE(JSON::Load(dir.filePath(S("broken.json")), error));
    // Broken content sets no code; it is told through a report instead. The list of reports below
    // has exactly two places, for the broken and the deep file, so the missing file and the folder
    // left none.
    EXPECT_EQ(error, 0);
    // The brackets all match, but they nest 100000 deep. Load must refuse such a file and return,
    // not exhaust the call stack.
    writeFile(dir.filePath(S("deep.json")), QByteArray(100000, '[') + QByteArray(100000, ']'));
    EXPECT_FALSE(JSON::Load(dir.filePath(S("deep.json")), error));
    EXPECT_EQ(reports.places(), (QStringList{S("JSON.Load"), S("JSON.Load")}));

    writeFile(dir.filePath(S("good.json")), R"({"b": 1, "a": {"z": true, "y": null}})");
    const auto doc = JSON::Load(dir.filePath(S("good.json")), error);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->dump(), R"({"b":1,"a":{"z":true,"y":null}})");
}

TEST(JSON, SaveReplacesTheFileWholeOrNotAtAll)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(S("m.json"));
    const JSON::Node doc = JSON::Node::parse(R"({"a":{"b":[1,2]},"c":"ü"})");
    ASSERT_TRUE(JSON::Save(doc, file, true));
    EXPECT_EQ(readFile(file),
              QByteArray("{\n    \"a\": {\n        \"b\": [\n            1,\n"
                         "            2\n        ]\n    },\n    \"c\": \"ü\"\n}\n"));
    ASSERT_TRUE(JSON::Save(doc, file, false));
    // This compact text is the state that every failed save below must leave untouched.
    const QByteArray old = readFile(file);
    EXPECT_EQ(old, QByteArray("{\"a\":{\"b\":[1,2]},\"c\":\"ü\"}\n"));
    EXPECT_FALSE(JSON::Save(doc, QString(), true));

    // A write that fails halfway (here: the file size limit) keeps the old file.
    JSON::Node big = JSON::Node::object();
    big["text"] = std::string(100000, 'x');
    test::CapturedReports reports;
    {
        struct rlimit previous
        {
        };
        getrlimit(RLIMIT_FSIZE, &previous);
        // Writing past the size limit raises SIGXFSZ, which by default ends the process. With the
        // signal ignored, the write returns an error that Save can handle.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = previous;
        // Only the soft limit is lowered, so the process may raise it again without privileges.
        // The limit holds for the whole process, and the checks up to its restoration are EXPECT,
        // since a failing ASSERT would leave the test with the limit still in force.
        small.rlim_cur = 4096;
        setrlimit(RLIMIT_FSIZE, &small);
        EXPECT_FALSE(JSON::Save(big, file, true));
        // Also a document that fits in the write buffer.
        small.rlim_cur = 8;
        setrlimit(RLIMIT_FSIZE, &small);
        EXPECT_FALSE(JSON::Save(doc, file, true));
        // The limit goes back before the handler, so no write can meet the small limit while the
        // signal is deadly again.
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    EXPECT_EQ(readFile(file), old);
    // A failed save must also leave no temporary file behind in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{S("m.json")});
    EXPECT_EQ(reports.places(), (QStringList{S("JSON.Save"), S("JSON.Save")}));

    // A folder that can't be written keeps the old file too. Root writes anyway.
    if (geteuid() == 0)
        GTEST_SKIP() << "root ignores folder permissions";
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(JSON::Save(big, file, true));
    // Write permission returns so that the temporary folder can be emptied and removed at the end.
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(readFile(file), old);
}
