// The text side of the schema: definition strings, the type map and what is
// read of the application definition. No database is needed.
#include "common/Errors.h"
#include "desktop/servers/ApplicationDefinition.h"
#include "desktop/servers/ColumnReconciler.h"
#include "desktop/servers/DatabaseConnection.h"
#include "desktop/servers/SchemaTables.h"
#include "desktop/servers/SearchIndexes.h"
#include "tests/desktop/servers/TestAppDef.h"

#include <gtest/gtest.h>

using namespace kestovan;

// Compares, mostly by exact string, the text that the schema code makes out of its input, and
// which input it turns down. The common currency is a definition string of "name,type;" parts:
// schema::definitionString() and ApplicationDefinition produce such strings, and
// ColumnReconciler::UpdateFields() turns them into SQL column lists. SearchIndexes reads the same
// application definition to tell which columns take part in full text search. Unsound input ends
// in one of two ways, which the tests keep apart: an exception, or a table whose "refused" member
// holds the offending text. The tests share no state and can run in any order.
TEST(TypeMap, DefinitionStringsBecomeColumnLists)
{
    // The last semicolon may be missing, and a part after the type is ignored: "F_7,conn,301"
    // gives the same bigint as a bare conn would. A missing, empty or unknown type falls back to
    // text, as "C,", "D" and "E,docinfo" show. Type names match in any case, and "pict" and
    // "picture" are two types, bigint and integer.
    const struct
    {
        const char* definition;
        const char* columns;
    } cases[] = {
        {"OBJECT,ascii;ID,ulong;", "OBJECT text default '',ID bigint default 0"},
        {"A,int;B,smallint;C,double;D,float",
         "A bigint default 0,B integer default 0,C double precision default 0"},
        {"", ""},
        {"A,VARCHAR;B,varchar;C,;D;E,docinfo;",
         "A text default '',B text default '',C text default '',"
         "D text default '',E text default ''"},
        {"A,Bool;B,time;C,DateTime;D,date;E,pict;F,picture;",
         "A boolean default false,B time default '00:00:00.00',C timestamp default '0002-11-30 "
         "00:00:00',"
         "D date default '0002-11-30',E bigint default 0,F integer default 0"},
        {"F_7,conn,301;F_12,curr;F_12_C,byte;",
         "F_7 bigint default 0,F_12 bigint default 0,F_12_C smallint default 0"},
        {"N,Unsigned long;M,long long;", "N bigint default 0,M bigint default 0"},
    };
    for (const auto& c : cases) {
        QString columns;
        ColumnReconciler::UpdateFields(QString::fromLatin1(c.definition), columns);
        EXPECT_EQ(columns, QString::fromLatin1(c.columns)) << c.definition;
    }

    // UpdateFields() appends to what the list already holds and puts the comma in between; with an
    // empty list, as in the loop above, no leading comma appears.
    QString appended = QStringLiteral("X text default ''");
    ColumnReconciler::UpdateFields(QStringLiteral("Y,bool;"), appended);
    EXPECT_EQ(appended, QStringLiteral("X text default '',Y boolean default false"));

    // plainColumns() drops the default of text, bigint, boolean and timestamp columns but keeps
    // that of date and time columns, so its result isn't simply a list without defaults.
    EXPECT_EQ(
        ColumnReconciler::plainColumns(QStringLiteral(
            "A text default '',B bigint default 0,C boolean default false,D timestamp default "
            "'0002-11-30 00:00:00',E date default '0002-11-30',F time default '00:00:00.00'")),
        QStringLiteral("A text,B bigint,C boolean,D timestamp,E date default '0002-11-30',"
                       "F time default '00:00:00.00'"));
}

// UpdateFields() has to check names before it touches its output, because names go into the SQL
// text as they are. What counts as not plain here: a space or semicolon, an empty name, a double
// quote and a letter outside ASCII.
TEST(TypeMap, NamesThatAreNotPlainNeverReachAStatement)
{
    for (const char* definition :
         {"x; drop table y,text;", "A B,text;", ",text;", "a\"b,text;", "ä,text;"}) {
        // Read as UTF-8, unlike the other tables of cases, because "ä" would otherwise arrive as
        // two Latin-1 characters.
        QString columns = QStringLiteral("kept");
        EXPECT_THROW(ColumnReconciler::UpdateFields(QString::fromUtf8(definition), columns), Error)
            << definition;
        // The list must come out of the exception unchanged, so a caller that catches the error
        // doesn't hold a half-extended one.
        EXPECT_EQ(columns, QStringLiteral("kept"));
    }
}

