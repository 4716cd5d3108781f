// The steps of a backup and of a restore. A backup is pg_dump's custom format,
// written beside its final name and renamed only when complete. A restore goes
// into a new database first, which takes the server database's name in one
// transaction when, and only when, it came in whole: otherwise nothing changes.
#pragma once

#include "stand-ins/kcontrol/PostgresTools.h"

#include <QDateTime>

namespace kestovan::kcontrol {

// "<id>_yyyy-MM-dd_HH-mm-ss.dump"
QString backupFileName(const QString& id, const QDateTime& time);
// The name under which a dump is written until it is complete.
QString partialName(const QString& file);

// The dump of the target's database into `file`, and the reading of the dump
// that shows it whole.
QList<ToolStep> dumpSteps(const DatabaseTarget& target, const QString& file);

struct RestorePlan
{
    QList<ToolStep> restore;    // into the new database, then the swap
    QList<ToolStep> cleanup;    // after a failure: the new database goes
    QList<ToolStep> afterwards; // after success: the replaced database goes
};

RestorePlan restorePlan(const DatabaseTarget& target, const QString& file, bool targetExists);

// Whether the cluster holds the target database; false with a reason when it cannot tell.
bool databaseExists(const DatabaseTarget& target, bool* exists, QString* error);

// The name of the database into which a restore of the target goes until it has come in whole.
QString incomingDatabase(const DatabaseTarget& target);
// Drops what a restore that was cut short left of its incoming database;
// `*found` tells whether there was any. False with a reason when the cluster
// could not be asked or the drop failed.
bool dropCutRestore(const DatabaseTarget& target, bool* found, QString* error);

} // namespace kestovan::kcontrol
