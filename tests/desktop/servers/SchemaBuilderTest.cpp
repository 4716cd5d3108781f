// The schema builder against a real cluster: a new server's database, an
// existing one with rows and faults of every kind, definitions that end the
// run, and names that must never reach a statement.
#include "desktop/servers/SchemaBuilder.h"

#include "desktop/core/StatusLog.h"
#include "desktop/servers/DatabaseConnection.h"
#include "desktop/servers/SchemaTables.h"
#include "tests/desktop/servers/TestAppDef.h"
#include "tests/desktop/servers/TestCluster.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace kestovan;

namespace {

// Fixture for tests that run against a live cluster. Each test uses database ids of its own, so
// what one test builds or breaks does not show up in another's checks. The static helpers read the
// result through the PostgreSQL catalogs rather than through the builder, which keeps the checks
// independent of the code under test.
class SchemaBuilderTest : public test::ClusterTest
{
protected:
    void SetUp() override
    {
        ClusterTest::SetUp();
        // The log is one instance for the whole process. Without clearing it, rows from an earlier
        // test would be counted by logged(), said() and failures().
        StatusLog::instance().clear();
    }

    // Makes a builder for the test cluster, with the small test definition unless another is
    // given. Tests pass the id in upper case and then open the database under the lower-case name:
    // AB2C becomes ab2c.
    SchemaBuilder builder(const QString& id,
                          const QString& appDef = QString::fromLatin1(test::TestAppDef))
    {
        return SchemaBuilder(id, appDef, cluster().settings(),
                             cluster().program(QStringLiteral("psql")));
    }

    // What the add-server dialog does once the database exists.
    static void build(SchemaBuilder& b)
    {
        // Two separate connections to the same database, as UpdateStructure takes a pair.
        DatabaseConnection mdb(b.databaseSettings());
        DatabaseConnection sysdb(b.databaseSettings());
        // ASSERT_TRUE needs a function that returns void. On failure it leaves build() alone; the
        // calling test runs on and is reported as failed.
        ASSERT_TRUE(mdb.connect() && sysdb.connect());
        // This order is the one the tests rely on. UpdateStructure works on the connections handed
        // in, while UpdateStructureNew gets none and has to connect by itself.
        b.UpdateStructure(mdb, sysdb);
        b.UpdateStructureNew();
    }

    // Uses EXPECT because the function returns a value, which ASSERT does not allow. A failed
    // connection is therefore reported and still returned.
    DatabaseConnection open(const QString& database)
    {
        DatabaseConnection db(cluster().settings(database));
        EXPECT_TRUE(db.connect()) << db.errorMessage().toStdString();
        return db;
    }

    // Runs a statement that prepares or probes a test. A failure is reported with the statement's
    // text, which is what tells the entries of the long statement lists apart.
    static void sql(DatabaseConnection& db, const QString& statement)
    {
        db.execute(statement);
        ASSERT_FALSE(db.hasError())
            << statement.toStdString() << ": " << db.errorMessage().toStdString();
    }

    // Returns the first field of the first row as text. Parameters are bound as $1, $2 and so on,
    // so names under test never become part of the query text.
    static QString value(DatabaseConnection& db, const QString& query,
                         const QStringList& parameters = {})
    {
        const QueryResult r = db.execute(query, parameters);
        EXPECT_TRUE(r.ok()) << query.toStdString() << ": " << r.errorMessage().toStdString();
        return r.text(0, 0);
    }

    // "type|default" of a column, or empty when there is no such column.
    static QString column(DatabaseConnection& db, const QString& table, const QString& name)
    {
        // The dash stands for a column without a default: "uuid|-" has none, while "text|''::text"
        // defaults to an empty text. Without the coalesce, a null default would make the whole
        // result null. Names are compared exactly, so they must be given in lower case.
        return value(
            db,
            QStringLiteral(
                "select data_type || '|' || coalesce(column_default, '-') from "
                "information_schema.columns where table_schema = 'public' and table_name = $1 "
                "and column_name = $2"),
            {table, name});
    }

    // The names come in the order of the columns in the table, so that a caller can compare a
    // leading part with the definition.
    static QStringList columnNames(DatabaseConnection& db, const QString& table)
    {
        const QueryResult r =
            db.execute(QStringLiteral("select column_name from information_schema.columns where "
                                      "table_schema = 'public' and table_name = $1 order by "
                                      "ordinal_position"),
                       {table});
        QStringList names;
        for (int i = 0; i < r.rows(); ++i)
            names.append(r.text(i, 0));
        return names;
    }

