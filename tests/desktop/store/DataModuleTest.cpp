// Module files: a module opened and saved again keeps what nobody touched,
// older names are saved as ".json", and failures leave the files as they were.
#include "desktop/store/DataModule.h"

#include "tests/desktop/store/StoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestovan;
using kestovan::test::readFile;
using kestovan::test::S;
using kestovan::test::writeFile;

namespace {

// A module in the layout the application saves, with what must survive: nested
// objects, arrays (of numbers, texts and objects), 64-bit integers, texts that
// look like numbers, non-ASCII texts and very large or small numbers.
const QByteArray Module = R"({
    "minfo": {
        "name": "Orders",
        "build": 9007199254740993,
        "beta": "true"
    },
    "field": {
        "1": {
            "id": "007",
            "zip": "01067",
            "exp": "2E34",
            "size": 12,
            "price": 2.5,
            "ratio": 0.1,
            "low": -9223372036854775808,
            "note": "ü€ 😀 \"quoted\"",
            "flags": [
                1,
                "two",
                {
                    "three": 3
                },
                [],
                18446744073709551615
            ],
            "empty": {}
        }
    },
    "huge": 1e+300,
    "tiny": 1e-300
}
)";

} // namespace

TEST(DataModule, ModuleSavedAgainDiffersOnlyWhereItWasEdited)
{
    QTemporaryDir modules;
    writeFile(modules.filePath(S("orders.json")), Module);
    int error = 0;
    const auto tree = DataModule::ReadJSONModule(modules.path(), S("orders.json"), error);
    ASSERT_TRUE(tree);
    EXPECT_EQ(error, 0);
    // This is 2^53 + 1, which a double can't hold; a detour through one would give
    // 9007199254740992.
    EXPECT_EQ(tree->Get(S("minfo.build")), S("9007199254740993"));
    EXPECT_EQ(tree->Get(S("field.1.id")), S("007"));
    // The tree holds an array as its compact JSON text, not as a level of entries.
    EXPECT_EQ(tree->Get(S("field.1.flags")), S(R"([1,"two",{"three":3},[],18446744073709551615])"));

    ASSERT_TRUE(DataModule::SaveModule(modules.path(), S("orders.json"), *tree));
    // The comparison is byte for byte, so key order, the indentation of four spaces and the final
    // newline count as well as the values.
    EXPECT_EQ(readFile(modules.filePath(S("orders.json"))), Module);

    tree->Set(S("field.1.size"), 13);
    tree->Set(S("minfo.name"), S("Orders 2"));
    ASSERT_TRUE(DataModule::SaveModule(modules.path(), S("orders.json"), *tree));
    // Both replaced texts occur once in Module, so the expected file differs from it in just the
    // two edited members.
    QByteArray expected = Module;
    expected.replace("\"size\": 12", "\"size\": 13");
    expected.replace("\"Orders\"", "\"Orders 2\"");
    EXPECT_EQ(readFile(modules.filePath(S("orders.json"))), expected);

    // An array edited into something else is saved as the text it now is.
    tree->Set(S("field.1.flags"), S("[1, 2]"));
    JSON::Node doc = tree->GetJSON();
    EXPECT_EQ(doc["field"]["1"]["flags"], JSON::Node("[1, 2]"));
}

// Unlike the module above, this one holds values that don't come back in the form they had. JSON
// true and false turn into 1 and 0, null into an empty text, 2.0 into 2, and the texts "12" and
// "false" lose their quotes on saving, while "true" keeps them.
TEST(DataModule, ReadingAndSavingKeepsOnlyTheKnownConversions)
{
    QTemporaryDir modules;
    writeFile(modules.filePath(S("kinds.json")),
              R"({"t": true, "f": false, "whole": 2.0, "half": 2.5, "digits": "12",)"
              R"( "sf": "false", "st": "true", "nothing": null, "obj": {}, "a.b": 1, "c": 2})");
    int error = 0;
    const auto tree = DataModule::ReadJSONModule(modules.path(), S("kinds.json"), error);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->Get(S("t")), S("1"));
    EXPECT_EQ(tree->Get(S("f")), S("0"));
    EXPECT_EQ(tree->Get(S("whole")), S("2"));
    EXPECT_EQ(tree->Get(S("half")), S("2.5"));
    EXPECT_TRUE(tree->IsStack(S("obj")));
    EXPECT_EQ(tree->Get(S("a.b")), S("1")); // a dotted name nests
    // Keys count from 1, so Key(Count()) is the last one. It shows that "a.b" took up a single
    // place at the top level, under "a".
    EXPECT_EQ(tree->Key(tree->Count()), S("c"));
    EXPECT_EQ(tree->GetJSON().dump(),
              R"({"t":1,"f":0,"whole":2,"half":2.5,"digits":12,"sf":false,"st":"true",)"
              R"("nothing":"","obj":{},"a":{"b":1},"c":2})");
}