// The lookup runs in two steps: typeCode() maps a result's type number to an internal code, and
// ConvertType() maps that code to a name. A number without a mapping of its own ends as text.
TEST(TypeMap, ResultCodesAndDefaults)
{
    EXPECT_EQ(ColumnReconciler::ConvertType(ColumnReconciler::typeCode(23)),
              QStringLiteral("integer"));
    EXPECT_EQ(ColumnReconciler::ConvertType(ColumnReconciler::typeCode(20)),
              QStringLiteral("bigint"));
    // The name here is "double", while UpdateFields() writes "double precision" into a column
    // list; the two spellings aren't interchangeable in comparisons.
    EXPECT_EQ(ColumnReconciler::ConvertType(ColumnReconciler::typeCode(701)),
              QStringLiteral("double"));
    EXPECT_EQ(ColumnReconciler::ConvertType(ColumnReconciler::typeCode(2950)),
              QStringLiteral("text")); // uuid
    // These two go to ConvertType() directly, without typeCode(), so 17 and 99 are internal codes
    // here.
    EXPECT_EQ(ColumnReconciler::ConvertType(17), QStringLiteral("text"));
    EXPECT_EQ(ColumnReconciler::ConvertType(99), QStringLiteral("text"));
    // The lookup of a default ignores case.
    EXPECT_EQ(ColumnReconciler::GetDefault(QStringLiteral("Double Precision")),
              QStringLiteral("0"));
    EXPECT_EQ(ColumnReconciler::GetDefault(QStringLiteral("boolean")), QStringLiteral("false"));
    EXPECT_EQ(ColumnReconciler::GetDefault(QStringLiteral("timestamp")),
              QStringLiteral("'0002-11-30 00:00:00'"));
    // The quotes belong to the returned text, so that it can be placed behind the word "default"
    // unchanged.
    EXPECT_EQ(ColumnReconciler::GetDefault(QStringLiteral("text")), QStringLiteral("''"));
}

TEST(SystemTables, DefinitionStringsInTheirOrder)
{
    const auto tables = schema::systemTables();
    // Stops the test on a mismatch, since tables[13] is read below.
    ASSERT_EQ(tables.size(), 14u);
    QStringList names;
    size_t columns = 0;
    for (const auto& t : tables) {
        names.append(QString::fromLatin1(t.name));
        columns += t.columns.size();
    }
    // Joining the names makes a swap of two tables fail as well; the indexes 0, 1 and 13 used
    // below rest on this order.
    EXPECT_EQ(names.join(QLatin1Char(' ')),
              QStringLiteral("MAXID USERLIST CONSTANT COUNTER ACCOUNT NOTE TEXTMODULE "
                             "FOLDERITEM RECEIVED KSBACKUP FILES IMAPTASKS QUERY LOCK"));
    // A sum over the tables: it notices a column added or lost anywhere, but not one moved from
    // one table to another.
    EXPECT_EQ(columns, 102u);
    EXPECT_EQ(schema::definitionString(tables[0].columns),
              QStringLiteral("OBJECT,ascii;ID,ulong;"));
    const QString userList = schema::definitionString(tables[1].columns);
    EXPECT_TRUE(userList.startsWith(QStringLiteral("USERID,ulong;GROUPID,ulong;TYPE,char;")));
    EXPECT_TRUE(userList.endsWith(QStringLiteral("LASTCOMPANY,byte;")));
    EXPECT_EQ(schema::definitionString(tables[13].columns),
              QStringLiteral("LIST,char;DOCID,ulong;USERID,ulong;"));
    EXPECT_EQ(schema::documentColumns().size(), 32u);
    EXPECT_EQ(schema::subListColumns().size(), 8u);
    EXPECT_EQ(schema::namedIndexes().size(), 13u);
}

TEST(ApplicationDefinition, ListAndSubListTablesCarryTheirFieldsAfterTheFixedColumns)
{
    const ApplicationDefinition definition(QString::fromLatin1(test::TestAppDef));
    ASSERT_EQ(definition.listCount(), 7);
    EXPECT_EQ(definition.listId(0), QStringLiteral("200")); // a number reads as its text

    // A table's name is "L_" and the list's identifier, while the argument is the entry's
    // position: position 1 holds list 256.
    const auto list = definition.listTable(1);
    EXPECT_EQ(list.name, QStringLiteral("L_256"));
    EXPECT_TRUE(list.refused.isEmpty());
    const QString fixed = schema::definitionString(schema::documentColumns());
    ASSERT_TRUE(list.definition.startsWith(fixed));
    // After the fixed columns come the list's own fields as "F_" and their id. A curr field brings
    // a second column with it, F_12_C of type byte, and a conn field carries its pointer as a
    // third part, here 301.
    EXPECT_TRUE(list.definition.mid(fixed.size())
                    .startsWith(QStringLiteral(
                        "F_1,char;F_11,text;F_12,curr;F_12_C,byte;F_76,conn,301;F_20,double;")));

    EXPECT_EQ(definition.subListCount(2), 0);
    EXPECT_EQ(definition.subListCount(5), 0); // an empty "sub"
    ASSERT_EQ(definition.subListCount(3), 1);
    // A sub-list's table adds the sub's id to the list's name, 259 and 10 giving L_259_10, and
    // starts with a shorter set of fixed columns than a list does.
    const auto sub = definition.subListTable(3, 0);
    EXPECT_EQ(sub.name, QStringLiteral("L_259_10"));
    EXPECT_EQ(sub.definition,
              schema::definitionString(schema::subListColumns()) + QStringLiteral("F_3,char;"));
}

