// Reading a module's bytes: the reader takes what a JSON document is and
// nothing else, and builds the tree that the same document, once parsed,
// would give.
#include "desktop/store/StackBuilder.h"

#include "common/Errors.h"
#include "tests/desktop/store/StoreTestSupport.h"
#include "tests/support/CollidingKeys.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <time.h>

using namespace kestovan;
using kestovan::test::S;

namespace {

// The tree read from the bytes, or none when they are refused.
std::shared_ptr<Stack> read(const QByteArray& bytes)
{
    try {
        return StackBuilder::fromText(bytes).tree;
    } catch (const Error&) {
        return nullptr;
    }
}

// The tree of the document parsed whole, or none when it is no JSON object.
std::shared_ptr<Stack> readWhole(const QByteArray& bytes)
{
    const JSON::Node node = JSON::Node::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (node.is_discarded() || !node.is_object())
        return nullptr;
    return StackBuilder::fromNode(node).tree;
}

// The same tree: the same entries, texts and arrays.
void expectSameTree(const Stack& tree, const Stack& expected)
{
    EXPECT_EQ(tree.GetDef(), expected.GetDef());
    EXPECT_EQ(tree.GetJSON().dump(), expected.GetJSON().dump());
}

} // namespace

TEST(StackBuilder, TakesTheJsonGrammarAndNothingElse)
{
    const auto wide = [](int members) {
        QByteArray text;
        for (int i = 1; i <= members; ++i)
            text += (i > 1 ? ",\"" : "\"") + QByteArray::number(i) +
                    "\":{\"x\":" + QByteArray::number(i) + "}";
        return text;
    };
    struct Case
    {
        const char* what;
        QByteArray bytes;
        bool read;
    };
    const Case cases[] = {
        {"an empty object", "{}", true},
        {"space around it", " \t\r\n{ }\n", true},
        {"a byte order mark", "\xEF\xBB\xBF{\"a\":1}", true},
        {"half a byte order mark", "\xEF\xBB{}", false},
        {"a byte order mark after space", " \xEF\xBB\xBF{}", false},
        {"nothing", "", false},
        {"only space", "  ", false},
        {"an array", "[]", false},
        {"a number", "1", false},
        {"a string", "\"x\"", false},
        {"more after the object", "{} x", false},
        {"two objects", "{}{}", false},
        {"a cut object", R"({"a":1)", false},
        {"a comma before the end", R"({"a":1,})", false},
        {"no comma", R"({"a":1 "b":2})", false},
        {"a name without value", R"({"a"})", false},
        {"a name without colon", R"({"a" 1})", false},
        {"a missing value", R"({"a":})", false},
        {"a name that is no string", R"({a:1})", false},
        {"single quotes", R"({'a':1})", false},
        {"a comment", R"({/*c*/"a":1})", false},
        {"one brace too many", R"({"a":1}})", false},
        {"literals", R"({"t":true,"f":false,"n":null})", true},
        {"a cut literal", R"({"t":tru})", false},
        {"a literal in capitals", R"({"t":True})", false},
        {"a literal run on", R"({"t":truex})", false},
        {"escapes", R"({"e":"\"\\\/\b\f\n\r\t\u00e9\uD83D\uDE00\u0000"})", true},
        {"an unknown escape", R"({"e":"\x"})", false},
        {"a short escape of a character", R"({"e":"\u12"})", false},
        {"an escape of a character that is no hexadecimal", R"({"e":"\u12G4"})", false},
        {"a lone high surrogate", R"({"e":"\uD83D"})", false},
        {"a high surrogate before a letter", R"({"e":"\uD83Dx"})", false},
        {"a high surrogate before another escape", R"({"e":"\uD83D\u0041"})", false},
        {"a lone low surrogate", R"({"e":"\uDE00"})", false},
        {"a tab in a string", "{\"e\":\"a\tb\"}", false},
        {"a control character", "{\"e\":\"\x1F\"}", false},
        {"DEL", "{\"e\":\"\x7F\"}", true},
        {"an unclosed string", R"({"e":"abc)", false},
        {"UTF-8 of two to four bytes",
         "{\"\xC3\xA9\":\"\xE0\xA0\x80\xED\x9F\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\"}", true},
        {"an overlong two bytes", "{\"e\":\"\xC0\x80\"}", false},
        {"an overlong two bytes, last lead", "{\"e\":\"\xC1\xBF\"}", false},
        {"an overlong three bytes", "{\"e\":\"\xE0\x80\x80\"}", false},
        {"a surrogate in UTF-8", "{\"e\":\"\xED\xA0\x80\"}", false},
        {"an overlong four bytes", "{\"e\":\"\xF0\x8F\xBF\xBF\"}", false},
        {"past U+10FFFF", "{\"e\":\"\xF4\x90\x80\x80\"}", false},
        {"a lead byte of five", "{\"e\":\"\xF8\x88\x80\x80\x80\"}", false},
        {"a continuation alone", "{\"e\":\"\x80\"}", false},
        {"a cut character", "{\"e\":\"\xC3\"}", false},
        {"a long text of plain characters and one bad byte",
         "{\"e\":\"" + QByteArray(100, 'a') + "\xFF" + QByteArray(20, 'b') + "\"}", false},
        {"numbers", R"({"a":0,"b":-0,"c":-12,"d":1.5,"e":1E5,"f":-1.5e-7,"g":2e+3})", true},
        {"whole numbers at the ends of 64 bits",
         R"({"a":-9223372036854775808,"b":18446744073709551615,"c":18446744073709551616})", true},
        {"numbers a double only comes near", R"({"a":123456789012345678901234567890,"b":1e-400})",
         true},
        {"a number too large for a double", R"({"a":1e400})", false},
        {"a negative one too large", R"({"a":-1e400})", false},
        {"a whole number too large for a double", "{\"a\":" + QByteArray(400, '9') + "}", false},
        {"exponents past 64 bits that leave zero",
         R"({"a":1e-99999999999999999999,"b":-2E-18446744073709551616,)"
         R"("c":[1e-99999999999999999999],"d":0.5e-9223372036854775808})",
         true},
        {"an exponent past 64 bits", R"({"a":1e99999999999999999999})", false},
        {"an exponent at the end of 64 bits", R"({"a":10e9223372036854775807})", false},
        {"an exponent at the end of 64 bits in an array", R"({"a":[1,10e9223372036854775807]})",
         false},
        {"a leading zero", R"({"a":01})", false},
        {"a minus alone", R"({"a":-})", false},
        {"a point without digits", R"({"a":1.})", false},
        {"a point first", R"({"a":.5})", false},
        {"an exponent without digits", R"({"a":1e})", false},
        {"an exponent sign without digits", R"({"a":1e+})", false},
        {"a plus sign", R"({"a":+1})", false},
        {"hexadecimal", R"({"a":0x10})", false},
        {"not a number", R"({"a":NaN})", false},
        {"infinity", R"({"a":Infinity})", false},
        {"arrays as written", R"({"a":[1,2,3],"b":[],"c":[[1],["x"]],"d":[true,null]})", true},
        {"arrays in other forms",
         R"({"a":[ 1 , 2 ],"b":["\/"],"c":[1.0,-0,1e2],"d":[18446744073709551616],)"
         R"("e":[{"k":1,"k":2}],"f":[{ }]})",
         true},
        {"a comma before an array's end", R"({"a":[1,]})", false},
        {"a comma first in an array", R"({"a":[,1]})", false},
        {"no comma in an array", R"({"a":[1 2]})", false},
        {"a cut array", R"({"a":[1)", false},
        {"a bad number in an array", R"({"a":[1e400]})", false},
        {"a bad string in an array", "{\"a\":[\"\xC0\x80\"]}", false},
        {"an object in an array without value", R"({"a":[{"k"}]})", false},
        {"wide levels side by side, and narrow ones after them at their depth",
         "{\"w\":{" + wide(256) + "},\"v\":{" + wide(300) + "},\"n\":{\"a\":{\"b\":1}}}", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto tree = read(c.bytes);
        const auto whole = readWhole(c.bytes);
        EXPECT_EQ(tree != nullptr, c.read);
        ASSERT_EQ(whole != nullptr, c.read) << "the case itself is wrong";
        if (tree)
            expectSameTree(*tree, *whole);
    }
    // The texts as the tree keeps them.
    const auto tree = read(R"({"a":[ 1 , 2 ],"b":["\/"],"c":[1.0,-0,1e2],"z":-0,"w":1E5,)"
                           R"("e":"\u00e9\uD83D\uDE00","n":"x\u0000y","big":1e-400})");
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->Get(S("a")), S("[1,2]"));
    EXPECT_EQ(tree->Get(S("b")), S(R"(["/"])"));
    EXPECT_EQ(tree->Get(S("c")), S("[1.0,0,100.0]"));
    EXPECT_EQ(tree->Get(S("z")), S("0"));
    EXPECT_EQ(tree->Get(S("w")), S("100000"));
    EXPECT_EQ(tree->Get(S("e")), S("é\U0001F600"));
    EXPECT_EQ(tree->Get(S("n")), QString(S("x")) + QChar(0) + S("y"));
    EXPECT_EQ(tree->Get(S("big")), S("0"));
}

