// The rows of the module editor: captions, kinds and paths for the top level
// and for opened groups, from a module file with every kind of group.
#include "desktop/modules/ModuleTree.h"

#include "tests/desktop/modules/ModuleTestSupport.h"

namespace kestovan::test {
namespace {

using ModuleTree::Row;

struct ShownRow
{
    const char* caption;
    const char* path;
    bool folder;
    bool bold;
    const char* value = "";
};

void expectRows(const QList<Row>& rows, const std::vector<ShownRow>& expected)
{
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const Row& row = rows[static_cast<qsizetype>(i)];
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(row.caption, QString::fromUtf8(expected[i].caption));
        EXPECT_EQ(row.path, QString::fromUtf8(expected[i].path));
        EXPECT_EQ(row.folder, expected[i].folder);
        EXPECT_EQ(row.bold, expected[i].bold);
        EXPECT_EQ(row.value, QString::fromUtf8(expected[i].value));
    }
}

class ModuleTreeTest : public ModulesFolderTest
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(document.Open(folder(), QStringLiteral("Contacts.json")), 0);
    }
    ModuleDocument document;
};

TEST_F(ModuleTreeTest, TopLevelFollowsTheFileWithClosedGroupsAndPlainValues)
{
    expectRows(ModuleTree::TopRows(document.Tree()),
               {
                   {"Module settings", "app", false, true},
                   {"Module info", "minfo", false, true},
                   {"Navigation bar", "navigation", false, true},
                   {"Fields", "field", true, true},
                   {"Lists", "list", true, true},
                   {"Style sheets", "style", true, true},
                   {"", "update", true, true}, // a group with no caption of its own
                   {"remark", "remark", false, false, "kept as it is"},
               });
}

TEST_F(ModuleTreeTest, OpenedGroupsCaptionTheirItems)
{
    // Fields take the name of the list with the same key; other items their
    // own name, else their caption; style sheets hold groups of their own.
    expectRows(
        ModuleTree::ChildRows(document.Tree(), QStringLiteral("field")),
        {{"Contacts", "field.contacts", false, false}, {"Orders", "field.orders", false, false}});
    expectRows(ModuleTree::ChildRows(document.Tree(), QStringLiteral("list")),
               {{"Contacts", "list.contacts", false, false},
                {"Orders", "list.orders", false, false},
                {"Invoices", "list.invoices", false, false},
                {"Archive", "list.archive", false, false}});
    expectRows(ModuleTree::ChildRows(document.Tree(), QStringLiteral("style")),
               {{"Lists", "style.list", true, false}, {"Print forms", "style.print", true, false}});
    expectRows(ModuleTree::ChildRows(document.Tree(), QStringLiteral("STYLE.list")),
               {{"Compact", "STYLE.list.compact", false, false},
                {"Wide", "STYLE.list.wide", false, false}});
    expectRows(ModuleTree::ChildRows(document.Tree(), QStringLiteral("app")),
               {{"sysversion", "app.sysversion", false, false, "812"},
                {"start", "app.start", false, false, "contacts"}});
    EXPECT_TRUE(ModuleTree::ChildRows(document.Tree(), QStringLiteral("remark")).isEmpty());
    EXPECT_TRUE(ModuleTree::ChildRows(document.Tree(), QStringLiteral("nothing")).isEmpty());
}

TEST_F(ModuleTreeTest, CaptionsUseTheInterfaceLanguageWithoutFallback)
{
    Loc::Language = QStringLiteral("de");
    const QList<Row> rows = ModuleTree::ChildRows(document.Tree(), QStringLiteral("list"));
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].caption, QString::fromUtf8("Kontakte"));
    EXPECT_EQ(rows[1].caption, QString::fromUtf8("Aufträge"));
    EXPECT_EQ(rows[2].caption, QString()); // only an English caption
    EXPECT_EQ(rows[3].caption, QString()); // only an English name
}

} // namespace
} // namespace kestovan::test
