#include "desktop/convert/UuidEngine.h"

#include "common/Errors.h"
#include "desktop/convert/BulkStatements.h"
#include "desktop/convert/RecordUuid.h"

#include <QHash>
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

// What a visited list row hands on to its sub-rows.
struct Parent
{
    QString id;     // the row's id once the pass has handled it
    qint64 instant; // its creation instant, which its sub-rows share
};

std::optional<qint64> wallSeconds(const QueryResult& rows, int row, int column)
{
    return rows.integer(row, column);
}

// The creation instant's wall-clock seconds, read as a whole number so that
// any fraction of a second is dropped before the instant is made.
constexpr QLatin1String CredateSeconds{"floor(extract(epoch FROM credate))::bigint"};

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

void UuidEngine::fillListRows(const ListDefinition& list, ListPass pass)
{
    const PassRule& rule = ruleOf(pass);
    const QString table = list.table();
    const QString what = QStringLiteral("UUIDs of ") + table;
    if (!bulk::tableExists(m_db, table)) {
        m_log(QStringLiteral("Table ") + table + QStringLiteral(" does not exist, passed over"));
        return;
    }
    const QString l = m_db.identifier(table);
    bulk::run(m_db, what,
              QStringLiteral("ALTER TABLE ") + l +
                  QStringLiteral(" ADD COLUMN IF NOT EXISTS id uuid,"
                                 " ADD COLUMN IF NOT EXISTS attuid uuid"));
    QStringList subTables;
    for (const QString& sub : list.subLists) {
        const QString subTable = list.subTable(sub);
        if (!bulk::tableExists(m_db, subTable)) {
            m_log(QStringLiteral("Table ") + subTable +
                  QStringLiteral(" does not exist, passed over"));
            continue;
        }
        bulk::run(m_db, what,
                  QStringLiteral("ALTER TABLE ") + m_db.identifier(subTable) +
                      QStringLiteral(" ADD COLUMN IF NOT EXISTS id uuid,"
                                     " ADD COLUMN IF NOT EXISTS parentid uuid"));
        subTables.append(subTable);
    }
    checkCancel();

    // The list rows.
    const QueryResult rows =
        bulk::run(m_db, what,
                  QStringLiteral("SELECT docid, %1, attid, id FROM %2%3")
                      .arg(CredateSeconds, l,
                           rule.everyRow ? QString() : QStringLiteral(" WHERE id IS NULL")));
    const int count = rows.rows();
    m_progress.items.max = count;
    m_progress.items.value = 0;
    m_progress.changed();
    QHash<QString, Parent> parents;
    parents.reserve(count);
    QHash<QString, QString> fileLinks; // fileid -> parentid; the last row naming a file wins
    QByteArray listRows;
    for (int r = 0; r < count; ++r) {
        m_progress.items.value = r;
        m_progress.changed();
        const QString docid = rows.text(r, 0);
        if (rows.isNull(r, 0) || parents.contains(docid))
            continue;
        const qint64 instant = RecordUuid::creationInstant(wallSeconds(rows, r, 1));
        const bool hasId = !rows.isNull(r, 3);
        if (hasId && !rule.replaceId) {
            parents.insert(docid, {rows.text(r, 3), instant});
            continue;
        }
        const QString id = RecordUuid::createuuid(instant);
        QString attuid;
        const QString attid = rows.text(r, 2);
        if (attid != QLatin1String("0")) {
            attuid = RecordUuid::createuuid(instant);
            if (!rows.isNull(r, 2))
                fileLinks.insert(attid, attuid);
        }
        parents.insert(docid, {id, instant});
        bulk::appendField(listRows, docid);
        bulk::appendField(listRows, id);
        bulk::appendField(listRows, attuid, true);
    }
    checkCancel();

    // The sub-rows of the visited rows, matched by parent and item.
    struct SubLoad
    {
        QString table;
        QByteArray rows;
    };
    std::vector<SubLoad> subLoads;
    for (const QString& subTable : subTables) {
        const QString s = m_db.identifier(subTable);
        const QueryResult subRows =
            bulk::run(m_db, what,
                      QStringLiteral("SELECT parent, itemid FROM %1 WHERE %2")
                          .arg(s, subRowCondition(rule, s)));
        SubLoad load{subTable, {}};
        QSet<QPair<QString, QString>> seen;
        for (int r = 0; r < subRows.rows(); ++r) {
            const auto parent = parents.constFind(subRows.text(r, 0));
            if (parent == parents.constEnd() || subRows.isNull(r, 1))
                continue;
            const QPair<QString, QString> key{subRows.text(r, 0), subRows.text(r, 1)};
            if (seen.contains(key))
                continue;
            seen.insert(key);
            bulk::appendField(load.rows, key.first);
            bulk::appendField(load.rows, key.second);
            bulk::appendField(load.rows, RecordUuid::createuuid(parent->instant));
            bulk::appendField(load.rows, parent->id, true);
        }
        subLoads.push_back(std::move(load));
        checkCancel();
    }

    // Written last, so that every read above saw the rows as they were.
    if (!listRows.isEmpty()) {
        bulk::loadAndUpdate(
            m_db, what, QStringLiteral("uuid_rows"),
            QStringLiteral("SELECT docid, NULL::uuid AS id, NULL::uuid AS attuid FROM ") + l,
            listRows,
            QStringLiteral("UPDATE %1 AS l SET id = k.id, attuid = COALESCE(k.attuid, l.attuid) "
                           "FROM uuid_rows AS k WHERE l.docid = k.docid%2")
                .arg(l, rule.replaceId && rule.everyRow ? QString()
                                                        : QStringLiteral(" AND l.id IS NULL")));
    }
    checkCancel();
    for (const SubLoad& load : subLoads) {
        if (load.rows.isEmpty())
            continue;
        const QString s = m_db.identifier(load.table);
        bulk::loadAndUpdate(
            m_db, what, QStringLiteral("uuid_subrows"),
            QStringLiteral(
                "SELECT parent, itemid, NULL::uuid AS id, NULL::uuid AS parentid FROM ") +
                s,
            load.rows,
            QStringLiteral("UPDATE %1 AS s SET id = k.id, parentid = k.parentid "
                           "FROM uuid_subrows AS k WHERE s.parent = k.parent "
                           "AND s.itemid = k.itemid AND %2")
                .arg(s, subRowCondition(rule, QStringLiteral("s"))));
        checkCancel();
    }
    if (!fileLinks.isEmpty()) {
        if (!bulk::tableExists(m_db, QStringLiteral("files"))) {
            m_log(QStringLiteral("Table files does not exist, the file links of ") + table +
                  QStringLiteral(" are passed over"));
        } else {
            if (!bulk::columnExists(m_db, QStringLiteral("files"), QStringLiteral("parentid")))
                bulk::run(
                    m_db, what,
                    QStringLiteral("ALTER TABLE files ADD COLUMN IF NOT EXISTS parentid uuid"));
            QByteArray links;
            for (auto link = fileLinks.cbegin(); link != fileLinks.cend(); ++link) {
                bulk::appendField(links, link.key());
                bulk::appendField(links, link.value(), true);
            }
            bulk::loadAndUpdate(m_db, what, QStringLiteral("uuid_files"),
                                QStringLiteral("SELECT fileid, NULL::uuid AS parentid FROM files"),
                                links,
                                QStringLiteral("UPDATE files AS f SET parentid = k.parentid "
                                               "FROM uuid_files AS k WHERE f.fileid = k.fileid"));
        }
    }
    m_progress.items.value = count > 0 ? count - 1 : 0;
}

