// The one engine over a real database: which rows each pass writes and how
// they are linked, across batches too, a failure in the middle that leaves
// every row as it was, tables that are not there or lack a column, the module
// walk and the file links from the files side, records whose rows share a
// docid, and a pass beside a client that holds its tables open.
#include "desktop/convert/UuidEngine.h"

#include "desktop/convert/BulkStatements.h"
#include "desktop/convert/UuidPasses.h"
#include "tests/desktop/convert/UuidFixture.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>
#include <atomic>
#include <chrono>
#include <sys/stat.h>
#include <thread>

using namespace kestovan;
using test::PresetAttuid;
using test::PresetParentId;
using test::PresetRowId;
using test::PresetSubId;

namespace {

// The prefixes of the UUIDs made from the fixture's creation dates, read in UTC.
const QString Row1Prefix = QStringLiteral("177eda8d-200"); // 2021-03-01 12:00:00.750
// A date long before 1970 gives a negative count of milliseconds, hence the leading f digits.
const QString Row2Prefix = QStringLiteral("ffffc78a-000"); // 0002-11-30
// The eleven digits are the instant in milliseconds: 2020-01-01 is 1577836800000, in hexadecimal
// 16f5e66e800.
const QString Row4Prefix = QStringLiteral("16f5e66e-800"); // 2020-01-01
// Made from the whole second, 1651820889000 ms. With the clock's 500 ms left in, the last three
// digits would be 59c and not 3a8.
const QString NowPrefix = QStringLiteral("18098328-3a8");  // the clock: 2022-05-06 07:08:09

// Gives the tests two ways in: engine() works on the test's own open connection, passes() on a
// connection made from the settings. Both report into the same progress and log.
class UuidEngineTest : public test::UuidDatabaseTest
{
protected:
    // The base class sets up first; the clock then stands still at a time with half a second, to
    // show that the fraction does not reach the UUIDs.
    void SetUp() override
    {
        UuidDatabaseTest::SetUp();
        clock.setNow(QDateTime(QDate(2022, 5, 6), QTime(7, 8, 9, 500), QTimeZone::utc()));
    }

    // The callback holds a pointer to this fixture, so the engine must not outlive the test. A
    // small batchRows makes the few rows of the fixture cross the border between batches.
    UuidEngine engine(DatabaseConnection& db, int batchRows = UuidEngine::BatchRows)
    {
        UuidEngine e(db, progress, [this](const QString& line) { log.append(line); });
        e.setBatchRows(batchRows);
        return e;
    }

    // Takes the name of a database and not a connection, so what a pass wrote is seen through db
    // only once it has been committed.
    UuidPasses passes(const QString& database, const QString& dataPath = {},
                      const QString& appDef = QString::fromLatin1(test::FixtureAppDef))
    {
        return UuidPasses(cluster().settings(database), dataPath, appDef, progress,
                          [this](const QString& line) { log.append(line); });
    }

    // The list rows by docid: id, attuid.
    QMap<QString, QStringList> listRows(DatabaseConnection& db)
    {
        // A row arrives as one text with "|" between its columns and "-" for null: "4|x|y" becomes
        // the key 4 with the list x, y. Rows that share a docid would overwrite one another here,
        // so the tests with such rows do not use it.
        QMap<QString, QStringList> out;
        for (const QString& row : rows(db, QStringLiteral("SELECT docid, id, attuid FROM l_300")))
            out.insert(row.section(QLatin1Char('|'), 0, 0), row.split(QLatin1Char('|')).mid(1));
        return out;
    }

    // The sub-rows by "parent,itemid": id, parentid.
    QMap<QString, QStringList> subRows(DatabaseConnection& db)
    {
        // The key joins the two numbers, so sub-row 3 of list row 1 is found under "1,3".
        QMap<QString, QStringList> out;
        for (const QString& row :
             rows(db, QStringLiteral("SELECT parent || ',' || itemid, id, parentid FROM l_300_10")))
            out.insert(row.section(QLatin1Char('|'), 0, 0), row.split(QLatin1Char('|')).mid(1));
        return out;
    }

