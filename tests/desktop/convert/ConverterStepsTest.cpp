// The step machine on real folders, a real rsync and a scripted control
// process on loopback sockets: refused and failed copies, a copy whose
// configuration can't be written, every wait for a copy that stays silent
// ending at its deadline, a dump reported as failed, and a report whose
// switch-over waits for the copy's processes and then refuses. After each, the old server is as it
// was and starts, and each failure's reason is in the old server's log.
#include "common/InstallPaths.h"
#include "desktop/convert/CopyShell.h"
#include "desktop/core/Keyword.h"
#include "desktop/core/Preferences.h"
#include "desktop/core/StatusLog.h"
#include "platform/Process.h"
#include "tests/desktop/convert/MigrationFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <unistd.h>

namespace kestovan::test {
namespace {

using Step = ConverterSteps::Step;

class ConverterStepsTest : public MigrationTest
{
protected:
    void SetUp() override
    {
        MigrationTest::SetUp();
        installFakeKControl();
        Preferences::ConvertInProgress = true;
        makeOldServer();
        makeMachine();
        machine->destination = machine->destinationIn(paths::root());
        oldPicture = pictureOf(oldData);
    }

    bool resting() const
    {
        return machine->RunningConverterStep == Step::NoStep &&
               machine->NextConverterStep == Step::NoStep && !machine->CopyInProgress;
    }

    // The old server's data and configuration are untouched, it is listed,
    // and its control process starts.
    void expectOldServerIntact()
    {
        EXPECT_EQ(pictureOf(oldData), oldPicture);
        EXPECT_EQ(readFile(oldConf), oldConfContent);
        for (qint64 pid : platform::process::under(components))
            platform::process::end(pid, std::chrono::milliseconds(500));
        registry->ReadConfigurations(true);
        KMonitor::ServerClass* old = byId(QLatin1String(OldId));
        ASSERT_NE(old, nullptr);
        ASSERT_TRUE(old->Start());
        const QStringList words = startedWith();
        ASSERT_FALSE(words.isEmpty());
        EXPECT_EQ(words.first(), QLatin1String(OldId));
    }

    QString tempConf() const
    {
        return QDir(configurations).filePath(QStringLiteral("ABCD-32.conf"));
    }

    // Runs the machine up to the dump request, with `peer` playing the copy's
    // control process.
    void runToDump()
    {
        ASSERT_TRUE(machine->Start());
        ASSERT_TRUE(tickUntil([&] { return machine->NextConverterStep == Step::StartCopy; }))
            << StatusLog::instance().rows().join(QLatin1Char('\n')).toStdString();
        ASSERT_TRUE(QFileInfo(tempConf()).isFile());
        EXPECT_EQ(registry->SelectedServerNum, registry->ServerNum(QStringLiteral("ABCD-32")));
        // The copy holds the old data, the old server's own folder is left as it was.
        EXPECT_EQ(pictureOf(machine->destination), oldPicture);

        machine->Tick();
        EXPECT_EQ(machine->RunningConverterStep, Step::StartCopy);
        EXPECT_EQ(machine->period(), machine->timing.slowTick);
        KMonitor::ServerClass* copy = byId(QStringLiteral("ABCD-32"));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(startedWith(), (QStringList{QStringLiteral("ABCD-32"), QStringLiteral("8100100"),
                                              QStringLiteral("1")}));
        ASSERT_TRUE(peer.connectTo(static_cast<quint16>(copy->BasePort + 2)));
        peer.send("pid", QByteArray::number(NoProcessId));
        ASSERT_TRUE(
            tickUntil([&] { return machine->RunningConverterStep == Step::ExtractAndDump; }));
        bool asked = false;
        for (int i = 0; i < 5 && !asked; ++i) {
            const auto message = peer.next();
            asked = message && message->keyword == Keyword::ExtractorStartFast.toUtf8();
        }
        EXPECT_TRUE(asked);
        EXPECT_TRUE(registry->converting);
    }