TEST(DataModule, FlagsWrittenByTheApplicationReadBackAsSet)
{
    QTemporaryDir modules;
    writeFile(modules.filePath(S("m.json")), R"({"minfo": {"protected": true}})");
    int error = 0;
    auto tree = DataModule::ReadJSONModule(modules.path(), S("m.json"), error);
    ASSERT_TRUE(tree);
    // A JSON true is read as 1, which Accepts() doesn't take as set.
    EXPECT_FALSE(tree->Accepts(S("minfo.protected")));

    // The flag set from a bool must survive the way through the file, which the JSON true above
    // did not.
    tree->Set(S("minfo.protected"), true);
    ASSERT_TRUE(DataModule::SaveModule(modules.path(), S("m.json"), *tree));
    tree = DataModule::ReadJSONModule(modules.path(), S("m.json"), error);
    ASSERT_TRUE(tree);
    EXPECT_TRUE(tree->Accepts(S("minfo.protected")));
}

TEST(DataModule, OlderNamesAreReadAsTheyAreAndSavedAsJson)
{
    // The old endings are replaced whatever their case and wherever they stand in the name, even
    // twice, but only after a dot: plain "kmod" stays as it is.
    const std::pair<const char*, const char*> names[] = {
        {"orders.kmod", "orders.json"},         {"orders.KEX", "orders.json"},
        {"orders.kmod.bak", "orders.json.bak"}, {"Orders.KMOD.kex", "Orders.json.json"},
        {"orders.json", "orders.json"},         {"kmod", "kmod"},
    };
    for (const auto& [name, saved] : names)
        EXPECT_EQ(DataModule::SavedName(S(name)), S(saved)) << name;

    QTemporaryDir modules;
    const QByteArray old = R"({"minfo": {"name": "Old"}})";
    writeFile(modules.filePath(S("orders.kmod")), old);
    int error = 0;
    const auto tree = DataModule::ReadJSONModule(modules.path(), S("orders.kmod"), error);
    ASSERT_TRUE(tree);
    ASSERT_TRUE(DataModule::SaveModule(modules.path(), S("orders.kmod"), *tree));
    // Saving under the old name writes orders.json beside the old file, which keeps its bytes.
    EXPECT_EQ(readFile(modules.filePath(S("orders.kmod"))), old);
    EXPECT_EQ(readFile(modules.filePath(S("orders.json"))),
              QByteArray("{\n    \"minfo\": {\n        \"name\": \"Old\"\n    }\n}\n"));
}

