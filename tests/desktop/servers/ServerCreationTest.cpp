// Making a new server against real folders, a real registry and, where the
// servers share one cluster, a real temporary cluster: what an Add writes,
// what it refuses before writing anything, and that a failure takes back
// exactly what the Add made.
#include "desktop/servers/ServerCreation.h"

#include "common/InstallPaths.h"
#include "common/ShellForm.h"
#include "desktop/core/App.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Loc.h"
#include "desktop/core/Preferences.h"
#include "desktop/core/StatusLog.h"
#include "desktop/monitor/Registry.h"
#include "desktop/monitor/Tools.h"
#include "desktop/servers/AddServerDialog.h"
#include "desktop/servers/DatabaseConnection.h"
#include "desktop/servers/IncompleteServer.h"
#include "desktop/ui/controls/MediumEdit.h"
#include "platform/AdminRights.h"
#include "tests/desktop/servers/TestAppDef.h"
#include "tests/desktop/servers/TestCluster.h"
#include "tests/support/LocalhostOnIPv6.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempCluster.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace kestovan;

namespace {

// Runs real Adds through ServerCreation::Save() and compares the folders, the registry, the
// message boxes, the log and the cluster's databases with what they should be afterwards. Each
// test works inside a World, which sets the process-wide folders and preferences and seeds the
// random source, so that nextIdentifiers() can foretell the identifier Save() will draw. With
// Preferences::Betafunction off, an Add writes a configuration file only; the cluster fixtures
// switch it on, and then folders, a database and its tables are made too. The later tests break
// such an Add at different points and check that it is taken back or, after a kill, can be
// completed.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every path below a folder, so that a test can tell that nothing else changed.
// Every path under the folder but the application's own log, which keeps the
// internal error reports that a failed step makes.
QStringList tree(const QString& folder)
{
    // Matched at the end of the path together with its parent folder, so a "Logs" folder that an
    // Add makes for a server is still seen.
    const QString log = QStringLiteral("/KestovanServer/Logs");
    QStringList paths;
    // Hidden entries are included, so a temporary file left behind under a dotted name would show
    // up too.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.endsWith(log) && !path.endsWith(log + QStringLiteral("/KestovanServer.txt")))
            paths.append(path);
    }
    // The iterator promises no order, and the tests compare two of these lists with ==.
    paths.sort();
    return paths;
}

// Searches the rows for a part of the text. The log belongs to the whole process, so a hit may
// stem from an earlier step unless the log was cleared in between; World clears it once at its
// start.
bool logHas(const QString& text)
{
    for (const QString& row : StatusLog::instance().rows()) {
        if (row.contains(text))
            return true;
    }
    return false;
}

// The shared folder, registry, dialogs and application object an Add runs in.
struct World
{
    // Expects its members, the shared folder among them, to be built already, and then points the
    // process-wide settings at this test's folders.
    World()
    {
        configurations = paths::configurations();
        QDir().mkpath(configurations);
        QDir().mkpath(paths::components());
        BuilderModule::ConfigurationsFolder = configurations;
        BuilderModule::ComponentsFolder = paths::components();
        // The space in the folder's name makes the shell form returned by dataPath() differ from
        // the plain path.
        data = QDir(shared.path()).filePath(QStringLiteral("Server Data"));
        QDir().mkpath(data);
        // Off by default, so Save() leaves the cluster alone; the cluster fixture turns it on
        // after building its World.
        Preferences::Betafunction = false;
        Preferences::logall = false;
        // Differs from the "DE" that the destructor puts back, so "country:AT" in a written file
        // shows that the setting was read.
        HandleModule::HomeCountry = QStringLiteral("AT");
        StatusLog::instance().clear();
        // The registry's waits return at once.
        registry.pause = [](std::chrono::milliseconds) {};
        // The fixed seed gives the same identifiers in every World. A database that an earlier
        // test left on the same cluster can therefore bear the name of the first draw.
        app.Randomizer().seed(20261229);
    }
    // Puts back the settings that later tests in this process would otherwise inherit.
    // Preferences::logall isn't among them; the next World's constructor sets it.
    ~World()
    {
        BuilderModule::ConfigurationsFolder.clear();
        BuilderModule::ComponentsFolder.clear();
        Preferences::Betafunction = false;
        HandleModule::HomeCountry = QStringLiteral("DE");
    }

    // The next identifiers the application's random source will draw.
    QStringList nextIdentifiers(int count)
    {
        // Drawing from a copy leaves the application's own source where it was, so Save()
        // afterwards draws these same identifiers.
        QRandomGenerator copy = app.Randomizer();
        const QLatin1String alphabet(Tools::IdentifierAlphabet);
        QStringList ids;
        for (int i = 0; i < count; ++i) {
            QString id;
            // Has to draw exactly as the application does, one bounded number per character; a
            // different bound or an extra draw there would make each prediction wrong.
            for (int c = 0; c < Tools::IdentifierLength; ++c)
                id += alphabet.at(static_cast<qsizetype>(copy.bounded(alphabet.size())));
            ids.append(id);
        }
        return ids;
    }