    static bool exists(DatabaseConnection& db, const QString& relation)
    {
        // to_regclass gives null instead of an error for an unknown name, and that arrives here as
        // empty text. It finds tables, indexes and sequences alike.
        return !value(db, QStringLiteral("select to_regclass($1)::text"), {relation}).isEmpty();
    }

    static QString indexDefinition(DatabaseConnection& db, const QString& index)
    {
        // Empty when there is no such index, so the same call serves to test for its existence.
        return value(db, QStringLiteral("select indexdef from pg_indexes where indexname = $1"),
                     {index});
    }

    // Every column, index and sequence of the database, and a digest of every
    // table's rows.
    static QStringList snapshot(DatabaseConnection& db)
    {
        QStringList out;
        // Appends the first column of every row to the result. Each query passed in sorts its
        // rows, because two snapshots are compared as lists, where a different order would count
        // as a change.
        const auto add = [&](const QString& query) {
            const QueryResult r = db.execute(query);
            EXPECT_TRUE(r.ok()) << r.errorMessage().toStdString();
            for (int i = 0; i < r.rows(); ++i)
                out.append(r.text(i, 0));
        };
        // The position is part of the text, so that a column dropped and added again shows up even
        // with the same name, type and default.
        add(QStringLiteral("select table_name || '.' || column_name || ' ' || data_type || ' ' || "
                           "coalesce(column_default, '-') || ' ' || ordinal_position from "
                           "information_schema.columns "
                           "where table_schema = 'public' order by 1"));
        add(QStringLiteral(
            "select indexdef from pg_indexes where schemaname = 'public' order by 1"));
        // last_value is null until a sequence is first used, hence the coalesce to 0. Any number
        // taken from a sequence between two snapshots makes them differ.
        add(QStringLiteral(
            "select sequencename || ' ' || coalesce(last_value, 0) from pg_sequences order by 1"));
        const QueryResult tables =
            db.execute(QStringLiteral("select tablename from pg_tables where schemaname = "
                                      "'public' order by 1"));
        for (int i = 0; i < tables.rows(); ++i) {
            const QString t = db.identifier(tables.text(i, 0));
            // One line per table: name, row count and digest. The rows are sorted by their text
            // inside the aggregate, so their physical order has no influence. For an empty table
            // string_agg gives null, which the coalesce turns into an empty digest after a count
            // of 0.
            add(QStringLiteral("select '") + tables.text(i, 0) +
                QStringLiteral(" ' || count(*) || ' ' || "
                               "coalesce(md5(string_agg(t::text, ',' "
                               "order by t::text)), '') from ") +
                t + QStringLiteral(" t"));
        }
        return out;
    }

    static QStringList logged(const QString& word)
    {
        // filter() keeps the rows that contain the word anywhere, in upper or lower case.
        return StatusLog::instance().rows().filter(word, Qt::CaseInsensitive);
    }

    // The same for the messages as they were given, before the log's filter.
    static QStringList said(const QString& words)
    {
        return StatusLog::instance().messages().filter(words, Qt::CaseInsensitive);
    }

    // Status-log rows that tell of a failure.
    static QStringList failures()
    {
        // A row that contains two of the words is listed twice, so the result is meant for a check
        // on emptiness and not for counting.
        QStringList out;
        for (const char* word :
             {"error", "refused", "psql", "dbInterface", "FTSIndex", "dbMod", "failed"})
            out += logged(QString::fromLatin1(word));
        return out;
    }
};

} // namespace