// Files that the designers never write but that open all the same: each is
// refused, or read with the members the tree can't keep named, and whatever is
// read saves within a small multiple of its size.
TEST(DataModule, UnusualModulesAreRefusedOrNamedAndSaveWithoutGrowing)
{
    // Numbers in other forms, escapes, names that differ in case or hold a
    // dot, the same name in two objects: written out again, the same values.
    const QByteArray ArraysKept =
        R"({"ok":[1.50, 1e2, -0.0, "\u00e9", {"A":1,"a":2}, {"x.y":"v"}, [ ], )"
        R"(18446744073709551615, -9223372036854775808, {"a":1}, {"a":2}], "k":"v"})";
    // Each segment becomes one level of the tree: dottedName(3) is "a.a.a", three levels deep.
    const auto dottedName = [](int segments) {
        QByteArray name = "a";
        for (int i = 1; i < segments; ++i)
            name += ".a";
        return name;
    };
    const auto dotted = [&](int segments) { return "{\"" + dottedName(segments) + "\": \"x\"}"; };
    // Wraps inner so that it stands at the given level: nested(3, inner) gives {"g":{"g":inner}}.
    const auto nested = [](int levels, const QByteArray& inner) {
        return QByteArray("{\"g\":").repeated(levels - 1) + inner +
               QByteArray("}").repeated(levels - 1);
    };
    struct Case
    {
        const char* what;
        QByteArray file;
        // Whether a tree is expected; a file that is refused must give ModuleReadDamaged.
        bool read;
        // The full paths of the members that the reader must report, in the order of the file, as
        // the lists are compared in order.
        QStringList unkept;
    };
    // Names are compared without regard to case, so "dup" clashes with "Dup". For numbers the
    // value counts, not the spelling: 1e2 and 1.50 pass, while 2^64 and 0.10000000000000001 are
    // reported. An array is reported once under its own name, whatever is wrong inside it, and the
    // same name in two separate objects is no clash. For an even MaxDepth, the case of dots
    // counted with nesting has MaxDepth / 2 levels of "g" plus MaxDepth / 2 + 1 segments, one too
    // many together. The dotted names must stay last, since the end of the test picks that case by
    // position.
    const Case cases[] = {
        {"a name of 200,000 segments", dotted(200000), false, {}},
        {"a name of 3,000 segments", dotted(3000), false, {}},
        {"a name as deep as a tree may be",
         dotted(Stack::MaxDepth),
         true,
         {QString::fromLatin1(dottedName(Stack::MaxDepth))}},
        {"a name one level deeper", dotted(Stack::MaxDepth + 1), false, {}},
        {"dots counted with the nesting",
         nested(Stack::MaxDepth / 2 + 1, dotted(Stack::MaxDepth / 2 + 1)),
         false,
         {}},
        {"arrays counted too",
         "{\"a\":" + QByteArray(Stack::MaxDepth, '[') + QByteArray(Stack::MaxDepth, ']') + "}",
         false,
         {}},
        {"members lost on saving",
         R"({"a":"12", "Dup":1, "dup":2, "a.b":"dotted", "":"emptykey"})",
         true,
         {S("dup"), S("a.b"), S("")}},
        {"a name given twice", R"({"x":1,"x":2})", true, {S("x")}},
        {"a dotted name on a nested entry",
         R"({"g":{"a":{"b":1},"a.b":2,"a.c":3}})",
         true,
         {S("g.a.b"), S("g.a.c")}},
        {"a level given after its dotted members", R"({"a.b":1,"A":{}})", true, {S("a.b"), S("A")}},
        {"empty segments", R"({"a..b":1,"z.":2,"ok":3})", true, {S("a..b"), S("z.")}},
        {"numbers that saving would change",
         R"({"big":123456789012345678901234567890,"low":-9223372036854775809,)"
         R"("g":{"p":0.10000000000000001,"two64":18446744073709551616}})",
         true,
         {S("big"), S("low"), S("g.p"), S("g.two64")}},
        {"numbers that saving keeps",
         R"({"e":1e2,"f":1.50,"h":1E+300,"z":-0.0,"m":18446744073709551615,"n":-1.5e-7})",
         true,
         {}},
        {"numbers inside arrays that saving would change",
         R"({"arr":[123456789012345678901234567890,0.10000000000000001,{"z":1,"a":2,"a":3}],)"
         R"("k":"v","tiny":[1e-400],"p":[1,[0.10000000000000001]],"low":[-9223372036854775809]})",
         true,
         {S("arr"), S("tiny"), S("p"), S("low")}},
        {"a name given twice in an object inside an array, at any depth",
         R"({"g":{"deep":[[1,[{"x":{"y":1,"y":2}}]]]},"esc":[{"\u0061":1,"a":2}],)"
         R"("flat":[{"a":1,"a":2}],"apart":[{"a":1},{"a":2}]})",
         true,
         {S("g.deep"), S("esc"), S("flat")}},
        {"arrays that saving keeps", ArraysKept, true, {}},
        {"dotted names, which the tree takes as paths",
         R"({"a.b":1,"c":2,"a.d":{"e":3},"big":9007199254740993,"x.y":"v"})",
         true,
         {S("a.b"), S("a.d"), S("x.y")}},
    };
    QTemporaryDir modules;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(modules.filePath(S("in.json")), c.file);
        int error = 0;
        // The list starts with an entry that no case expects, so a reader that only appended to it
        // would fail the comparison below.
        QStringList unkept{S("stale")};
        const auto tree = DataModule::ReadJSONModule(modules.path(), S("in.json"), error, &unkept);
        EXPECT_EQ(error, c.read ? 0 : DataModule::ErrorCodes::ModuleReadDamaged);
        // This ends the whole test on a mismatch, not just the one case; past it, a missing tree
        // means a file that was rightly refused.
        ASSERT_EQ(tree != nullptr, c.read);
        if (!tree)
            continue;
        EXPECT_EQ(unkept, c.unkept);
        ASSERT_TRUE(DataModule::SaveModule(modules.path(), S("out.json"), *tree));
        // Indentation grows with the depth, so a chain of levels grows about
        // twice the depth on saving; the depth limit bounds that.
        EXPECT_LE(QFileInfo(modules.filePath(S("out.json"))).size(),
                  2 * Stack::MaxDepth * c.file.size());
    }
    // What an array holds comes back as the file has it.
    writeFile(modules.filePath(S("in.json")), ArraysKept);
    int read = 0;
    const auto arrays = DataModule::ReadJSONModule(modules.path(), S("in.json"), read);
    ASSERT_TRUE(arrays);
    ASSERT_TRUE(DataModule::SaveModule(modules.path(), S("out.json"), *arrays));
    const QByteArray saved = readFile(modules.filePath(S("out.json")));
    // The parsed values are compared, not the bytes, because saving may spell 1.50, 1e2 or an
    // escaped letter differently.
    EXPECT_EQ(JSON::Node::parse(saved.begin(), saved.end()),
              JSON::Node::parse(ArraysKept.begin(), ArraysKept.end()));

    int error = 0;
    // The last case again, this time for its content: the members reported as unkept are still in
    // the tree, under their paths.
    writeFile(modules.filePath(S("in.json")), cases[std::size(cases) - 1].file);
    const auto fits = DataModule::ReadJSONModule(modules.path(), S("in.json"), error);
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->GetN(S("big")), 9007199254740993);
    // "a.b" and "a.d" end up in one level "a", at the place where the first of them stood, ahead
    // of "c" although "a.d" follows it in the file.
    EXPECT_EQ(fits->GetJSON().dump(),
              R"({"a":{"b":1,"d":{"e":3}},"c":2,"big":9007199254740993,"x":{"y":"v"}})");
}

