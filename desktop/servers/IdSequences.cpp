/*
 * Brings the sequences behind files.fileid and L_200.docid into step with the highest stored ids.
 * Both update methods take the same path: exists() looks the sequence up, catchUp() moves an
 * existing one on, and a missing one is created, made the column's default and restarted. All
 * statements share one borrowed connection, so an error has to be read before the next statement
 * runs. After a failed creation step the file method stops, whereas the mail method logs it and
 * carries on.
 */
#include "desktop/servers/IdSequences.h"

#include "common/Errors.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/StatusLog.h"
#include "desktop/servers/DatabaseConnection.h"

namespace kestovan {

namespace {

void log(const QString& message)
{
    StatusLog::instance().Log(message);
}

QString number(qint64 value)
{
    return QString::number(value);
}

// A refused restart or read leaves the sequence where it was, and the next ids
// may repeat stored ones: the line carries the cluster's reason.
QString withReason(const QString& place, const DatabaseConnection& db)
{
    // Reads the error state the connection holds at this moment, so it has to be called before
    // another statement runs on `db`.
    return place + QStringLiteral(", DB Error: sysdb.Error, ") + db.errorCode() +
           QStringLiteral(", ") + db.errorMessage();
}

} // namespace

IdSequences::IdSequences(DatabaseConnection* sysdb) : m_sysdb(sysdb) {}

std::optional<bool> IdSequences::exists(const QString& sequence)
{
    // The comparison in the query is case-sensitive and PostgreSQL stores unquoted names in lower
    // case, so `sequence` has to be passed in lower case.
    const QueryResult found = m_sysdb->execute(
        QStringLiteral("SELECT relname FROM pg_class where relname = $1"), {sequence});
    // A refused query is kept apart from "not there", because callers answer a plain false by
    // creating the sequence.
    if (!found.ok())
        return std::nullopt;
    return found.rows() > 0 && found.text(0, 0).compare(sequence, Qt::CaseInsensitive) == 0;
}

void IdSequences::catchUp(const QString& place, const QString& sequence, qint64 maximum)
{
    // A relation name cannot be a bound parameter, so it is joined into the text; the callers here
    // pass fixed names.
    const QueryResult position =
        m_sysdb->execute(QStringLiteral("select last_value, is_called from ") + sequence);
    if (!position.ok()) {
        log(withReason(place, *m_sysdb));
        return;
    }
    const qint64 last = position.integer(0, 0).value_or(0);
    // is_called tells whether last_value has been handed out already. With last_value 41, "t"
    // means the next id is 42, while "f" means it is still 41.
    const qint64 next = position.text(0, 1) == QLatin1String("t") ? last + 1 : last;
    // With a maximum of 41, a next id of 42 is left alone and a next id of 41 leads to a restart
    // at 42. A sequence that is far ahead is never moved back.
    if (next > maximum)
        return;
    log(place + QStringLiteral(", Sequenz wird auf ") + number(maximum + 1) +
        QStringLiteral(" gesetzt."));
    // ALTER SEQUENCE takes no bound parameters, so the number is written out. After RESTART WITH
    // 42 the next nextval() returns 42 itself, not 43.
    m_sysdb->execute(QStringLiteral("alter sequence ") + sequence +
                     QStringLiteral(" restart with ") + number(maximum + 1));
    if (m_sysdb->hasError())
        log(withReason(place, *m_sysdb));
}

void IdSequences::UpdateFileSequence()
{
    const QString place = QStringLiteral("AddServerDialog.UpdateFileSequence");
    guarded("AddServerDialog.UpdateFileSequence", [&] {
        if (!m_sysdb || !m_sysdb->isConnected()) {
            log(place + QStringLiteral(", DB Error:  mdb=NIL!"));
            return;
        }
        const QString dbError = place + QStringLiteral(", DB Error: sysdb.Error");
        log(place +
            QStringLiteral(", Sequenz Check...(SELECT relname FROM pg_class where relname = "
                           "'id_files_seq')"));
        const std::optional<bool> found = exists(QStringLiteral("id_files_seq"));
        // log() returns nothing, so this form writes the line and leaves the lambda in one step.
        if (!found)
            return log(dbError);

        const QString maxQuery = QStringLiteral("SELECT MAX(fileid) AS maxid FROM files");
        // MAX over an empty table still returns one row, holding NULL, which becomes 0 here. No
        // value therefore means a refused query, not an empty table.
        const auto maximum = [&]() -> std::optional<qint64> {
            const QueryResult max = m_sysdb->execute(maxQuery);
            if (!max.ok())
                return std::nullopt;
            return max.integer(0, max.column(QStringLiteral("maxid"))).value_or(0);
        };

        if (*found) {
            log(place + QStringLiteral(", ...gefunden."));
            if (const std::optional<qint64> max = maximum())
                catchUp(place, QStringLiteral("id_files_seq"), *max);
            else
                log(place + QStringLiteral(", DB Error: sysdb.Error OR RS_Max=NIL"));
            return;
        }
        log(place + QStringLiteral(", ... nicht gefunden!."));

        log(place + QStringLiteral(", Maximale fileid der files ermitteln...(") + maxQuery +
            QLatin1Char(')'));
        const std::optional<qint64> max = maximum();
        if (!max)
            return log(place + QStringLiteral(", DB Error: sysdb.Error OR RS_Max=NIL"));
        log(place + QStringLiteral(", ... Max fileid= ") + number(*max));

        log(place + QStringLiteral(", Sequenz wird angelegt/gesetzt..."));
        // The sequence has to exist before the next statement, since PostgreSQL resolves the name
        // inside nextval() when the default is set. IF NOT EXISTS lets this succeed even if the
        // sequence has appeared since the check.
        m_sysdb->execute(QStringLiteral("CREATE SEQUENCE IF NOT EXISTS id_files_seq"));
        if (m_sysdb->hasError())
            return log(dbError);

        log(place + QStringLiteral(", files wird angepasst..."));
        m_sysdb->execute(
            QStringLiteral("ALTER TABLE files ALTER fileid SET DEFAULT nextval('id_files_seq')"));
        if (m_sysdb->hasError())
            return log(dbError);

        // A highest id of 17 restarts at 18 and an empty table at 1. A negative maximum also gives
        // 1, because an ascending sequence has 1 as its default minimum and refuses to restart
        // below it.
        const qint64 restart = *max > 0 ? *max + 1 : 1;
        log(place + QStringLiteral(", Sequenz wird auf ") + number(restart) +
            QStringLiteral(" gesetzt."));
        // The new default is already in force here and a fresh sequence begins at 1, so a refusal
        // is logged with the cluster's reason.
        m_sysdb->execute(QStringLiteral("alter sequence id_files_seq restart with ") +
                         number(restart));
        if (m_sysdb->hasError())
            log(withReason(place, *m_sysdb));
    });
}

void IdSequences::UpdateMailSequence()
{
    const QString place = QStringLiteral("AddServerDialog.UpdateMailSequence");
    guarded("AddServerDialog.UpdateMailSequence", [&] {
        if (!m_sysdb || !m_sysdb->isConnected()) {
            log(place + QStringLiteral(", DB Error:  mdb=NIL!"));
            return;
        }
        const QString dbError = place + QStringLiteral(", DB Error: sysdb.Error");
        // A refused query leaves nothing to read; the operation then ends
        // through the exception handler.
        const auto noResult = [&] {
            log(dbError);
            throw Error(ErrorKind::NilObject, m_sysdb->errorMessage());
        };
        const QString maxQuery = QStringLiteral("SELECT MAX(docid) AS maxid FROM L_200");

        log(place +
            QStringLiteral(", Maximale DocID der Mail Check...(SELECT relname FROM pg_class where "
                           "relname = 'id_l_200_seq)"));
        const std::optional<bool> found = exists(QStringLiteral("id_l_200_seq"));
        if (!found)
            noResult();
        // noResult() throws and never returns, so `found` is known to hold a value here.
        if (*found) {
            log(place + QStringLiteral(", ...gefunden."));
            const QueryResult max = m_sysdb->execute(maxQuery);
            if (!max.ok())
                noResult();
            // For an empty table the maximum is 0, and a sequence whose next value is 1 already
            // lies above it, so catchUp() leaves it alone.
            catchUp(place, QStringLiteral("id_l_200_seq"), max.integer(0, 0).value_or(0));
            return;
        }
        log(place + QStringLiteral(", ... nicht gefunden!."));

        log(place + QStringLiteral(", Maximale DocID der Mails ermitteln... (") + maxQuery +
            QLatin1Char(')'));
        const QueryResult maxResult = m_sysdb->execute(maxQuery);
        if (!maxResult.ok())
            noResult();
        log(place + QStringLiteral(", RS_Max.Field(maxid).StringValue = ") + maxResult.text(0, 0));
        qint64 max = maxResult.integer(0, 0).value_or(0);
        log(place + QStringLiteral(", ... Max DocID = ") + number(max));

        log(place + QStringLiteral(", Sequenz wird angelegt/gesetzt..."));
        m_sysdb->execute(QStringLiteral("CREATE SEQUENCE IF NOT EXISTS id_l_200_seq"));
        if (m_sysdb->hasError())
            log(dbError);

        // PostgreSQL folds unquoted names to lower case, so l_200 here and L_200 in the queries
        // are the same table.
        const QString setDefault =
            QStringLiteral("alter table l_200 alter docid set default nextval('id_l_200_seq')");
        log(place + QStringLiteral(", L_200 wird angepasst...") + setDefault);
        m_sysdb->execute(setDefault);
        if (m_sysdb->hasError())
            log(dbError);

        const QString restart = QStringLiteral("alter sequence id_l_200_seq restart with ");
        // Three cases follow: a highest id of 250 restarts at 251, an empty table restarts at 1,
        // and a negative maximum is not used but read a second time.
        if (max > 0) {
            log(place + QStringLiteral(", Sequenz wird auf ") + number(max + 1) +
                QStringLiteral(" gesetzt... ") + restart + number(max + 1));
            m_sysdb->execute(restart + number(max + 1));
            if (m_sysdb->hasError())
                log(withReason(place, *m_sysdb));
        } else if (max == 0) {
            log(place +
                QStringLiteral(", Sequenz wird auf 1 gesetzt da noch keine Mails vorhanden sind."));
            m_sysdb->execute(restart + QStringLiteral("1"));
            if (m_sysdb->hasError())
                log(withReason(place, *m_sysdb));
        } else {
            log(place + QStringLiteral(", Ungültiger Max-Wert! (") + number(max) +
                QStringLiteral(") ermittelt... noch ein mal...."));
            const QString last =
                QStringLiteral("SELECT docid FROM L_200 order by docid desc limit 1");
            // The second reading sorts the ids instead of using MAX, and its result replaces `max`
            // for the restart below.
            const QueryResult top = m_sysdb->execute(last);
            if (!top.ok())
                noResult();
            max = top.integer(0, 0).value_or(0);
            log(place + QStringLiteral(", ") + last + QStringLiteral(" = ") + number(max));
            log(place + QStringLiteral(", ... Max DocID = ") + number(max));
            log(place + QStringLiteral(", Sequenz wird auf ") + number(max + 1) +
                QStringLiteral(" gesetzt."));
            m_sysdb->execute(restart + number(max + 1));
            if (m_sysdb->hasError())
                log(withReason(place, *m_sysdb));
        }
    });
}

} // namespace kestovan