TEST_F(SchemaBuilderTest, ANewServerGetsEveryTableColumnSequenceAndIndexAndASecondRunChangesNothing)
{
    SchemaBuilder b = builder(QStringLiteral("AB2C"));
    // newDB has to succeed first, because build() connects to the database it creates.
    ASSERT_TRUE(b.newDB());
    build(b);
    DatabaseConnection db = open(QStringLiteral("ab2c"));
    EXPECT_EQ(
        value(db, QStringLiteral(
                      "select pg_get_userbyid(datdba) from pg_database where datname = 'ab2c'")),
        QStringLiteral("kestovanserver"));

    for (const schema::Table& table : schema::systemTables()) {
        const QString name = QString::fromLatin1(table.name).toLower();
        QStringList expected;
        for (const schema::Column& c : table.columns)
            expected.append(QString::fromLatin1(c.name).toLower());
        // Compares just the leading columns: the defined ones must come first and in order, while
        // further columns behind them are accepted.
        EXPECT_EQ(columnNames(db, name).mid(0, expected.size()), expected) << name.toStdString();
    }
    const struct
    {
        const char* table;
        const char* column;
        const char* typeAndDefault;
    } columns[] = {
        {"maxid", "object", "text|''::text"},
        {"maxid", "id", "bigint|0"},
        {"imaptasks", "index", "bigint|0"},
        {"files", "fileid", "bigint|nextval('id_files_seq'::regclass)"},
        {"files", "type", "text|'mail'::text"},
        {"userlist", "passhash", "text|-"},
        {"userlist", "avatar", "uuid|-"},
        {"userlist", "admpasshash", "text|-"},
        {"userlist", "dbid", "text|'ab2c'::text"},
        {"l_200", "docid", "bigint|nextval('id_l_200_seq'::regclass)"},
        {"l_256", "docinfo", "text|''::text"},
        {"l_256", "locked", "smallint|0"},
        {"l_256", "f_12", "bigint|0"},
        {"l_256", "f_12_c", "smallint|0"},
        {"l_256", "f_76", "bigint|0"},
        {"l_256", "f_20", "double precision|0"},
        {"l_256", "f_21", "boolean|false"},
        {"l_256", "f_22", "date|'0002-11-30'::date"},
        {"l_256", "f_23", "time without time zone|'00:00:00'::time without time zone"},
        {"l_256", "f_24",
         "timestamp without time zone|'0002-11-30 00:00:00'::timestamp without time zone"},
        {"l_256", "f_25", "integer|0"},
        {"l_256", "f_26", "smallint|0"},
        {"l_256", "f_27", "bigint|0"},
        {"l_256", "f_28", "text|''::text"},
        {"l_256", "id", "uuid|-"},
        {"l_256", "attuid", "uuid|-"},
        {"l_259_10", "locked", "boolean|false"},
        {"session", "creationsdate", "timestamp without time zone|-"},
        {"notifications", "data", "json|-"},
    };
    // The expected texts are PostgreSQL's own spelling of type and default, such as "double
    // precision" and "'mail'::text", and not that of the definition.
    for (const auto& c : columns)
        EXPECT_EQ(column(db, QString::fromLatin1(c.table), QString::fromLatin1(c.column)),
                  QString::fromLatin1(c.typeAndDefault))
            << c.table << "." << c.column;

    EXPECT_EQ(columnNames(db, QStringLiteral("l_256")).size(), 32 + 14 + 2);
    EXPECT_EQ(
        columnNames(db, QStringLiteral("l_259_10")).join(QLatin1Char(' ')),
        QStringLiteral(
            "parent itemid itemnum itemlevel numtext subtotal locked deactivated f_3 id parentid"));
    EXPECT_TRUE(columnNames(db, QStringLiteral("l_264")).contains(QStringLiteral("attuid")));
    // The backslash makes the underscore literal. Unescaped, it stands for any one character in
    // LIKE, and every table whose name starts with l and has a second character would be counted.
    EXPECT_EQ(
        value(db, QStringLiteral(
                      "select count(*) from pg_tables where schemaname = 'public' and tablename "
                      "like 'l\\_%'")),
        QStringLiteral("8")); // seven lists and one sub-list
    for (const schema::NamedIndex& index : schema::namedIndexes())
        EXPECT_FALSE(indexDefinition(db, QString::fromLatin1(index.index).toLower()).isEmpty())
            << index.index;
    EXPECT_TRUE(
        indexDefinition(db, QStringLiteral("l_256_f_1_idx")).contains(QStringLiteral("gin")));
    EXPECT_TRUE(exists(db, QStringLiteral("notifications_pkey")));
    EXPECT_TRUE(failures().isEmpty()) << failures().join(QLatin1Char('\n')).toStdString();

    // The log is cleared after the first run, so the failures checked below belong to the second
    // one. newDB must also return true for a database that already exists.
    const QStringList before = snapshot(db);
    StatusLog::instance().clear();
    ASSERT_TRUE(b.newDB());
    build(b);
    EXPECT_EQ(snapshot(db), before);
    EXPECT_TRUE(failures().isEmpty()) << failures().join(QLatin1Char('\n')).toStdString();

    // New rows take their ids from the sequences.
    EXPECT_EQ(
        value(db, QStringLiteral("insert into files (filename) values ('a') returning fileid")),
        QStringLiteral("1"));
    EXPECT_EQ(value(db, QStringLiteral("insert into l_200 (f_1) values ('m') returning docid")),
              QStringLiteral("1"));
}

