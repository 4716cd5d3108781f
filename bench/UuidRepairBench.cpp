// How the UUID repair scales: a list of 10,000 and of 100,000 rows with two
// sub-rows each, repaired in a throw-away cluster, against a bare UPDATE that
// gives the same tables random UUIDs in the same run; then a list of 250,000
// rows with 500,000 sub-rows, repaired and filled anew as the conversion does,
// for the peak memory. Prints the times, the two ratios and the peak memory
// after the small list and after the large one, and ends with 1 when a limit
// is missed.
#include "common/InstallPaths.h"
#include "desktop/convert/UuidEngine.h"
#include "desktop/servers/DatabaseConnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

using namespace kestovan;

namespace {

// Time in proportion to the rows would give a ratio of 10 between 100,000 and 10,000 rows. The
// limit of 15 allows some spread above that, while quadratic cost, with a ratio near 100, misses
// it clearly.
constexpr double MaxRatioToBareUpdate = 2.0;
constexpr double MaxRatioToTenfewer = 15.0;
constexpr double MaxMemoryMiB = 100.0;
constexpr int MemoryRows = 250000;
const QString Programs = paths::systemPostgresBin();

// A crash or a nonzero exit code gives false, after the program's output is printed. The channels
// are merged, so readAll() holds what it wrote to either of them.
bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL overrides the other locale variables, so the messages come untranslated whatever the
    // user's language.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(Programs + QLatin1Char('/') + program, arguments);
    process.waitForFinished(300000);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed:\n%s\n", qPrintable(program),
                     process.readAll().constData());
        return false;
    }
    return true;
}

// Port 0 lets the system choose an unused port. The listening socket closes when `server` is
// destroyed on return, which leaves the port for PostgreSQL to bind.
int freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// A failed statement ends the whole benchmark with 2, so no time is printed for work that was not
// done, and 1 keeps its meaning of a missed limit.
void sql(DatabaseConnection& db, const QString& statement)
{
    db.execute(statement);
    if (db.hasError()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(statement), qPrintable(db.errorMessage()));
        std::exit(2);
    }
}

// One list of `rows` rows, each with two sub-rows and every tenth with a file.
void fill(DatabaseConnection& db, int rows)
{
    // The inserts below do not name the uuid columns, so these start out null; giving them values
    // is the work that is timed later.
    sql(db, QStringLiteral("CREATE TABLE l_500 (docid bigint, credate timestamp, attid bigint, "
                           "f_1 text default '', id uuid, attuid uuid)"));
    sql(db, QStringLiteral("CREATE TABLE l_500_1 (parent bigint, itemid bigint, f_1 text "
                           "default '', id uuid, parentid uuid)"));
    sql(db, QStringLiteral("CREATE TABLE files (fileid bigint, parent bigint, list text, "
                           "credate timestamp, parentid uuid)"));
    sql(db, QStringLiteral("INSERT INTO l_500 (docid, credate, attid, f_1) SELECT n, "
                           "timestamp '2020-01-01' + n * interval '1 minute', "
                           "CASE WHEN n % 10 = 0 THEN n ELSE 0 END, 'row ' || n "
                           "FROM generate_series(1, %1) n")
                .arg(rows));
    // The integer division gives every list row two sub-rows: n = 0 and 1 have parent 1, n = 2 and
    // 3 have parent 2. With 10,000 rows the last n is 19,999, whose parent is 9,999 + 1 = 10,000,
    // the last docid.
    sql(db, QStringLiteral("INSERT INTO l_500_1 (parent, itemid, f_1) SELECT n / 2 + 1, n, "
                           "'sub ' || n FROM generate_series(0, %1) n")
                .arg(2 * rows - 1));
    // The series 10, 20, 30 and so on meets exactly the rows whose attid is not 0, with fileid
    // equal to that attid and parent equal to the docid.
    sql(db, QStringLiteral("INSERT INTO files (fileid, parent, list, credate) SELECT n, n, "
                           "'500', now() FROM generate_series(10, %1, 10) n")
                .arg(rows));
    // Gives the planner statistics that fit the loaded rows. VACUUM cannot run inside a
    // transaction block, so fill() needs a connection without an open transaction.
    sql(db, QStringLiteral("VACUUM ANALYZE"));
}

