// The control process where `localhost` also names ::1, as on a stock Debian
// machine, and someone else listens on [::1] at its cluster's port first: the
// clusters it starts hold 127.0.0.1 alone, and its backups and restores reach
// them there and never the other listener.
#include "common/ShellForm.h"
#include "stand-ins/kcontrol/OwnCluster.h"
#include "tests/stand-ins/kcontrol/KControlHarness.h"
#include "tests/support/LocalhostOnIPv6.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace kestovan::test {
namespace {

// The text that ends one backup: its success or its failure.
QByteArray backupOutcome(FrameLink& app)
{
    // The 120 s limit applies to each backup.log message, not to the whole backup: every progress
    // line starts a new wait, and the loop ends without an outcome once a wait yields nothing.
    while (const std::optional<Message> message = app.waitFor("backup.log", 120s)) {
        if (message->value.startsWith("Backup completed") ||
            message->value.startsWith("Backup failed"))
            return message->value;
    }
    // Matches neither prefix, so the caller's check for "Backup completed: " fails and prints it.
    return "no outcome";
}

TEST(KControlLocalhostTest, EveryClusterListensOn127001AloneAndBackupsNeverGoToIPv6)
{
    if (runsAsRoot())
        GTEST_SKIP() << "PostgreSQL refuses to run as root; scripts/test runs this as kestovan-ci";
    if (const QString failure = localhostOnIPv6::enter(); !failure.isEmpty())
        GTEST_SKIP() << failure.toStdString();

    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "the shared cluster, started as the supervisor would"
                            : "the server's own cluster, started by the control process");
        ServerUnderTest server;
        QTemporaryDir clusterFolder;
        // Declared after clusterFolder and so destroyed before that folder is removed, also when a
        // failed ASSERT leaves the test early.
        std::unique_ptr<kcontrol::OwnCluster> sharedCluster;
        quint16 port = server.basePort();
        QString database = QStringLiteral("data");
        if (shared) {
            // The mode is a number held as text, and the shared cluster's port lies 90 above it: a
            // mode of 5000 would give 5090.
            port = static_cast<quint16>(server.sharedClusterMode().toInt() + 90);
            database = QStringLiteral("tq7k");
            sharedCluster = std::make_unique<kcontrol::OwnCluster>(
                clusterFolder.filePath(QStringLiteral("Database")), port,
                clusterFolder.filePath(QStringLiteral("cluster.log")));
            QString error;
            ASSERT_TRUE(sharedCluster->create(&error) && sharedCluster->start(&error) &&
                        sharedCluster->ensureDatabase(database, &error))
                << error.toStdString();
        }
        std::unique_ptr<FrameLink> app =
            server.start(shared ? server.sharedClusterMode() : QStringLiteral("0"));
        ASSERT_TRUE(app);
        ASSERT_TRUE(app->waitFor("userlist", 60s)) << server.log().toStdString();

        // The bind succeeds only if the cluster has left [::1] free at this port. From here on, a
        // client that tries ::1 for localhost reaches this listener and is counted.
        IPv6Listener other(port);
        ASSERT_TRUE(other.failure().isEmpty())
            << "the cluster holds [::1] as well: " << other.failure().toStdString();
        // The 7 is in the backup but deleted before the restore, so the final SELECT can find it
        // only if the restore brought it back.
        ASSERT_TRUE(runSql(port, database,
                           QStringLiteral("CREATE TABLE article (id int); "
                                          "INSERT INTO article VALUES (7)")));

        app->send("kCRB", "");
        const QByteArray outcome = backupOutcome(*app);
        ASSERT_TRUE(outcome.startsWith("Backup completed: "))
            << outcome.constData() << server.backupLog().toStdString();
        ASSERT_TRUE(runSql(port, database, QStringLiteral("DELETE FROM article")));
        // With "short" the control process answers and keeps running, ready for the restore; the
        // empty kQIT further down ends it.
        app->send("kQIT", "short");
        ASSERT_TRUE(app->waitFor("kQIT"));
        // "Backup completed: " is 18 characters long, so mid(18) leaves what the backup reported
        // after it, which is then put into shell form for the request.
        app->send("kREB", toShellForm(QString::fromUtf8(outcome.mid(18))).toUtf8());
        EXPECT_TRUE(app->waitFor("kBAC", 120s)) << server.backupLog().toStdString();
        EXPECT_EQ(runSql(port, database, QStringLiteral("SELECT id FROM article")), "7");
        EXPECT_EQ(other.connections(), 0);

        app->send("kQIT", "");
        EXPECT_TRUE(server.waitForEnd(60s));
        // The test started this cluster itself, so it stops it, and only after waiting for its
        // client, the control process, to end.
        if (sharedCluster) {
            QString error;
            EXPECT_TRUE(sharedCluster->stop(&error)) << error.toStdString();
        }
    }
}

} // namespace
} // namespace kestovan::test
