// The module information: reading it for the export dialog, the group the
// edited module keeps, and the exported file with its stamps.
#include "desktop/modules/ModuleInfo.h"

#include "desktop/store/DataModule.h"
#include "tests/desktop/modules/ModuleTestSupport.h"

namespace kestovan::test {
namespace {

const QString Contacts = QStringLiteral("Contacts.json");
const QString English = QStringLiteral("en");

class ModuleInfoTest : public ModulesFolderTest
{
protected:
    // Open() gives 0 on success. A fatal failure in SetUp makes googletest skip the test body, so
    // no test runs on an empty tree.
    void SetUp() override { ASSERT_EQ(document.Open(folder(), Contacts), 0); }

    // Fills just the four fields that Complete() asks for. The version, beta and protection fields
    // keep the defaults of ModuleInfo, so a test sets those it is about.
    ModuleInfo filled() const
    {
        ModuleInfo info;
        info.name = QStringLiteral("Contacts");
        info.id = QStringLiteral("KST-1");
        info.developer = QStringLiteral("Labs");
        info.email = QStringLiteral("labs@kestovan.example");
        return info;
    }

    // Collects the member names in the order in which the group yields them. The callers compare
    // the vectors as a whole, so a wrong order fails just like a missing or extra key.
    std::vector<std::string> groupKeys(const Json& group) const
    {
        std::vector<std::string> out;
        for (const auto& [key, value] : group.items())
            out.push_back(key);
        return out;
    }

