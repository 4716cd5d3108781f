#include "desktop/convert/PasswordRehash.h"

#include "common/Errors.h"
#include "desktop/convert/BulkStatements.h"
#include "desktop/convert/PasswordCipher.h"
#include "desktop/convert/PasswordHash.h"
#include "desktop/servers/DatabaseConnection.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <vector>

namespace kestovan {

namespace {

// bcrypt at cost 12 takes a good part of a second; several users are hashed at
// once, on fewer threads than the machine has cores.
constexpr int HashThreads = 4;

struct UserPasswords
{
    QString userid;
    QString passw;
    QString admpassw;
    // results
    QString hash;
    QString adminHash;
    bool userDecrypted = false;
    bool adminDecrypted = true;
    bool verified = false;
};

void hashOne(UserPasswords& user, const QString& key)
{
    const QString password = PasswordCipher::DecryptStored(user.passw, key);
    user.userDecrypted = !password.isEmpty();
    if (!user.userDecrypted)
        return;
    user.hash = PasswordHash::Make(password);
    user.verified = !user.hash.isEmpty() && PasswordHash::Verify(password, user.hash);
    if (user.admpassw.isEmpty())
        return;
    const QString admin = PasswordCipher::DecryptStored(user.admpassw, key);
    user.adminDecrypted = !admin.isEmpty();
    if (user.adminDecrypted)
        user.adminHash = PasswordHash::Make(admin);
}

} // namespace

KeyCheck checkPasswordKey(const ConnectionSettings& database, const QString& passwordKey)
{
    DatabaseConnection db(database);
    if (!db.connect())
        throw Error(ErrorKind::Other,
                    QStringLiteral("The connection failed. ") + db.errorMessage());
    KeyCheck check;
    if (!bulk::tableExists(db, QStringLiteral("userlist")))
        return check;
    const QueryResult rows =
        bulk::run(db, QStringLiteral("stored passwords"),
                  QStringLiteral("SELECT passw FROM userlist WHERE coalesce(passw, '') <> ''"));
    check.stored = rows.rows();
    // One password that decrypts shows the key to be the right one; a wrong
    // key decrypts none, and each try costs a key derivation.
    for (int r = 0; r < rows.rows() && !check.decrypts; ++r)
        check.decrypts = !PasswordCipher::DecryptStored(rows.text(r, 0), passwordKey).isEmpty();
    return check;
}

RehashOutcome createHashes(const ConnectionSettings& server, const QString& passwordKey,
                           const std::function<void(const QString&)>& log)
{
    DatabaseConnection db(server);
    if (!db.connect())
        throw Error(ErrorKind::Other,
                    QStringLiteral("The connection failed. ") + db.errorMessage());
    const QString what = QStringLiteral("password hashes");
    const QueryResult rows =
        bulk::run(db, what, QStringLiteral("SELECT userid, passw, admpassw FROM userlist"));
    std::vector<UserPasswords> users;
    users.reserve(static_cast<size_t>(rows.rows()));
    for (int r = 0; r < rows.rows(); ++r)
        users.push_back({rows.text(r, 0), rows.text(r, 1), rows.text(r, 2)});

    QThreadPool pool;
    pool.setMaxThreadCount(HashThreads);
    QtConcurrent::blockingMap(&pool, users,
                              [&](UserPasswords& user) { hashOne(user, passwordKey); });

    RehashOutcome outcome;
    bulk::run(db, what, QStringLiteral("BEGIN"));
    try {
        for (const UserPasswords& user : users) {
            if (!user.userDecrypted) {
                log(QStringLiteral("Can't decrypt old password of user ") + user.userid);
                ++outcome.skipped;
                continue;
            }
            if (!user.verified) {
                log(QStringLiteral("Can't verify hash of user ") + user.userid);
                ++outcome.skipped;
                continue;
            }
            if (!user.adminDecrypted)
                log(QStringLiteral("Can't decrypt old administrator password of user ") +
                    user.userid);
            if (user.adminHash.isEmpty())
                bulk::run(db, what,
                          QStringLiteral("UPDATE userlist SET passhash = $1 WHERE userid = $2"),
                          {user.hash, user.userid});
            else
                bulk::run(db, what,
                          QStringLiteral("UPDATE userlist SET passhash = $1, admpasshash = $2 "
                                         "WHERE userid = $3"),
                          {user.hash, user.adminHash, user.userid});
            ++outcome.hashed;
        }
        bulk::run(db, what, QStringLiteral("COMMIT"));
    } catch (...) {
        db.rollback();
        throw;
    }
    return outcome;
}

} // namespace kestovan
