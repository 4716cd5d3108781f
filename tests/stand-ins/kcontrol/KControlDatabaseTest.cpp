// Backups and restores against the server's own cluster, which the control
// process creates and runs. PostgreSQL refuses root, so these run under
// scripts/test, which tests as an unprivileged account.
#include "common/InstallPaths.h"
#include "common/ShellForm.h"
#include "platform/Process.h"
#include "stand-ins/kcontrol/OwnCluster.h"
#include "tests/stand-ins/kcontrol/KControlHarness.h"
#include "tests/support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace kestovan::test {
namespace {

// Drives a running control process over its frame connection and checks its answers against the
// files and the database themselves. A command goes out with FrameLink::send, waitFor or
// backupOutcome picks the answer from the incoming frames, and runSql looks straight into the
// cluster to see whether the data agrees. Where the database comes up, a test waits for "userlist"
// before its first command. A "kQIT" with an empty value followed by waitForEnd marks the end as
// expected; otherwise the ServerUnderTest destructor demands a process that still serves.
#define SKIP_AS_ROOT()                                                                             \
    if (runsAsRoot())                                                                              \
    GTEST_SKIP() << "PostgreSQL refuses to run as root; scripts/test runs this as kestovan-ci"

// The last "backup.log" text of one backup: its success or its failure.
std::optional<QByteArray> backupOutcome(FrameLink& app, const QByteArray& success)
{
    // The 120 seconds apply to each "backup.log" message anew, so a backup that keeps reporting
    // may take longer in total. waitFor drops messages with other keywords on the way.
    while (std::optional<Message> message = app.waitFor("backup.log", 120s)) {
        // Only the beginning is compared, because a completed backup carries the path of its dump
        // behind the text. Other "backup.log" texts, such as a start message, are passed over.
        if (message->value.startsWith(success) || message->value.startsWith("Backup failed"))
            return message->value;
    }
    // Reached when the time runs out or the connection closes; callers turn it into a text that
    // matches neither outcome.
    return std::nullopt;
}

// Joins the names in id order, so that one comparison covers the whole table. When the query
// fails, for instance because the table or the database is gone, "no answer" comes back, which no
// expected name equals.
QByteArray nameOfCustomer(quint16 port)
{
    return runSql(port, QStringLiteral("data"),
                  QStringLiteral("SELECT string_agg(name, ',' ORDER BY id) FROM customer"))
        .value_or("no answer");
}

TEST(KControlDatabaseTest, RestoresABackupWhollyOrChangesNothing)
{
    // The skip returns from the test body, so it has to stand before the server is created.
    SKIP_AS_ROOT();
    ServerUnderTest server;
    std::unique_ptr<FrameLink> app = server.start(QStringLiteral("0"));
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->waitFor("userlist"));
    const QString cluster = server.dataFolder() + QStringLiteral("/Database");
    // The process id is noted while the cluster runs, because the last check of this test needs it
    // after the control process has ended.
    const qint64 postmaster = platform::process::postmasterPid(cluster);
    ASSERT_GT(postmaster, 0) << server.log().toStdString();
    // The server's own cluster listens on the base port itself, unlike the shared cluster further
    // down.
    const quint16 port = server.basePort();
    ASSERT_TRUE(runSql(port, QStringLiteral("data"),
                       QStringLiteral("CREATE TABLE customer (id int PRIMARY KEY, name text);"
                                      "INSERT INTO customer VALUES (1, 'Müller')")));

    // An empty value names no folder, and the dump then goes to Backup/TQ7K below the shared root,
    // as checked below.
    app->send("kCRB", "");
    const QByteArray outcome = backupOutcome(*app, "Backup completed").value_or("none");
    ASSERT_TRUE(outcome.startsWith("Backup completed: ")) << outcome.constData();
    // "Backup completed: " is 18 characters long, and the rest of the text is the path of the
    // dump.
    const QString dump = QString::fromUtf8(outcome.mid(18));
    EXPECT_EQ(QFileInfo(dump).path(), server.sharedRoot() + QStringLiteral("/Backup/TQ7K"));
    EXPECT_GT(QFileInfo(dump).size(), 0);
    // A leftover "*.partial" file would mean that the dump was reported complete before its
    // temporary file was gone.
    EXPECT_TRUE(QDir(QFileInfo(dump).path()).entryList({QStringLiteral("*.partial")}).isEmpty());