    // Creation dates are read in the local zone; the prefixes above hold only while that zone is
    // UTC.
    test::LocalZone utc{"UTC"};
    test::ManualClock clock;
    UuidProgress progress;
    // Collects the lines of all engines and passes that a test makes, in the order in which they
    // come.
    QStringList log;
};

// The fourth group begins with a fixed 8, narrower than the 8, 9, a or b that a version 4 UUID may
// have there.
const QRegularExpression
    RecordForm(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-8[0-9a-f]{3}-[0-9a-f]{12}$"));

// The fixture has no table for sub-list 11, so that a pass has to report it and go on.
const ListDefinition List300{QStringLiteral("300"), {QStringLiteral("10"), QStringLiteral("11")}};

// What one pass is expected to do with the same fixture; the test takes its differences between
// the passes from here.
struct PassCase
{
    const char* name;
    ListPass pass;
    bool row4New;              // the row that has an id gets a new one
    QStringList linkedSubRows; // "parent,itemid" of the sub-rows written
};

class ListPassTest : public UuidEngineTest, public ::testing::WithParamInterface<PassCase>
{
};

TEST_P(ListPassTest, WritesTheRowsOfItsPassAndLinksThem)
{
    const PassCase& c = GetParam();
    const QString name = makeFixture();
    DatabaseConnection db = open(name);
    // Three rows at a time: the four list rows come in two batches.
    engine(db, 3).fillList(List300, c.pass);

    // Read through the same connection after the pass, so both batches, of three rows and of one,
    // have to be in the result.
    const QMap<QString, QStringList> list = listRows(db);
    const QString row1 = list[QStringLiteral("1")][0];
    const QString row2 = list[QStringLiteral("2")][0];
    const QString row3 = list[QStringLiteral("3")][0];
    const QString row4 = list[QStringLiteral("4")][0];
    EXPECT_TRUE(row1.startsWith(Row1Prefix)) << row1;
    EXPECT_TRUE(row2.startsWith(Row2Prefix)) << row2;
    // Row 3 has no creation date of its own and gets the instant of the clock.
    EXPECT_TRUE(row3.startsWith(NowPrefix)) << row3;
    // attid 0: no link; a file: a link of its own, shared with the files row;
    // attid null: a link that no files row takes.
    EXPECT_EQ(list[QStringLiteral("1")][1], QStringLiteral("-"));
    const QString attuid2 = list[QStringLiteral("2")][1];
    EXPECT_TRUE(attuid2.startsWith(Row2Prefix));
    // The link shares the instant's digits with the row's id, but its random digits have to be its
    // own.
    EXPECT_NE(attuid2, row2);
    EXPECT_EQ(value(db, QStringLiteral("SELECT parentid FROM files WHERE fileid = 7")), attuid2);
    EXPECT_TRUE(list[QStringLiteral("3")][1].startsWith(NowPrefix));
    // Row 4 came with an id and a link. A pass that keeps them also leaves file 8 without a
    // parentid, because the link is written to a file together with its list row.
    if (c.row4New) {
        EXPECT_TRUE(row4.startsWith(Row4Prefix)) << row4;
        EXPECT_EQ(value(db, QStringLiteral("SELECT parentid FROM files WHERE fileid = 8")),
                  list[QStringLiteral("4")][1]);
    } else {
        EXPECT_EQ(list[QStringLiteral("4")], (QStringList{PresetRowId, PresetAttuid}));
        EXPECT_EQ(value(db, QStringLiteral("SELECT parentid FROM files WHERE fileid = 8")),
                  QString());
    }

    // The sub-rows as the fixture made them. 4,2 has an id already, 1,3 has a parentid already,
    // and 9,1 names a list row that does not exist.
    const QMap<QString, QStringList> before{
        {QStringLiteral("1,1"), {QStringLiteral("-"), QStringLiteral("-")}},
        {QStringLiteral("1,2"), {QStringLiteral("-"), QStringLiteral("-")}},
        {QStringLiteral("2,1"), {QStringLiteral("-"), QStringLiteral("-")}},
        {QStringLiteral("4,1"), {QStringLiteral("-"), QStringLiteral("-")}},
        {QStringLiteral("4,2"), {PresetSubId, QStringLiteral("-")}},
        {QStringLiteral("1,3"), {QStringLiteral("-"), PresetParentId}},
        {QStringLiteral("9,1"), {QStringLiteral("-"), QStringLiteral("-")}},
    };
    const QMap<QString, QStringList> after = subRows(db);
    const QMap<QString, QString> instantPrefix{{QStringLiteral("1"), Row1Prefix},
                                               {QStringLiteral("2"), Row2Prefix},
                                               {QStringLiteral("4"), Row4Prefix}};
    QSet<QString> ids;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QStringList& now = after[it.key()];
        // Sub-rows outside the pass have to keep both values, nulls included.
        if (!c.linkedSubRows.contains(it.key())) {
            EXPECT_EQ(now, it.value());
            continue;
        }
        const QString parent = it.key().section(QLatin1Char(','), 0, 0);
        EXPECT_EQ(now[1], list[parent][0]);
        // An id that was there is replaced too: 4,2 loses its preset one when its pass links it.
        EXPECT_NE(now[0], it.value()[0]);
        // The sub-rows take their list row's creation instant.
        EXPECT_TRUE(now[0].startsWith(instantPrefix[parent])) << now[0];
        EXPECT_TRUE(RecordForm.match(now[0]).hasMatch()) << now[0];
        ids.insert(now[0]);
    }
    // The set swallows duplicates, so two sub-rows with the same id would make it smaller than the
    // list of expected ones.
    EXPECT_EQ(ids.size(), c.linkedSubRows.size()) << "every sub-row has an id of its own";
    EXPECT_TRUE(log.join(QLatin1Char('\n')).contains(QLatin1String("l_300_11")))
        << "missing sub-list";
}

// Two things set the passes apart. The sub-rows of row 4, which has an id, are written by the two
// fills alone; 1,3, which has a parentid, is written by the two AppDef passes alone. 9,1 appears
// nowhere, as no list row owns it. Of the four, AppDefFill alone gives row 4 a new id.
INSTANTIATE_TEST_SUITE_P(
    Passes, ListPassTest,
    ::testing::Values(
        PassCase{"AppDefRepair", ListPass::AppDefRepair, false, {"1,1", "1,2", "2,1", "1,3"}},
        PassCase{"ModuleRepair", ListPass::ModuleRepair, false, {"1,1", "1,2", "2,1"}},
        PassCase{
            "AppDefFill", ListPass::AppDefFill, true, {"1,1", "1,2", "2,1", "4,1", "4,2", "1,3"}},
        PassCase{"ModuleFill", ListPass::ModuleFill, false, {"1,1", "1,2", "2,1", "4,1", "4,2"}}),
    [](const ::testing::TestParamInfo<PassCase>& p) { return std::string(p.param.name); });

TEST_F(UuidEngineTest, RepairAddsMissingColumnsAndASecondRunChangesNothing)
{
    // The tables come without the UUID columns here: the inserts below give four values for l_300
    // and two for l_300_10. The pass has to add the columns before it can fill them.
    const QString name = makeFixture(false);
    DatabaseConnection db = open(name);
    sql(db, QStringLiteral("INSERT INTO l_300 VALUES (1, '2021-03-01 12:00:00', 0, 'one')"));
    sql(db, QStringLiteral("INSERT INTO l_300_10 VALUES (1, 1)"));
    passes(name).finduuid();
    EXPECT_EQ(progress.tables.max, 3);
    EXPECT_TRUE(log.join(QLatin1Char('\n')).contains(QLatin1String("l_999"))) << "missing list";
    // The join has no condition because both tables hold a single row, so one line with all four
    // values is expected.
    const QStringList first = rows(db, QStringLiteral("SELECT l.id, l.attuid, s.id, s.parentid "
                                                      "FROM l_300 l, l_300_10 s"));
    ASSERT_EQ(first.size(), 1);
    EXPECT_FALSE(first[0].startsWith(QLatin1Char('-')));
    EXPECT_NE(value(db, QStringLiteral("SELECT id FROM l_301")), QString());
    passes(name).finduuid();
    EXPECT_EQ(rows(db, QStringLiteral("SELECT l.id, l.attuid, s.id, s.parentid "
                                      "FROM l_300 l, l_300_10 s")),
              first);
    // The second run finds no row to write, so the count of its items is zero and not merely its
    // effect.
    EXPECT_EQ(progress.items.max, 0);
}

TEST_F(UuidEngineTest, AFailureInTheMiddleLeavesEveryRowAsItWas)
{
    const QString name = makeFixture();
    DatabaseConnection db = open(name);
    // The second sub-row written makes the cluster refuse the whole statement.
    sql(db, QStringLiteral("CREATE SEQUENCE updates"));
    // The sequence counts the updates: the first sub-row goes through, the second raises the
    // error. A rollback does not set a sequence back, so a pass that silently tried again would
    // draw 3 and succeed, and the comparisons below would notice it.
    sql(db, QStringLiteral(
                "CREATE FUNCTION refuse_second() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                "IF nextval('updates') = 2 THEN RAISE EXCEPTION 'injected'; END IF; "
                "RETURN NEW; END $$"));
    sql(db, QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON l_300_10 FOR EACH ROW "
                           "EXECUTE FUNCTION refuse_second()"));
    // SELECT * is compared and not a choice of columns, so a column that a failed pass left behind
    // in a table would show as well. The ORDER BY keeps the comparison free of the order in which
    // the cluster stores rows.
    const QStringList lists = rows(db, QStringLiteral("SELECT * FROM l_300 ORDER BY docid"));
    const QStringList subs =
        rows(db, QStringLiteral("SELECT * FROM l_300_10 ORDER BY parent, itemid"));
    const QStringList files = rows(db, QStringLiteral("SELECT * FROM files ORDER BY fileid"));