TEST(ApplicationDefinition, UnsoundNamesAndMissingKeys)
{
    // The entries are addressed by position below. The first four each spoil another part that
    // ends up in a definition string: the list's identifier, a field's id, its type and its
    // pointer.
    const ApplicationDefinition definition(QStringLiteral(R"({"field": [
        {"list": "x; drop table y", "main": {"field": []}},
        {"list": "1", "main": {"field": [{"obj": {"id": "2 or 1=1"}, "type": "char"}]}},
        {"list": "2", "main": {"field": [{"obj": {"id": "3"}, "type": "text;EVIL,ulong"}]}},
        {"list": "3", "main": {"field": [{"obj": {"id": "4"}, "type": "conn", "pointer": "1;X,text"}]}},
        {"list": "4", "main": {"field": []}, "sub": [{"obj": {"id": "a-b"}, "field": []}]},
        {"list": "5", "main": {"field": [{"obj": {"id": "6"}, "type": "conn"}]}},
        {"main": {"field": []}}
    ]})"));
    EXPECT_EQ(definition.listTable(0).refused, QStringLiteral("x; drop table y"));
    EXPECT_EQ(definition.listTable(1).refused, QStringLiteral("2 or 1=1"));
    EXPECT_EQ(definition.listTable(2).refused, QStringLiteral("text;EVIL,ulong"));
    EXPECT_EQ(definition.listTable(3).refused, QStringLiteral("1;X,text"));
    // A bad sub-list id doesn't spoil its list: the list's own table stays usable and only the
    // sub-list's is refused.
    EXPECT_TRUE(definition.listTable(4).refused.isEmpty());
    EXPECT_EQ(definition.subListTable(4, 0).refused, QStringLiteral("a-b"));
    EXPECT_ANY_THROW(definition.listTable(5)); // a link field without its pointer
    EXPECT_ANY_THROW(definition.listTable(6)); // no list identifier
    EXPECT_ANY_THROW(ApplicationDefinition(QStringLiteral("{not json")));
    // The check spans construction and listCount() together, so an exception from either of them
    // passes.
    EXPECT_ANY_THROW(ApplicationDefinition(QStringLiteral("{}")).listCount());
}

TEST(FullTextFields, ToldByTheFieldTypesOfTheLastEntryOfTheList)
{
    const ApplicationDefinition definition(QString::fromLatin1(test::TestAppDef));
    // Never connected: IsFTSField() has to answer from the definition alone.
    DatabaseConnection unused{ConnectionSettings{}};
    const SearchIndexes indexes(unused, &definition);
    // Only char and text fields count. The curr field F_12, its companion F_12_C and the double
    // F_20 don't, nor do fixed columns, system tables or unknown lists. Table and column names
    // match in any case. F_3 belongs to the sub-list 10 and isn't credited to its parent L_259.
    const struct
    {
        const char* table;
        const char* column;
        bool fullText;
    } cases[] = {
        {"USERLIST", "NAME", false}, {"L_256", "DOCID", false}, {"L_256", "F_", false},
        {"L_256", "F_1", true},      {"l_256", "f_11", true},   {"L_256", "F_12", false},
        {"L_256", "F_12_C", false},  {"L_256", "F_20", false},  {"L_259_10", "F_3", true},
        {"L_259", "F_3", false},     {"L_999", "F_1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(indexes.IsFTSField(QString::fromLatin1(c.table), QString::fromLatin1(c.column)),
                  c.fullText)
            << c.table << " " << c.column;

    // Two entries for one list aren't merged; the last one replaces the earlier. F_1 is therefore
    // ulong, and F_2 is unknown, though a merge would have made it a char field.
    const ApplicationDefinition twice(QStringLiteral(R"({"field": [
        {"list": "7", "": {"1": "char", "2": "char"}},
        {"list": "7", "": {"1": "ulong"}}
    ]})"));
    const SearchIndexes later(unused, &twice);
    EXPECT_FALSE(later.IsFTSField(QStringLiteral("L_7"), QStringLiteral("F_1")));
    EXPECT_FALSE(later.IsFTSField(QStringLiteral("L_7"), QStringLiteral("F_2")));
}
