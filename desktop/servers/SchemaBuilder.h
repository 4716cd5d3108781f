// Makes and keeps up to date the database of one server: the database itself
// with its session tables, the system tables, one table per list and sub-list
// of the application definition, the id sequences, the named search indexes,
// and the record-identifier and user columns.
//
// A table that exists is brought in line with its definition and never
// dropped, unless it has no columns at all; rows are kept. Running the
// builder again on an up-to-date database changes nothing. Progress and
// refusals go to the status log; the builder goes on after a refused statement.
//
// The add-server dialog calls, in this order: newDB, then (with its two
// connections open) UpdateStructure, then UpdateStructureNew.
#pragma once

#include "desktop/servers/ApplicationDefinition.h"
#include "desktop/servers/ColumnReconciler.h"
#include "desktop/servers/ConnectionSettings.h"
#include "desktop/servers/Psql.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace kestovan {

class DatabaseConnection;
class SearchIndexes;

class SchemaBuilder
{
public:
    // `serverId`: the server's identifier, whose lower-case form names its
    // database. `appDef`: the application definition's JSON text. `cluster`:
    // where the shared cluster is (its database is ignored). `psqlProgram`:
    // empty for the client of the installed components.
    SchemaBuilder(QString serverId, QString appDef, ConnectionSettings cluster,
                  QString psqlProgram = {});
    ~SchemaBuilder();

    // True for an identifier of letters and digits, which alone may name a database.
    static bool isServerId(const QString& id);
    QString databaseName() const { return m_serverId.toLower(); }
    // The settings of a connection to this server's database.
    ConnectionSettings databaseSettings() const;

    // Creates the server's database with its session and notifications tables,
    // through the cluster's client; each failure gets a status-log line. True
    // when every step succeeded. Throws for an identifier that may not name a
    // database.
    bool newDB();

    // Builds or updates the tables, sequences and indexes. `mdb` carries the
    // tables and indexes, `sysdb` the sequences; both to this server's database.
    void UpdateStructure(DatabaseConnection& mdb, DatabaseConnection& sysdb);

    // Adds the sequences and the identifier, password-hash, name, avatar and
    // database columns where they are missing. Throws where the application
    // definition lacks what it needs.
    void UpdateStructureNew();

    // What the database still lacks of the tables, columns, sequences and
    // named indexes that the three steps above make: "table.column", a table,
    // a sequence or an index name each, in lower case; empty when everything is there. The builder
    // goes on past refused statements, so this is how a caller learns that the cluster refused or
    // went away half-way. A database that cannot be reached lacks everything and answers with its
    // name.
    QStringList missingParts() const;

private:
    // Whether the table exists with columns; brings those in line with the
    // definition on the way. A table without columns is dropped and answers false.
    bool dbHasTableAndFields(const QString& table, const QString& definition);
    void CreateTables(const QString& table, const QString& definition);
    // The list and sub-list tables; ends at the first list entry that lacks a key.
    void buildListTables();
    void checkAndCreate(const QString& table, const QString& definition);

    QString m_serverId;
    QString m_appDef;
    ConnectionSettings m_cluster;
    Psql m_psql;

    // Set for the length of an UpdateStructure run.
    DatabaseConnection* m_mdb = nullptr;
    std::unique_ptr<ApplicationDefinition> m_definition;
    std::unique_ptr<SearchIndexes> m_indexes;
    std::unique_ptr<ColumnReconciler> m_reconciler;
};

} // namespace kestovan