// Damage of every kind: whatever the reader takes, the document parsed whole
// takes too and gives the same tree, and what it refuses, that refuses.
TEST(StackBuilder, DamagedDocumentsAreReadAsTheWholeDocumentReadsThem)
{
    const QByteArray document = R"({"minfo":{"name":"Orders","build":9007199254740993},)"
                                R"("list":{"1":{"name":{"de":"Liste \u00fc 1","en":"List \"1\""},)"
                                R"("id":1,"width":12.5,"low":-3e-5,"on":true,"off":null,)"
                                R"("note":"ü€ 😀 \\ \/ \t","cols":[1,"two",{"x":[2.5]},[]]},)"
                                R"("2":{"id":2,"big":123456789012345678901234567890}}})";
    ASSERT_TRUE(read(document));
    // Bytes that make and break the grammar's pieces.
    const QByteArray alphabet =
        "{}[]:,\"\\/ 0123456789.eE+-tfnulrsabxu\xC3\xA9\xED\xA0\xF0\x80\xFF\x1F";
    std::mt19937 random(20261230);
    const auto pick = [&](qsizetype n) {
        return static_cast<qsizetype>(random() % static_cast<std::uint32_t>(n));
    };
    int accepted = 0;
    constexpr int Damages = 4000;
    for (int i = 0; i < Damages; ++i) {
        QByteArray bytes = document;
        for (int edits = 1 + static_cast<int>(pick(3)); edits > 0; --edits) {
            const qsizetype at = pick(bytes.size());
            const char byte = alphabet[pick(alphabet.size())];
            switch (pick(3)) {
            case 0:
                bytes[at] = byte;
                break;
            case 1:
                bytes.remove(at, 1);
                break;
            default:
                bytes.insert(at, byte);
                break;
            }
        }
        const auto tree = read(bytes);
        const auto whole = readWhole(bytes);
        ASSERT_EQ(tree != nullptr, whole != nullptr) << bytes.toStdString();
        if (tree) {
            ++accepted;
            SCOPED_TRACE(bytes.toStdString());
            expectSameTree(*tree, *whole);
        }
    }
    // Both roads met: some damage leaves a document, most does not.
    EXPECT_GT(accepted, Damages / 20);
    EXPECT_LT(accepted, Damages / 2);
}

