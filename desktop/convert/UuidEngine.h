// The one engine behind every UUID pass. A list pass gives the rows of one list
// table, its sub-list rows and their attached files record UUIDs; the passes
// differ only in which rows they visit and which they write (ListPass). The
// file-link pass works from the files table towards the list rows.
//
// Each list, and the file-link pass, is one transaction: a failure rolls it
// back whole, so that no row is left half linked, and leaves as an Error. A
// table that is not there is logged and passed over. The UUIDs are made here,
// loaded with COPY and written with one UPDATE per table.
#pragma once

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

    void fillList(const ListDefinition& list, ListPass pass);
    // Every files row without id or parentid gets a new parentid (and an id
    // where it has none), which the list row that the row names takes as its
    // attuid.
    void linkFilesBackward();

private:
    void checkCancel() const;
    void inTransaction(const QString& what, const std::function<void()>& work);
    void fillListRows(const ListDefinition& list, ListPass pass);

    DatabaseConnection& m_db;
    UuidProgress& m_progress;
    Log m_log;
    const std::atomic<bool>* m_cancel;
};

} // namespace kestovan