    // The data must differ from the dump before the restore, or "Müller" afterwards would prove
    // nothing: "Schmidt" would show that the restore did not take effect.
    ASSERT_TRUE(runSql(port, QStringLiteral("data"),
                       QStringLiteral("UPDATE customer SET name = 'Schmidt'")));
    // With "short" the control process answers and keeps running, so the restore can follow on the
    // same connection. The empty "kQIT" at the end of the test makes it exit.
    app->send("kQIT", "short");
    ASSERT_TRUE(app->waitFor("kQIT"));
    app->send("kREB", toShellForm(dump).toUtf8());
    // "kBAC" reports a restore that succeeded and "kBAF" one that failed. The backup log is
    // printed on failure because the frame itself does not tell the cause.
    ASSERT_TRUE(app->waitFor("kBAC", 120s)) << server.backupLog().toStdString();
    EXPECT_EQ(nameOfCustomer(port), "Müller");

    // A damaged file: the restore fails and the data stays as it was.
    ASSERT_TRUE(
        runSql(port, QStringLiteral("data"), QStringLiteral("UPDATE customer SET name = 'Weber'")));
    // The third name, "Weber", stands neither in the dump nor in the state before the first
    // restore, so whichever name is found later tells where the data came from.
    QFile good(dump);
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    QByteArray bytes = good.readAll();
    bytes.truncate(bytes.size() / 2);
    // The second half is cut off, and in what remains the bytes at 200, 237, 274 and so on are
    // changed; XOR with a nonzero value alters each of them. The first 200 bytes stay intact, so
    // the file still begins like the real dump and the damage lies further in.
    for (qsizetype i = 200; i < bytes.size(); i += 37)
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
    const QString damaged = server.sharedRoot() + QStringLiteral("/damaged backup.dump");
    QFile bad(damaged);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(bytes);
    // The buffered bytes must reach the disk before the control process opens the file.
    bad.close();
    app->send("kREB", toShellForm(damaged).toUtf8());
    EXPECT_TRUE(app->waitFor("kBAF", 120s));
    EXPECT_EQ(nameOfCustomer(port), "Weber");

    // A whole backup, while someone still works in the database: nothing changes either.
    QProcess session;
    // Without a command argument psql reads from its standard input, so it stays connected to the
    // database for as long as the test keeps that channel open.
    session.start(QDir(paths::systemPostgresBin()).filePath(QStringLiteral("psql")),
                  {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-h"),
                   QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(port),
                   QStringLiteral("-U"), QStringLiteral("kestovanserver"), QStringLiteral("-d"),
                   QStringLiteral("data")});
    ASSERT_TRUE(session.waitForStarted());
    session.write("SELECT 1;\n");
    // The answer to the query proves that the session is connected. Without this wait the restore
    // could run before psql has reached the database, and would then meet no obstacle.
    ASSERT_TRUE(session.waitForReadyRead(10000));
    app->send("kREB", toShellForm(dump).toUtf8());
    EXPECT_TRUE(app->waitFor("kBAF", 120s));
    // End of input makes psql quit, which frees the database before the checks and the shutdown.
    session.closeWriteChannel();
    session.waitForFinished();
    EXPECT_EQ(nameOfCustomer(port), "Weber");
    // The backslash makes the underscore literal in LIKE, where it would otherwise stand for any
    // character. A leftover such as data_restoring is counted, while data itself is not.
    EXPECT_EQ(
        runSql(port, QStringLiteral("data"),
               QStringLiteral("SELECT count(*) FROM pg_database WHERE datname LIKE 'data\\_%'")),
        "0");

    app->send("kQIT", "");
    EXPECT_TRUE(app->waitFor("kQIT", 60s));
    ASSERT_TRUE(server.waitForEnd(60s));
    // Ending the control process must take its own cluster along; a postmaster still alive here
    // would have been left behind.
    EXPECT_FALSE(platform::process::alive(postmaster));
}