void UuidEngine::linkFilesBackward()
{
    const QString what = QStringLiteral("file links");
    inTransaction(what, [&] {
        if (!bulk::tableExists(m_db, QStringLiteral("files"))) {
            m_log(QStringLiteral("Table files does not exist, passed over"));
            return;
        }
        bulk::run(m_db, what,
                  QStringLiteral("ALTER TABLE files ADD COLUMN IF NOT EXISTS id uuid,"
                                 " ADD COLUMN IF NOT EXISTS parentid uuid"));
        const QueryResult rows =
            bulk::run(m_db, what,
                      QStringLiteral("SELECT fileid, %1, parent, list FROM files "
                                     "WHERE id IS NULL OR parentid IS NULL ORDER BY fileid")
                          .arg(CredateSeconds));
        const int count = rows.rows();
        m_progress.items.max = count;
        // The list rows that the files name, by list; the last file wins.
        QHash<QString, QHash<QString, QString>> listLinks;
        QSet<QString> seen;
        QByteArray fileRows;
        for (int r = 0; r < count; ++r) {
            m_progress.items.value = r;
            m_progress.changed();
            const QString fileid = rows.text(r, 0);
            if (rows.isNull(r, 0) || seen.contains(fileid))
                continue;
            seen.insert(fileid);
            const qint64 instant = RecordUuid::creationInstant(wallSeconds(rows, r, 1));
            const QString id = RecordUuid::createuuid(instant);
            const QString parentid = RecordUuid::createuuid(instant);
            bulk::appendField(fileRows, fileid);
            bulk::appendField(fileRows, id);
            bulk::appendField(fileRows, parentid, true);
            const QString list = rows.text(r, 3);
            if (!list.isEmpty() && !rows.isNull(r, 2))
                listLinks[(QStringLiteral("l_") + list).toLower()].insert(rows.text(r, 2),
                                                                          parentid);
        }
        checkCancel();
        if (!fileRows.isEmpty()) {
            bulk::loadAndUpdate(
                m_db, what, QStringLiteral("uuid_files"),
                QStringLiteral(
                    "SELECT fileid, NULL::uuid AS id, NULL::uuid AS parentid FROM files"),
                fileRows,
                QStringLiteral(
                    "UPDATE files AS f SET id = COALESCE(f.id, k.id), "
                    "parentid = k.parentid FROM uuid_files AS k "
                    "WHERE f.fileid = k.fileid AND (f.id IS NULL OR f.parentid IS NULL)"));
        }
        for (auto links = listLinks.cbegin(); links != listLinks.cend(); ++links) {
            checkCancel();
            const QString& table = links.key();
            if (!bulk::tableExists(m_db, table)) {
                m_log(QStringLiteral("Table ") + table +
                      QStringLiteral(" named by files does not exist, passed over"));
                continue;
            }
            const QString l = m_db.identifier(table);
            bulk::run(m_db, what,
                      QStringLiteral("ALTER TABLE ") + l +
                          QStringLiteral(" ADD COLUMN IF NOT EXISTS attuid uuid"));
            QByteArray rowsOfList;
            for (auto link = links->cbegin(); link != links->cend(); ++link) {
                bulk::appendField(rowsOfList, link.key());
                bulk::appendField(rowsOfList, link.value(), true);
            }
            bulk::loadAndUpdate(m_db, what, QStringLiteral("uuid_links"),
                                QStringLiteral("SELECT docid, NULL::uuid AS attuid FROM ") + l,
                                rowsOfList,
                                QStringLiteral("UPDATE %1 AS l SET attuid = k.attuid "
                                               "FROM uuid_links AS k WHERE l.docid = k.docid")
                                    .arg(l));
        }
        m_progress.items.value = count > 0 ? count - 1 : 0;
    });
}

} // namespace kestovan
