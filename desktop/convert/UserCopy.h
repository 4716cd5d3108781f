// The copy of a server's users into the shared database "register", where each
// user is listed with the database it belongs to. A user whose id "register"
// holds already is logged and not copied; the first server's row stays.
#pragma once

#include "desktop/servers/ConnectionSettings.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace kestovan {

// Copies the rows of `userlist` in `server` into `users` of `registerDatabase`,
// each with a new random UUID and `listedAs`, the name under which the
// server's database is reached, as its only entry in db. Returns the ids that were copied, so that
// a failed conversion can take them out again; each user who is not copied gets a line in
// `notCopied`, with why. Throws an Error when a database can't be opened or refuses a statement;
// nothing is copied then.
QList<qint64> CopyUserlist(const ConnectionSettings& server,
                           const ConnectionSettings& registerDatabase, const QString& listedAs,
                           const std::function<void(const QString&)>& log,
                           QStringList* notCopied = nullptr);

// Takes the users with these ids out of `users` again; throws like CopyUserlist.
void RemoveCopiedUsers(const ConnectionSettings& registerDatabase, const QList<qint64>& ids);

} // namespace kestovan