    try {
        passes(name).finduuid();
        FAIL() << "the pass went on after the refused statement";
    } catch (const std::exception& e) {
        // The text of the exception has to name the table, so that the user learns which list the
        // pass stopped at.
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String("l_300"))) << e.what();
    }
    EXPECT_EQ(rows(db, QStringLiteral("SELECT * FROM l_300 ORDER BY docid")), lists);
    EXPECT_EQ(rows(db, QStringLiteral("SELECT * FROM l_300_10 ORDER BY parent, itemid")), subs);
    EXPECT_EQ(rows(db, QStringLiteral("SELECT * FROM files ORDER BY fileid")), files);
    // l_301 begins without an id column, and a pass that reached it would have added one. The
    // count of 0 thus proves that the lists after the failing one were left alone.
    EXPECT_EQ(value(db, QStringLiteral("SELECT count(*) FROM information_schema.columns "
                                       "WHERE table_name = 'l_301' AND column_name = 'id'")),
              QStringLiteral("0"))
        << "the pass stops at the failing list";

    // A connection that can't be opened is a failure too.
    EXPECT_ANY_THROW(passes(QStringLiteral("no_such_database")).finduuid());
}

TEST_F(UuidEngineTest, ModuleWalkReadsEveryModuleFileAndPassesOverTheRest)
{
    const QString name = makeFixture();
    QTemporaryDir data;
    const QString modules =
        data.filePath(QStringLiteral("modules")); // found without regard to case
    // Makes the modules folder itself, which the files below need, and in it a folder whose name
    // ends like a module file.
    QDir().mkpath(modules + QStringLiteral("/folder.json"));
    // The ASSERT inside leaves only this function, which is why it returns nothing.
    auto write = [&](const QString& file, const QByteArray& text) {
        QFile f(modules + QLatin1Char('/') + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    // The list named by "obj"/"id" alone, and a sub-list that has no table.
    write(QStringLiteral("Orders.JSON"),
          R"({"field": [{"obj": {"id": "301"}, "sub": [{"obj": {"id": "5"}}]}]})");
    write(QStringLiteral("broken.json"), "{ not json");
    // Valid JSON that names no list: it adds no error to the four expected below, and neither does
    // readme.txt.
    write(QStringLiteral("nolists.json"), R"({"minfo": {}})");
    write(QStringLiteral("readme.txt"), "{}");
    // What would block the pass or read without end is passed over too.
    ASSERT_EQ(::mkfifo(QFile::encodeName(modules + QStringLiteral("/pipe.json")).constData(), 0600),
              0);
    // A device that yields bytes without end; the pipe above would block its reader until somebody
    // writes to it. Both have to be recognised by their kind before they are read.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), modules + QStringLiteral("/zero.json")));

    passes(name, data.path()).finduuidModule();
    DatabaseConnection db = open(name);
    // The module names list 301 by the "id" in its "obj" and has no "list" entry, and the row
    // still gets its id.
    EXPECT_TRUE(value(db, QStringLiteral("SELECT id FROM l_301")).startsWith(Row1Prefix));
    EXPECT_EQ(value(db, QStringLiteral("SELECT count(*) FROM l_300 WHERE id IS NULL")),
              QStringLiteral("3"))
        << "a list that no module names is not touched";
    const QString all = log.join(QLatin1Char('\n'));
    // The message as it stands, once for each file, and the file with its reason below it.
    QStringList reasons;
    // Pairs a message with the line directly below it; the bound i + 1 keeps the last line from
    // looking past the end.
    for (qsizetype i = 0; i + 1 < log.size(); ++i) {
        if (log[i] == QLatin1String("Error accessing file."))
            reasons.append(log[i + 1]);
    }
    EXPECT_EQ(all.count(QLatin1String("Error accessing")), 4) << all;
    // The order in which a folder lists its files is not fixed, so the reasons are sorted into the
    // order of the expected ones.
    reasons.sort();
    const QStringList expected = {QStringLiteral("/broken.json: no JSON document"),
                                  QStringLiteral("/folder.json: a folder, not a file"),
                                  QStringLiteral("/pipe.json: no regular file"),
                                  QStringLiteral("/zero.json: no regular file")};
    ASSERT_EQ(reasons.size(), expected.size()) << all;
    for (qsizetype i = 0; i < expected.size(); ++i)
        EXPECT_EQ(reasons[i], QDir::toNativeSeparators(modules + expected[i]));
    EXPECT_TRUE(all.contains(QLatin1String("l_301_5"))) << all;
    // The seven entries of the folder count whether they are read or passed over: broken, folder,
    // nolists, Orders, pipe, readme and zero. The first leaves the bar at 2, the seventh at 8.
    EXPECT_EQ(progress.overall.value, 8) << "seven items, counted from 2";
}

TEST_F(UuidEngineTest, FileLinksFromTheFilesSide)
{
    const QString name = makeFixture();
    DatabaseConnection db = open(name);
    // The columns are added by hand because the rows inserted below already need values in them.
    sql(db, QStringLiteral("ALTER TABLE files ADD COLUMN id uuid, ADD COLUMN parentid uuid"));
    // File 8 has an id but no parentid, the half-finished state in which the id has to stay and
    // only the link is missing.
    sql(db, QStringLiteral("UPDATE files SET id = '%1' WHERE fileid = 8").arg(PresetSubId));
    sql(db, QStringLiteral(
                "INSERT INTO files VALUES (9, 2, '300', NULL, NULL, NULL), " // the later file wins
                "(10, 1, '', NULL, NULL, NULL), (11, 1, 'nope', NULL, NULL, NULL), "
                "(12, 3, '300', NULL, '%1', '%2')")
                .arg(PresetRowId, PresetParentId));
    passes(name).backwardsfileuuidsearch();

    const QMap<QString, QStringList> list = listRows(db);
    QMap<QString, QStringList> files;
    for (const QString& row : rows(db, QStringLiteral("SELECT fileid, id, parentid FROM files")))
        files.insert(row.section(QLatin1Char('|'), 0, 0), row.split(QLatin1Char('|')).mid(1));
    // These digits are 1557032705000 ms, 2019-05-05 05:05:05 in UTC. The file's id thus follows an
    // instant of its own and not that of list row 2, whose prefix would begin with ffffc78a.
    EXPECT_TRUE(files[QStringLiteral("7")][0].startsWith(QStringLiteral("16a86619-be8")));
    EXPECT_EQ(files[QStringLiteral("8")][0], QString::fromLatin1(PresetSubId));
    EXPECT_EQ(list[QStringLiteral("4")][1], files[QStringLiteral("8")][1]);
    // Files 7 and 9 both name row 2, which has room for one link. The row holds that of file 9;
    // file 7 still gets a parentid, but a different one.
    EXPECT_EQ(list[QStringLiteral("2")][1], files[QStringLiteral("9")][1]);
    EXPECT_NE(files[QStringLiteral("7")][1], files[QStringLiteral("9")][1]);
    EXPECT_TRUE(files[QStringLiteral("9")][0].startsWith(NowPrefix));
    // Twelve characters are eight digits, the hyphen and three digits, which is the part made from
    // the instant; a file's id and link share it.
    EXPECT_EQ(files[QStringLiteral("9")][0].left(12), files[QStringLiteral("9")][1].left(12));
    // An empty list name and one without a table lead to no list row, yet the files get a link all
    // the same, so a second run does not take them up again.
    EXPECT_NE(files[QStringLiteral("10")][1], QStringLiteral("-"));
    EXPECT_NE(files[QStringLiteral("11")][1], QStringLiteral("-"));
    EXPECT_EQ(files[QStringLiteral("12")], (QStringList{PresetRowId, PresetParentId}))
        << "a linked file is left alone";
    // Row 1 is named by files 10 and 11 only through lists that do not exist, and row 3 by file
    // 12, which was linked before; neither row may gain a link.
    EXPECT_EQ(list[QStringLiteral("1")][1], QStringLiteral("-"));
    EXPECT_EQ(list[QStringLiteral("3")][1], QStringLiteral("-"));
    // Files 7 to 11; file 12 has both values and is not counted.
    EXPECT_EQ(progress.items.max, 5);
    EXPECT_TRUE(log.join(QLatin1Char('\n')).contains(QLatin1String("l_nope")));

    const QStringList linked = rows(db, QStringLiteral("SELECT * FROM files ORDER BY fileid"));
    // With nothing left to link, a second run must not replace a UUID by a new random one, since
    // list rows refer to them.
    passes(name).backwardsfileuuidsearch();
    EXPECT_EQ(rows(db, QStringLiteral("SELECT * FROM files ORDER BY fileid")), linked);
}

TEST_F(UuidEngineTest, ATableThatLacksAColumnIsPassedOverAndTheRestGoesOn)
{
    const QString name = makeFixture();
    DatabaseConnection db = open(name);
    // A list without credate, a sub-list without parent, and a files row that
    // names a table without docid.
    sql(db, QStringLiteral("CREATE TABLE l_302 (docid bigint, attid bigint)"));
    // A row has to be there, or an untouched table could not be told from an empty one.
    sql(db, QStringLiteral("INSERT INTO l_302 VALUES (1, 0)"));
    sql(db, QStringLiteral("CREATE TABLE l_300_11 (itemid bigint)"));
    sql(db, QStringLiteral("INSERT INTO l_300_11 VALUES (1)"));
    sql(db, QStringLiteral("CREATE TABLE l_odd (name text)"));
    // Four values, as the files table has no UUID columns at this point; the pass adds them.
    sql(db, QStringLiteral("INSERT INTO files VALUES (9, 1, 'odd', NULL)"));
    // The defective list 302 stands before 300, so rows filled in l_300 prove that the walk went
    // on after it.
    const QString appDef = QStringLiteral(R"({"field": [{"list": "302"},
        {"list": "300", "sub": [{"obj": {"id": "10"}}, {"obj": {"id": "11"}}]}]})");

    UuidPasses p = passes(name, {}, appDef);
    p.finduuid();
    // Runs after finduuid on the same object and takes up the files which that pass left without
    // an id or a parentid.
    p.backwardsfileuuidsearch();

    EXPECT_EQ(value(db, QStringLiteral("SELECT count(*) FROM l_300 WHERE id IS NULL")),
              QStringLiteral("0"));
    EXPECT_EQ(value(db, QStringLiteral("SELECT count(*) FROM l_300_10 WHERE parent = 1 "
                                       "AND id IS NULL")),
              QStringLiteral("0"));
    EXPECT_EQ(value(db, QStringLiteral("SELECT count(*) FROM files WHERE id IS NULL "
                                       "OR parentid IS NULL")),
              QStringLiteral("0"))
        << "the odd files row and the rest are linked";
    // Both passes have been over file 7 and list row 2, and the two ends of the link still have to
    // agree. The cluster writes a true boolean as t.
    EXPECT_EQ(value(db, QStringLiteral("SELECT l.attuid = f.parentid FROM l_300 l, files f "
                                       "WHERE l.docid = 2 AND f.fileid = 7")),
              QStringLiteral("t"));
    // The text "1|0" has just the two first columns, so not even an id column was added before the
    // table was passed over.
    EXPECT_EQ(rows(db, QStringLiteral("SELECT * FROM l_302")), QStringList{QStringLiteral("1|0")})
        << "the list without credate is not touched";
    const QString all = log.join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QLatin1String("Table l_302 has no column credate, passed over")))
        << all;
    EXPECT_TRUE(all.contains(QLatin1String("Table l_300_11 has no column parent, passed over")))
        << all;
    EXPECT_TRUE(
        all.contains(QLatin1String("Table l_odd named by files has no column docid, passed over")))
        << all;
}