    FolderPicture oldPicture;
    Peer peer;
};

struct CopyFailure
{
    const char* what;
    // Spoils the destination; false when the case cannot be made here.
    std::function<bool(const QString& destination, const QString& oldData)> spoil;
    const char* message;
};

const CopyFailure copyFailures[] = {
    {"a destination inside the source", [](const QString&, const QString&) { return true; },
     "outside the server's data folder"},
    {"a destination that holds the source", [](const QString&, const QString&) { return true; },
     "outside the server's data folder"},
    {"a destination that already holds a database",
     [](const QString& destination, const QString&) {
         return QDir().mkpath(QDir(destination).filePath(QStringLiteral("database")));
     },
     "already holds a database"},
    {"rsync failing on a folder in the way of a file",
     [](const QString& destination, const QString&) {
         writeFile(QDir(destination).filePath(QStringLiteral("Modules/Kunden.json/kept")), "x");
         return true;
     },
     "rsync exit status"},
    {"a folder of the converted server's name beside the destination",
     [](const QString& destination, const QString&) {
         return QDir().mkpath(QFileInfo(destination).absolutePath() + QStringLiteral("/ABCD"));
     },
     "folder exists already"},
    // rsync takes the source's permissions over onto folders that we own, so
    // an unwritable destination of ours is none; a file in the way is.
    {"a file where the destination folder should be",
     [](const QString& destination, const QString&) {
         writeFile(destination, "x");
         return true;
     },
     "Unable to create destination directory"},
};

void PrintTo(const CopyFailure& failure, std::ostream* out)
{
    *out << failure.what;
}

class CopyFailureTest : public ConverterStepsTest, public ::testing::WithParamInterface<CopyFailure>
{
};

TEST_P(CopyFailureTest, RestsWithoutRegisteringAndLeavesTheOldServer)
{
    const std::string what = GetParam().what;
    if (what == "a destination inside the source")
        machine->destination = QDir(oldData).filePath(QStringLiteral("Modules/ABCD-32"));
    else if (what == "a destination that holds the source")
        machine->destination = QFileInfo(oldData).absolutePath();
    ASSERT_TRUE(GetParam().spoil(machine->destination, oldData));
    oldPicture = pictureOf(oldData);

    ASSERT_TRUE(machine->Start());
    ASSERT_TRUE(tickUntil([&] { return machine->NextConverterStep != Step::Copy && resting(); }));
    EXPECT_FALSE(machine->running()) << "nothing is left turning";
    for (int i = 0; i < 3; ++i)
        machine->Tick();
    EXPECT_TRUE(resting());
    EXPECT_FALSE(QFileInfo::exists(tempConf()));
    EXPECT_EQ(registry->ServerNum(QStringLiteral("ABCD-32")), 0);
    ASSERT_FALSE(dialogs->messages.isEmpty());
    EXPECT_TRUE(dialogs->messages.last().contains(QLatin1String(GetParam().message)))
        << dialogs->messages.last().toStdString();
    EXPECT_TRUE(oldServerLog().contains(QLatin1String(GetParam().message)))
        << oldServerLog().toStdString();
    QFile(machine->destination)
        .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    expectOldServerIntact();
}

INSTANTIATE_TEST_SUITE_P(Copy, CopyFailureTest, ::testing::ValuesIn(copyFailures),
                         [](const ::testing::TestParamInfo<CopyFailure>& param) {
                             return std::to_string(param.index);
                         });

TEST_F(ConverterStepsTest, AConfigurationThatCantBeWrittenDropsTheCopyAndASecondStartWorks)
{
    // A folder where the copy's configuration should be written.
    ASSERT_TRUE(QDir().mkpath(tempConf()));
    ASSERT_TRUE(machine->Start());
    ASSERT_TRUE(tickUntil([&] { return resting(); })) << diagnosis();
    EXPECT_FALSE(machine->running()) << "nothing is left turning";
    EXPECT_EQ(registry->ServerNum(QStringLiteral("ABCD-32")), 0);
    EXPECT_FALSE(QFileInfo::exists(machine->destination))
        << "a half-registered copy would refuse the next start";
    ASSERT_FALSE(dialogs->messages.isEmpty());
    EXPECT_TRUE(dialogs->messages.last().contains(QLatin1String("nicht geschrieben")));

    ASSERT_TRUE(QDir(tempConf()).removeRecursively());
    ASSERT_TRUE(machine->Start());
    ASSERT_TRUE(tickUntil([&] { return machine->NextConverterStep == Step::StartCopy; }))
        << diagnosis();
    EXPECT_TRUE(QFileInfo(tempConf()).isFile());
    EXPECT_EQ(pictureOf(machine->destination), oldPicture);
}

class WaitTest;

// Each wait of the machine for a control process that lives and stays silent.
struct SilentWait
{
    const char* what;
    std::chrono::milliseconds ConverterSteps::Timing::*limit;
    // Runs the machine into the wait.
    void (*reach)(WaitTest& test);
    const char* said; // in the failure's message
};

class WaitTest : public ConverterStepsTest, public ::testing::WithParamInterface<SilentWait>
{
public:
    void startCopyThatNeverConnects()
    {
        ASSERT_TRUE(machine->Start());
        ASSERT_TRUE(tickUntil([&] { return machine->NextConverterStep == Step::StartCopy; }))
            << diagnosis();
        machine->Tick();
        ASSERT_EQ(machine->RunningConverterStep, Step::StartCopy);
        EXPECT_EQ(startedWith().value(0), QStringLiteral("ABCD-32"));
    }
    void dumpThatNeverEnds()
    {
        runToDump();
        peer.send("backup.log", "ConveterBackupStarted");
    }
    void copyThatNeverStops()
    {
        runToDump();
        // The scripted process reports the dump and keeps running.
        peer.send("backup.log", "ConveterBackupFinished");
        ASSERT_TRUE(waitFor([&] { return machine->NextConverterStep == Step::SwitchOverStep; }));
    }
};

constexpr auto ShortWait = std::chrono::milliseconds(400);
// How much later than its deadline a wait may end on a loaded machine.
constexpr qint64 LateMs = 5000;

const SilentWait silentWaits[] = {
    {"a copy that never becomes active", &ConverterSteps::Timing::copyStart,
     [](WaitTest& test) { test.startCopyThatNeverConnects(); }, "nicht aktiv"},
    {"a dump that is never reported", &ConverterSteps::Timing::dump,
     [](WaitTest& test) { test.dumpThatNeverEnds(); }, "nicht fertig"},
    {"a copy that never stops after its dump", &ConverterSteps::Timing::copyDatabaseEnd,
     [](WaitTest& test) { test.copyThatNeverStops(); }, "nicht beendet"},
};

void PrintTo(const SilentWait& wait, std::ostream* out)
{
    *out << wait.what;
}

TEST_P(WaitTest, EndsOnTheErrorRoadAtItsDeadline)
{
    machine->timing.*GetParam().limit = ShortWait;
    QSignalSpy failed(machine.get(), &ConverterSteps::failed);
    GetParam().reach(*this);
    if (HasFatalFailure())
        return;
    // A report from another server does not count.
    machine->BackupFinished(QLatin1String(OldId));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(tickUntil([&] { return !failed.isEmpty(); }, 1000))
        << machine->RunningConverterStep << "/" << machine->NextConverterStep << "\n"
        << diagnosis();
    EXPECT_LT(clock.elapsed(), ShortWait.count() + LateMs);
    EXPECT_TRUE(resting());
    EXPECT_FALSE(machine->running()) << "nothing is left turning";
    EXPECT_FALSE(registry->converting);
    ASSERT_EQ(dialogs->messages.size(), 1)
        << dialogs->messages.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(dialogs->messages[0].contains(QLatin1String(GetParam().said)))
        << dialogs->messages[0].toStdString();
    EXPECT_TRUE(oldServerLog().contains(QLatin1String(GetParam().said)))
        << oldServerLog().toStdString();
    // What is left of the copy is named.
    EXPECT_TRUE(dialogs->messages[0].contains(QDir::toNativeSeparators(tempConf())))
        << dialogs->messages[0].toStdString();
    expectOldServerIntact();
}

INSTANTIATE_TEST_SUITE_P(Silent, WaitTest, ::testing::ValuesIn(silentWaits),
                         [](const ::testing::TestParamInfo<SilentWait>& param) {
                             return std::to_string(param.index);
                         });

// A control process that never connected takes no stop message: when the
// run gives up on it, it is ended with the run, or it would start the copy's
// database later with nobody attending.
TEST_F(ConverterStepsTest, ACopyThatNeverBecameActiveIsEndedWithTheRun)
{
    machine->timing.copyStart = ShortWait;
    QSignalSpy failed(machine.get(), &ConverterSteps::failed);
    ASSERT_TRUE(machine->Start());
    ASSERT_TRUE(tickUntil([&] { return machine->NextConverterStep == Step::StartCopy; }))
        << diagnosis();
    machine->Tick();
    ASSERT_EQ(machine->RunningConverterStep, Step::StartCopy);
    const KMonitor::ServerClass* copy = byId(QStringLiteral("ABCD-32"));
    ASSERT_NE(copy, nullptr);
    const qint64 copyControl = copy->LaunchedPid;
    ASSERT_GT(copyControl, 0);
    ASSERT_TRUE(platform::process::alive(copyControl));
    ASSERT_TRUE(tickUntil([&] { return !failed.isEmpty(); }, 1000)) << diagnosis();
    EXPECT_TRUE(waitFor([&] { return !platform::process::alive(copyControl); }))
        << "the copy's control process runs on after the run ended";
}

TEST_F(ConverterStepsTest, ADumpReportedAsFailedEndsTheWaitOnTheErrorRoad)
{
    runToDump();
    QSignalSpy failed(machine.get(), &ConverterSteps::failed);
    peer.send("backup.log", "ConveterBackupStarted");
    peer.send("backup.log", "Backup failed: pg_dump exit code 1");
    ASSERT_TRUE(waitFor([&] { return resting(); }))
        << machine->RunningConverterStep << "/" << machine->NextConverterStep;
    EXPECT_FALSE(machine->running()) << "nothing is left turning";
    EXPECT_FALSE(registry->converting);
    EXPECT_EQ(failed.size(), 1);
    ASSERT_EQ(dialogs->messages.size(), 1);
    EXPECT_TRUE(dialogs->messages[0].contains(QStringLiteral("pg_dump exit code 1")))
        << dialogs->messages[0].toStdString();
    EXPECT_TRUE(dialogs->messages[0].contains(QDir::toNativeSeparators(
        QDir(oldData).filePath(QStringLiteral("Logs/Kestovan_Server_Log.txt")))))
        << dialogs->messages[0].toStdString();
    EXPECT_TRUE(oldServerLog().contains(QStringLiteral("pg_dump exit code 1")))
        << oldServerLog().toStdString();
    // The copy's control process is asked to stop.
    bool stopped = false;
    for (int i = 0; i < 5 && !stopped; ++i) {
        const auto message = peer.next();
        stopped = message && message->keyword == Keyword::Quit_.toUtf8();
    }
    EXPECT_TRUE(stopped);
    for (int i = 0; i < 3; ++i)
        machine->Tick();
    EXPECT_TRUE(resting());
    expectOldServerIntact();
}

TEST_F(ConverterStepsTest, TheSwitchOverWaitsForTheCopyToStopAndThenRefusesWithoutADump)
{
    runToDump();
    // The scripted process reports the dump but made none, and keeps running.
    peer.send("backup.log", "ConveterBackupFinished");
    ASSERT_TRUE(waitFor([&] { return machine->NextConverterStep == Step::SwitchOverStep; }));
    EXPECT_EQ(machine->RunningConverterStep, Step::NoStep);
    for (int i = 0; i < 5; ++i)
        machine->Tick();
    EXPECT_EQ(machine->RunningConverterStep, Step::NoStep) << "renamed while the copy still ran";
    EXPECT_TRUE(dialogs->messages.isEmpty());

    const qint64 launchedPid = byId(QStringLiteral("ABCD-32"))->LaunchedPid;
    ASSERT_TRUE(platform::process::end(launchedPid, std::chrono::milliseconds(500)));
    QSignalSpy failed(machine.get(), &ConverterSteps::failed);
    ASSERT_TRUE(tickUntil([&] { return !dialogs->messages.isEmpty(); }));
    // The switch-over's own message is the only one, and the run ends there.
    EXPECT_EQ(dialogs->messages,
              QStringList{QStringLiteral("Das Serverbackup konnte nicht gefunden werden!")});
    EXPECT_TRUE(oldServerLog().contains(QStringLiteral("Das Serverbackup konnte nicht gefunden")))
        << oldServerLog().toStdString();
    EXPECT_FALSE(machine->running()) << "nothing is left turning";
    EXPECT_TRUE(resting());
    EXPECT_EQ(failed.size(), 1);
    EXPECT_FALSE(registry->converting);
    EXPECT_TRUE(QFileInfo(tempConf()).isFile());
    expectOldServerIntact();
}

} // namespace
} // namespace kestovan::test
