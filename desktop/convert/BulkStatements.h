// The few statement shapes that the UUID passes are made of, each throwing an
// Error that names what failed, so that one failure ends the transaction it
// belongs to and is seen by whoever runs the pass. Row values are loaded with
// COPY into a temporary table and written with one UPDATE per table, because
// the tables have no index on their keys and one UPDATE per row would take
// time in the square of their size.
#pragma once

#include "desktop/servers/DatabaseConnection.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kestovan::bulk {

// Runs a statement; throws unless the cluster carried it out.
QueryResult run(DatabaseConnection& db, const QString& what, const QString& statement,
                const QStringList& parameters = {});

// True when the table (a name as the cluster keeps it) exists in the schema
// search path.
bool tableExists(DatabaseConnection& db, const QString& table);
bool columnExists(DatabaseConnection& db, const QString& table, const QString& column);

// Appends one field of a COPY row in the text format: NULL for a null text.
void appendField(QByteArray& rows, const QString& value, bool last = false);

// Makes the temporary table `temp` from `shape` (a SELECT ... WITH NO DATA that
// gives its columns their types), loads `rows` into it and runs `update`. The
// table is dropped again, so the name can be used once more in the same
// transaction.
void loadAndUpdate(DatabaseConnection& db, const QString& what, const QString& temp,
                   const QString& shape, const QByteArray& rows, const QString& update);

} // namespace kestovan::bulk