// The pass is kept as a pointer to a member function, which the test both calls and compares to
// choose the expected count.
struct ReaderCase
{
    const char* name;
    void (UuidPasses::*pass)();
};

class PassBesideAReaderTest : public UuidEngineTest,
                              public ::testing::WithParamInterface<ReaderCase>
{
};

// A client that reads a list, its sub-list and files in one open transaction
// holds their shared locks. A pass over tables that have their columns takes
// no lock that waits for it, so that the list's users are never stalled
// behind the repair, nor chosen as deadlock victims.
TEST_P(PassBesideAReaderTest, WaitsForNoLockOfTheReader)
{
    const QString name = makeFixture();
    DatabaseConnection db = open(name);
    // Adding a column takes an exclusive lock that conflicts with even a plain reader. The columns
    // are therefore there before the reader begins, as this test is about passes that need not add
    // them.
    sql(db, QStringLiteral("ALTER TABLE files ADD COLUMN id uuid, ADD COLUMN parentid uuid"));
    sql(db, QStringLiteral("ALTER TABLE l_301 ADD COLUMN id uuid, ADD COLUMN attuid uuid"));
    DatabaseConnection reader = open(name);
    // The explicit transaction keeps the shared locks of the SELECT until the ROLLBACK; without it
    // they would be gone as soon as the statement ended.
    sql(reader, QStringLiteral("BEGIN"));
    sql(reader, QStringLiteral("SELECT count(*) FROM l_300, l_300_10, files"));

    UuidPasses p = passes(name);
    // Written by the pass's thread and read by the loop below. The exception needs no lock of its
    // own because it is looked at after the join.
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    // The pass runs beside the test's thread, which watches for waiting locks over db meanwhile.
    // An exception that left the thread's function would end the whole program, so it is kept and
    // checked later.
    std::thread run([&] {
        try {
            (p.*GetParam().pass)();
        } catch (...) {
            failure = std::current_exception();
        }
        // Set after a failure too, or the loop would wait until its deadline.
        done = true;
    });
    bool waited = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done && !waited && std::chrono::steady_clock::now() < deadline) {
        // Counts lock requests that are not granted, in this database alone, so that tests running
        // in other databases of the cluster do not disturb the result. It is asked about every 10
        // ms, and one hit ends the loop.
        waited = value(db, QStringLiteral("SELECT count(*) FROM pg_locks WHERE NOT granted AND "
                                          "database = (SELECT oid FROM pg_database WHERE "
                                          "datname = current_database())")) != QLatin1String("0");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Has to come before the join: a pass that does wait for the reader gets its locks now and can
    // end, where the join would otherwise never return.
    sql(reader, QStringLiteral("ROLLBACK"));
    run.join();
    EXPECT_FALSE(waited) << "the pass waited for the reader's locks";
    EXPECT_FALSE(failure);
    // finduuid leaves one file without a link, as the repair passes do in ListPassTest with file
    // 8, whose list row has an id already. The other two passes leave none.
    EXPECT_EQ(value(db, QStringLiteral("SELECT count(*) FROM files WHERE parentid IS NULL")),
              QString::fromLatin1(GetParam().pass == &UuidPasses::finduuid ? "1" : "0"));
}

