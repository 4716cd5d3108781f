// The one engine behind every UUID pass. A list pass gives the rows of one list
// table, its sub-list rows and their attached files record UUIDs; the passes
// differ only in which rows they visit and which they write (ListPass). The
// file-link pass works from the files table towards the list rows.
//
// Each list, and the file-link pass, is one transaction: a failure rolls it
// back whole, so that no row is left half linked, and leaves as an Error. A
// table that is not there, or that lacks a column the pass reads, is logged
// and passed over. The rows are read a batch at a time, and the UUIDs of the
// list and files rows are made here and loaded with COPY; the sub-rows' UUIDs
// are made by the cluster from their list row's time part. Each table is
// written with one UPDATE.
#pragma once

#include "desktop/convert/BulkStatements.h"
#include "desktop/convert/ListDefinitions.h"
#include "desktop/convert/UuidProgress.h"
#include "desktop/servers/DatabaseConnection.h"

#include <atomic>
#include <functional>

namespace kestovan {

enum class ListPass
{
    AppDefRepair, // rows without id; their sub-rows without id
    ModuleRepair, // rows without id; their sub-rows without id and parentid
    AppDefFill,   // every row anew; every sub-row of a row anew
    ModuleFill,   // rows without id; sub-rows without parentid of every row
};

class UuidEngine
{
public:
    using Log = std::function<void(const QString&)>;

    // `cancel`, when given, is looked at between the steps of a transaction; a
    // set flag rolls the transaction back and leaves as an Error.
    UuidEngine(DatabaseConnection& db, UuidProgress& progress, Log log,
               const std::atomic<bool>* cancel = nullptr);

    // Rows read and loaded at a time: what the pass holds does not grow beyond.
    static constexpr int BatchRows = 10000;
    void setBatchRows(int rows) { m_batchRows = rows; }

    void fillList(const ListDefinition& list, ListPass pass);
    // Every files row without id or parentid gets a new parentid (and an id
    // where it has none), which the list row that the row names takes as its
    // attuid.
    void linkFilesBackward();

private:
    void checkCancel() const;
    void inTransaction(const QString& what, const std::function<void()>& work);
    void fillListRows(const ListDefinition& list, ListPass pass);
    // Loads the visited rows of the list table `l` (a quoted name) into the
    // temporary table uuid_rows, each with its new ids, or with the id it keeps
    // when `keepIds`, and the time part of its creation instant, which its
    // sub-rows' UUIDs share. True when a row names a file.
    bool loadListRows(const QString& l, const QString& visited, bool keepIds, const QString& what);
    // The loaded rows whose docid another row of `l` already gave an id take
    // that id.
    void adoptKnownIds(const QString& l, const QString& what);
    // The files rows that the list rows just written name take their links.
    void linkFilesFrom(const QString& table, const QString& attidType, const QString& what);
    // The list rows that the files rows just written name take their links.
    void linkListRows(const QString& table, const QString& parentType, const QString& what);
    // True, with a log line, when the table lacks a column that the pass reads.
    bool lacksColumns(const QString& table, const bulk::ColumnTypes& columns,
                      const QStringList& needed, const QString& whose = {}) const;

    DatabaseConnection& m_db;
    UuidProgress& m_progress;
    Log m_log;
    const std::atomic<bool>* m_cancel;
    int m_batchRows = BatchRows;
};

} // namespace kestovan