    // Writes the smallest file that these tests need for a server. "extra" goes in behind the base
    // port as it is, so it must bring its own line ends. The registry learns of the server only at
    // its next ReadConfigurations().
    void writeServer(const QString& id, qint64 basePort, const QByteArray& extra = {})
    {
        QFile file(QDir(configurations).filePath(id + QStringLiteral(".conf")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("id:" + id.toUtf8() + "\nname:Other\nbaseport:" + QByteArray::number(basePort) +
                   "\n" + extra);
    }

    // The form Save() is given in these tests, with the space escaped by a backslash.
    QString dataPath() const { return toShellForm(data); }

    // Members are initialised in the order of their declaration, so standing first makes the
    // application object exist before the folder, the dialogs and App. The comma expression calls
    // the function and stores a plain 0.
    int applicationMade = (test::application(), 0);
    test::SharedFolder shared;
    test::DialogScript dialogs;
    App app;
    KMonitor::Registry registry;
    QString configurations;
    QString data;
};

// Refuses every request for administrator rights and remembers them.
class RefusingRights final : public platform::AdminRights
{
public:
    explicit RefusingRights(QStringList* asked) : m_asked(asked) {}
    Result run(const QString& program, const QStringList& arguments) override
    {
        m_asked->append(program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
        // A default-constructed Result stands for a request that wasn't granted.
        return {};
    }

private:
    // Not owned: the list must live until this object has been replaced through setAdminRights().
    QStringList* m_asked;
};

// Nothing listens here: the shared cluster is down.
ConnectionSettings downCluster()
{
    // Everything but the port keeps its default value.
    ConnectionSettings settings;
    settings.port = test::freePort();
    return settings;
}

TEST(ServerCreationTest, OutsideTheSharedClusterOnlyTheConfigurationFileIsWritten)
{
    World world;
    // The new server's base port follows from the highest one known: 45500 here leads to the 46500
    // expected below.
    world.writeServer(QStringLiteral("OLDS"), 45500);
    world.registry.ReadConfigurations(true);
    Preferences::logall = true;
    // Asked for before Save(), which moves the random source on.
    const QString id = world.nextIdentifiers(1).at(0);

    ServerCreation creation(downCluster());
    // The umlauts and the "&" must reach the file unchanged and in UTF-8, which the comparison of
    // bytes below checks.
    ASSERT_TRUE(creation.Save(QStringLiteral("Büro Nord & Süd"), world.dataPath()));
    EXPECT_EQ(creation.tID(), id);
    const QString file = QDir(world.configurations).filePath(id + QStringLiteral(".conf"));
    // Compares the whole file, so the order of the ten lines counts as well. Both values go into
    // one arg() call, which replaces them in a single pass; a percent sign in the path can't be
    // taken for a placeholder.
    EXPECT_EQ(readAll(file), QStringLiteral("id:%1\nname:Büro Nord & Süd\nbaseport:46500\n"
                                            "datapath:%2/%1\nspecial:True\ndbversion:120000\n"
                                            "logall:True\nstartmail:True\nhide:False\n"
                                            "country:AT\n")
                                 .arg(id, world.dataPath())
                                 .toUtf8());
    EXPECT_TRUE(world.dataPath().contains(QStringLiteral("Server\\ Data")));
    EXPECT_TRUE(world.dialogs->messages.isEmpty())
        << world.dialogs->messages.join(' ').toStdString();
    // The data folder is the reader's to make; the Add makes nothing else.
    EXPECT_TRUE(tree(world.data).isEmpty());

    // The echo shows the chosen folder, a "converted" row and no country.
    EXPECT_TRUE(logHas(QStringLiteral("datapath:") + StatusLog::Filtered(world.dataPath())));
    EXPECT_TRUE(logHas(QStringLiteral("converted:False")));
    EXPECT_FALSE(logHas(QStringLiteral("country")));

    world.registry.ReadConfigurations(true);
    // ServerNum() gives 0 for an identifier it doesn't know, so this shows that the written file
    // is read back as a server.
    EXPECT_NE(world.registry.ServerNum(id), 0);
}

TEST(ServerCreationTest, RefusedInputWritesNothing)
{
    // The configuration file holds one "key:value" per line, so a line break inside a value would
    // start an entry of its own: the name "A\nhide:True" would add a "hide" line. Name, path and
    // country are each tried, and a lone carriage return counts as a break too.
    const struct
    {
        QString name;
        QString path; // "-" for the test's data folder
        QString country;
        QString message;
    } cases[] = {
        {{}, QStringLiteral("-"), QStringLiteral("DE"), Loc::PrefPanelGeneralNameError()},
        {QStringLiteral("A\nhide:True"), QStringLiteral("-"), QStringLiteral("DE"),
         Loc::AddServerDialogLineBreak()},
        {QStringLiteral("A"), QStringLiteral("/tmp/x\rspecial:False"), QStringLiteral("DE"),
         Loc::AddServerDialogLineBreak()},
        {QStringLiteral("A"), QStringLiteral("-"), QStringLiteral("DE\nhide:True"),
         Loc::AddServerDialogLineBreak()},
        {QStringLiteral("A"), {}, QStringLiteral("DE"), Loc::AddServerDialogNoDataFolder()},
    };
    for (const auto& c : cases) {
        // A new World for each case gives an empty configurations folder and an empty list of
        // messages.
        World world;
        // Must follow the World, whose constructor sets the country to "AT".
        HandleModule::HomeCountry = c.country;
        ServerCreation creation(downCluster());
        // The dash stands in the table because the data folder's path isn't known before the World
        // exists.
        EXPECT_FALSE(
            creation.Save(c.name, c.path == QStringLiteral("-") ? world.dataPath() : c.path));
        // Compares the complete list, so a second message box would fail the case as well.
        EXPECT_EQ(world.dialogs->messages, QStringList{c.message}) << c.name.toStdString();
        EXPECT_TRUE(creation.tID().isEmpty());
        EXPECT_TRUE(tree(world.configurations).isEmpty());
    }
}

// Only an empty name is refused, as the first case above shows. A single space passes and isn't
// trimmed on its way into the file.
TEST(ServerCreationTest, ABlankNameIsAName)
{
    World world;
    ServerCreation creation(downCluster());
    ASSERT_TRUE(creation.Save(QStringLiteral(" "), world.dataPath()));
    EXPECT_TRUE(readAll(QDir(world.configurations).filePath(creation.tID() + ".conf"))
                    .contains("\nname: \n"));
}

TEST(ServerCreationTest, NoPortRangeLeftIsRefused)
{
    World world;
    // With the step of 1000 seen above, the next base port would be 62000, which is no longer
    // given out.
    world.writeServer(QStringLiteral("HIGH"), 61000);
    world.registry.ReadConfigurations(true);
    ServerCreation creation(downCluster());
    EXPECT_FALSE(creation.Save(QStringLiteral("Next"), world.dataPath()));
    EXPECT_EQ(world.dialogs->messages, QStringList{Loc::AddServerDialogNoFreePort()});
    // The one entry left is the file of the server HIGH, written by the test itself.
    EXPECT_EQ(tree(world.configurations).size(), 1);
}

TEST(ServerCreationTest, AnIdentifierWithADataFolderOrAHiddenServerIsTaken)
{
    World world;
    // The first two draws are made unusable below, so Save() must pass over both and settle on the
    // third.
    const QStringList ids = world.nextIdentifiers(3);
    // A left-over data folder (in another case) and a hidden server's file.
    QDir().mkpath(QDir(world.data).filePath(ids[0].toLower()));
    world.writeServer(ids[1], 40000, "hide:True\n");
    world.registry.ReadConfigurations(true);
    // The hidden server doesn't appear in the registry, so its identifier can be recognised as
    // taken only by other means than the list of servers.
    ASSERT_EQ(world.registry.lastIndex(), 0);

    ServerCreation creation(downCluster());
    ASSERT_TRUE(creation.Save(QStringLiteral("Third"), world.dataPath()));
    EXPECT_EQ(creation.tID(), ids[2]);
    // The hidden server's file still has its own content and wasn't overwritten.
    EXPECT_TRUE(readAll(QDir(world.configurations).filePath(ids[1] + ".conf")).contains("hide"));
}

TEST(ServerCreationTest, AnUnwritableConfigurationsFolderIsRepairedOrReported)
{
    // Permissions don't bind root, so the folder would stay writable and the repair would never be
    // asked for.
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write every folder; run the tests through scripts/test";
    World world;
    QStringList asked;
    // Replaces the process-wide way to administrator rights, so no real prompt appears and the
    // request can be examined.
    platform::setAdminRights(std::make_unique<RefusingRights>(&asked));
    // Reading and entering stay allowed; only creating files in the folder fails.
    QFile::setPermissions(world.configurations, QFile::ReadOwner | QFile::ExeOwner);
    std::vector<std::chrono::milliseconds> pauses;

    // The pause is recorded instead of waited for. No client program or definition is needed,
    // since no database is made here.
    ServerCreation creation(downCluster(), {}, {},
                            [&](std::chrono::milliseconds pause) { pauses.push_back(pause); });
    EXPECT_FALSE(creation.Save(QStringLiteral("Locked"), world.dataPath()));
    // Done before the checks, because a failing ASSERT leaves the test at once and the folder
    // would then stay locked when it has to be removed.
    QFile::setPermissions(world.configurations,
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The object holds a pointer to "asked", a local of this test, and so must be gone before the
    // test returns.
    platform::setAdminRights(nullptr);

    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("/bin/chown ")));
    // Exactly one pause of FolderRepair::Settle: the repair is tried once and not repeated after
    // the refusal.
    EXPECT_EQ(pauses, std::vector{FolderRepair::Settle});
    // The repair reports first, with the folder opened for the user, and then the Add reports its
    // own failure.
    ASSERT_EQ(world.dialogs->messages.size(), 2);
    EXPECT_TRUE(world.dialogs->messages[0].startsWith(QStringLiteral("Schreibrechteprobleme")));
    EXPECT_EQ(world.dialogs->messages[1], Loc::AddServerDialogFailed());
    EXPECT_EQ(world.dialogs->openedFolders, QStringList{world.configurations});
    EXPECT_TRUE(tree(world.configurations).isEmpty());
    EXPECT_TRUE(creation.tID().isEmpty());
}

// ---------------------------------------------------------------------------
// Where all servers share one cluster.

class SharedClusterCreationTest : public test::ClusterTest
{
protected:
    void SetUp() override
    {
        ClusterTest::SetUp();
        // A skip or a failed ASSERT in the base class only returns from that function, so it has
        // to be asked for here before the cluster is relied on.
        if (IsSkipped() || HasFatalFailure())
            return;
        world = std::make_unique<World>();
        // Has to come after the World, whose constructor switches it off.
        Preferences::Betafunction = true;
    }
    void TearDown() override { world.reset(); }

    // An empty "psql" selects the cluster's own client; tests hand in another program to make the
    // client's step fail. The no-op callback takes the place of the waits.
    ServerCreation creation(const QString& appDef = QString::fromLatin1(test::TestAppDef),
                            const QString& psql = {})
    {
        return ServerCreation(cluster().settings(),
                              psql.isEmpty() ? cluster().program(QStringLiteral("psql")) : psql,
                              appDef, [](std::chrono::milliseconds) {});
    }

    // Lists the databases sorted and without templates, so that two calls can be compared before
    // and after an Add. The connection closes on return and doesn't stand in the way of a later
    // drop.
    QStringList databases()
    {
        DatabaseConnection db(cluster().settings());
        EXPECT_TRUE(db.connect());
        const QueryResult r = db.execute(
            QStringLiteral("select datname from pg_database where not datistemplate order by 1"));
        QStringList names;
        for (int i = 0; i < r.rows(); ++i)
            names.append(r.text(i, 0));
        return names;
    }

    // Adds a server through the dialog, the cluster found beside the
    // supervisor, whose base port is not the application's, so neither is
    // its cluster's; the new server's database is there.
    void addThroughTheDialog()
    {
        QFile system(QDir(world->configurations).filePath(QStringLiteral("system.conf")));
        ASSERT_TRUE(system.open(QIODevice::WriteOnly));
        // The cluster's port is looked for at the supervisor's base port plus ClusterPortOffset,
        // so the offset is subtracted here and the sum comes out at the port where the test's
        // cluster listens.
        system.write("baseport:" + QByteArray::number(cluster().port() - ClusterPortOffset) + "\n");
        system.close();
        world->registry.ReadConfigurations(true);
        ASSERT_TRUE(Preferences::Betafunction);
        // The dialog isn't handed a client program, unlike creation(); it takes the one in the
        // application's own folder, so the wrappers must be in place before the Save.
        ASSERT_TRUE(test::installPostgresWrappers(paths::postgresBin()));

        QWidget main;
        // Declared after its parent widget and so destroyed before it; the other way round, the
        // parent would try to delete an object on the stack.
        AddServerDialog dialog(world->registry, &main);
        dialog.show();
        dialog.NameEdit()->setText(QStringLiteral("Filiale"));
        dialog.GeneralSaveButton_Action();
        // Checked before the identifier, so that a refused Add shows its message in the test's
        // output.
        EXPECT_EQ(world->dialogs->messages, QStringList{});
        ASSERT_FALSE(dialog.tID().isEmpty());
        // A server's database bears its identifier in lower case.
        DatabaseConnection db(cluster().settings(dialog.tID().toLower()));
        EXPECT_TRUE(db.connect()) << db.errorMessage().toStdString();
    }

    std::unique_ptr<World> world;
};

TEST_F(SharedClusterCreationTest, AnAddMakesFoldersDatabaseAndTablesAndIsListed)
{
    // The first draw is used up by the database made below, so the Add has to look at the cluster
    // too, not just at files and folders, and take the second.
    const QStringList ids = world->nextIdentifiers(2);
    // A database of the first draw's name belongs to a server that is gone.
    cluster().createDatabase(ids[0].toLower());
    ServerCreation add = creation();
    ASSERT_TRUE(add.Save(QStringLiteral("Zentrale"), world->dataPath()));
    ASSERT_EQ(add.tID(), ids[1]);
    EXPECT_TRUE(world->dialogs->messages.isEmpty());

    const QString folder = QDir(world->data).filePath(ids[1]);
    for (const char* sub : {"Logs", "Modules", "Files/Mail", "Files/Global"})
        EXPECT_TRUE(QFileInfo(QDir(folder).filePath(QLatin1String(sub))).isDir()) << sub;

    DatabaseConnection db(cluster().settings(ids[1].toLower()));
    ASSERT_TRUE(db.connect());
    // The catalogue holds the names in lower case, so list 256 appears as l_256. A count of 5
    // means that session, notifications, a system table pair and a list's table are all there.
    const QueryResult tables = db.execute(QStringLiteral(
        "select count(*) from information_schema.tables where table_schema = 'public' and "
        "table_name in ('session', 'notifications', 'userlist', 'files', 'l_256')"));
    EXPECT_EQ(tables.integer(0, 0), 5);
    // The server's own identifier is built into the default of this column, so the tables can't
    // have been made for another server.
    const QueryResult dbid = db.execute(QStringLiteral(
        "select column_default from information_schema.columns where table_name = 'userlist' "
        "and column_name = 'dbid'"));
    EXPECT_TRUE(dbid.text(0, 0).contains(ids[1].toLower()));

    // A whole server's file holds the ten lines and no mark of a cut-off Add.
    const QString conf = QDir(world->configurations).filePath(ids[1] + QStringLiteral(".conf"));
    EXPECT_EQ(readAll(conf).count('\n'), 10);
    EXPECT_FALSE(readAll(conf).contains("incomplete"));

    world->registry.ReadConfigurations(true);
    EXPECT_NE(world->registry.ServerNum(ids[1]), 0);
    // A finished Add must also read back as complete, not merely be listed.
    EXPECT_FALSE(world->registry.existingServer(world->registry.ServerNum(ids[1])).Incomplete);
}

TEST_F(SharedClusterCreationTest, TheDialogFindsTheClusterBesideTheSupervisor)
{
    addThroughTheDialog();
}

// Where `localhost` also names ::1 and someone else listens there first on
// the cluster's port: the cluster itself holds 127.0.0.1 alone, and an Add
// through the dialog reaches it there without ever trying [::1].
class SharedClusterOnIPv6LocalhostTest : public SharedClusterCreationTest
{
protected:
    static void SetUpTestSuite()
    {
        // Before the cluster starts, and while this process runs one thread.
        s_failure = test::localhostOnIPv6::enter();
        if (s_failure.isEmpty())
            SharedClusterCreationTest::SetUpTestSuite();
    }
    static void TearDownTestSuite()
    {
        // The base class set nothing up when entering failed, so there is nothing to tear down
        // then.
        if (s_failure.isEmpty())
            SharedClusterCreationTest::TearDownTestSuite();
    }
    void SetUp() override
    {
        // The reason found once for the whole suite skips each of its tests, before the base class
        // reaches for a cluster that was never started.
        if (!s_failure.isEmpty())
            GTEST_SKIP() << s_failure.toStdString();
        SharedClusterCreationTest::SetUp();
    }

    // Static because the suite's set-up runs before any fixture object exists.
    static inline QString s_failure;
};

TEST_F(SharedClusterOnIPv6LocalhostTest, AnAddGoesTo127001AndNeverToAListenerOnIPv6)
{
    // Takes the cluster's port number on ::1. This succeeds only while the cluster holds the IPv4
    // address alone, which the next check makes sure of.
    test::IPv6Listener other(static_cast<quint16>(cluster().port()));
    ASSERT_TRUE(other.failure().isEmpty())
        << "the cluster holds [::1] as well: " << other.failure().toStdString();
    addThroughTheDialog();
    EXPECT_EQ(other.connections(), 0);
}

TEST_F(SharedClusterCreationTest, WithTheClusterDownNothingIsWritten)
{
    // Taken over the whole shared folder, so a stray file outside the configurations and data
    // folders would be noticed too.
    const QStringList before = tree(world->shared.path());
    ServerCreation add(downCluster(), cluster().program(QStringLiteral("psql")),
                       QString::fromLatin1(test::TestAppDef));
    EXPECT_FALSE(add.Save(QStringLiteral("Zentrale"), world->dataPath()));
    // The cluster is tried before the first write, so the user is told to start the system and
    // there is nothing to take back.
    EXPECT_EQ(world->dialogs->messages, QStringList{Loc::AddServerDialogStartSystemFirst()});
    EXPECT_TRUE(logHas(QStringLiteral("Error: can t connect sysdb")));
    EXPECT_EQ(tree(world->shared.path()), before);
    EXPECT_TRUE(add.tID().isEmpty());
}

TEST_F(SharedClusterCreationTest, AFailedStepTakesBackExactlyWhatTheAddMade)
{
    // The cases end the Add at different depths. In the last one, two fields with id 1 both become
    // the column F_1, which makes the cluster refuse the table; the builder carries on, so the Add
    // has to find the gap by checking the finished database.
    const struct
    {
        const char* why;
        QString appDef;
        QString psql;
    } cases[] = {
        // The database is made, then the definition ends the schema work.
        {"definition without lists", QStringLiteral("{}"), {}},
        // The database is never made.
        {"client that fails", QString::fromLatin1(test::TestAppDef), QStringLiteral("/bin/false")},
        // The cluster refuses one table and the builder goes on without it.
        {"table refused",
         QStringLiteral(R"({"field": [{"list": "200", "main": {"field": [
             {"obj": {"id": "1"}, "type": "char"}, {"obj": {"id": "1"}, "type": "text"}]}}]})"),
         {}},
    };
    // Another server, and a folder of someone else's in the data folder.
    world->writeServer(QStringLiteral("KEEP"), 40000);
    // The cleanup must leave this alone although it lies in the same data folder and has a "Logs"
    // folder of its own.
    QDir().mkpath(QDir(world->data).filePath(QStringLiteral("Keep/Logs")));
    cluster().createDatabase(QStringLiteral("keep"));
    world->registry.ReadConfigurations(true);
    for (const auto& c : cases) {
        world->dialogs->messages.clear();
        // Both snapshots are taken anew for each case, after the neighbours above were made, so
        // they hold what must survive.
        const QStringList files = tree(world->shared.path());
        const QStringList dbs = databases();
        const QString id = world->nextIdentifiers(1).at(0);

        ServerCreation add = creation(c.appDef, c.psql);
        EXPECT_FALSE(add.Save(QStringLiteral("Zentrale"), world->dataPath())) << c.why;
        EXPECT_EQ(world->dialogs->messages, QStringList{Loc::AddServerDialogFailed()}) << c.why;
        EXPECT_EQ(tree(world->shared.path()), files) << c.why;
        EXPECT_EQ(databases(), dbs) << c.why;
        // The first draw may name a database of an earlier test; the Add leaves it as it was.
        EXPECT_EQ(databases().contains(id.toLower()), dbs.contains(id.toLower())) << c.why;
        EXPECT_TRUE(add.tID().isEmpty());
    }
    // Only a comparison of the finished database with its definition can report this, and it names
    // the cause that the message box leaves out.
    EXPECT_TRUE(logHas(QStringLiteral("AddServerDialog.Save  the database lacks")));
}