// Runs the control process twice on the same folders. The leftover database is created by hand
// during the first run, and the second start has to find and remove it.
TEST(KControlDatabaseTest, WhatARestoreCutShortLeftIsNamedAndDroppedAtTheNextStart)
{
    SKIP_AS_ROOT();
    ServerUnderTest server;
    const quint16 port = server.basePort();
    // Asks through the data database, so it can be used in both runs: the port and the cluster
    // folder stay the same.
    const auto leftOver = [&] {
        return runSql(port, QStringLiteral("data"),
                      QStringLiteral("SELECT count(*) FROM pg_database WHERE datname = "
                                     "'data_restoring'"))
            .value_or("no answer");
    };
    {
        // The link lives in this inner block, so the first connection is gone before the second
        // start opens another.
        std::unique_ptr<FrameLink> app = server.start(QStringLiteral("0"));
        ASSERT_TRUE(app);
        ASSERT_TRUE(app->waitFor("userlist"));
        // What a restore leaves when its control process ends in the middle of it.
        ASSERT_TRUE(runSql(port, QStringLiteral("postgres"),
                           QStringLiteral("CREATE DATABASE data_restoring")));
        ASSERT_TRUE(runSql(port, QStringLiteral("data_restoring"),
                           QStringLiteral("CREATE TABLE customer (id int)")));
        // Shows that the query does see the leftover; otherwise the "0" after the second start
        // could come from a query that never matches.
        ASSERT_EQ(leftOver(), "1");
        app->send("kQIT", "");
        ASSERT_TRUE(app->waitFor("kQIT", 60s));
        // The same QProcess is started again below, which it refuses while the first run is still
        // going.
        ASSERT_TRUE(server.waitForEnd(60s));
    }
    std::unique_ptr<FrameLink> app = server.start(QStringLiteral("0"));
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->waitFor("userlist"));
    // The cleanup must be finished by the time "userlist" arrives, not at some later moment.
    EXPECT_EQ(leftOver(), "0");
    EXPECT_TRUE(server.log().contains(QStringLiteral(
        "a restore that was cut short left the database data_restoring; it is dropped")))
        << server.log().toStdString();
    app->send("kQIT", "");
    EXPECT_TRUE(app->waitFor("kQIT", 60s));
    EXPECT_TRUE(server.waitForEnd(60s));
}

TEST(KControlDatabaseTest, DumpsForTheMigrationAndIntoAChosenFolder)
{
    SKIP_AS_ROOT();
    ServerUnderTest server;
    std::unique_ptr<FrameLink> app = server.start(QStringLiteral("1"));
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->waitFor("userlist"));

    app->send("kESF", "");
    // Read directly and not through backupOutcome, which would skip the start message that is
    // checked here.
    const std::optional<Message> started = app->waitFor("backup.log", 30s);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->value, "ConveterBackupStarted");
    EXPECT_EQ(backupOutcome(*app, "ConveterBackupFinished").value_or("none"),
              "ConveterBackupFinished");
    // This dump goes below the server's data folder, not into the shared Backup folder that "kCRB"
    // uses by default.
    const QString oldBackup = server.dataFolder() + QStringLiteral("/Oldbackup");
    EXPECT_GT(QFileInfo(oldBackup + QStringLiteral("/database.dump")).size(), 0);

    // The migration's dump has a fixed name: a second one replaces the first
    // in one step, so that a failure or a kill on the way leaves one of them.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Renaming a new file over database.dump reports neither event for that name, at most
    // IN_MOVED_FROM for the temporary one. Deleting the old dump first, or moving it aside, does
    // report database.dump and is caught.
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(oldBackup).constData(),
                                  IN_DELETE | IN_MOVED_FROM),
              0);
    app->send("kESF", "");
    EXPECT_EQ(backupOutcome(*app, "ConveterBackupFinished").value_or("none"),
              "ConveterBackupFinished");
    // The buffer is read as inotify_event records, so it needs their alignment.
    alignas(inotify_event) char events[8192];
    QStringList gone;
    for (ssize_t got; (got = ::read(watch, events, sizeof events)) > 0;) {
        // One read may return several records of different length: a 16-byte header and then len
        // bytes of name, padded with zeros. "database.dump" takes 16 bytes with its padding, so
        // the next record begins 32 bytes further on.
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            // Some records, such as the one for an overflowed queue, carry no name, and folders
            // are of no interest here.
            if (event->len > 0 && (event->mask & IN_ISDIR) == 0)
                gone.append(QString::fromUtf8(event->name));
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    EXPECT_FALSE(gone.contains(QStringLiteral("database.dump")))
        << "the first dump was removed before the second took its name";
    EXPECT_GT(QFileInfo(oldBackup + QStringLiteral("/database.dump")).size(), 0);

    // The test does not create this folder, so the backup has to, and the blank in its name has to
    // survive the shell form.
    const QString chosen = server.sharedRoot() + QStringLiteral("/my backups");
    app->send("kCRB", toShellForm(chosen).toUtf8());
    const QByteArray outcome = backupOutcome(*app, "Backup completed").value_or("none");
    ASSERT_TRUE(outcome.startsWith("Backup completed: ")) << outcome.constData();
    EXPECT_EQ(QFileInfo(QString::fromUtf8(outcome.mid(18))).path(), chosen);

    // A folder that cannot be made is a failure, not a backup.
    app->send("kCRB", "/proc/no-backups-here");
    // No "kQIT" follows, so the server's destructor also checks that the control process still
    // serves after the failed backup.
    EXPECT_TRUE(backupOutcome(*app, "Backup completed").value_or("").startsWith("Backup failed"));
}