TEST_F(SchemaBuilderTest, AnExistingDatabaseIsMendedAndKeepsEveryRow)
{
    DatabaseConnection db = open(cluster().createDatabase(QStringLiteral("ex01")));
    // Each column meets the definition differently. f_11 is to become text, which can hold any
    // number. f_20 is to become double precision, which 'abc' prevents, and f_27 bigint, which
    // would alter 1.5. The definition does not know legacy at all.
    const char* const createList = "create table l_256 (docid bigint, f_1 text, f_11 bigint "
                                   "default 7, f_20 text default 'x', f_27 double precision "
                                   "default 2.5, legacy text)";
    // The third row is null except for its id, to show that a changed column keeps nulls as nulls.
    const char* const fillList = "insert into l_256 values (1, 'Anna', 5, 'abc', 1.5, 'keep'), "
                                 "(2, 'Bert', 6, '2.5', 2, 'keep'), "
                                 "(3, null, null, null, null, null)";
    // Besides l_256, this leaves a table without columns that still has a row, ids without a
    // sequence (files, up to 41), a sequence behind its ids (l_200 holds 7, the sequence stands at
    // 3), and two full-text indexes that differ from the definition.
    for (const char* statement : {
             createList,
             fillList,
             "create index l_256_fts on l_256 using gin (to_tsvector('german', coalesce(f_1, '')))",
             "create table l_258 ()",
             "insert into l_258 default values",
             "create table files (fileid bigint, filename text)",
             "insert into files select g, 'f' || g from generate_series(1, 41) g",
             "create table l_200 (docid bigint)",
             "insert into l_200 values (1), (7)",
             "create sequence id_l_200_seq",
             "select setval('id_l_200_seq', 3)",
             "create table l_261 (docid bigint, f_5 text)",
             "create index l_261_fts on l_261 (f_5)",
         })
        sql(db, QString::fromLatin1(statement));

    // newDB is left out here, since the database exists already and only build() is to mend it.
    SchemaBuilder b = builder(QStringLiteral("EX01"));
    build(b);

    // Rows and columns that the definition does not know are kept.
    EXPECT_EQ(
        value(db, QStringLiteral("select string_agg(docid || ':' || coalesce(f_1, '-') || ':' || "
                                 "coalesce(legacy, '-'), ' ' order by docid) from l_256")),
        QStringLiteral("1:Anna:keep 2:Bert:keep 3:-:-"));
    // A retype that keeps every value is made, with the definition's default.
    EXPECT_EQ(column(db, QStringLiteral("l_256"), QStringLiteral("f_11")),
              QStringLiteral("text|''::text"));
    // string_agg skips nulls, so two values from three rows show that the third is still null. Had
    // it become an empty text, the result would be "5,6,".
    EXPECT_EQ(value(db, QStringLiteral("select string_agg(f_11, ',' order by docid) from l_256")),
              QStringLiteral("5,6"));
    // Retypes that would lose or alter a value are refused and keep the column whole.
    EXPECT_EQ(column(db, QStringLiteral("l_256"), QStringLiteral("f_20")),
              QStringLiteral("text|'x'::text"));
    EXPECT_EQ(column(db, QStringLiteral("l_256"), QStringLiteral("f_27")),
              QStringLiteral("double precision|2.5"));
    // The row that caused both refusals still has its values.
    EXPECT_EQ(value(db, QStringLiteral("select f_20 || ' ' || f_27 from l_256 where docid = 1")),
              QStringLiteral("abc 1.5"));
    const QStringList refused = logged(QStringLiteral("refused"));
    // ASSERT, because the next lines index into the list and would read past its end if a row were
    // missing.
    ASSERT_EQ(refused.size(), 2) << refused.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(refused[0].contains(QStringLiteral("L 256.F 20")));
    EXPECT_TRUE(refused[1].contains(QStringLiteral("L 256.F 27")));
    // Missing columns come with the defaults a new table would have, in the old rows too.
    EXPECT_EQ(column(db, QStringLiteral("l_256"), QStringLiteral("f_21")),
              QStringLiteral("boolean|false"));
    // Three equal pairs, one for each row that existed before the columns were added.
    EXPECT_EQ(value(db, QStringLiteral("select string_agg(f_12 || '/' || f_21, ',') from l_256")),
              QStringLiteral("0/false,0/false,0/false"));
    // The full-text index was rebuilt over every full-text field of the list.
    const QString fts = indexDefinition(db, QStringLiteral("l_256_fts"));
    EXPECT_TRUE(fts.contains(QStringLiteral("f_1")) && fts.contains(QStringLiteral("f_11")))
        << fts.toStdString();
    // A rebuild that the cluster refuses keeps the index that was there.
    EXPECT_EQ(indexDefinition(db, QStringLiteral("l_261_fts")),
              QStringLiteral("CREATE INDEX l_261_fts ON public.l_261 USING btree (f_5)"));
    EXPECT_EQ(logged(QStringLiteral("CreateFTSIndex")).size(), 1);
    // The refused index does not keep the table from getting its missing column.
    EXPECT_EQ(column(db, QStringLiteral("l_261"), QStringLiteral("f_6")),
              QStringLiteral("bigint|0"));
    // A table without columns is made anew.
    EXPECT_EQ(columnNames(db, QStringLiteral("l_258")).size(), 32 + 2);

    // Taken before the ids below are drawn, since an insert or a nextval would itself change the
    // snapshot.
    const QStringList before = snapshot(db);
    StatusLog::instance().clear();
    build(b);
    EXPECT_EQ(snapshot(db), before);
    // The refused columns still differ from the definition, so each run reports them anew. That
    // adds rows to the log but leaves the database as it was.
    EXPECT_EQ(logged(QStringLiteral("refused")).size(), 2); // tried again, refused again

    // The sequences continue past the highest ids, the missing one and the lagging one alike.
    EXPECT_EQ(
        value(db, QStringLiteral("insert into files (filename) values ('n') returning fileid")),
        QStringLiteral("42"));
    // The highest docid is 7, so the next is 8. Continuing from the old position 3 would give 4
    // and later collide with 7.
    EXPECT_EQ(value(db, QStringLiteral("select nextval('id_l_200_seq')")), QStringLiteral("8"));
}