TEST_F(SharedClusterCreationTest, AClusterThatDiesHalfWayLeavesNoServerBehind)
{
    // A cluster of this test's own, stopped by the client as the last steps begin.
    test::TestCluster dying;
    ASSERT_TRUE(dying.failure().isEmpty()) << dying.failure().toStdString();
    const QString script = QDir(world->shared.path()).filePath(QStringLiteral("psql"));
    QFile wrapper(script);
    ASSERT_TRUE(wrapper.open(QIODevice::WriteOnly));
    wrapper.write("#!/bin/sh\ncase \"$*\" in *id_l_200_seq*) \"" +
                  dying.program(QStringLiteral("pg_ctl")).toUtf8() + "\" -D \"" +
                  dying.dataFolder().toUtf8() +
                  "\" -m immediate -w stop >/dev/null 2>&1;; esac\nexec \"" +
                  dying.program(QStringLiteral("psql")).toUtf8() + "\" \"$@\"\n");
    wrapper.close();
    wrapper.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                           QFileDevice::ExeOwner);
    // Taken after the script was written, so the script is part of both lists.
    const QStringList files = tree(world->shared.path());
    const QString id = world->nextIdentifiers(1).at(0);

    ServerCreation add(dying.settings(), script, QString::fromLatin1(test::TestAppDef),
                       [](std::chrono::milliseconds) {});
    EXPECT_FALSE(add.Save(QStringLiteral("Zentrale"), world->dataPath()));
    // The database cannot be dropped without its cluster: the box says that
    // it is still there, the log says why.
    EXPECT_EQ(world->dialogs->messages,
              QStringList{Loc::AddServerDialogFailedLeft().arg(
                  QStringLiteral("the database ") + id.toLower() +
                  QStringLiteral(" (the database server cannot be reached)"))});
    // Files and folders are taken back even though the database can't be; one failed removal
    // doesn't end the cleanup.
    EXPECT_EQ(tree(world->shared.path()), files);
    EXPECT_TRUE(add.tID().isEmpty());
    EXPECT_TRUE(logHas(QStringLiteral("not removed  the cluster cannot be reached")));
    world->registry.ReadConfigurations(true);
    // With its configuration file gone, the server isn't listed, whatever remains in the stopped
    // cluster.
    EXPECT_EQ(world->registry.ServerNum(id), 0);
}

