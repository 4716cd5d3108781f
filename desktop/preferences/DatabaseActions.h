// The maintenance actions of the database page on a server's own database:
// marking open project mails done, and the mail reset that makes the mail
// component compare the whole mail stock again. In supervisor mode the
// server's database is the one named by its identifier in the shared
// cluster; otherwise the server runs its own cluster, whose database "data"
// listens on the server's base port.
#pragma once

#include "desktop/servers/ConnectionSettings.h"

#include <QString>

namespace kestovan::DatabaseActions {

struct Outcome
{
    bool ok = false;
    QString output; // what the database answered: the rows changed, or why it refused
};

ConnectionSettings databaseOf(const QString& serverId, qint64 basePort, bool sharedCluster,
                              int sharedClusterPort = kestovan::sharedClusterPort());

// Marks the project mails that are new or to do as done and read.
Outcome markProjectMailsDone(const ConnectionSettings& database);

// Deletes the mail settings that name the IMAP account state and every
// received-mail record, in one transaction: both or neither.
Outcome resetMail(const ConnectionSettings& database);

// Ends this installation's mail component processes; returns how many ended.
int endMailComponent();

} // namespace kestovan::DatabaseActions
