// The installation from the bundle into the shared folder, driven in-process
// against the built archives.
#include "desktop/core/App.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/core/BundleResources.h"
#include "tests/desktop/core/CoreTestSupport.h"
#include "tests/support/ScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kestovan;

namespace {

// Paths below the Components folder that must be executable files after an installation. The first
// test also checks that none of them has a namesake ending in ".txt" beside it.
const QStringList WorkingPrograms = {
    QStringLiteral("mail/kestovan-mail"),
    QStringLiteral("kestovan-mail/kestovan-mail"),
    QStringLiteral("fio/kestovan-fio"),
    QStringLiteral("socket/kestovan-socket"),
    QStringLiteral("control/kestovan-control"),
    QStringLiteral("proxy/kestovan-proxy"),
    QStringLiteral("api/kestovan-api"),
    QStringLiteral("KControl/KControl"),
    QStringLiteral("KServer/KServer"),
    QStringLiteral("KBalancer/KBalancer"),
    QStringLiteral("Postgres/120000/bin/initdb"),
    QStringLiteral("Postgres/120000/bin/pg_ctl"),
    QStringLiteral("Postgres/120000/bin/psql"),
    QStringLiteral("Postgres/120000/bin/pg_dump"),
    QStringLiteral("Postgres/120000/bin/pg_restore"),
};

// Gives each test a new, empty shared folder, scripted dialogs and a recording administrator
// service. Members are destroyed in reverse order, so the environment variable is put back last,
// after the dialogs and the service are gone.
class Installation : public ::testing::Test
{
protected:
    test::AwkwardSharedFolder shared;
    test::DialogScript dialogs;
    test::AdminRecorder admin;