TEST_F(SharedClusterCreationTest, AConnectionLostWhileTheIndexesAreBuiltLeavesNoServerBehind)
{
    // A cluster of this test's own, whose new databases end the backend that
    // builds their first index: the tables are whole, the indexes not made.
    test::TestCluster losing;
    ASSERT_TRUE(losing.failure().isEmpty()) << losing.failure().toStdString();
    {
        // Closed before the Add: a template in use can't be copied.
        DatabaseConnection template1(losing.settings(QStringLiteral("template1")));
        ASSERT_TRUE(template1.connect()) << template1.errorMessage().toStdString();
        // PostgreSQL copies template1 into each new database, event triggers included. The trigger
        // fires before a CREATE INDEX runs and ends the backend that was asked for it, so tables
        // are still made normally.
        for (const char* statement :
             {"create function lose_connection() returns event_trigger language plpgsql as "
              "$$ begin perform pg_terminate_backend(pg_backend_pid()); end $$",
              "create event trigger lose_connection on ddl_command_start when tag in ('CREATE "
              "INDEX') execute function lose_connection()"}) {
            template1.execute(QString::fromLatin1(statement));
            // The test would prove nothing without the trigger, so it stops here if one of the
            // statements fails.
            ASSERT_FALSE(template1.hasError()) << template1.errorMessage().toStdString();
        }
    }
    const QString id = world->nextIdentifiers(1).at(0);

    ServerCreation add(losing.settings(), losing.program(QStringLiteral("psql")),
                       QString::fromLatin1(test::TestAppDef), [](std::chrono::milliseconds) {});
    EXPECT_FALSE(add.Save(QStringLiteral("Zentrale"), world->dataPath()))
        << "a server without its indexes was made";
    // Only single connections are lost and the cluster keeps running, so the database can be
    // dropped and the plain message appears, not the one that names something left over.
    EXPECT_EQ(world->dialogs->messages, QStringList{Loc::AddServerDialogFailed()});
    const QStringList lacks =
        StatusLog::instance().messages().filter(QStringLiteral("the database lacks"));
    ASSERT_EQ(lacks.size(), 1);
    // The index belongs to field F_1 of list 256. Its name in the log shows that the indexes are
    // checked as well as the tables.
    EXPECT_TRUE(lacks[0].contains(QStringLiteral("l_256_f_1_idx"))) << lacks[0].toStdString();
    EXPECT_TRUE(add.tID().isEmpty());
    // Connects to the cluster's default database, since the one to be looked for should no longer
    // exist.
    DatabaseConnection db(losing.settings());
    ASSERT_TRUE(db.connect());
    EXPECT_EQ(db.execute(QStringLiteral("select count(*) from pg_database where datname = $1"),
                         {id.toLower()})
                  .integer(0, 0),
              0)
        << "the half-made database is left";
    world->registry.ReadConfigurations(true);
    EXPECT_EQ(world->registry.ServerNum(id), 0);
}