double secondsOf(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

struct Figures
{
    double repair = 0;
    double bare = 0;
};

// The names must agree with fill(): list 500 with sub-list 1 stands for the tables l_500 and
// l_500_1, and '500' is also what the files rows carry in their list column.
const ListDefinition List{QStringLiteral("500"), {QStringLiteral("1")}};

// A database named `name` with one list of `rows` rows, and as many copies of
// it as `copies` names.
void makeDatabase(const ConnectionSettings& cluster, const QString& name, int rows,
                  const QStringList& copies = {})
{
    DatabaseConnection postgres(cluster);
    postgres.connect();
    // The name goes into the statement unquoted, so it has to be a plain lower-case identifier
    // such as repair_10000. CREATE DATABASE, too, cannot run inside a transaction block.
    sql(postgres, QStringLiteral("CREATE DATABASE ") + name);
    {
        DatabaseConnection db(cluster.withDatabase(name));
        db.connect();
        fill(db, rows);
    }
    // A template must have no connection open.
    for (const QString& copy : copies)
        sql(postgres, QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(copy, name));
}

// Counts the sub-rows whose parentid equals the id of the row their parent number names, and ends
// the program unless that is all of them: 20,000 for 10,000 rows. A null on either side does not
// compare as equal, so a row left without a UUID lowers the count.
void checkLinks(DatabaseConnection& db, int rows)
{
    const QString check =
        db.execute(QStringLiteral("SELECT count(*) FROM l_500_1 s JOIN l_500 l "
                                  "ON l.docid = s.parent WHERE s.parentid = l.id"))
            .text(0, 0);
    if (check.toInt() != 2 * rows) {
        std::fprintf(stderr, "the pass linked %s sub-rows of %d\n", qPrintable(check), 2 * rows);
        std::exit(2);
    }
}

Figures measure(const ConnectionSettings& cluster, int rows)
{
    const QString repaired = QStringLiteral("repair_%1").arg(rows);
    const QString bare = QStringLiteral("bare_%1").arg(rows);
    // The copy is made before the repair runs, so both measurements start from the same rows with
    // empty uuid columns.
    makeDatabase(cluster, repaired, rows, {bare});
    Figures figures;
    DatabaseConnection db(cluster.withDatabase(repaired));
    db.connect();
    UuidProgress progress;
    UuidEngine engine(db, progress, [](const QString&) {});
    figures.repair = secondsOf([&] { engine.fillList(List, ListPass::AppDefRepair); });

    DatabaseConnection other(cluster.withDatabase(bare));
    other.connect();
    figures.bare = secondsOf([&] {
        // One transaction around both updates puts a single commit into the measured time, instead
        // of one for each statement.
        sql(other, QStringLiteral("BEGIN"));
        sql(other, QStringLiteral("UPDATE l_500 SET id = gen_random_uuid()"));
        sql(other, QStringLiteral("UPDATE l_500_1 SET id = gen_random_uuid()"));
        sql(other, QStringLiteral("COMMIT"));
    });
    // Checked only after both timings, so that the join adds nothing to either figure.
    checkLinks(db, rows);
    return figures;
}

struct LargeFigures
{
    double repair = 0;
    double fill = 0;
};

// The repair, then the conversion's fill, of a large list.
LargeFigures measureLarge(const ConnectionSettings& cluster, int rows)
{
    const QString name = QStringLiteral("large_%1").arg(rows);
    makeDatabase(cluster, name, rows);
    DatabaseConnection db(cluster.withDatabase(name));
    db.connect();
    UuidProgress progress;
    UuidEngine engine(db, progress, [](const QString&) {});
    LargeFigures figures;
    figures.repair = secondsOf([&] { engine.fillList(List, ListPass::AppDefRepair); });
    checkLinks(db, rows);
    // This pass meets rows that the repair has already given UUIDs, on the same connection and
    // engine. The second check shows that the links still hold afterwards.
    figures.fill = secondsOf([&] { engine.fillList(List, ListPass::AppDefFill); });
    checkLinks(db, rows);
    return figures;
}

// The highest resident memory of this process so far; the PostgreSQL server's processes are not
// part of it. Linux gives ru_maxrss in KiB, so 51,200 becomes 50 MiB. The value never falls, so
// the figure for the small list has to be read before a larger list runs.
double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (geteuid() == 0) {
        std::fprintf(stderr, "PostgreSQL refuses to run as root: run this as another user\n");
        return 2;
    }
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("data"));
    const int port = freePort();
    // The || starts the server only after initdb has succeeded. The server listens on the loopback
    // address alone, without a Unix socket, and -w waits until it accepts connections, so
    // measure() can connect at once. -N spares initdb its own disk syncs and does not change how
    // the server commits.
    if (!run(QStringLiteral("initdb"),
             {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("kestovanserver"),
              QStringLiteral("--auth=trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
              QStringLiteral("--locale=C"), QStringLiteral("-N")}) ||
        !run(QStringLiteral("pg_ctl"),
             {QStringLiteral("start"), QStringLiteral("-w"), QStringLiteral("-s"),
              QStringLiteral("-l"), dir.filePath(QStringLiteral("log")), QStringLiteral("-o"),
              QStringLiteral("-p %1 -c listen_addresses=127.0.0.1 -c unix_socket_directories=''")
                  .arg(port),
              QStringLiteral("-D"), data}))
        return 2;
    ConnectionSettings cluster;
    cluster.port = port;
    cluster.database = QStringLiteral("postgres");

    const Figures small = measure(cluster, 10000);
    const double smallMemory = peakMiB();
    const Figures large = measure(cluster, 100000);
    const LargeFigures memoryRun = measureLarge(cluster, MemoryRows);
    const double memory = peakMiB();
    // The server must be down before main returns, because `dir` then deletes the data folder
    // under it. The fast mode does not wait for clients to leave.
    run(QStringLiteral("pg_ctl"),
        {QStringLiteral("stop"), QStringLiteral("-w"), QStringLiteral("-m"), QStringLiteral("fast"),
         QStringLiteral("-D"), data});

    // Only the figures of the 100,000-row list are held against the bare UPDATE. A repair of 3.0 s
    // against 2.0 s bare gives 1.5, and against 0.25 s for the small list it gives 12; both pass.
    const double toBare = large.repair / large.bare;
    const double toSmall = large.repair / small.repair;
    std::printf("rows     repair s   bare UPDATE s\n");
    std::printf("10000    %8.3f   %8.3f\n", small.repair, small.bare);
    std::printf("100000   %8.3f   %8.3f\n", large.repair, large.bare);
    std::printf("%d: repair %.3f s, conversion fill %.3f s\n", MemoryRows, memoryRun.repair,
                memoryRun.fill);
    std::printf("repair / bare UPDATE at 100000 rows: %.2f (at most %.0f)\n", toBare,
                MaxRatioToBareUpdate);
    std::printf("100000 / 10000 rows:                 %.2f (at most %.0f)\n", toSmall,
                MaxRatioToTenfewer);
    std::printf("peak memory after 10000 rows:        %.1f MiB\n", smallMemory);
    std::printf("peak memory after %d rows:       %.1f MiB (under %.0f)\n", MemoryRows, memory,
                MaxMemoryMiB);
    // The ratios may equal their limits, but the memory must stay below its own: exactly 100 MiB
    // is a miss.
    const bool within =
        toBare <= MaxRatioToBareUpdate && toSmall <= MaxRatioToTenfewer && memory < MaxMemoryMiB;
    std::printf("%s\n", within ? "within the limits" : "LIMIT MISSED");
    return within ? 0 : 1;
}
