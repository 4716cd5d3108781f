// The application object's start-up and its folder operations.
#include "desktop/core/App.h"

#include "desktop/core/BuilderModule.h"
#include "desktop/core/BundleResources.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/KernelSettings.h"
#include "desktop/core/Loc.h"
#include "desktop/core/StatusLog.h"
#include "tests/desktop/core/CoreTestSupport.h"
#include "tests/support/ScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace kestovan;

namespace {

// The effective user id counts because file access is decided by it. Root passes over permission
// bits, so a folder without write permission would still be writable and the read-only test below
// could not produce its case.
bool runningAsRoot()
{
    return geteuid() == 0;
}

// The kernel's limits are read from and installed into a folder of the test's
// own while it lives.
class KernelInFolder
{
public:
    // The current paths are copied before the body overwrites them, since kernelPaths() hands out
    // shared state that later tests use too.
    KernelInFolder() : m_saved(HandleModule::kernelPaths())
    {
        // The new folder holds no shmmax file, so reading the current limit fails while this
        // object lives. The start-up test relies on that to have the limits raised.
        HandleModule::kernelPaths().shmmax = m_dir.filePath(QStringLiteral("shmmax"));
        HandleModule::kernelPaths().installed = installed();
    }
    // The destructor body runs before m_dir is removed, so the shared paths do not point into a
    // deleted folder afterwards.
    ~KernelInFolder() { HandleModule::kernelPaths() = m_saved; }
    // A copy would put the saved paths back a second time, possibly over those a later holder has
    // set.
    KernelInFolder(const KernelInFolder&) = delete;
    KernelInFolder& operator=(const KernelInFolder&) = delete;