    // The mark of a complete installation: it holds "1\n" after a success and must be absent after
    // a first installation that failed, so that the next start tries again.
    QString versionFile() const
    {
        return shared.root() + QStringLiteral("/Components/Postgres/120000/8.10.1.txt");
    }
};

// Runs FindFolders twice on the same shared folder with two App objects. What the second one knows
// about the installation can thus be seen to come from the disk, not from members of the first.
TEST_F(Installation, FirstStartInstallsBothArchivesAndTheSecondOnlyChecks)
{
    test::BuiltResources resources;
    App app;
    app.FindFolders(true);

    // An installation without trouble shows no message at all; if there are any, their text is
    // printed with the failure.
    EXPECT_TRUE(dialogs->messages.isEmpty()) << dialogs->messages.join(u'|').toStdString();
    EXPECT_FALSE(app.QuitRequested());
    const QString components = shared.root() + QStringLiteral("/Components/");
    for (const QString& program : WorkingPrograms) {
        const QFileInfo info(components + program);
        EXPECT_TRUE(info.isFile() && info.isExecutable()) << program.toStdString();
        EXPECT_FALSE(QFileInfo::exists(components + program + QStringLiteral(".txt")))
            << program.toStdString();
    }
    EXPECT_TRUE(QFileInfo(components + QStringLiteral("proxy/proxy.conf")).isFile());
    EXPECT_TRUE(QFileInfo(components + QStringLiteral("web/index.html")).isFile());
    EXPECT_TRUE(QFileInfo(shared.root() + QStringLiteral("/Logs/Mail")).isDir());
    EXPECT_FALSE(QFileInfo::exists(shared.path() + QStringLiteral("/KestovanServer.zip")))
        << "the copied database archive is removed";
    EXPECT_EQ(test::readAll(versionFile()), QByteArray("1\n"));
    // FindFolders also publishes the folders through BuilderModule, and the configurations folder
    // must exist even though there was nothing old to copy into it.
    EXPECT_EQ(BuilderModule::ComponentsFolder, shared.root() + QStringLiteral("/Components"));
    EXPECT_EQ(BuilderModule::ConfigurationsFolder,
              shared.root() + QStringLiteral("/Configurations"));
    EXPECT_TRUE(QFileInfo(BuilderModule::ConfigurationsFolder).isDir());

    // The size of this list marks where the second start begins in the log, which is appended to
    // and not started anew.
    const QStringList first = shared.installLogLines();
    ASSERT_GE(first.size(), 4);
    EXPECT_TRUE(
        first[0].startsWith(QStringLiteral(" 0 Checking Shared Versionfile: (") + versionFile()));
    EXPECT_EQ(first[1], QStringLiteral(" 0 ") + versionFile() + QStringLiteral(" Not exist!"));
    EXPECT_TRUE(first.contains(QStringLiteral(" 0 Installing mac files ...")));
    EXPECT_EQ(first.last(), QStringLiteral(" 0 ...done."));
    EXPECT_EQ(first.filter(QStringLiteral("...done.")).size(), 8)
        << "components, five renames, postgres, version";

    App again;
    again.FindFolders(true);
    const QStringList second = shared.installLogLines().mid(first.size());
    // The comparison is exact: four lines, with no "Installing mac files ..." among them, prove
    // that the second start only read the version file.
    EXPECT_EQ(second, (QStringList{
                          QStringLiteral(" 0 Checking Shared Versionfile: (") + versionFile() +
                              QStringLiteral(" ) ..."),
                          QStringLiteral(" 0 ") + versionFile() + QStringLiteral("... found."),
                          QStringLiteral(" 0 Build-Nr 1 Up to Date... :-)"),
                          QStringLiteral("App.InstallMacFiles 0 Version ist schon installiert!"),
                      }));
}

// A failed start must leave nothing that makes the next one believe the work is done. The same
// shared folder is used for both starts, so the second also has to cope with what the first left
// behind.
TEST_F(Installation, DamagedComponentsArchiveIsReportedAndTriedAgainOnceWhole)
{
    test::ResourcesCopy bundle;
    test::ResourcesCopy::damage(bundle.componentsArchive());

    App broken;
    broken.FindFolders(true);
    ASSERT_FALSE(dialogs->messages.isEmpty());
    EXPECT_TRUE(dialogs->messages.first().startsWith(
        QStringLiteral("Fatal error: Can't install Components\n")));
    // The message ends with the shared folder's path exactly as it is, blank, quotes and "$"
    // included.
    EXPECT_TRUE(dialogs->messages.first().endsWith(shared.root()));
    EXPECT_EQ(dialogs->messages.size(), 6) << "the unpacking and each of the five renames";
    // Without the version file the next start does not take the installation for complete.
    EXPECT_FALSE(QFileInfo::exists(versionFile()));
    EXPECT_TRUE(shared.installLog().contains(
        QStringLiteral("App.InstallMacFiles 1 Installation incomplete")));

    bundle.restore(bundle.componentsArchive());
    // Messages pile up in the script, so the six of the broken start are dropped before the second
    // one is judged.
    dialogs->messages.clear();
    App whole;
    whole.FindFolders(true);
    EXPECT_TRUE(dialogs->messages.isEmpty()) << dialogs->messages.join(u'|').toStdString();
    EXPECT_FALSE(whole.QuitRequested());
    EXPECT_EQ(test::readAll(versionFile()), QByteArray("1\n"));
}

TEST_F(Installation, AnyFailedDatabaseCommandFailsTheStep)
{
    // The archive cannot be unpacked, but the command after it (removing the
    // copied archive) succeeds: the step still fails.
    test::ResourcesCopy bundle;
    test::ResourcesCopy::damage(bundle.databaseArchive());
    // InstallMacFiles is called directly here, with no FindFolders before it, and still works on
    // the folder named by the environment variable.
    App app;
    app.InstallMacFiles();
    // Exactly one message shows that the components, whose archive is whole, were installed
    // without complaint.
    ASSERT_EQ(dialogs->messages.size(), 1);
    EXPECT_TRUE(
        dialogs->messages[0].startsWith(QStringLiteral("Fatal error: Can't install PostgreSQL\n")));
    EXPECT_FALSE(QFileInfo::exists(versionFile()));
    EXPECT_FALSE(QFileInfo::exists(shared.path() + QStringLiteral("/KestovanServer.zip")));
    EXPECT_TRUE(shared.installLog().contains(QStringLiteral("App.InstallMacFilesSharedPostgres ")));
}

// The old folder lies beside the new root, under "kestovan-data". Its files must appear in the new
// Configurations folder while the originals survive under the name with "_old" added, so nothing
// of the user's is deleted.
TEST_F(Installation, OldConfigurationsAreCopiedThenTheOldFolderRenamed)
{
    test::BuiltResources resources;
    const QString old = shared.path() + QStringLiteral("/kestovan-data/Configurations");
    QDir().mkpath(old);
    QFile conf(old + QStringLiteral("/ABCD.conf"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("id:ABCD\n");
    // Closing writes out the buffer; otherwise the installation could copy an empty file.
    conf.close();

    App app;
    app.InstallMacFiles();
    EXPECT_TRUE(dialogs->messages.isEmpty());
    EXPECT_EQ(test::readAll(shared.root() + QStringLiteral("/Configurations/ABCD.conf")),
              QByteArray("id:ABCD\n"));
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo(old + QStringLiteral("_old")).isDir());
    EXPECT_TRUE(QFileInfo::exists(versionFile()));
}

// The rename may only follow a successful copy. If it came regardless, the configurations would be
// neither in the new place nor under the name where the next start looks for them.
TEST_F(Installation, OldConfigurationsKeepTheirFolderWhenTheCopyFails)
{
    test::BuiltResources resources;
    const QString old = shared.path() + QStringLiteral("/kestovan-data/Configurations");
    QDir().mkpath(old);
    // Opening for writing creates an empty file, and the temporary object closes it at the end of
    // the statement.
    QFile(old + QStringLiteral("/ABCD.conf")).open(QIODevice::WriteOnly);
    // A plain file where the configurations folder belongs: nothing can be copied into it.
    QDir().mkpath(shared.root());
    // The root has to exist by now, because opening a file creates no folders.
    QFile(shared.root() + QStringLiteral("/Configurations")).open(QIODevice::WriteOnly);

    App app;
    app.InstallMacFiles();
    ASSERT_EQ(dialogs->messages.size(), 1);
    EXPECT_TRUE(dialogs->messages[0].startsWith(
        QStringLiteral("Fatal error: Can't move Old-Configurations\n")));
    EXPECT_TRUE(QFileInfo(old + QStringLiteral("/ABCD.conf")).isFile());
    EXPECT_FALSE(QFileInfo::exists(old + QStringLiteral("_old")));
    // One failed step is enough to withhold the version file, even though the bundle itself is
    // whole.
    EXPECT_FALSE(QFileInfo::exists(versionFile()));
}

// Both a different number and a text that is no number count as not up to date. Each round starts
// from a complete installation, overwrites the version file, and expects CheckVersion to refuse it
// and the installation to write "1\n" again.
TEST_F(Installation, VersionFileWithAnotherBuildInstallsAgain)
{
    test::BuiltResources resources;
    App app;
    app.InstallMacFiles();
    for (const QByteArray& content : {QByteArray("2\n"), QByteArray("abc")}) {
        QFile file(versionFile());
        // WriteOnly empties the file first, so nothing of the earlier "1\n" remains behind the new
        // content.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        EXPECT_FALSE(app.CheckVersion());
        app.InstallMacFiles();
        EXPECT_EQ(test::readAll(versionFile()), QByteArray("1\n"));
    }
    // The expected text spans a line break, so the whole log is searched and not the list of its
    // lines.
    EXPECT_TRUE(
        shared.installLog().contains(QStringLiteral(" 0 Build-Nr 1 <> 2\n ---> NOT Up to Date !")));
}

TEST_F(Installation, MissingBundleFoldersAreReportedAndTheDriverGoesOn)
{
    const QTemporaryDir empty;
    // The temporary folder exists, but "nothing" inside it was never made, so the resources folder
    // and both folders below it are missing.
    resources::setFolder(empty.path() + QStringLiteral("/nothing"));
    App app;
    app.InstallMacFiles();
    // Set back by hand, as no fixture object does it here, and before the first ASSERT, which
    // would leave the test early and pass the wrong folder on to later ones.
    resources::setFolder({});
    ASSERT_GE(dialogs->messages.size(), 3);
    // Only the first three messages and their order are fixed. Since the driver goes on after
    // them, later steps may add more.
    EXPECT_EQ(dialogs->messages.mid(0, 3),
              (QStringList{
                  QStringLiteral("App.InstallMacFilesResources not found!"),
                  QStringLiteral("App.InstallMacFilesFolderResourcesApplicationSupport not found!"),
                  QStringLiteral("App.InstallMacFilesFolderResourcesShared not found!")}));
    EXPECT_TRUE(shared.installLog().contains(
        QStringLiteral("App.InstallMacFiles 1 FolderResources Error\n")));
    EXPECT_FALSE(QFileInfo::exists(versionFile()));
}

// The root is there but its Logs folder is not, so the first call has to make it, and the second
// must append to the file rather than replace it.
TEST_F(Installation, InstallLogCreatesItsFolderWheneverItIsMissing)
{
    QDir().mkpath(shared.root());
    App app;
    // Set by hand because neither FindFolders nor InstallMacFiles runs in this test.
    app.FolderMacShared = shared.path();
    // A line is the place, the code and the text with blanks between. An empty place therefore
    // leaves a leading blank, as in " 0 Installing mac files ...".
    app.LogError({}, 0, QStringLiteral("Installing mac files ..."));
    app.LogError(QStringLiteral("App.X"), 1, QStringLiteral("second"));
    EXPECT_EQ(shared.installLogLines(), (QStringList{QStringLiteral(" 0 Installing mac files ..."),
                                                     QStringLiteral("App.X 1 second")}));
}

} // namespace