namespace {

// The processor time this thread has used, in milliseconds: unlike the clock
// on the wall, it does not grow while other programs hold the processors.
double threadMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The least processor time of three reads of the module; with a bound,
// the reads stop once one is within it, or once one is far past it.
double readMs(const QByteArray& module, std::optional<double> bound = std::nullopt)
{
    double best = 1e12;
    for (int i = 0; i < 3; ++i) {
        const double start = threadMs();
        EXPECT_TRUE(read(module));
        const double took = threadMs() - start;
        best = std::min(best, took);
        if (bound && (took <= *bound || took > 20 * *bound))
            break;
    }
    return best;
}

} // namespace

// A file may hold keys chosen so that a hash without a secret seed puts them
// all in one slot; they must read as fast as any other keys, and each must
// still be found in any letter case.
TEST(StackBuilder, KeysChosenToCollideReadAsFastAsRandomKeys)
{
    constexpr int Keys = 40000;
    const QList<QByteArray> colliding = kestovan::test::collidingKeys(Keys);
    const QList<QByteArray> random = kestovan::test::randomKeys(Keys, colliding.first().size());
    const QByteArray collidingModule = kestovan::test::moduleOfKeys(colliding);
    const QByteArray randomModule = kestovan::test::moduleOfKeys(random);

    const double randomMs = readMs(randomModule);
    const double bound = 3 * randomMs + 50;
    const double collidingMs = readMs(collidingModule, bound);
    EXPECT_LE(collidingMs, bound) << "random keys " << randomMs << " ms";

    const auto tree = read(collidingModule);
    ASSERT_TRUE(tree);
    ASSERT_EQ(tree->Count(), Keys);
    for (const int i : {0, 1, Keys / 2, Keys - 1}) {
        const QString key = QString::fromLatin1(colliding[i]);
        EXPECT_EQ(tree->VNum(key), i + 1);
        EXPECT_EQ(tree->VNum(key.toUpper()), i + 1);
    }
    EXPECT_EQ(tree->VNum(QString::fromLatin1(random.first())), 0);
}