    // SetUp reads it anew for each test, and the tests change its tree freely: the module file
    // itself is not saved from it here.
    ModuleDocument document;
};

TEST_F(ModuleInfoTest, ReadsTheInformationOfTheModule)
{
    const ModuleInfo info = ModuleInfo::FromModule(document.Tree(), English);
    EXPECT_EQ(info.name, QStringLiteral("Contacts"));
    EXPECT_EQ(info.id, QStringLiteral("KST-CONTACTS"));
    EXPECT_EQ(QStringList({info.version1, info.version2, info.version3}),
              (QStringList{"2", "10", "7"}));
    EXPECT_FALSE(info.beta);
    EXPECT_EQ(info.betaVersion, QStringLiteral("0"));
    EXPECT_EQ(info.developer, QStringLiteral("Kestovan Labs"));
    EXPECT_EQ(info.email, QStringLiteral("labs@kestovan.example"));
    EXPECT_EQ(info.website, QStringLiteral("https://www.kestovan.example/"));
    EXPECT_FALSE(info.isProtected);
    // The name follows the language asked for. The module has a German name; for French it has
    // none to give, and the English one is used instead.
    EXPECT_EQ(ModuleInfo::FromModule(document.Tree(), QStringLiteral("de")).name,
              QStringLiteral("Kontakte"));
    EXPECT_EQ(ModuleInfo::FromModule(document.Tree(), QStringLiteral("fr")).name,
              QStringLiteral("Contacts"));

    // With no information at all the version is 1.0.0. That differs from a version that is stored
    // but empty, which reads as 0.0.0 in the next test.
    Stack bare;
    const ModuleInfo defaults = ModuleInfo::FromModule(bare, English);
    EXPECT_EQ(QStringList({defaults.version1, defaults.version2, defaults.version3}),
              (QStringList{"1", "0", "0"}));
    EXPECT_TRUE(defaults.name.isEmpty());
}

TEST_F(ModuleInfoTest, VersionsFlagsAndBetaVersionsAsStored)
{
    // The stored texts and what the dialog should get from them. "2.10" lacks a third part and
    // gives 2, 10, 0; in "07.x.3" the zero goes and the part that is no number becomes 0. "true"
    // counts in either case, "1" does not. The beta version is cut to its whole number, "4.9" to
    // "4", and is "0" when it is empty or the module is no beta.
    const struct
    {
        const char* version = nullptr;
        const char* beta = nullptr;
        const char* betaversion = nullptr;
        const char* isProtected = nullptr;
        QStringList parts;
        bool isBeta = false;
        const char* shownBetaVersion = nullptr;
        bool shownProtected = false;
    } cases[] = {
        {"2.10", "true", "4.9", "true", {"2", "10", "0"}, true, "4", true},
        {"07.x.3", "TRUE", "", "TRUE", {"7", "0", "3"}, true, "0", true},
        {"", "1", "4", "1", {"0", "0", "0"}, false, "0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // All four keys are written in each round, so nothing from the previous case is left in
        // the shared tree.
        document.Tree().Set(QStringLiteral("minfo.version"), QString::fromUtf8(c.version));
        document.Tree().Set(QStringLiteral("minfo.beta"), QString::fromUtf8(c.beta));
        document.Tree().Set(QStringLiteral("minfo.betaversion"), QString::fromUtf8(c.betaversion));
        document.Tree().Set(QStringLiteral("minfo.protected"), QString::fromUtf8(c.isProtected));
        const ModuleInfo info = ModuleInfo::FromModule(document.Tree(), English);
        EXPECT_EQ(QStringList({info.version1, info.version2, info.version3}), c.parts);
        EXPECT_EQ(info.beta, c.isBeta);
        EXPECT_EQ(info.betaVersion, QString::fromUtf8(c.shownBetaVersion));
        EXPECT_EQ(info.isProtected, c.shownProtected);
    }
}

TEST_F(ModuleInfoTest, OnlyNameIdDeveloperAndEmailAreRequired)
{
    EXPECT_TRUE(filled().Complete());
    // Goes through the required fields by pointer to member. Each round empties one field of a
    // fresh copy, so a failure is down to that field alone.
    for (QString ModuleInfo::*field :
         {&ModuleInfo::name, &ModuleInfo::id, &ModuleInfo::developer, &ModuleInfo::email}) {
        ModuleInfo info = filled();
        info.*field = QString();
        EXPECT_FALSE(info.Complete());
    }
    ModuleInfo sparse = filled();
    // Empty version numbers do not stop an export; only the four fields above count for
    // completeness.
    sparse.version1 = sparse.version2 = sparse.version3 = sparse.betaVersion = QString();
    EXPECT_TRUE(sparse.Complete());
}

TEST_F(ModuleInfoTest, ExportedFileHoldsTheInformationInOrderAndForm)
{
    // An older protection in the tree. The export must replace the old password in the file and
    // take both keys out of the edited module, as the last checks show.
    document.Tree().Set(QStringLiteral("minfo.protected"), QStringLiteral("true"));
    document.Tree().Set(QStringLiteral("minfo.pw"), QStringLiteral("old"));
    ModuleInfo info = filled();
    info.version1 = QStringLiteral("3");
    // Versions typed carelessly: "07" is to become 7 and "x" 0, so the file gets "3.7.0". Of
    // "12abc" below, the leading number 12 stays.
    info.version2 = QStringLiteral("07");
    info.version3 = QStringLiteral("x");
    info.beta = true;
    info.betaVersion = QStringLiteral("12abc");
    info.isProtected = true;
    info.password = QStringLiteral("geheim");

    // Export() does two things: it returns a copy with the stamps for the file, and it puts the
    // new group into the tree it is given. The date is passed in, which keeps the release date of
    // the test fixed.
    const auto copy = info.Export(document.Tree(), English, QDate(2024, 3, 5));
    const QString exported = path(QStringLiteral("Exported.json"));
    ASSERT_TRUE(DataModule::SaveModuleAs(exported, *copy));
    const Json file = readJson(exported);
    const Json& group = file["minfo"];
    // The order of the keys is part of the expected form. The stamps (protected, pw, releasedate)
    // come last, after the fields that the edited module keeps as well.
    EXPECT_EQ(groupKeys(group),
              (std::vector<std::string>{"name", "id", "version", "beta", "betaversion", "developer",
                                        "protected", "pw", "releasedate"}));
    EXPECT_EQ(group["name"], Json({{"en", "Contacts"}})); // other languages are gone
    EXPECT_EQ(group["id"], "KST-1");
    EXPECT_EQ(group["version"], "3.7.0");
    // A set flag is written as the text "true", while a flag that is not set is written as the
    // boolean false; see the unprotected export below.
    EXPECT_EQ(group["beta"], "true");
    // The beta version is a number in the file, though ModuleInfo holds it as text.
    EXPECT_EQ(group["betaversion"], 12);
    // No website given: no "internet" key.
    EXPECT_EQ(group["developer"], Json({{"name", "Labs"}, {"email", "labs@kestovan.example"}}));
    EXPECT_EQ(group["protected"], "true");
    // The file gets a Base64 text made from the password, in the form PasswordHash() returns, and
    // neither the typed password nor the old value.
    EXPECT_EQ(group["pw"], "6GNuoBPmgvr2H1bOHLGrXA==");
    EXPECT_EQ(group["releasedate"], "2024-03-05");
    // The group keeps its place among the others, and the rest comes along,
    // without its empty values.
    EXPECT_EQ(std::next(file.begin()).key(), "minfo");
    // Plain strings in the braces make a JSON array, whereas the name and value pairs used above
    // make an object.
    EXPECT_EQ(file["list"]["contacts"]["sort"], Json({"lastname", "firstname"}));
    EXPECT_FALSE(file["list"]["contacts"].contains("note"));

    // The edited module keeps the new group without the stamps.
    const auto kept = document.Tree().GetStack(QStringLiteral("minfo"));
    ASSERT_TRUE(kept);
    // Key() counts from 1, so Key(Count()) is the last key. With "developer" last, none of the
    // three stamps follows it in the edited tree.
    EXPECT_EQ(kept->Key(kept->Count()), QStringLiteral("developer"));
    EXPECT_FALSE(document.Tree().HasKey(QStringLiteral("minfo.protected")));
    EXPECT_FALSE(document.Tree().HasKey(QStringLiteral("minfo.pw")));
    // Get() gives an empty text for this key, so HasKey() is needed to show that the empty value
    // is still there. The export leaves it out of the file but must not remove it from the edited
    // module.
    EXPECT_EQ(document.Tree().Get(QStringLiteral("list.contacts.note")), QString());
    EXPECT_TRUE(document.Tree().HasKey(QStringLiteral("list.contacts.note")));
}

TEST_F(ModuleInfoTest, UnprotectedExportWritesFalseAndNoPassword)
{
    Stack bare;
    // One other member and no information group, so there is no old place to keep and the group
    // must be added at the end.
    bare.Set(QStringLiteral("remark"), QStringLiteral("x"));
    ModuleInfo info = filled();
    info.betaVersion = QStringLiteral("5"); // not beta: not written
    const auto copy = info.Export(bare, English, QDate(2025, 12, 31));
    ASSERT_TRUE(DataModule::SaveModuleAs(path(QStringLiteral("Plain.json")), *copy));
    const Json file = readJson(path(QStringLiteral("Plain.json")));
    EXPECT_EQ(std::prev(file.end()).key(), "minfo"); // appended as the last group
    EXPECT_EQ(groupKeys(file["minfo"]),
              (std::vector<std::string>{"name", "id", "version", "beta", "developer", "protected",
                                        "releasedate"}));
    // Booleans here, not the text "false": a comparison with a string would fail.
    EXPECT_EQ(file["minfo"]["beta"], false);
    EXPECT_EQ(file["minfo"]["protected"], false);
    EXPECT_EQ(file["minfo"]["releasedate"], "2025-12-31");
}

// An MD5 digest has 16 bytes, which Base64 turns into 24 characters with "==" at the end.
TEST(ModuleInfo, PasswordHashIsBase64OfMd5)
{
    // An empty password still gives the digest of zero bytes, not an empty text.
    EXPECT_EQ(ModuleInfo::PasswordHash(QString()), QStringLiteral("1B0C2L2PlpHlcYnY0EgItt=="));
    // The digest is taken of the UTF-8 bytes.
    EXPECT_EQ(ModuleInfo::PasswordHash(QString::fromUtf8("Grüße")),
              QStringLiteral("ScX2dbSQN7YES4A6ydGm1w=="));
}

} // namespace
} // namespace kestovan::test
