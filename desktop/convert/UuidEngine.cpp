#include "desktop/convert/UuidEngine.h"

#include "common/Errors.h"
#include "desktop/convert/BulkStatements.h"
#include "desktop/convert/CreationInstants.h"
#include "desktop/convert/RandomUuids.h"
#include "desktop/convert/RecordUuid.h"

#include <optional>
#include <vector>

namespace kestovan {

namespace {

struct PassRule
{
    bool everyRow;      // visit every list row, not only those without id
    bool replaceId;     // a visited row that has an id gets a new one
    const char* subRow; // which sub-rows of a visited row are written; %1 is the table, or empty
};

constexpr PassRule Rules[] = {
    /* AppDefRepair */ {false, true, "%1.id IS NULL"},
    /* ModuleRepair */ {false, true, "%1.id IS NULL AND %1.parentid IS NULL"},
    /* AppDefFill   */ {true, true, ""},
    /* ModuleFill   */ {true, false, "%1.parentid IS NULL"},
};

const PassRule& ruleOf(ListPass pass)
{
    return Rules[static_cast<int>(pass)];
}

QString subRowCondition(const PassRule& rule, const QString& table)
{
    const QString condition = QString::fromLatin1(rule.subRow);
    return condition.isEmpty() ? QStringLiteral("TRUE") : condition.arg(table);
}

// The creation instant's wall-clock seconds, read as a whole number so that
// any fraction of a second is dropped before the instant is made.
constexpr QLatin1String CredateSeconds{"floor(extract(epoch FROM credate))::bigint"};

// About what one row takes in a COPY load: two UUIDs, a time part and keys.
constexpr qsizetype RowBytes = 112;

// Two columns hold the same value. Columns of different types are compared by
// their text, so that an odd type in one table makes no statement fail.
QString sameValue(const QString& a, const QString& aType, const QString& b, const QString& bType)
{
    if (aType == bType)
        return a + QStringLiteral(" = ") + b;
    return a + QStringLiteral("::text = ") + b + QStringLiteral("::text");
}

// Adds those of the uuid `wanted` columns that the catalogue does not list.
// Even a column added IF NOT EXISTS takes the table's exclusive lock, which
// would stall every user of the list for the whole pass and make the pass a
// partner in deadlocks with clients that read several tables in one
// transaction.
void addMissingColumns(DatabaseConnection& db, const QString& what, const QString& table,
                       const bulk::ColumnTypes& columns, const QStringList& wanted)
{
    QStringList added;
    for (const QString& column : wanted) {
        if (!columns.contains(column))
            added.append(QStringLiteral("ADD COLUMN IF NOT EXISTS ") + column +
                         QStringLiteral(" uuid"));
    }
    if (!added.isEmpty())
        bulk::run(db, what,
                  QStringLiteral("ALTER TABLE ") + db.identifier(table) + QLatin1Char(' ') +
                      added.join(QStringLiteral(", ")));
}

} // namespace

UuidEngine::UuidEngine(DatabaseConnection& db, UuidProgress& progress, Log log,
                       const std::atomic<bool>* cancel)
    : m_db(db), m_progress(progress), m_log(std::move(log)), m_cancel(cancel)
{
}

void UuidEngine::checkCancel() const
{
    if (m_cancel && m_cancel->load())
        throw Error(ErrorKind::Other, QStringLiteral("stopped before the end"));
}

void UuidEngine::inTransaction(const QString& what, const std::function<void()>& work)
{
    bulk::run(m_db, what, QStringLiteral("BEGIN"));
    try {
        work();
        checkCancel();
        bulk::run(m_db, what, QStringLiteral("COMMIT"));
    } catch (...) {
        m_db.rollback();
        throw;
    }
}

void UuidEngine::fillList(const ListDefinition& list, ListPass pass)
{
    if (list.name.isEmpty()) {
        m_log(QStringLiteral("A list definition names no list, passed over"));
        return;
    }
    inTransaction(QStringLiteral("list ") + list.table(), [&] { fillListRows(list, pass); });
}

bool UuidEngine::lacksColumns(const QString& table, const bulk::ColumnTypes& columns,
                              const QStringList& needed, const QString& whose) const
{
    QStringList missing;
    for (const QString& column : needed) {
        if (!columns.contains(column))
            missing.append(column);
    }
    if (missing.isEmpty())
        return false;
    m_log(QStringLiteral("Table ") + table + whose +
          (missing.size() == 1 ? QStringLiteral(" has no column ")
                               : QStringLiteral(" has no columns ")) +
          missing.join(QStringLiteral(", ")) + QStringLiteral(", passed over"));
    return true;
}

void UuidEngine::fillListRows(const ListDefinition& list, ListPass pass)
{
    const PassRule& rule = ruleOf(pass);
    const QString table = list.table();
    const QString what = QStringLiteral("UUIDs of ") + table;
    const std::optional<bulk::ColumnTypes> columns = bulk::columnTypes(m_db, table);
    if (!columns) {
        m_log(QStringLiteral("Table ") + table + QStringLiteral(" does not exist, passed over"));
        return;
    }
    if (lacksColumns(table, *columns,
                     {QStringLiteral("docid"), QStringLiteral("credate"), QStringLiteral("attid")}))
        return;
    const QString docidType = columns->value(QStringLiteral("docid"));
    const QString l = m_db.identifier(table);
    // The tables are taken in one order in every pass, list, sub-lists, files,
    // so that two passes, or a pass and a client, never wait for each other.
    addMissingColumns(m_db, what, table, *columns,
                      {QStringLiteral("id"), QStringLiteral("attuid")});
    struct SubList
    {
        QString table;
        QString parentType;
    };
    std::vector<SubList> subLists;
    for (const QString& sub : list.subLists) {
        const QString subTable = list.subTable(sub);
        const std::optional<bulk::ColumnTypes> subColumns = bulk::columnTypes(m_db, subTable);
        if (!subColumns) {
            m_log(QStringLiteral("Table ") + subTable +
                  QStringLiteral(" does not exist, passed over"));
            continue;
        }
        if (lacksColumns(subTable, *subColumns, {QStringLiteral("parent")}))
            continue;
        addMissingColumns(m_db, what, subTable, *subColumns,
                          {QStringLiteral("id"), QStringLiteral("parentid")});
        subLists.push_back({subTable, subColumns->value(QStringLiteral("parent"))});
    }
    checkCancel();

    const QString visited = rule.everyRow ? QString() : QStringLiteral(" WHERE id IS NULL");
    const QueryResult counted =
        bulk::run(m_db, what, QStringLiteral("SELECT count(*) FROM ") + l + visited);
    const qint64 count = counted.integer(0, 0).value_or(0);
    m_progress.items.max = count;
    m_progress.items.value = 0;
    m_progress.changed();
    const bool fileLinks = loadListRows(l, visited, !rule.replaceId, what);
    if (!(rule.everyRow && rule.replaceId))
        adoptKnownIds(l, what);
    // Without statistics the planner would guess the size of the new table.
    bulk::run(m_db, what, QStringLiteral("ANALYZE uuid_rows"));

    // Written after the walk, so that every read above saw the rows as they were.
    bulk::run(m_db, what,
              QStringLiteral("UPDATE %1 AS l SET id = k.id, attuid = COALESCE(k.attuid, l.attuid) "
                             "FROM uuid_rows AS k WHERE l.docid = k.docid AND NOT k.kept%2")
                  .arg(l, rule.replaceId && rule.everyRow ? QString()
                                                          : QStringLiteral(" AND l.id IS NULL")));
    checkCancel();
    for (const SubList& sub : subLists) {
        const QString s = m_db.identifier(sub.table);
        bulk::run(m_db, what,
                  QStringLiteral("UPDATE %1 AS s SET id = %2, parentid = k.id FROM uuid_rows AS k "
                                 "WHERE %3 AND %4")
                      .arg(s, RecordUuid::sqlCreateuuid(QStringLiteral("k.stamp")),
                           sameValue(QStringLiteral("s.parent"), sub.parentType,
                                     QStringLiteral("k.docid"), docidType),
                           subRowCondition(rule, QStringLiteral("s"))));
        checkCancel();
    }
    if (fileLinks)
        linkFilesFrom(table, columns->value(QStringLiteral("attid")), what);
    m_progress.items.value = count > 0 ? count - 1 : 0;
}

void UuidEngine::adoptKnownIds(const QString& l, const QString& what)
{
    // Rows that share a docid are one record: where one of them already has an
    // id, the others take it, and its attachment link where it has one, so
    // that the record's sub-rows and file point to one id.
    bulk::run(m_db, what,
              QStringLiteral("UPDATE uuid_rows AS k SET id = e.id, attuid = COALESCE(e.attuid, "
                             "k.attuid) FROM (SELECT DISTINCT ON (docid) docid, id, attuid FROM %1 "
                             "WHERE id IS NOT NULL AND docid IN (SELECT docid FROM uuid_rows WHERE "
                             "NOT kept) ORDER BY docid, id) AS e WHERE k.docid = e.docid AND NOT "
                             "k.kept")
                  .arg(l));
}

bool UuidEngine::loadListRows(const QString& l, const QString& visited, bool keepIds,
                              const QString& what)
{
    bulk::createTemp(m_db, what, QStringLiteral("uuid_rows"),
                     QStringLiteral("SELECT docid, attid, NULL::uuid AS id, NULL::uuid AS attuid, "
                                    "NULL::text AS stamp, NULL::boolean AS kept FROM ") +
                         l);
    CreationInstants instants;
    RandomUuids randoms;
    qint64 r = 0;
    std::optional<QString> lastDocid;
    bool fileLinks = false;
    // In the order of docid, so that rows sharing one come together and are
    // given one id, whichever batch they fall in; of those, one without id
    // first, so that the rows still to be written are the ones loaded.
    bulk::forEachBatch(
        m_db, what,
        QStringLiteral("SELECT docid, %1, attid, id FROM %2%3 ORDER BY docid, id NULLS FIRST")
            .arg(CredateSeconds, l, visited),
        m_batchRows, [&](const QueryResult& rows) {
            QByteArray load;
            load.reserve(static_cast<qsizetype>(rows.rows()) * RowBytes);
            for (int i = 0; i < rows.rows(); ++i, ++r) {
                m_progress.items.value = r;
                m_progress.changed();
                const QString docid = rows.text(i, 0);
                if (rows.isNull(i, 0) || docid == lastDocid)
                    continue;
                lastDocid = docid;
                const qint64 instant = instants.of(rows.integer(i, 1));
                const QString attid = rows.isNull(i, 2) ? QString() : rows.text(i, 2);
                bulk::appendField(load, docid);
                bulk::appendField(load, attid);
                if (!rows.isNull(i, 3) && keepIds) {
                    bulk::appendField(load, rows.text(i, 3));
                    bulk::appendField(load, QString());
                    bulk::appendField(load, RecordUuid::timePart(instant));
                    bulk::appendField(load, QStringLiteral("t"), true);
                    continue;
                }
                QString attuid;
                if (attid != QLatin1String("0")) {
                    attuid = RecordUuid::createuuid(instant, randoms.next());
                    fileLinks = fileLinks || !attid.isNull();
                }
                bulk::appendField(load, RecordUuid::createuuid(instant, randoms.next()));
                bulk::appendField(load, attuid);
                bulk::appendField(load, RecordUuid::timePart(instant));
                bulk::appendField(load, QStringLiteral("f"), true);
            }
            bulk::copyInto(m_db, what, QStringLiteral("uuid_rows"), load);
            checkCancel();
        });
    return fileLinks;
}

void UuidEngine::linkFilesFrom(const QString& table, const QString& attidType, const QString& what)
{
    const QString files = QStringLiteral("files");
    const std::optional<bulk::ColumnTypes> columns = bulk::columnTypes(m_db, files);
    if (!columns) {
        m_log(QStringLiteral("Table files does not exist, the file links of ") + table +
              QStringLiteral(" are passed over"));
        return;
    }
    if (lacksColumns(files, *columns, {QStringLiteral("fileid")},
                     QStringLiteral(", which the file links of ") + table +
                         QStringLiteral(" need,")))
        return;
    addMissingColumns(m_db, what, files, *columns, {QStringLiteral("parentid")});
    // A file that several rows name takes the link of the last of them.
    bulk::run(
        m_db, what,
        QStringLiteral("UPDATE files AS f SET parentid = k.attuid FROM (SELECT DISTINCT ON "
                       "(attid) attid, attuid FROM uuid_rows WHERE NOT kept AND attuid IS "
                       "NOT NULL AND attid IS NOT NULL ORDER BY attid, docid DESC) AS k "
                       "WHERE %1")
            .arg(sameValue(QStringLiteral("f.fileid"), columns->value(QStringLiteral("fileid")),
                           QStringLiteral("k.attid"), attidType)));
}

void UuidEngine::linkFilesBackward()
{
    const QString what = QStringLiteral("file links");
    inTransaction(what, [&] {
        const QString files = QStringLiteral("files");
        const std::optional<bulk::ColumnTypes> columns = bulk::columnTypes(m_db, files);
        if (!columns) {
            m_log(QStringLiteral("Table files does not exist, passed over"));
            return;
        }
        if (lacksColumns(files, *columns,
                         {QStringLiteral("fileid"), QStringLiteral("credate"),
                          QStringLiteral("parent"), QStringLiteral("list")}))
            return;
        // Without both link columns every row is unlinked.
        const QString unlinked =
            columns->contains(QStringLiteral("id")) && columns->contains(QStringLiteral("parentid"))
                ? QStringLiteral(" FROM files WHERE id IS NULL OR parentid IS NULL")
                : QStringLiteral(" FROM files");
        const QueryResult counted =
            bulk::run(m_db, what, QStringLiteral("SELECT count(*)") + unlinked);
        const qint64 count = counted.integer(0, 0).value_or(0);
        m_progress.items.max = count;
        bulk::createTemp(m_db, what, QStringLiteral("uuid_files"),
                         QStringLiteral("SELECT fileid, parent, NULL::text AS list, NULL::uuid AS "
                                        "id, NULL::uuid AS parentid FROM files"));
        CreationInstants instants;
        RandomUuids randoms;
        qint64 r = 0;
        std::optional<QString> lastFileid;
        bulk::forEachBatch(
            m_db, what,
            QStringLiteral("SELECT fileid, %1, parent, list").arg(CredateSeconds) + unlinked +
                QStringLiteral(" ORDER BY fileid"),
            m_batchRows, [&](const QueryResult& rows) {
                QByteArray load;
                load.reserve(static_cast<qsizetype>(rows.rows()) * RowBytes);
                for (int i = 0; i < rows.rows(); ++i, ++r) {
                    m_progress.items.value = r;
                    m_progress.changed();
                    const QString fileid = rows.text(i, 0);
                    if (rows.isNull(i, 0) || fileid == lastFileid)
                        continue;
                    lastFileid = fileid;
                    const qint64 instant = instants.of(rows.integer(i, 1));
                    const QString list = rows.text(i, 3);
                    bulk::appendField(load, fileid);
                    bulk::appendField(load, rows.isNull(i, 2) ? QString() : rows.text(i, 2));
                    bulk::appendField(
                        load, list.isEmpty() ? QString() : (QStringLiteral("l_") + list).toLower());
                    bulk::appendField(load, RecordUuid::createuuid(instant, randoms.next()));
                    bulk::appendField(load, RecordUuid::createuuid(instant, randoms.next()), true);
                }
                bulk::copyInto(m_db, what, QStringLiteral("uuid_files"), load);
                checkCancel();
            });
        bulk::run(m_db, what, QStringLiteral("ANALYZE uuid_files"));
        // The list rows first and files last, in the order of the list passes.
        const QueryResult lists =
            bulk::run(m_db, what,
                      QStringLiteral("SELECT DISTINCT list FROM uuid_files WHERE list IS NOT NULL "
                                     "AND parent IS NOT NULL ORDER BY list"));
        for (int i = 0; i < lists.rows(); ++i) {
            checkCancel();
            linkListRows(lists.text(i, 0), columns->value(QStringLiteral("parent")), what);
        }
        checkCancel();
        addMissingColumns(m_db, what, files, *columns,
                          {QStringLiteral("id"), QStringLiteral("parentid")});
        bulk::run(m_db, what,
                  QStringLiteral("UPDATE files AS f SET id = COALESCE(f.id, k.id), "
                                 "parentid = k.parentid FROM uuid_files AS k "
                                 "WHERE f.fileid = k.fileid AND (f.id IS NULL OR f.parentid IS "
                                 "NULL)"));
        m_progress.items.value = count > 0 ? count - 1 : 0;
    });
}

void UuidEngine::linkListRows(const QString& table, const QString& parentType, const QString& what)
{
    const std::optional<bulk::ColumnTypes> columns = bulk::columnTypes(m_db, table);
    if (!columns) {
        m_log(QStringLiteral("Table ") + table +
              QStringLiteral(" named by files does not exist, passed over"));
        return;
    }
    if (lacksColumns(table, *columns, {QStringLiteral("docid")}, QStringLiteral(" named by files")))
        return;
    const QString l = m_db.identifier(table);
    addMissingColumns(m_db, what, table, *columns, {QStringLiteral("attuid")});
    // A list row that several files name takes the link of the last of them.
    bulk::run(
        m_db, what,
        QStringLiteral("UPDATE %1 AS l SET attuid = k.parentid FROM (SELECT DISTINCT ON "
                       "(parent) parent, parentid FROM uuid_files WHERE list = $1 AND "
                       "parent IS NOT NULL ORDER BY parent, fileid DESC) AS k WHERE %2")
            .arg(l, sameValue(QStringLiteral("l.docid"), columns->value(QStringLiteral("docid")),
                              QStringLiteral("k.parent"), parentType)),
        {table});
}

} // namespace kestovan