    QString installed() const { return m_dir.filePath(QStringLiteral("installed.conf")); }

private:
    QTemporaryDir m_dir;
    HandleModule::KernelPaths m_saved;
};

TEST(App, OSCodeFromTheSystemVersion)
{
    struct Case
    {
        int version;
        int code;
    };
    // The values sit on both sides of the steps: 0x107F still gives 34 and 0x1080 gives 35, 0x104F
    // gives 31 and 0x1050 gives 32. Above the last step the code stays at 35, and 0 falls to the
    // lowest code, 31.
    for (const Case c : {Case{0x1080, 35}, Case{0x10A0, 35}, Case{0x107F, 34}, Case{0x1070, 34},
                         Case{0x1068, 33}, Case{0x1050, 32}, Case{0x104F, 31}, Case{0, 31}})
        EXPECT_EQ(App::OSCodeFor(c.version), c.code) << std::hex << c.version;

    App app;
    // OSVersion is static and outlives the App, so it is zeroed before the check and again at the
    // end.
    HandleModule::OSVersion = 0;
    app.GetOSVersion(); // this system has no such version: the code stays 0
    EXPECT_EQ(HandleModule::OSVersion, 0);
    // The replaced query supplies a version whatever the system is; 0x1068 must come out as 33, as
    // in the table above.
    app.setVersionQuery([] { return std::optional<int>(0x1068); });
    app.GetOSVersion();
    EXPECT_EQ(HandleModule::OSVersion, 33);
    HandleModule::OSVersion = 0;
}

TEST(App, StartUpRunsItsStepsInOrder)
{
    test::AwkwardSharedFolder shared;
    test::DialogScript dialogs;
    test::AdminRecorder admin;
    test::BuiltResources resources;
    const KernelInFolder kernel;
    // An emptied language makes the later check meaningful: a value found there was set by Open().
    Loc::Language.clear();

    App app;
    EXPECT_EQ(App::instance(), &app);
    app.Open();

    EXPECT_FALSE(Loc::Language.isEmpty());
    EXPECT_TRUE(QFileInfo(BuilderModule::ConfigurationsFolder).isDir());
    EXPECT_TRUE(dialogs->messages.isEmpty());
    // The kernel could not be read, so the limits were asked to be raised.
    ASSERT_EQ(admin.calls.size(), 1);
    // The last argument is the redirected path, which shows that the command aims at the test's
    // folder and not at the system's own file.
    EXPECT_EQ(admin.calls.first().arguments.last(), kernel.installed());
    EXPECT_FALSE(app.QuitRequested());
    EXPECT_FALSE(app.InitFinished) << "set only when the main window opens";
}

TEST(App, StartUpReportsASecretsFileThatOthersMayRead)
{
    test::AwkwardSharedFolder shared;
    test::AdminRecorder admin;
    test::BuiltResources resources;
    const KernelInFolder kernel;
    // The folder must exist before start-up here, because the secrets file is written into it
    // first.
    ASSERT_TRUE(QDir().mkpath(shared.root()));
    const QString file = shared.root() + QStringLiteral("/secrets");
    // Only a file that others may read is reported: a private one, or none, is
    // the ordinary case.
    struct Case
    {
        QFileDevice::Permissions mode;
        bool reported;
    };
    const QFileDevice::Permissions own = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    for (const Case c : {Case{own, false}, Case{own | QFileDevice::ReadOther, true},
                         Case{own | QFileDevice::ReadGroup, true}}) {
        // The same file is rewritten in each round. Every mode in the table keeps the owner's
        // write permission, so reopening it works.
        QFile secrets(file);
        ASSERT_TRUE(secrets.open(QIODevice::WriteOnly | QIODevice::Truncate));
        secrets.write("dbpassword:geheim\n");
        secrets.close();
        ASSERT_TRUE(secrets.setPermissions(c.mode));
        // A new dialog script and an emptied log for each round keep the report of one case from
        // being counted in the next.
        test::DialogScript dialogs;
        StatusLog::instance().clear();
        App app;
        app.Open();
        const bool shown = dialogs->messages.size() == 1 &&
                           dialogs->messages.first().contains(QDir::toNativeSeparators(file));
        EXPECT_EQ(shown, c.reported) << dialogs->messages.join(QLatin1Char('|')).toStdString();
        bool logged = false;
        for (const QString& row : StatusLog::instance().messages())
            logged = logged || row.contains(QDir::toNativeSeparators(file));
        EXPECT_EQ(logged, c.reported);
        // The report may name the file but must not show its content.
        EXPECT_FALSE(dialogs->messages.join(QString()).contains(QStringLiteral("geheim")));
        EXPECT_FALSE(app.QuitRequested());
    }
}

TEST(App, StartUpStopsAtAQuitMessage)
{
    test::AwkwardSharedFolder shared;
    test::DialogScript dialogs;
    test::AdminRecorder admin;
    const QTemporaryDir empty;
    // An empty resources folder has no Components folder, which is what makes start-up ask to
    // quit.
    resources::setFolder(empty.path());
    App app;
    app.Open();
    // The resources folder is a global setting, so it is reset before the checks and not left to
    // later tests.
    resources::setFolder({});
    EXPECT_TRUE(app.QuitRequested());
    EXPECT_EQ(app.ExitCode(), 0);
    EXPECT_TRUE(dialogs->messages.last().endsWith(
        QStringLiteral("/Components  folder not found. Please reinstall. "
                       "Kestovan Server must quit now.")));
    EXPECT_TRUE(admin.calls.isEmpty()) << "the kernel check comes after the folders";
}

TEST(App, DefaultDataFolderIsCreatedOnceOrReportedAsMissing)
{
    test::DialogScript dialogs;
    StatusLog::instance().clear();
    {
        // The block ends this shared folder's life before the second half sets KESTOVAN_SHARED_DIR
        // itself.
        test::AwkwardSharedFolder shared;
        App app;
        EXPECT_EQ(app.DefaultDataFolder(true), shared.root());
        EXPECT_TRUE(QFileInfo(shared.root()).isDir());
        EXPECT_EQ(app.DefaultDataFolder(true), shared.root());
        // One row after two calls proves that the second call found the folder and did not create
        // it again. The assertion also guards the index below.
        ASSERT_EQ(StatusLog::instance().rows().size(), 1);
        EXPECT_TRUE(StatusLog::instance().rows()[0].contains(QStringLiteral("Creating...")));
    }
    // A shared folder that is a plain file: nothing can be created below it.
    const QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("plain"));
    // Opening for writing creates the empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(file).open(QIODevice::WriteOnly);
    qputenv("KESTOVAN_SHARED_DIR", file.toUtf8());
    App app;
    EXPECT_EQ(app.DefaultDataFolder(true), QString());
    // The variable belongs to the whole process, so it is removed before the checks.
    qunsetenv("KESTOVAN_SHARED_DIR");
    EXPECT_EQ(dialogs->messages, QStringList{Loc::AppDefaultFolderCreationFailed()});
    EXPECT_TRUE(StatusLog::instance().rows().last().endsWith(
        StatusLog::Filtered(Loc::AppDefaultFolderCreationFailed())));
    StatusLog::instance().clear();
}