// A backup into a folder on a full disk fails, leaves no part of a dump, and
// says why. pg_dump itself ends there with success and an empty archive.
TEST(KControlDatabaseTest, ABackupOnAFullDiskNamesTheCause)
{
    SKIP_AS_ROOT();
    KESTOVAN_ON_SMALL_DISK(256 * 1024);
    ServerUnderTest server;
    std::unique_ptr<FrameLink> app = server.start(QStringLiteral("0"));
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->waitFor("userlist"));
    const QString folder = QDir(SmallDisk::path()).filePath(QStringLiteral("backups"));
    // The folder is made before the disk is filled, so that the backup fails while writing the
    // dump and not because its folder is missing.
    ASSERT_TRUE(QDir().mkpath(folder));
    SmallDisk::fill();

    app->send("kCRB", toShellForm(folder).toUtf8());
    const QByteArray outcome = backupOutcome(*app, "Backup completed").value_or("none");
    EXPECT_TRUE(outcome.startsWith("Backup failed")) << outcome.constData();
    EXPECT_TRUE(outcome.contains(std::strerror(ENOSPC))) << outcome.constData();
    EXPECT_TRUE(QDir(folder).isEmpty()) << QDir(folder).entryList().join(u' ').toStdString();

    app->send("kQIT", "");
    EXPECT_TRUE(app->waitFor("kQIT", 60s));
    EXPECT_TRUE(server.waitForEnd(60s));
}