// A wide object inside an array is kept as the array's text, which is read,
// saved and converted through the JSON library's document; each of these
// must cost about what the same object costs as a level of the tree, and
// give back its members in their order.
TEST(StackBuilder, WideObjectsInsideArraysCostWhatAWideLevelCosts)
{
    constexpr int Keys = 40000;
    const QList<QByteArray> keys = kestovan::test::randomKeys(Keys, 12);
    const QByteArray object = kestovan::test::moduleOfKeys(keys);
    // A name given twice keeps its first place and its last value.
    QByteArray given = object;
    given.insert(given.size() - 1, ",\"" + keys.first() + "\":2");
    QByteArray kept = object;
    kept.replace(keys.first().size() + 4, 1, "2");

    double level = 1e12;
    for (int i = 0; i < 3; ++i) {
        const double start = threadMs();
        const auto tree = read("{\"k\":" + given + "}");
        ASSERT_TRUE(tree);
        // The same work as each case below: read, saved and converted.
        tree->GetJSONText(-1);
        tree->GetJSON().dump();
        level = std::min(level, threadMs() - start);
    }
    const double bound = 3 * level + 50;

    struct Case
    {
        QByteArray file;
        QByteArray saved;
    };
    const Case cases[] = {
        {"[" + given + "]", "[" + kept + "]"},
        {"[1, [{\"x\": " + given + "}]]", "[1,[{\"x\":" + kept + "}]]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.left(40).toStdString());
        const double start = threadMs();
        const auto tree = read("{\"arr\":" + c.file + "}");
        ASSERT_TRUE(tree);
        const std::string saved = tree->GetJSONText(-1);
        const std::string converted = tree->GetJSON().dump();
        const double took = threadMs() - start;
        EXPECT_LE(took, bound) << "as a level " << level << " ms";
        EXPECT_EQ(saved, "{\"arr\":" + c.saved.toStdString() + "}");
        EXPECT_EQ(converted, saved);
    }
}