TEST_F(SchemaBuilderTest, WholeNumberColumnsAreWidenedWithTheirValuesAndNeverNarrowed)
{
    DatabaseConnection db = open(cluster().createDatabase(QStringLiteral("wd01")));
    // The definition wants f_12 bigint, f_25 integer and f_26 smallint.
    sql(db, QStringLiteral("create table l_256 (docid bigint, f_12 integer default 7, "
                           "f_25 smallint, f_26 integer default 3)"));
    // 2147483647 and 32767 are the largest values of integer and smallint, so a loss at the edge
    // of the old type would show. The nulls of the second row must survive too.
    sql(db, QStringLiteral("insert into l_256 values (1, 2147483647, 32767, 5), "
                           "(2, null, null, null)"));

    SchemaBuilder b = builder(QStringLiteral("WD01"));
    build(b);

    // Widened in place: every value and the column's own default stay.
    EXPECT_EQ(column(db, QStringLiteral("l_256"), QStringLiteral("f_12")),
              QStringLiteral("bigint|7"));
    EXPECT_EQ(column(db, QStringLiteral("l_256"), QStringLiteral("f_25")),
              QStringLiteral("integer|-"));
    // Narrowing is refused, even where every value would fit.
    EXPECT_EQ(column(db, QStringLiteral("l_256"), QStringLiteral("f_26")),
              QStringLiteral("integer|3"));
    // Each column gets its own coalesce, because joining a null with || makes the whole text null
    // and string_agg would then drop the row without a sign.
    EXPECT_EQ(value(db, QStringLiteral("select string_agg(coalesce(f_12::text, '-') || '/' || "
                                       "coalesce(f_25::text, '-') || '/' || "
                                       "coalesce(f_26::text, '-'), ' ' order by docid) "
                                       "from l_256")),
              QStringLiteral("2147483647/32767/5 -/-/-"));
    // One more than integer can hold. The statement would fail if the column were bigint in name
    // only or not widened at all.
    sql(db, QStringLiteral("update l_256 set f_12 = 2147483648 where docid = 2"));

    const QStringList widened = logged(QStringLiteral("widened"));
    // Exactly two rows, so the refused f_26 is not reported as widened.
    ASSERT_EQ(widened.size(), 2) << widened.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(widened.filter(QStringLiteral("L 256.F 12 from integer to bigint")).size() == 1)
        << widened.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(widened.filter(QStringLiteral("L 256.F 25 from smallint to integer")).size() == 1)
        << widened.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(logged(QStringLiteral("L 256.F 26 from integer to smallint would narrow it")).size(),
              1);

    // Cleared so that the messages of the first run don't count for the second.
    StatusLog::instance().clear();
    build(b);
    EXPECT_TRUE(logged(QStringLiteral("widened")).isEmpty()) << "a widened column stays as it is";
}

