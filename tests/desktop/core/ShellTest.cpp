// KShell, the component paths and the process check, with real child processes.
#include "desktop/core/BuilderModule.h"
#include "desktop/core/ComponentPaths.h"
#include "desktop/core/KShell.h"
#include "platform/SystemLog.h"
#include "tests/support/ScriptedDialogs.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace kestovan;

namespace {

// Runs real child processes through KShell and checks their arguments, exit status, output and
// process id. KShell takes a list of words and removes the quotes that HandleModule::MaskPath puts
// around a path, so the result of GetMaskComponentItem can be passed on directly. A synchronous
// command has its result when the constructor returns; a background one reports its end with the
// Completed signal. The component tests also depend on the static BuilderModule::ComponentsFolder,
// which their fixture clears afterwards.
const QString Awkward = QStringLiteral("/tmp/a b/it's \"q\" $HOME `id` \\n;x");

TEST(KShell, EveryWordReachesTheProgramUnchanged)
{
    // printf prints its arguments one per line: a word with blanks, quotes,
    // "$", backquotes or a backslash is one argument and never shell syntax.
    const KShell shell({QStringLiteral("printf"), QStringLiteral("%s\\n"), Awkward,
                        HandleModule::MaskPath(Awkward), QString(), QStringLiteral("last")},
                       KShell::Mode::Synchronous);
    EXPECT_EQ(shell.ErrorCode(), 0);
    // The empty word leaves no line in the result, although the command line below still shows its
    // place.
    EXPECT_EQ(shell.Result(), Awkward + u'\n' + Awkward + QStringLiteral("\nlast\n"));
    // The log shows the words joined by blanks; the empty word leaves two.
    EXPECT_TRUE(shell.CommandLine().endsWith(QStringLiteral("  last")));
}

TEST(KShell, ReportsExitStatusAndAProgramThatCannotStart)
{
    const KShell failing({QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("exit 3")},
                         KShell::Mode::Synchronous);
    // The exit status of the program is passed on as it is.
    EXPECT_EQ(failing.ErrorCode(), 3);
    const KShell missing({QStringLiteral("/nonexistent/program")}, KShell::Mode::Synchronous);
    EXPECT_EQ(missing.ErrorCode(), KShell::NotStarted);
    // In the background, too, a failed start is known once the constructor returns. The process id
    // stays 0, so there is nothing that a later Kill could signal.
    const KShell missingInBackground({QStringLiteral("/nonexistent/program")},
                                     KShell::Mode::Background);
    EXPECT_EQ(missingInBackground.ErrorCode(), KShell::NotStarted);
    EXPECT_EQ(missingInBackground.mPID, 0);
}

TEST(KShell, BackgroundCommandWritesItsOutputFileAndCompletes)
{
    // QSignalSpy::wait below runs an event loop, which needs an application object.
    test::application();
    QStringList log;
    // The sink refers to the local list, so it has to be removed before this test returns.
    platform::systemlog::setSink([&log](const QString& line) { log.append(line); });
    const QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("Control Log.txt"));
    // The command writes to both standard output and standard error; the two are expected in the
    // same file, in the order written. The blank in the file name checks that the path is used
    // whole.
    KShell shell(
        {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("echo started; echo oops >&2")},
        KShell::Mode::Background, output);
    EXPECT_EQ(shell.ErrorCode(), 0);
    EXPECT_GT(shell.mPID, 1);
    QSignalSpy completed(&shell, &KShell::Completed);
    // Waits at most 10 seconds. The file is read only after the signal, because before it the
    // command may still be writing.
    EXPECT_TRUE(completed.wait(10000));
    platform::systemlog::setSink({});
    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("started\noops\n"));
    EXPECT_TRUE(log.contains(QStringLiteral("KShell.Completed")));
}

TEST(KShell, KillEndsTheBackgroundCommandAndDoesNothingWithoutOne)
{
    KShell sleeper({QStringLiteral("sleep"), QStringLiteral("30")}, KShell::Mode::Background);
    ASSERT_GT(sleeper.mPID, 1);
    EXPECT_TRUE(Process::Alive(sleeper.mPID));
    sleeper.Kill();
    // The process may need a moment to end after Kill. The loop allows 200 * 20 ms = 4 s, far less
    // than the 30 s of the sleep, so an end within that time comes from the signal.
    for (int i = 0; i < 200 && Process::Alive(sleeper.mPID); ++i)
        QThread::msleep(20);
    EXPECT_FALSE(Process::Alive(sleeper.mPID));

    // Without a process id nothing is signalled (never "kill 0", our own group).
    KShell finished({QStringLiteral("true")}, KShell::Mode::Synchronous);
    EXPECT_EQ(finished.mPID, 0);
    finished.Kill();
    SUCCEED();
}

TEST(Process, AliveAsksAboutThatProcess)
{
    EXPECT_TRUE(Process::Alive(QCoreApplication::applicationPid()));
    EXPECT_TRUE(Process::Alive(1)) << "a process we may not signal still runs";
    QProcess child;
    child.start(QStringLiteral("true"), {});
    ASSERT_TRUE(child.waitForFinished());
    EXPECT_FALSE(Process::Alive(child.processId()));
    // To the kill system call, 0 and negative numbers mean process groups, and 0 is our own, which
    // exists. Alive therefore has to answer false for them without asking the system.
    EXPECT_FALSE(Process::Alive(0));
    EXPECT_FALSE(Process::Alive(-5));
}