INSTANTIATE_TEST_SUITE_P(
    Passes, PassBesideAReaderTest,
    ::testing::Values(ReaderCase{"finduuid", &UuidPasses::finduuid},
                      ReaderCase{"adduuid", &UuidPasses::adduuid},
                      ReaderCase{"backwardsfileuuidsearch", &UuidPasses::backwardsfileuuidsearch}),
    [](const ::testing::TestParamInfo<ReaderCase>& p) { return std::string(p.param.name); });

class SharedDocidTest : public UuidEngineTest, public ::testing::WithParamInterface<PassCase>
{
};

// Rows that share a docid are one record, also where one of them already has
// an id and the other none: the record keeps one id and one attachment link,
// and its sub-rows and file point to them.
TEST_P(SharedDocidTest, RowsThatShareADocidShareOneIdAcrossBatches)
{
    const PassCase& c = GetParam();
    const QString name = makeFixture();
    DatabaseConnection db = open(name);
    // Adds the two kinds of shared docid: for 1 neither row has an id, for 4 one row has the
    // preset id and the other has none.
    sql(db, QStringLiteral("INSERT INTO l_300 VALUES (1, '2021-03-01 12:00:00', 0, 'again', "
                           "NULL, NULL), (4, '2020-01-01 00:00:00', 8, 'four again', NULL, NULL)"));
    // One row at a time, so that the rows of one docid fall in several batches.
    engine(db, 1).fillList(List300, c.pass);

    for (const char* number : {"1", "4"}) {
        const QString docid = QString::fromLatin1(number);
        SCOPED_TRACE(docid.toStdString());
        // DISTINCT folds rows with equal values into one, so a single line means that the rows of
        // the docid agree in both id and link.
        const QStringList records = rows(
            db, QStringLiteral("SELECT DISTINCT id, attuid FROM l_300 WHERE docid = ") + docid);
        ASSERT_EQ(records.size(), 1) << records.join(QLatin1Char(' '));
        const QString id = records[0].section(QLatin1Char('|'), 0, 0);
        EXPECT_NE(id, QStringLiteral("-"));
        // Sub-row 1,3 is left out because it brings a parentid of its own, which the module passes
        // keep.
        const QStringList parents =
            rows(db, QStringLiteral("SELECT DISTINCT parentid FROM l_300_10 WHERE parent = ") +
                         docid + QStringLiteral(" AND parentid IS NOT NULL AND itemid <> 3"));
        EXPECT_EQ(parents, QStringList{id});
    }
    const QString record4 =
        rows(db, QStringLiteral("SELECT DISTINCT id, attuid FROM l_300 WHERE docid = 4")).value(0);
    // Where the old id is kept, the row without one takes over the preset id and link. AppDefFill
    // gives the whole record new ones, so for it the checks above on their agreement have to do.
    if (!c.row4New) {
        EXPECT_EQ(record4, QString::fromLatin1(PresetRowId) + QLatin1Char('|') +
                               QString::fromLatin1(PresetAttuid));
    }
    // File 8 gets its link in all four passes here, also in those that skip it in ListPassTest,
    // because the added row without an id brings the record into the pass.
    EXPECT_EQ(value(db, QStringLiteral("SELECT parentid FROM files WHERE fileid = 8")),
              record4.section(QLatin1Char('|'), 1, 1));
}