TEST_F(SchemaBuilderTest, AWidenedIdKeepsCountingPastItsOldTypeAndWhatStaysNarrowIsSaid)
{
    DatabaseConnection db = open(cluster().createDatabase(QStringLiteral("sq01")));
    // The files sequence stands one below the integer maximum, so the second insert below has to
    // pass it. The smallint sequence ends at 32767, below the stored docid 40000, and so can't be
    // moved past it.
    for (const char* statement : {
             // A files table of an older layout, whose sequence is 32-bit too.
             "create sequence id_files_seq as integer",
             "create table files (fileid integer default nextval('id_files_seq'), filename text)",
             "insert into files values (2147483646, 'last')",
             "select setval('id_files_seq', 2147483646)",
             // A 32-bit docid, and a mail sequence that can't reach past the stored ids.
             "create table l_256 (docid integer, f_1 text)",
             "create sequence id_l_200_seq as smallint",
             "create table l_200 (docid bigint default nextval('id_l_200_seq'))",
             "insert into l_200 values (40000)",
         })
        sql(db, QString::fromLatin1(statement));

    SchemaBuilder b = builder(QStringLiteral("SQ01"));
    build(b);

    EXPECT_EQ(column(db, QStringLiteral("files"), QStringLiteral("fileid")),
              QStringLiteral("bigint|nextval('id_files_seq'::regclass)"));
    // The sequence has a type of its own in pg_sequence. Widening just the column would leave the
    // counter ending at 2147483647.
    EXPECT_EQ(value(db, QStringLiteral("select format_type(seqtypid, null) from pg_sequence "
                                       "where seqrelid = 'id_files_seq'::regclass")),
              QStringLiteral("bigint"));
    // The first id is the last one that fits integer, the second needs bigint in both the column
    // and the sequence.
    for (const char* id : {"2147483647", "2147483648"})
        EXPECT_EQ(
            value(db, QStringLiteral("insert into files (filename) values ('n') returning fileid")),
            QString::fromLatin1(id));
    EXPECT_EQ(
        said(QStringLiteral("sequence id_files_seq of files.fileid from integer to bigint")).size(),
        1);

    // Unlike files.fileid, this column keeps its narrow type, and the run has to say so in the
    // log.
    EXPECT_EQ(column(db, QStringLiteral("l_256"), QStringLiteral("docid")),
              QStringLiteral("integer|-"));
    EXPECT_FALSE(
        said(QStringLiteral("docid stays integer where the definition asks for bigint")).isEmpty());
    // 22023: the restart lies past the sequence's maximum; the line names it.
    EXPECT_EQ(said(QStringLiteral("UpdateMailSequence, DB Error: sysdb.Error, 22023")).size(), 1)
        << StatusLog::instance().messages().join(QLatin1Char('\n')).toStdString();
}