TEST(MaskPath, QuotesOnlyPathsWithBlanks)
{
    struct Case
    {
        QString path;
        QString masked;
    };
    // Only a space leads to quotes. A tab, a dollar sign or a backslash does not, since KShell
    // hands words to the program without a shell reading them.
    const Case cases[] = {
        {QStringLiteral("/Users/Shared/KestovanServer/Components/KControl/KControl"),
         QStringLiteral("/Users/Shared/KestovanServer/Components/KControl/KControl")},
        {QStringLiteral("/Volumes/Data Disk/x"), QStringLiteral("\"/Volumes/Data Disk/x\"")},
        {QString(), QString()},
        {QStringLiteral("/a\tb"), QStringLiteral("/a\tb")},
        {QStringLiteral("/a$b\\c"), QStringLiteral("/a$b\\c")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HandleModule::MaskPath(c.path), c.masked) << c.path.toStdString();
        EXPECT_EQ(KShell::Unmasked(HandleModule::MaskPath(c.path)), c.path) << c.path.toStdString();
    }
    // A path that itself begins and ends with a quote survives the round trip too.
    EXPECT_EQ(KShell::Unmasked(HandleModule::MaskPath(QStringLiteral("\"x\""))),
              QStringLiteral("\"x\""));
}

class ComponentItem : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    test::DialogScript dialogs;
    // Uses dir, so it must be declared after it: members are initialized in order of declaration.
    // The blank in the name makes GetMaskComponentItem return quoted paths.
    QString components = dir.filePath(QStringLiteral("Shared Disk/Components"));

    // Creates a small script that prints its arguments, so a test can see what KShell passed to
    // it. Without the execute permission for the owner the script could not be started.
    void program(const QString& folder, const QString& name)
    {
        QDir().mkpath(components + u'/' + folder);
        QFile file(components + u'/' + folder + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\necho \"$@\"\n");
        file.close();
        file.setPermissions(file.permissions() | QFile::ExeOwner);
    }
    // The folder is static and would outlast the test; SaysWhatIsMissing counts on finding it
    // empty.
    void TearDown() override { BuilderModule::ComponentsFolder.clear(); }
};

TEST_F(ComponentItem, FindsTheProgramAndKShellRunsIt)
{
    program(QStringLiteral("KControl"), QStringLiteral("KControl"));
    // This program lies in a folder with a different name, so the lookup cannot simply use the
    // item's name for both parts of the path.
    program(QStringLiteral("control"), QStringLiteral("kestovan-control"));
    BuilderModule::ComponentsFolder = components;
    const QString kcontrol = HandleModule::GetMaskComponentItem(QStringLiteral("KControl"));
    EXPECT_EQ(kcontrol, u'"' + components + QStringLiteral("/KControl/KControl\""));
    EXPECT_EQ(HandleModule::GetMaskComponentItem(QStringLiteral("kestovan-control")),
              u'"' + components + QStringLiteral("/control/kestovan-control\""));
    EXPECT_TRUE(dialogs->messages.isEmpty());
    // The path goes in with its quotes. KShell has to take them off, or it would look for a file
    // whose name contains them.
    const KShell shell({kcontrol, QStringLiteral("ABCD"), QStringLiteral("8100100")},
                       KShell::Mode::Synchronous);
    EXPECT_EQ(shell.ErrorCode(), 0);
    EXPECT_EQ(shell.Result(), QStringLiteral("ABCD 8100100\n"));
}

TEST_F(ComponentItem, SaysWhatIsMissing)
{
    // Each step gets one stage further before it fails: no folder set, a folder that does not
    // exist, a missing subfolder, and at last a subfolder without its program.
    EXPECT_EQ(HandleModule::GetMaskComponentItem(QStringLiteral("KControl")), QString());
    BuilderModule::ComponentsFolder = components;
    EXPECT_EQ(HandleModule::GetMaskComponentItem(QStringLiteral("KControl")), QString());
    // mkpath creates the components folder as well, so from here on the subfolder is what is
    // missing.
    QDir().mkpath(components + QStringLiteral("/KServer"));
    EXPECT_EQ(HandleModule::GetMaskComponentItem(QStringLiteral("KControl")), QString());
    EXPECT_EQ(HandleModule::GetMaskComponentItem(QStringLiteral("kestovan-control")), QString());
    EXPECT_EQ(HandleModule::GetMaskComponentItem(QStringLiteral("KServer")), QString());
    // Comparing the whole list also checks that each of the five failed lookups gives exactly one
    // message, in order.
    EXPECT_EQ(dialogs->messages,
              (QStringList{
                  QStringLiteral("Error: ComponentsFolder=nil!"),
                  QStringLiteral("Error: ComponentsFolder.Exists=false (") + components + u')',
                  QStringLiteral("Error: Subfolder /KControl not exists! (") + components +
                      QStringLiteral("/KControl )"),
                  QStringLiteral("Error: Subfolder /kestovan-control not exists! (") + components +
                      QStringLiteral("/kestovan-control )"),
                  QStringLiteral("Error: File /KServer not exists! (") + components +
                      QStringLiteral("/KServer )"),
              }));
}

} // namespace