// Only a regular file of bounded size is read: a FIFO must not block the
// reader, nor a device fill its memory. Each gives no tree, like a file that
// can't be opened, and a code that says which it is.
TEST(DataModule, OnlyRegularFilesOfBoundedSizeAreRead)
{
    QTemporaryDir modules;
    const QString fifo = modules.filePath(S("fifo.json"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // /dev/zero never ends and /dev/null is empty at once, so neither reading to the end nor
    // looking at the amount read would tell both from a file.
    ASSERT_TRUE(QFile::link(S("/dev/zero"), modules.filePath(S("zero.json"))));
    ASSERT_TRUE(QFile::link(S("/dev/null"), modules.filePath(S("null.json"))));
    ASSERT_TRUE(QDir(modules.path()).mkdir(S("folder.json")));
    {
        // Sparse: past the limit without costing the disk anything.
        QFile huge(modules.filePath(S("huge.json")));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        huge.write("{}");
        // One byte past the limit, the smallest size that has to be refused.
        ASSERT_TRUE(huge.resize(JSON::MaxFileSize + 1));
    }
    writeFile(modules.filePath(S("plain.json")), "{\"a\": 1}");
    // A link is judged by what it leads to: this one reaches a regular file and is read, while
    // those to the devices are refused.
    ASSERT_TRUE(QFile::link(modules.filePath(S("plain.json")), modules.filePath(S("link.json"))));

    writeFile(modules.filePath(S("locked.json")), "{}");
    // Without the read permission opening fails for an ordinary user. Root passes over
    // permissions, so this case needs a test run under another account.
    ASSERT_TRUE(QFile::setPermissions(modules.filePath(S("locked.json")), QFileDevice::WriteOwner));
    namespace Codes = DataModule::ErrorCodes;
    // A code of 0 marks the file that both readers must accept.
    const std::pair<const char*, int> files[] = {
        {"fifo.json", Codes::ModuleReadNotAFile},
        {"zero.json", Codes::ModuleReadNotAFile},
        {"null.json", Codes::ModuleReadNotAFile},
        {"folder.json", Codes::ModuleReadNotAFile},
        {"huge.json", Codes::ModuleReadTooLarge},
        {"locked.json", Codes::ModuleReadUnreadable},
        {"link.json", 0},
    };
    for (const auto& [name, code] : files) {
        SCOPED_TRACE(name);
        const bool readable = code == 0;
        // The reading runs on a thread of its own so that a blocked one can be noticed and
        // released. The launch policy matters: a deferred task would never become ready, and the
        // loop below would not end. The lambda refers to variables of this pass, which is fine
        // because get() waits for it before they go.
        auto reading = std::async(std::launch::async, [&] {
            int error = 0;
            const bool module =
                DataModule::ReadJSONModule(modules.path(), S(name), error) != nullptr;
            // JSON::Load is put through the same files, as it must refuse them without the help of
            // ReadJSONModule.
            qint64 loadError = 0;
            const bool document = JSON::Load(modules.filePath(S(name)), loadError).has_value();
            return std::tuple{module, error, document, loadError};
        });
        bool blocked = false;
        // After five seconds the reading counts as blocked, but the loop goes on until the thread
        // is done, so the test reports a failure instead of hanging.
        while (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            blocked = true;
            // A writer that comes and goes lets a reader blocked on the FIFO see its end.
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            // Opening a FIFO for writing without blocking fails when nobody has it open for
            // reading, so there may be nothing to close.
            if (writer >= 0)
                ::close(writer);
        }
        EXPECT_FALSE(blocked);
        const auto [module, error, document, loadError] = reading.get();
        EXPECT_EQ(module, readable);
        EXPECT_EQ(error, code);
        EXPECT_EQ(document, readable);
        // JSON::Load has one code for all these refusals; only ReadJSONModule tells them apart.
        EXPECT_EQ(loadError, readable ? qint64(0) : qint64(JSON::FileUnreadable));
    }
}

TEST(DataModule, FailuresGiveNoTreeAndWriteNothing)
{
    QTemporaryDir modules;
    // Gathers the reports made from here on, so that their places can be checked at the end.
    test::CapturedReports reports;
    Stack tree;
    tree.Set(S("a"), S("1"));

    int error = 0;
    EXPECT_FALSE(DataModule::ReadJSONModule(modules.path(), S("missing.json"), error));
    EXPECT_EQ(error, DataModule::ErrorCodes::ModuleReadFileNotFound);

    writeFile(modules.filePath(S("broken.json")), "{\"a\": ");
    // Valid JSON, but a list at the top has no named members to make a tree of, so it counts as
    // damaged just like the broken file.
    writeFile(modules.filePath(S("list.json")), "[1, 2]");
    for (const char* damaged : {"broken.json", "list.json"}) {
        // Reset so that the code of the file before can't pass for this one's.
        error = 0;
        EXPECT_FALSE(DataModule::ReadJSONModule(modules.path(), S(damaged), error));
        EXPECT_EQ(error, DataModule::ErrorCodes::ModuleReadDamaged) << damaged;
    }

    // Names reach only into the folder itself.
    QDir(modules.path()).mkdir(S("sub"));
    writeFile(modules.filePath(S("sub/inner.json")), "{}");
    // The file exists, yet a name with a folder in it gets the same answer as a missing file.
    EXPECT_FALSE(DataModule::ReadJSONModule(modules.path(), S("sub/inner.json"), error));
    EXPECT_EQ(error, DataModule::ErrorCodes::ModuleReadFileNotFound);
    // Marks where the reports of the next calls begin; the comparison below skips whatever came
    // before.
    const QStringList before = reports.places();
    EXPECT_FALSE(DataModule::SaveModule(modules.path(), S("../escape.json"), tree));
    EXPECT_FALSE(QFile::exists(modules.filePath(S("../escape.json"))));

    error = 0;
    EXPECT_FALSE(DataModule::ReadJSONModule(modules.filePath(S("none")), S("a.json"), error));
    EXPECT_EQ(error, DataModule::ErrorCodes::ModulesFolderMissing);
    // An empty folder name fails like a missing folder, instead of standing for the current one.
    EXPECT_FALSE(DataModule::SaveModule(QString(), S("a.json"), tree));
    // One report for each of the last three failures, in the order of the calls: the name that
    // leaves the folder, the missing folder and the empty folder name.
    EXPECT_EQ(reports.places().mid(before.size()),
              (QStringList{S("DataModule.SaveModule"), S("DataModule.ReadJSONModule"),
                           S("DataModule.SaveModule")}));

    // Valid() holds only for a folder that exists, so the two folders refused above fail here too.
    EXPECT_TRUE(DataModule::Valid(modules.path()));
    EXPECT_FALSE(DataModule::Valid(modules.filePath(S("none"))));
    EXPECT_FALSE(DataModule::Valid(QString()));
}