TEST_F(SchemaBuilderTest, NamesThatAreNotPlainAreRefusedAndTheRestIsBuilt)
{
    // One hostile text in each place where a name comes from the definition: the list, a field of
    // a list, and a sub-list.
    const QString appDef = QStringLiteral(R"({"field": [
        {"list": "x; drop table y", "main": {"field": []}},
        {"list": "300", "main": {"field": [{"obj": {"id": "1) ; drop table y; --"}, "type": "char"}]}},
        {"list": "301", "main": {"field": []}, "sub": [{"obj": {"id": "1;drop table y"}, "field": []}]}
    ]})");
    SchemaBuilder b = builder(QStringLiteral("HO01"), appDef);
    ASSERT_TRUE(b.newDB());
    DatabaseConnection db = open(QStringLiteral("ho01"));
    // The table that the hostile names try to drop. It has to exist before build(), or its
    // survival would prove nothing.
    sql(db, QStringLiteral("create table y (v text)"));
    build(b);

    EXPECT_TRUE(exists(db, QStringLiteral("y")));
    // A refused field name costs the whole list its table, while list 301 is built and loses just
    // the sub-list.
    EXPECT_FALSE(exists(db, QStringLiteral("l_300")));
    EXPECT_TRUE(exists(db, QStringLiteral("l_301")));
    EXPECT_EQ(
        value(db, QStringLiteral(
                      "select count(*) from pg_tables where schemaname = 'public' and tablename "
                      "like 'l\\_%'")),
        QStringLiteral("1"));
    // A lower bound: three names are refused, but a name may be met more than once in a run.
    EXPECT_GE(logged(QStringLiteral("name refused")).size(), 3);

    SchemaBuilder hostileId(QStringLiteral("ab\"; drop database postgres; --"), appDef,
                            cluster().settings(), cluster().program(QStringLiteral("psql")));
    // An id that is not plain makes both calls throw, instead of being logged and skipped like a
    // name in the definition.
    EXPECT_ANY_THROW(hostileId.newDB());
    EXPECT_ANY_THROW(hostileId.UpdateStructureNew());
}

TEST_F(SchemaBuilderTest, NewDatabaseKeepsWhatIsThereAndReportsEveryRealFailure)
{
    SchemaBuilder b = builder(QStringLiteral("RE01"));
    ASSERT_TRUE(b.newDB());
    DatabaseConnection db = open(QStringLiteral("re01"));
    // The session table is there straight after newDB, without build(). The row in it shows
    // whether the second newDB leaves existing tables alone.
    sql(db, QStringLiteral("insert into session (token) values ('t1')"));
    ASSERT_TRUE(b.newDB());
    EXPECT_EQ(value(db, QStringLiteral("select token from session")), QStringLiteral("t1"));
    EXPECT_TRUE(failures().isEmpty()) << failures().join(QLatin1Char('\n')).toStdString();

    ConnectionSettings nowhere = cluster().settings();
    // A free port has no server listening on it, so every attempt to connect is turned down.
    nowhere.port = test::freePort();
    SchemaBuilder down(QStringLiteral("DN01"), QString::fromLatin1(test::TestAppDef), nowhere,
                       cluster().program(QStringLiteral("psql")));
    EXPECT_FALSE(down.newDB());
    // The log is not cleared between the two calls. The counts of 3 and 4 stay apart because each
    // filter names its method, while the single "The connection failed." holds for both calls
    // together.
    EXPECT_EQ(logged(QStringLiteral("AddServerDialog.newDB")).size(), 3);
    down.UpdateStructureNew();
    EXPECT_EQ(logged(QStringLiteral("AddServerDialog.UpdateStructureNew")).size(), 4);
    EXPECT_EQ(logged(QStringLiteral("The connection failed.")).size(), 1);

    StatusLog::instance().clear();
    // The cluster is reachable here and just the path to psql is wrong, which separates a client
    // that can't start from a server that is down.
    SchemaBuilder noClient(QStringLiteral("NC01"), QString::fromLatin1(test::TestAppDef),
                           cluster().settings(), QStringLiteral("/nonexistent/psql"));
    EXPECT_FALSE(noClient.newDB());
    EXPECT_FALSE(logged(QStringLiteral("could not be started")).isEmpty());
}