// The lists of sub-rows stay empty, as this test finds the sub-rows by query and does not read
// them.
INSTANTIATE_TEST_SUITE_P(
    Passes, SharedDocidTest,
    ::testing::Values(PassCase{"AppDefRepair", ListPass::AppDefRepair, false, {}},
                      PassCase{"ModuleRepair", ListPass::ModuleRepair, false, {}},
                      PassCase{"AppDefFill", ListPass::AppDefFill, true, {}},
                      PassCase{"ModuleFill", ListPass::ModuleFill, false, {}}),
    [](const ::testing::TestParamInfo<PassCase>& p) { return std::string(p.param.name); });

} // namespace

namespace {

TEST(BulkStatements, FieldsAreWrittenAsCopyReadsThem)
{
    struct Case
    {
        QString value;
        QByteArray written;
    };
    // Null and the empty text have to stay apart: null is written as \N, the empty text as nothing
    // before the tab. In the fourth case a raw tab would start a new field and a raw line break a
    // new row, so they are written as \t and \n, and a backslash is doubled.
    const Case cases[] = {
        {QString(), "\\N\t"},
        {QStringLiteral(""), "\t"},
        {QStringLiteral("177eda8d-2005-6677-8899-aabbccddeeff"),
         "177eda8d-2005-6677-8899-aabbccddeeff\t"},
        {QStringLiteral("a\tb\\c\nd\re"), "a\\tb\\\\c\\nd\\re\t"},
        {QString::fromUtf8("Müller\tund Söhne"), "M\xc3\xbcller\\tund S\xc3\xb6hne\t"},
    };
    for (const Case& c : cases) {
        // Begins with a field that is there already, to show that appendField adds to the rows and
        // does not replace them.
        QByteArray rows("x\t");
        bulk::appendField(rows, c.value);
        EXPECT_EQ(rows, "x\t" + c.written) << c.value;
    }
    QByteArray rows;
    bulk::appendField(rows, QStringLiteral("1"));
    // The third argument marks the last field of a row, which ends in a line break where the
    // others end in a tab.
    bulk::appendField(rows, QStringLiteral("2"), true);
    EXPECT_EQ(rows, QByteArray("1\t2\n"));
}

TEST_F(UuidEngineTest, CopyInLoadsEveryRowOrNone)
{
    const QString name = makeFixture();
    DatabaseConnection db = open(name);
    sql(db, QStringLiteral("CREATE TABLE loaded (n bigint, t text)"));
    // The first row carries the two characters \t inside its text, which the cluster turns back
    // into a tab; the \N of the second arrives as null.
    EXPECT_TRUE(db.copyIn(QStringLiteral("COPY loaded FROM STDIN"), "1\tone\\ttab\n2\t\\N\n"));
    EXPECT_EQ(rows(db, QStringLiteral("SELECT n, t FROM loaded ORDER BY n")),
              (QStringList{QStringLiteral("1|one\ttab"), QStringLiteral("2|-")}));
    // The first of these two rows is valid, the second has text where a number belongs. The count
    // of 2 below shows that the valid one was not kept either.
    EXPECT_FALSE(
        db.copyIn(QStringLiteral("COPY loaded FROM STDIN"), "3\tthree\nnot a number\tx\n"));
    // PostgreSQL's code for text that cannot be read as the column's type.
    EXPECT_EQ(db.errorCode(), QStringLiteral("22P02"));
    EXPECT_EQ(value(db, QStringLiteral("SELECT count(*) FROM loaded")), QStringLiteral("2"));
    // Here the statement itself is refused, as the table does not exist. The connection has to be
    // out of its copy state afterwards, which the plain SELECT proves.
    EXPECT_FALSE(db.copyIn(QStringLiteral("COPY missing FROM STDIN"), "1\n"));
    EXPECT_TRUE(db.execute(QStringLiteral("SELECT 1")).ok()) << "the connection is usable after";
}

} // namespace
