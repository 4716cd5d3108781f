// The few statement shapes that the UUID passes are made of, each throwing an
// Error that names what failed, so that one failure ends the transaction it
// belongs to and is seen by whoever runs the pass. Rows are read through a
// cursor a batch at a time, so that what the program holds does not grow with
// the table; the values made for them are loaded with COPY into a temporary
// table and written with one UPDATE per table, because the tables have no
// index on their keys and one UPDATE per row would take time in the square of
// their size.
#pragma once

#include "desktop/servers/DatabaseConnection.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace kestovan::bulk {

// Runs a statement; throws unless the cluster carried it out.
QueryResult run(DatabaseConnection& db, const QString& what, const QString& statement,
                const QStringList& parameters = {});

// True when the table (a name as the cluster keeps it) exists in the schema
// search path.
bool tableExists(DatabaseConnection& db, const QString& table);
// The table's columns, each with its type as the cluster writes it; none when
// there is no such table.
using ColumnTypes = QHash<QString, QString>;
std::optional<ColumnTypes> columnTypes(DatabaseConnection& db, const QString& table);

// Runs `query` through a cursor and hands its rows to `batch`, at most `rows`
// at a time. Inside a transaction only.
void forEachBatch(DatabaseConnection& db, const QString& what, const QString& query, int rows,
                  const std::function<void(const QueryResult&)>& batch);

// Appends one field of a COPY row in the text format: NULL for a null text.
void appendField(QByteArray& rows, const QString& value, bool last = false);

// Makes the temporary table `temp`, empty, with the columns of `shape` (a
// SELECT that gives them their types); it goes with the transaction.
void createTemp(DatabaseConnection& db, const QString& what, const QString& temp,
                const QString& shape);
// Loads COPY rows into it.
void copyInto(DatabaseConnection& db, const QString& what, const QString& temp,
              const QByteArray& rows);

} // namespace kestovan::bulk