// The application killed in the middle of an Add leaves what it made so far:
// at the next reading the server is listed as incomplete, no start road runs
// it, and it starts only once it has been completed. Each row kills the
// process that runs the Add (a child of the test) with SIGKILL at one step.
TEST_F(SharedClusterCreationTest, AnAddKilledHalfWayIsNamedIncompleteUntilItIsCompleted)
{
    // Ordered by how far the Add gets. In the first row it dies while still asking whether the
    // database exists, so there is none; in the other two the database is there but unfinished.
    const struct
    {
        const char* step;
        const char* statementSeen; // the client's command on which the Add dies
        bool databaseMade;
    } cases[] = {
        {"before the database", "SELECT 1 FROM pg_database", false},
        {"before the tables", "CREATE TABLE IF NOT EXISTS session", true},
        {"before the indexes", "id_l_200_seq", true},
    };
    const QString psql = cluster().program(QStringLiteral("psql"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        const QString script = QDir(world->shared.path()).filePath(QStringLiteral("psql-dies"));
        QFile wrapper(script);
        ASSERT_TRUE(wrapper.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // $PPID is the process that started the script, which is the forked child running the Add.
        // SIGKILL can't be caught, so none of the child's cleanup runs. The single quotes keep the
        // spaces of the statement literal within the case pattern.
        wrapper.write(QByteArray("#!/bin/sh\ncase \"$*\" in *'") + c.statementSeen +
                      "'*) kill -9 $PPID; exit 1;; esac\nexec \"" + psql.toUtf8() + "\" \"$@\"\n");
        wrapper.close();
        wrapper.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                               QFileDevice::ExeOwner);
        // The new file is found later by comparing with this list. The identifier isn't foretold,
        // because servers from the rows before may already hold the first draws.
        const QStringList before =
            QDir(world->configurations).entryList({QStringLiteral("*.conf")}, QDir::Files);

        // The child works on its own copy of memory: its random draws, log and messages don't
        // reach the parent, and only files and the cluster show what it did.
        const pid_t adding = fork();
        ASSERT_GE(adding, 0);
        if (adding == 0) {
            ServerCreation add(cluster().settings(), script, QString::fromLatin1(test::TestAppDef),
                               [](std::chrono::milliseconds) {});
            const bool made = add.Save(QStringLiteral("Zentrale"), world->dataPath());
            // Only reached when the Add was not killed: why, for the failure below.
            const QByteArray why =
                (QStringList{made ? QStringLiteral("made") : QStringLiteral("not made")} +
                 world->dialogs->messages + StatusLog::instance().messages())
                    .join(QLatin1Char('\n'))
                    .toUtf8();
            fprintf(stderr, "child: %s\n", why.constData());
            // Leaves without running destructors or the rest of the test program, which would
            // otherwise remove the shared folder from under the parent.
            _exit(3);
        }
        int state = 0;
        pid_t ended = 0;
        // Polls every 100 ms for up to 1200 rounds, about two minutes, so an Add that hangs can't
        // block the whole run.
        for (int i = 0; i < 1200 && ended == 0; ++i) {
            ended = waitpid(adding, &state, WNOHANG);
            if (ended == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (ended == 0) {
            kill(adding, SIGKILL);
            // Collects the killed child, so it doesn't remain as a zombie process.
            waitpid(adding, &state, 0);
            FAIL() << "the Add was never killed";
        }
        // An ordinary exit, such as the child's own code 3, means that the chosen statement never
        // reached the client, and then the checks below would have no basis.
        ASSERT_TRUE(WIFSIGNALED(state) && WTERMSIG(state) == SIGKILL)
            << "the Add ended by itself: " << state << "\n"
            << readAll(QDir(world->shared.path()).filePath(QStringLiteral("add.log"))).constData();

        QStringList added =
            QDir(world->configurations).entryList({QStringLiteral("*.conf")}, QDir::Files);
        for (const QString& old : before)
            added.removeAll(old);
        ASSERT_EQ(added.size(), 1);
        // The file is named after the server's identifier, so its base name gives the identifier
        // of the interrupted Add.
        const QString id = QFileInfo(added[0]).completeBaseName();
        const QString conf = QDir(world->configurations).filePath(added[0]);
        EXPECT_EQ(databases().contains(id.toLower()), c.databaseMade);

        // Makes sure that the messages looked for below come from this reading and not from an
        // earlier row.
        StatusLog::instance().clear();
        world->registry.ReadConfigurations(true);
        // Looks the server up anew at each use, so no pointer to an entry is carried across a
        // ReadConfigurations().
        const auto entry = [&] {
            return world->registry.server(world->registry.GetServerNumByID(id));
        };
        ASSERT_NE(entry(), nullptr);
        EXPECT_TRUE(entry()->Incomplete);
        EXPECT_TRUE(logHas(QStringLiteral("Server ") + id +
                           QStringLiteral(" wurde nicht vollständig angelegt")));
        // Start() must refuse by itself, with the reason in the log; the process id still being 0
        // confirms that nothing was launched.
        EXPECT_FALSE(entry()->Start());
        EXPECT_TRUE(logHas(QStringLiteral("wird nicht gestartet: er wurde nicht vollständig")));
        EXPECT_EQ(entry()->LaunchedPid, 0);

        // Uses the real client instead of the script, which would kill the process that runs it:
        // here, the test itself.
        ServerCreation completion(cluster().settings(), psql, QString::fromLatin1(test::TestAppDef),
                                  [](std::chrono::milliseconds) {});
        EXPECT_FALSE(completion.missingParts(id).isEmpty());
        // Cancelled, nothing changes.
        world->dialogs->questions.clear();
        world->dialogs->answers = {Answer::Cancel};
        // The question names what is missing. Cancel must leave the mark in the file, so the
        // server stays incomplete and can be completed later.
        EXPECT_FALSE(completeIncompleteServer(world->registry, id, completion));
        ASSERT_EQ(world->dialogs->questions.size(), 1);
        EXPECT_TRUE(world->dialogs->questions[0].message.contains(QStringLiteral("lacks")));
        EXPECT_TRUE(readAll(conf).contains("incomplete:True"));

        world->dialogs->answers = {Answer::Action};
        world->dialogs->messages.clear();
        // Goes on from whatever the killed Add left behind, with or without a database, so the
        // same call has to serve all the rows.
        ASSERT_TRUE(completeIncompleteServer(world->registry, id, completion))
            << world->dialogs->messages.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(completion.missingParts(id), QStringList{});
        // Back to the ten lines of a normal Add: the mark was taken out as a whole line. The count
        // also tells a clean file from an unreadable one, which readAll() would return as empty.
        EXPECT_EQ(readAll(conf).count('\n'), 10);
        EXPECT_FALSE(readAll(conf).contains("incomplete"));
        const QString folder = QDir(world->data).filePath(id);
        for (const char* sub : {"Logs", "Modules", "Files/Mail", "Files/Global"})
            EXPECT_TRUE(QFileInfo(QDir(folder).filePath(QLatin1String(sub))).isDir()) << sub;
        // The entry in memory dates from the earlier reading, so the file is read again to show
        // that the server now counts as complete.
        world->registry.ReadConfigurations(true);
        ASSERT_NE(entry(), nullptr);
        EXPECT_FALSE(entry()->Incomplete);
    }
}

} // namespace