TEST_F(SchemaBuilderTest, AFaultyDefinitionEndsTheRunWhereItStands)
{
    // Creates an empty database and runs UpdateStructure alone, without newDB or
    // UpdateStructureNew, so that whatever is found afterwards was made by that one method before
    // it stopped.
    const auto run = [&](const QString& id, const QString& appDef) {
        cluster().createDatabase(id.toLower());
        SchemaBuilder b = builder(id, appDef);
        DatabaseConnection mdb(b.databaseSettings());
        DatabaseConnection sysdb(b.databaseSettings());
        EXPECT_TRUE(mdb.connect() && sysdb.connect());
        b.UpdateStructure(mdb, sysdb);
        return open(id.toLower());
    };
    // Counts what the public schema holds of one kind, by the codes of pg_class: r for tables, S
    // for sequences, i for indexes. Capital S matters, as the codes are case-sensitive.
    const auto count = [&](DatabaseConnection& db, const char* kind) {
        return value(
                   db,
                   QStringLiteral("select count(*) from pg_class c join pg_namespace n on n.oid = "
                                  "c.relnamespace where n.nspname = 'public' and c.relkind = $1"),
                   {QString::fromLatin1(kind)})
            .toInt();
    };

    // A text that can't be parsed stops the run before the first table.
    DatabaseConnection unparsable = run(QStringLiteral("PF01"), QStringLiteral("{oops"));
    EXPECT_EQ(count(unparsable, "r"), 0);

    DatabaseConnection noLists = run(QStringLiteral("NL01"), QStringLiteral("{}"));
    // A definition that parses but has no lists still gives the 14 system tables; the run ends
    // before any sequence or index.
    EXPECT_EQ(count(noLists, "r"), 14);
    EXPECT_EQ(count(noLists, "S"), 0);
    EXPECT_EQ(count(noLists, "i"), 0);

    // List 2 has no "main" part. What was built before it stays, and list 3 behind it is not
    // reached, although it is well formed.
    DatabaseConnection broken = run(QStringLiteral("BK01"), QStringLiteral(R"({"field": [
        {"list": "1", "main": {"field": []}}, {"list": "2"}, {"list": "3", "main": {"field": []}}]})"));
    EXPECT_TRUE(exists(broken, QStringLiteral("l_1")));
    EXPECT_FALSE(exists(broken, QStringLiteral("l_2")));
    EXPECT_FALSE(exists(broken, QStringLiteral("l_3")));

    // Without the mail list the file sequence is still made, the mail sequence not.
    DatabaseConnection noMail = run(QStringLiteral("NM01"), QStringLiteral(R"({"field": [
        {"list": "256", "main": {"field": [{"obj": {"id": "1"}, "type": "char"}]}}]})"));
    EXPECT_TRUE(exists(noMail, QStringLiteral("id_files_seq")));
    EXPECT_FALSE(exists(noMail, QStringLiteral("id_l_200_seq")));
    // The failed mail sequence does not end the run: the indexes of the list are still made.
    EXPECT_TRUE(exists(noMail, QStringLiteral("l_256_f_1_idx")));
    // The text has two blanks after the method's name, where the search through said() in the
    // widened-id test has a comma and a blank.
    EXPECT_FALSE(logged(QStringLiteral("UpdateMailSequence  DB Error")).isEmpty());
}

namespace {

TEST_F(SchemaBuilderTest, TheBundledDefinitionBuildsAWholeDatabaseAndAGapIsNamed)
{
    // The path is a macro set by the build, so the test reads the definition from the file itself
    // instead of a copy in the code.
    QFile bundled(QStringLiteral(KESTOVAN_BUNDLED_APPDEF));
    ASSERT_TRUE(bundled.open(QIODevice::ReadOnly));
    const QString appDef = QString::fromUtf8(bundled.readAll());

    SchemaBuilder b = builder(QStringLiteral("BNDL"), appDef);
    ASSERT_TRUE(b.newDB());
    build(b);
    // Compared with an empty list, not just tested for emptiness, so that a failed check prints
    // the names that are missing.
    EXPECT_EQ(b.missingParts(), QStringList{});
    EXPECT_EQ(failures(), QStringList{});
    DatabaseConnection db = open(QStringLiteral("bndl"));
    for (const schema::NamedIndex& index : schema::namedIndexes())
        EXPECT_TRUE(exists(db, QString::fromLatin1(index.index).toLower())) << index.index;

    // Three gaps of different kind: a column, a whole table and an index.
    sql(db, QStringLiteral("alter table userlist drop column dbid"));
    sql(db, QStringLiteral("drop table l_259_10"));
    // As a connection lost while the indexes are built leaves it.
    sql(db, QStringLiteral("drop index l_256_private_idx"));
    // The order is part of the check. A lost column is named with its table, as userlist.dbid,
    // while a lost table is named once and not column by column.
    EXPECT_EQ(b.missingParts(),
              (QStringList{QStringLiteral("userlist.dbid"), QStringLiteral("l_259_10"),
                           QStringLiteral("l_256_private_idx")}));

    // A database that cannot be reached lacks everything.
    EXPECT_EQ(builder(QStringLiteral("GONE"), appDef).missingParts(),
              QStringList{QStringLiteral("gone")});
}

} // namespace