// A database that does not come up, whatever stops it, leaves no server that
// looks running: the application hears "kPE" "postgres" instead of a greeting,
// no balancer starts, and the control process ends with a failure.
TEST(KControlDatabaseTest, ADatabaseThatDoesNotStartIsReportedAndEndsTheControlProcess)
{
    SKIP_AS_ROOT();
    enum class Obstacle
    {
        SilentListenerOnIPv4,
        ListenerOnEveryAddress,
        ClusterFolderIsAFile
    };
    // Each round gets a server with fresh folders and ports, so one obstacle cannot influence the
    // next.
    for (const Obstacle obstacle :
         {Obstacle::SilentListenerOnIPv4, Obstacle::ListenerOnEveryAddress,
          Obstacle::ClusterFolderIsAFile}) {
        // A failure inside the loop is printed with 0, 1 or 2, the obstacle's position in the
        // enum.
        SCOPED_TRACE(static_cast<int>(obstacle));
        ServerUnderTest server;
        // A listener that takes connections and never answers, as another
        // program holding the server's port would.
        QTcpServer squatter;
        if (obstacle == Obstacle::SilentListenerOnIPv4)
            ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, server.basePort()));
        else if (obstacle == Obstacle::ListenerOnEveryAddress)
            ASSERT_TRUE(squatter.listen(QHostAddress::Any, server.basePort()));
        else {
            // The data folder does not exist before the first start, and the blocking file needs
            // it as its parent.
            ASSERT_TRUE(QDir().mkpath(server.dataFolder()));
            QFile blocker(server.dataFolder() + QStringLiteral("/Database"));
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }

        std::unique_ptr<FrameLink> app = server.start(QStringLiteral("0"));
        ASSERT_TRUE(app) << server.log().toStdString();
        // The first frame is taken as it comes; waitFor would drop a greeting sent before "kPE",
        // which this test must notice.
        const std::optional<Message> first = app->next(60s);
        ASSERT_TRUE(first) << server.log().toStdString();
        EXPECT_EQ(first->keyword, "kPE");
        EXPECT_EQ(first->value, "postgres");
        EXPECT_TRUE(app->closedByPeer(30s));
        // Besides making the exit code valid, seeing the end here tells the destructor that it was
        // expected.
        ASSERT_TRUE(server.waitForEnd(30s)) << server.log().toStdString();
        EXPECT_EQ(server.exitCode(), 1);
        const QString log = server.log();
        EXPECT_TRUE(log.contains(QStringLiteral("the server's database does not run")))
            << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("KBalancer"))) << log.toStdString();
        EXPECT_LE(
            platform::process::postmasterPid(server.dataFolder() + QStringLiteral("/Database")), 0);
    }
}

TEST(KControlDatabaseTest, UsesTheServersDatabaseInTheSharedCluster)
{
    SKIP_AS_ROOT();
    ServerUnderTest server;
    // The shared cluster, as the supervisor would run it: the system base port + 90.
    const int systemBasePort = server.sharedClusterMode().toInt();
    QTemporaryDir clusterFolder;
    kcontrol::OwnCluster shared(clusterFolder.filePath(QStringLiteral("Database")),
                                systemBasePort + 90,
                                clusterFolder.filePath(QStringLiteral("cluster.log")));
    QString error;
    // Each step needs the one before it, and the chain stops at the first failure, whose text is
    // then in error. The database bears the server's id in lower case, tq7k for TQ7K, where an own
    // cluster calls it data.
    ASSERT_TRUE(shared.create(&error) && shared.start(&error) &&
                shared.ensureDatabase(QStringLiteral("tq7k"), &error))
        << error.toStdString();
    const auto port = static_cast<quint16>(systemBasePort + 90);
    ASSERT_TRUE(
        runSql(port, QStringLiteral("tq7k"),
               QStringLiteral("CREATE TABLE article (id int); INSERT INTO article VALUES (7)")));

    std::unique_ptr<FrameLink> app = server.start(server.sharedClusterMode());
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->waitFor("userlist"));
    app->send("kCRB", "");
    const QByteArray outcome = backupOutcome(*app, "Backup completed").value_or("none");
    ASSERT_TRUE(outcome.startsWith("Backup completed: ")) << outcome.constData();

    // With the row deleted, the 7 expected below can only come out of the dump.
    ASSERT_TRUE(runSql(port, QStringLiteral("tq7k"), QStringLiteral("DELETE FROM article")));
    app->send("kQIT", "short");
    ASSERT_TRUE(app->waitFor("kQIT"));
    app->send("kREB", toShellForm(QString::fromUtf8(outcome.mid(18))).toUtf8());
    EXPECT_TRUE(app->waitFor("kBAC", 120s)) << server.backupLog().toStdString();
    EXPECT_EQ(runSql(port, QStringLiteral("tq7k"), QStringLiteral("SELECT id FROM article")), "7");

    app->send("kQIT", "");
    ASSERT_TRUE(server.waitForEnd(60s));
    // The shared cluster is not the control process's to stop, nor to create.
    EXPECT_TRUE(shared.running());
    EXPECT_FALSE(QFileInfo::exists(server.dataFolder() + QStringLiteral("/Database")));
    EXPECT_TRUE(shared.stop(&error)) << error.toStdString();
}

} // namespace
} // namespace kestovan::test