TEST(App, ChmodRepairRefusesASymbolicLink)
{
    test::AwkwardSharedFolder shared;
    test::DialogScript dialogs;
    // This recorder would grant the rights, so an empty call list below means that none were asked
    // for, not that they were refused.
    test::AdminRecorder admin({true, 0});
    App app;
    app.FolderMacShared = shared.path();
    const QString link = shared.path() + QStringLiteral("/link");
    // The link's target does not exist. An existence test follows links and would call this path
    // missing, so the link has to be recognised as such before a folder is created.
    ASSERT_TRUE(QFile::link(shared.path() + QStringLiteral("/nowhere"), link));
    EXPECT_EQ(app.InstallMacChmodFolder(link), link);
    EXPECT_TRUE(admin.calls.isEmpty());
    EXPECT_TRUE(dialogs->messages.isEmpty());
    EXPECT_TRUE(shared.installLog().contains(
        QStringLiteral("App.InstallMacChmodFolder 1 Symbolischer Link")));
    // An empty path is an error of the caller and throws, unlike the link, which is logged and
    // returned unchanged.
    EXPECT_THROW(app.InstallMacChmodFolder(QString()), Error);
}

TEST(App, ChmodRepairCreatesAMissingFolderWithAdministratorRights)
{
    test::AwkwardSharedFolder shared;
    test::DialogScript dialogs;
    test::AdminRecorder admin({true, 0});
    App app;
    app.FolderMacShared = shared.path();
    // The pause does nothing here, so the test does not wait in real time.
    app.setPause([](std::chrono::milliseconds) {});
    const QString folder = shared.path() + QStringLiteral("/Missing Folder");
    app.InstallMacChmodFolder(folder);
    ASSERT_GE(admin.calls.size(), 1);
    EXPECT_EQ(admin.calls[0].program, QStringLiteral("/bin/mkdir"));
    // The blank in the folder's name must not split it: the path arrives as one argument.
    EXPECT_EQ(admin.calls[0].arguments, QStringList{folder});
    EXPECT_EQ(dialogs->messages.value(0), folder + QStringLiteral(" Executed:0"));
}

TEST(App, ReadOnlyRootIsRepairedOrReportedAndStartUpGoesOn)
{
    if (runningAsRoot())
        GTEST_SKIP() << "every folder is writable for root";
    test::AwkwardSharedFolder shared;
    test::DialogScript dialogs;
    test::AdminRecorder admin; // refuses
    test::BuiltResources resources;
    // Both App objects add to this sum, so the 1000 ms expected below cover the ordinary run as
    // well as the failing one.
    std::chrono::milliseconds paused{0};
    App app;
    app.setPause([&](std::chrono::milliseconds ms) { paused += ms; });
    app.FindFolders(true);
    ASSERT_TRUE(dialogs->messages.isEmpty());

    // setPermissions replaces the whole mode, which takes the write permission away. The first run
    // has to come before this, as it sets the folder up.
    QFile::setPermissions(shared.root(), QFile::ReadOwner | QFile::ExeOwner);
    App again;
    again.setPause([&](std::chrono::milliseconds ms) { paused += ms; });
    again.FindFolders(true);
    // Write permission returns before the first assertion, since a failed ASSERT leaves the test
    // at once and the folder could then not be cleared away.
    QFile::setPermissions(shared.root(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // A refused repair is asked for once and not repeated. The user then gets the message and the
    // opened folder, and start-up goes on.
    ASSERT_EQ(admin.calls.size(), 1);
    EXPECT_EQ(admin.calls[0].program, QStringLiteral("/bin/chmod"));
    EXPECT_EQ(admin.calls[0].arguments, (QStringList{QStringLiteral("u+rwx"), shared.root()}));
    EXPECT_EQ(paused, std::chrono::milliseconds(1000));
    EXPECT_EQ(dialogs->messages,
              QStringList{QStringLiteral("Schreibrechteprobleme in dem Ordner ") + shared.root() +
                          QStringLiteral(" !")});
    EXPECT_EQ(dialogs->openedFolders, QStringList{shared.root()});
    EXPECT_FALSE(again.QuitRequested());
}

} // namespace
