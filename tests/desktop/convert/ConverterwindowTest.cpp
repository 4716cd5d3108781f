// The assistant's window with real widgets: its opening state, the folder
// choices, the start, a run that ends on its error road, the single window,
// the finish, and the step buttons' coloured faces.
#include "desktop/convert/Converterwindow.h"

#include "common/InstallPaths.h"
#include "desktop/convert/MyCustomBevelButton.h"
#include "desktop/convert/ProgressWheel.h"
#include "desktop/ui/controls/MediumStatic.h"
#include "platform/Process.h"
#include "tests/desktop/convert/MigrationFixture.h"
#include "tests/desktop/convert/WindowPictures.h"
#include "tests/support/TempCluster.h"

#include <QDir>
#include <QProcess>
#include <QProgressBar>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <memory>
#include <unistd.h>

namespace kestovan::test {
namespace {

using Step = ConverterSteps::Step;

// The widget as it paints itself.
QImage painted(QWidget& widget)
{
    // grab() runs the widget's own paint code into an off-screen pixmap, so the picture holds what
    // the widget would draw now, whatever lies over the window on the screen.
    return widget.grab().toImage();
}

// Counts the paint events that reach a widget.
class PaintCounter : public QObject
{
public:
    // The counter only borrows the int behind the paints pointer, so that int has to outlive it.
    PaintCounter(QWidget* widget, int* paints) : m_paints(paints)
    {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++*m_paints;
        // False passes the event on to the widget. True would swallow it, and the widget would no
        // longer be painted while it is counted.
        return false;
    }

private:
    int* m_paints;
};

// An open window over a list of three servers: KUNDE is number 1, LAGER number 2 and the old
// server number 3. Tests that rely on a number depend on both extra servers being written in
// SetUp().
class ConverterwindowTest : public MigrationTest
{
protected:
    void SetUp() override
    {
        MigrationTest::SetUp();
        // Two other servers are listed before the one that is migrated.
        writeServer(QStringLiteral("KUNDE"));
        writeServer(QStringLiteral("LAGER"));
        makeOldServer();
        window = std::make_unique<Converterwindow>(*registry, StepLog(desktop.path()));
        // The finish would quit the application, and the test process with it. Here it only
        // counts, and a test reads the count in quits.
        window->quitApplication = [this] { ++quits; };
        window->steps().timing.finishPause = std::chrono::milliseconds(0);
        window->show();
        // Handles what show() has queued, so that visibility, layout and first painting are
        // settled before a test looks at the window.
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The window was built on *registry, so it has to go before the base class clears up what
        // the window refers to.
        window.reset();
        MigrationTest::TearDown();
    }

    std::unique_ptr<Converterwindow> window;
    int quits = 0;
};

TEST_F(ConverterwindowTest, OpensWithTheDefaultFolderAndOnlyTheStartOffered)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Konvertierungsassistent für 8.8.x auf 8.9"));
    EXPECT_EQ(window->size(), Converterwindow::ContentSize);
    // Equal limits mean that the user can't resize the window.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(window->Label1DefaultPath()->text(), paths::root());
    EXPECT_TRUE(window->Label1CustomPath()->text().isEmpty());
    EXPECT_TRUE(window->RadioButton1()->isChecked());
    EXPECT_FALSE(window->RadioButton2()->isChecked());
    EXPECT_TRUE(window->BevelButton1Start()->isVisible());
    EXPECT_FALSE(window->BevelButton1Start()->Disabled());
    EXPECT_FALSE(window->ProgressWheel1()->isVisible());
    EXPECT_EQ(window->ProgressBar1()->maximum(), 1000);
    for (Button* hidden :
         {window->BevelButton2Kopieren(), window->BevelButton3Konvertieren(),
          window->BevelButton4Wiederherstellen(), window->BevelButton5Fertigstellen()}) {
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
        EXPECT_TRUE(hidden->Disabled());
    }
    EXPECT_EQ(window->BevelButton1Start()->geometry(), QRect(173, 200, 200, 22));
    EXPECT_EQ(window->Label1()->font().pixelSize(), Converterwindow::StepTitleSize);
    EXPECT_TRUE(window->Label1()->font().bold());
    // A child added without an object name fails here; the loop above also relies on these names
    // to say which button was wrong.
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        EXPECT_FALSE(child->objectName().isEmpty());
    EXPECT_EQ(window->steps().RunningConverterStep, 0);
    EXPECT_EQ(window->steps().NextConverterStep, 0);
    EXPECT_FALSE(window->steps().running());
}

TEST_F(ConverterwindowTest, FolderChoicesSetTheDestinationWithItsSuffix)
{
    // A real click covers the way from the button to its action and the switching-off of the other
    // choice. The chooser is then called directly for the second try, since the button is already
    // checked.
    QTest::mouseClick(window->RadioButton2(), Qt::LeftButton);
    EXPECT_FALSE(window->RadioButton1()->isChecked());
    // A cancelled chooser leaves no destination.
    EXPECT_TRUE(window->steps().destination.isEmpty());

    // The chosen path itself gets the suffix: /Volumes/Data/ABCD is shown as chosen, while the
    // copy goes to /Volumes/Data/ABCD-32. The default choice works differently and puts a folder
    // ABCD-32 inside the root folder.
    dialogs->chosenPaths = {QStringLiteral("/Volumes/Data/ABCD")};
    window->RadioButton2_Action();
    EXPECT_EQ(dialogs->choosers.last(), QStringLiteral("Datenbankkopie erstellen"));
    EXPECT_EQ(window->Label1CustomPath()->text(), QStringLiteral("/Volumes/Data/ABCD"));
    EXPECT_EQ(window->steps().destination, QStringLiteral("/Volumes/Data/ABCD-32"));
    EXPECT_EQ(window->BevelButton5Fertigstellen()->Caption(), QStringLiteral("abbrechen"));
    EXPECT_TRUE(window->BevelButton5Fertigstellen()->isVisible());

    QTest::mouseClick(window->RadioButton1(), Qt::LeftButton);
    EXPECT_FALSE(window->RadioButton2()->isChecked());
    // Going back to the default replaces the custom destination; nothing of /Volumes/Data may
    // remain in it.
    EXPECT_EQ(window->steps().destination, QDir(paths::root()).filePath(QStringLiteral("ABCD-32")));
}

TEST_F(ConverterwindowTest, StartRunsTheMachineAndLocksTheChoice)
{
    QSignalSpy wanted(window.get(), &Converterwindow::statusLogWanted);
    window->BevelButton1Start_Action();
    EXPECT_TRUE(window->steps().running());
    // The start only lines up the copy. It is a later tick that carries it out, so the state can
    // be checked here before anything is copied.
    EXPECT_EQ(window->steps().NextConverterStep, Step::Copy);
    EXPECT_EQ(window->steps().destination, QDir(paths::root()).filePath(QStringLiteral("ABCD-32")));
    EXPECT_EQ(window->BevelButton1Start()->Caption(), QStringLiteral("läuft..."));
    EXPECT_TRUE(window->BevelButton1Start()->Disabled());
    EXPECT_EQ(window->BevelButton5Fertigstellen()->Caption(), QStringLiteral("abbrechen"));
    EXPECT_TRUE(window->ProgressWheel1()->isVisible());
    EXPECT_FALSE(window->RadioButton1()->isEnabled());
    EXPECT_FALSE(window->RadioButton2()->isEnabled());
    EXPECT_EQ(wanted.size(), 1);
    // Ends the run before its copy is made; otherwise the machine would still be running when the
    // fixture is torn down.
    window->steps().Halt();
}

TEST_F(ConverterwindowTest, AStartWithACancelledCustomChoiceEndsInTheCopysFailure)
{
    window->RadioButton2()->setChecked(true);
    // setChecked() sends no clicked signal, unlike a mouse click, so the action is called by hand.
    // With no path queued in dialogs the chooser returns nothing and the destination stays empty.
    window->RadioButton2_Action(); // cancelled
    window->BevelButton1Start_Action();
    // The direct call carries out the copy step at once, without waiting for the machine's timer,
    // so the failure can be checked on the next line.
    window->steps().Tick();
    ASSERT_FALSE(dialogs->messages.isEmpty());
    EXPECT_TRUE(
        dialogs->messages.last().contains(QStringLiteral("Backup failed.  destination is nil!")))
        << dialogs->messages.last().toStdString();
    EXPECT_EQ(window->steps().RunningConverterStep, 0);
    EXPECT_EQ(window->steps().NextConverterStep, 0);
    EXPECT_FALSE(window->steps().running());
    EXPECT_EQ(window->BevelButton1Start()->Caption(), QStringLiteral("Fehler!!!"));
}

TEST_F(ConverterwindowTest, ACopyThatDoesNotStartEndsTheRunOnItsErrorRoad)
{
    // No control process is installed: the copy is made and registered, but
    // its server can't start.
    window->steps().timing.tick = std::chrono::milliseconds(10);
    window->steps().timing.slowTick = std::chrono::milliseconds(20);
    window->BevelButton1Start_Action();
    // The copy is really made in this run before the start of its server fails, hence the generous
    // limit.
    ASSERT_TRUE(waitFor([&] { return !window->steps().running(); }, 60000)) << diagnosis();
    EXPECT_EQ(window->steps().RunningConverterStep, Step::NoStep);
    EXPECT_EQ(window->steps().NextConverterStep, Step::NoStep);
    EXPECT_FALSE(window->ProgressWheel1()->isVisible()) << "nothing turns any more";
    EXPECT_EQ(window->BevelButton1Start()->Caption(), QStringLiteral("Fehler!!!"));
    EXPECT_EQ(window->BevelButton5Fertigstellen()->Caption(), QStringLiteral("abbrechen"));
    // The missing program has its own message first.
    ASSERT_FALSE(dialogs->messages.isEmpty()) << diagnosis();
    EXPECT_TRUE(dialogs->messages.last().contains(
        QStringLiteral("Der Server ABCD-32 konnte nicht gestartet werden.")))
        << dialogs->messages.last().toStdString();
    EXPECT_TRUE(oldServerLog().contains(QStringLiteral("ABCD-32 konnte nicht gestartet")))
        << oldServerLog().toStdString();
    EXPECT_FALSE(registry->converting);
    // Saved after the checks, so the picture shows the window in its failed state.
    saveWindowPicture(*window, QStringLiteral("assistant-failed"));
}

// What a case of BrokenStepTest spoils. CopyKilled strikes while the run is under way; the other
// cases are prepared before the start button is used.
enum class Breakage
{
    DestinationHoldsADatabase,
    CopyKilled,
    ConfigurationUnwritable,
    NoFreeBasePort,
};

struct BrokenStep
{
    // Becomes the last part of the test's name, so it must be unique and hold letters and digits
    // only.
    const char* name;
    Breakage breakage;
    const char* reason; // in the message box and in the old server's log
};

// The system's rsync at a pace of 8 MB a second, found first on the path under
// its own name: a copy that is still running when the test kills it, however
// fast the machine's disks are and however long the test takes to look.
class SlowCopy
{
public:
    // The old path is taken in the initialiser, before the body changes the variable, so that the
    // destructor can put it back.
    explicit SlowCopy(const QString& folder) : m_path(qgetenv("PATH"))
    {
        // Looked up before the folder is put on the path. Afterwards the search would find the
        // wrapper itself, which would then call itself without end.
        const QString rsync = QStandardPaths::findExecutable(QStringLiteral("rsync"));
        const QString wrapper = QDir(folder).filePath(QStringLiteral("rsync"));
        // With exec the shell turns into rsync and keeps its process id. The process that the
        // machine started is therefore rsync itself, which copyProcess() needs: it looks for a
        // direct child of that name. "$@" hands on every argument unchanged, also those with
        // spaces.
        writeFile(wrapper, "#!/bin/sh\nexec '" + rsync.toUtf8() + "' --bwlimit=8192 \"$@\"\n");
        // The search along the path passes over files that are not executable, and the real rsync
        // would run at full speed.
        QFile(wrapper).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The folder goes first so that its rsync wins; the old path follows, so that other
        // programs are still found.
        qputenv("PATH", QFile::encodeName(folder) + ':' + m_path);
    }
    ~SlowCopy() { qputenv("PATH", m_path); }
    // A second object would set the path back a second time, perhaps after someone else has
    // changed it.
    SlowCopy(const SlowCopy&) = delete;
    SlowCopy& operator=(const SlowCopy&) = delete;

private:
    QByteArray m_path;
};

class BrokenStepTest : public ConverterwindowTest, public ::testing::WithParamInterface<BrokenStep>
{
protected:
    // Kept in the fixture and not in the test's body, so the slow rsync stays on the path for the
    // whole run. It goes with the fixture, which puts the path back even when an ASSERT leaves the
    // test early.
    std::unique_ptr<SlowCopy> slowCopy;

    // The rsync that the machine started, a child of this process, while it
    // runs: one that has ended stays in /proc until it is collected, and a
    // signal to it does nothing.
    static qint64 copyProcess()
    {
        // Process folders are the ones with a number for a name; others, such as "sys", fail the
        // conversion and are skipped.
        for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const qint64 pid = name.toLongLong(&number);
            if (!number)
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            // A process may end between the listing and this line. Its file can then no longer be
            // opened, which is no error here.
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            // The name in brackets may itself hold spaces or brackets, so the fields are counted
            // from the last bracket. In "4711 (rsync) S 4700 ..." it is at 11, and the text from
            // 13 on splits into "S", the state, and "4700", the parent.
            const qsizetype close = line.lastIndexOf(')');
            const QList<QByteArray> fields = line.mid(close + 2).split(' ');
            // The size is checked before the fields are read, as a vanished process can leave an
            // empty line. The parent check passes over rsync's own helper processes and any rsync
            // started by someone else.
            if (line.contains("(rsync)") && fields.size() > 1 && fields[0] != "Z" &&
                fields[1].toLongLong() == getpid())
                return pid;
        }
        // No process folder is called 0, so it can stand for "none found", and the caller waits
        // for a value above it.
        return 0;
    }
};

// Each step of the machine broken in turn: the run ends on its error road, and
// the window shows it. Nothing turns any more, the reason is in the message box
// and in the old server's log, and "abbrechen" leaves the old server to be
// started from the main window.
TEST_P(BrokenStepTest, EndsOnTheErrorRoadThatTheWindowShows)
{
    const BrokenStep& c = GetParam();
    const QString destination = QDir(paths::root()).filePath(QStringLiteral("ABCD-32"));
    switch (c.breakage) {
    case Breakage::DestinationHoldsADatabase:
        // This also creates the destination, which thus exists before the run. That is why the
        // check for a left-over copy at the end leaves this case out.
        ASSERT_TRUE(QDir().mkpath(QDir(destination).filePath(QStringLiteral("Database"))));
        break;
    case Breakage::CopyKilled:
        // Enough to copy that the copy still runs when it is killed.
        writeFile(QDir(oldData).filePath(QStringLiteral("Database/base/big")),
                  QByteArray(64 * 1024 * 1024, 'k'));
        // 64 MiB at 8192 KiB a second take about 8 seconds, the time in which the test has to find
        // and kill the process.
        slowCopy = std::make_unique<SlowCopy>(desktop.filePath(QStringLiteral("slow")));
        break;
    case Breakage::ConfigurationUnwritable:
        // A folder of the configuration's name can't be opened as a file for writing, even by a
        // user whom permissions don't hold back.
        ASSERT_TRUE(QDir().mkpath(QDir(configurations).filePath(QStringLiteral("ABCD-32.conf"))));
        break;
    case Breakage::NoFreeBasePort:
        writeServer(QStringLiteral("HOCH"), {}, 61200);
        registry->ReadConfigurations(true);
        // The list has gained an entry and numbers may have moved, so the old server is selected
        // again by its ID.
        registry->SelectedServerNum = registry->ServerNum(QLatin1String(OldId));
        break;
    }
    window->steps().timing.tick = std::chrono::milliseconds(10);
    // Set up before the start, so that a failure reported early is counted too.
    QSignalSpy failed(&window->steps(), &ConverterSteps::failed);
    window->BevelButton1Start_Action();
    if (c.breakage == Breakage::CopyKilled) {
        qint64 copy = 0;
        ASSERT_TRUE(waitFor(
            [&] {
                // Waits until the destination exists as well, so that the kill leaves a half-made
                // copy, whose removal is checked below.
                copy = window->steps().CopyInProgress && QFileInfo::exists(destination)
                           ? copyProcess()
                           : 0;
                return copy > 0;
            },
            60000))
            << diagnosis();
        // SIGKILL can't be caught, so rsync has no chance to clear up or to report an orderly end.
        // A result of 0 shows that the process was still there.
        ASSERT_EQ(::kill(static_cast<pid_t>(copy), SIGKILL), 0);
    }
    ASSERT_TRUE(waitFor([&] { return failed.size() > 0; }, 60000)) << diagnosis();

    EXPECT_FALSE(window->steps().running()) << "nothing is left turning";
    EXPECT_EQ(window->steps().RunningConverterStep, Step::NoStep);
    EXPECT_EQ(window->steps().NextConverterStep, Step::NoStep);
    EXPECT_FALSE(registry->converting);
    EXPECT_FALSE(window->ProgressWheel1()->isVisible());
    EXPECT_EQ(window->BevelButton1Start()->Caption(), QStringLiteral("Fehler!!!"));
    EXPECT_EQ(window->BevelButton5Fertigstellen()->Caption(), QStringLiteral("abbrechen"));
    EXPECT_FALSE(window->BevelButton5Fertigstellen()->Disabled());
    // One failure gives one message box; a second one would mean that the error road was taken
    // twice.
    ASSERT_EQ(dialogs->messages.size(), 1)
        << dialogs->messages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(dialogs->messages[0].contains(QLatin1String(c.reason)))
        << dialogs->messages[0].toStdString();
    EXPECT_TRUE(dialogs->messages[0].contains(QStringLiteral("Der alte Server ist unverändert")));
    EXPECT_TRUE(oldServerLog().contains(QLatin1String(c.reason))) << oldServerLog().toStdString();
    // Servers are numbered from 1, so 0 means that the copy is not listed.
    EXPECT_EQ(registry->ServerNum(QStringLiteral("ABCD-32")), 0);
    if (c.breakage != Breakage::DestinationHoldsADatabase) {
        EXPECT_FALSE(QFileInfo::exists(destination)) << "the half-made copy is left behind";
    }

    window->BevelButton5Fertigstellen_Action();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(dialogs->messages.last().contains(QStringLiteral("kann wieder gestartet werden")))
        << dialogs->messages.last().toStdString();
    // What the kill-all stopped is offered a start again.
    for (const char* id : {"KUNDE", "LAGER", OldId}) {
        KMonitor::ServerClass* entry = byId(QLatin1String(id));
        ASSERT_NE(entry, nullptr) << id;
        EXPECT_EQ(entry->shownStatus(), KMonitor::Status::Stopped) << id;
    }
}

// The last argument names each case by its text instead of its index, as in
// Steps/BrokenStepTest.EndsOnTheErrorRoadThatTheWindowShows/CopyKilled.
INSTANTIATE_TEST_SUITE_P(
    Steps, BrokenStepTest,
    ::testing::Values(BrokenStep{"DestinationHoldsADatabase", Breakage::DestinationHoldsADatabase,
                                 "already holds a database"},
                      BrokenStep{"CopyKilled", Breakage::CopyKilled, "Backup failed."},
                      BrokenStep{"ConfigurationUnwritable", Breakage::ConfigurationUnwritable,
                                 "nicht geschrieben"},
                      BrokenStep{"NoFreeBasePort", Breakage::NoFreeBasePort,
                                 "kein freier Basisport"}),
    [](const ::testing::TestParamInfo<BrokenStep>& p) { return std::string(p.param.name); });

TEST_F(ConverterwindowTest, TheFinishAsksAndQuitsOnlyOnItsButton)
{
    ASSERT_EQ(registry->SelectedServerNum, 3);
    window->BevelButton1Start_Action();
    // Start and halt leave the window as after a begun run, without a copy being made. The steps
    // up to the finish are then set up by hand.
    window->steps().Halt();
    // The switch-over has made the converted server of the copy and selected
    // it: listed after the two others, before the old server.
    writeConf(QStringLiteral("ABCD.conf"),
              "id:ABCD\nname:Firma GmbH\nbaseport:" + QByteArray::number(oldBase) +
                  "\ndbversion:120000\n");
    registry->ReadConfigurations(true);
    // The converted and the old server share one ID, so the second is told apart by its
    // configuration file: the converted one is now number 3 and the old one has moved to 4.
    ASSERT_EQ(registry->server(3)->ID, QLatin1String(OldId));
    ASSERT_EQ(registry->server(4)->ConfFile, oldConf);
    registry->SelectedServerNum = 3;
    // A different path on another server shows that the question takes its path from the selected
    // server and not from the first in the list.
    registry->server(1)->RestorePath = QStringLiteral("/data/KUNDE/Oldbackup/database.dump");
    registry->server(3)->RestorePath = QStringLiteral("/data/ABCD/Oldbackup/database.dump");
    window->steps().RunningConverterStep = Step::NoStep;
    // The first round declines and the second accepts. The count of quits runs on over both, so it
    // is 0 and then 1.
    for (Answer answer : {Answer::None, Answer::Action}) {
        dialogs->answers = {answer};
        window->steps().NextConverterStep = Step::Finish;
        window->steps().Tick();
        ASSERT_TRUE(waitFor([&] { return !dialogs->questions.isEmpty(); }));
        // Taken out of the list, so that the wait in the second round is not satisfied by the
        // first round's question.
        const Question asked = dialogs->questions.takeFirst();
        EXPECT_EQ(asked.action, QStringLiteral("fertig stellen"));
        EXPECT_TRUE(asked.note) << "the note icon, not the question icon";
        EXPECT_FALSE(asked.caution);
        EXPECT_TRUE(asked.explanation.contains(
            QStringLiteral("OldBackup\" (/data/ABCD/Oldbackup/database.dump) der sich")));
        EXPECT_EQ(window->BevelButton5Fertigstellen()->Caption(), QStringLiteral("fertig stellen"));
        EXPECT_EQ(quits, answer == Answer::Action ? 1 : 0);
    }
}

TEST_F(ConverterwindowTest, CancelClosesAndTellsWhatIsLeftToDo)
{
    window->RadioButton1_Action();
    window->BevelButton5Fertigstellen_Action();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(dialogs->messages.last(),
              QStringLiteral("Starten Sie bitte diesen Rechner neu und "
                             "entfernen eventuell den neu angelegten Server!"));
    // Cancelling closes the assistant only; the application goes on.
    EXPECT_EQ(quits, 0);
}

// The kill-all of the start and of "abbrechen" with processes of ours held
// by SIGSTOP: a program, and a database that outlasts every signal. The
// window goes on painting and says what it waits for, a close meanwhile is
// refused, and the window and the closing box name what could not be ended.
TEST_F(ConverterwindowTest, TheKillAllPaintsMeanwhileAndTellsWhatItCouldNotEnd)
{
    if (const QString reason = TempCluster::unavailableReason(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    TempCluster cluster(QStringLiteral("kestovanserver"), QStringLiteral("de_DE.UTF-8"), false,
                        QStringLiteral("Database"));
    ASSERT_TRUE(cluster.ok()) << cluster.error().toStdString();
    // The entry's data path is the folder above the cluster's data folder, which ties the running
    // postgres to a listed server.
    writeServer(QStringLiteral("PGSV"),
                "datapath:" + QFileInfo(cluster.dataFolder()).path().toUtf8() + "\n");
    registry->ReadConfigurations(true);
    registry->SelectedServerNum = registry->ServerNum(QLatin1String(OldId));
    for (qint64 i = 1; i <= registry->lastIndex(); ++i)
        registry->server(i)->killGrace = std::chrono::seconds(1);
    const QString folder = QDir(components).filePath(QStringLiteral("KServer"));
    QDir().mkpath(folder);
    const QString program = QDir(folder).filePath(QStringLiteral("KServer"));
    // A harmless program that runs from the components folder under the name KServer and would
    // otherwise live for 60 seconds.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
    QFile(program).setPermissions(QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
    QProcess server;
    server.start(program, {QStringLiteral("60")});
    ASSERT_TRUE(server.waitForStarted());
    const qint64 serverPid = server.processId();
    const qint64 postmaster = cluster.postmasterPid();
    // A signal to 0 or to a negative number goes to whole groups of processes, and 1 is the
    // system's first process. A failed lookup must stop the test before the next step.
    ASSERT_GT(postmaster, 1);
    // A stopped process doesn't act on a signal such as SIGTERM until it is continued, while
    // SIGKILL ends it at once. The checks below expect the program gone and postgres still there
    // and named.
    for (const qint64 pid : {serverPid, postmaster})
        ASSERT_TRUE(platform::process::signal(pid, SIGSTOP));

    // The beat comes only when the window's event loop is served. How many
    // beats the wait holds depends on how long each look at /proc takes, which
    // grows with the machine's processes and load; that the loop is served
    // while the kill-all waits does not.
    int beatsWhileWaiting = 0;
    int paints = 0;
    bool closeTried = false;
    bool closedMeanwhile = false;
    QStringList shown;
    QTimer beat;
    beat.setInterval(5);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const QString text = window->LabelKillAll()->text();
        // A text is noted only when it differs from the last one, so the list shows the sequence
        // of messages and not one entry per beat.
        if (shown.isEmpty() || shown.last() != text)
            shown.append(text);
        if (!text.startsWith(QLatin1String("Warte auf das Ende von")))
            return;
        ++beatsWhileWaiting;
        if (!closeTried) {
            // Set before close() is called, so that a beat that arrives during the call can't try
            // a second time.
            closeTried = true;
            closedMeanwhile = window->close();
        }
    });
    PaintCounter counter(window->LabelKillAll(), &paints);
    beat.start();
    window->RadioButton1_Action();
    // Returns only when the kill-all is through. Beats counted up to then were therefore delivered
    // from inside this call.
    window->BevelButton1Start_Action();
    beat.stop();

    EXPECT_GE(beatsWhileWaiting, 2) << "the window's thread slept while the kill-all waited: "
                                    << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_GT(paints, 0);
    EXPECT_TRUE(closeTried);
    EXPECT_FALSE(closedMeanwhile);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(shown.filter(QStringLiteral("Warte auf das Ende von")).isEmpty())
        << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(platform::process::waitGone(serverPid, std::chrono::seconds(5)));
    // With a process id of 4711 the text is "Nicht beendet: postgres (Pid 4711)". The same words
    // are expected in the window and in the closing box.
    const QString notEnded = QStringLiteral("Nicht beendet: postgres (Pid ") +
                             QString::number(postmaster) + QLatin1Char(')');
    EXPECT_TRUE(window->LabelKillAll()->text().contains(notEnded))
        << window->LabelKillAll()->text().toStdString();

    window->BevelButton5Fertigstellen_Action();
    EXPECT_FALSE(window->isVisible());
    ASSERT_FALSE(dialogs->messages.isEmpty());
    EXPECT_TRUE(dialogs->messages.last().contains(notEnded))
        << dialogs->messages.last().toStdString();
    // The test sends no signal to end the database. Once continued, it acts on the one that the
    // kill-all left waiting, and shuts down by itself.
    platform::process::signal(postmaster, SIGCONT);
    EXPECT_TRUE(platform::process::waitGone(postmaster, std::chrono::seconds(30)));
}

TEST_F(ConverterwindowTest, OneWindowAtATimeAndAFreshOneAfterClosing)
{
    Converterwindow& first = Converterwindow::reach(*registry);
    EXPECT_EQ(&Converterwindow::reach(*registry), &first);
    // A mark on the first window. The new one is recognised by its missing mark, since its address
    // could be the same as that of the deleted one.
    first.steps().NextConverterStep = Step::Finish;
    first.close();
    // The window may be deleted only when the event loop is served, so this waits for it. From
    // here on the first reference must not be used.
    ASSERT_TRUE(waitFor([] { return Converterwindow::existing() == nullptr; }));
    Converterwindow& second = Converterwindow::reach(*registry);
    EXPECT_EQ(second.steps().NextConverterStep, 0);
    second.close();
    // No window may stay behind, as it would refer to this test's registry after the fixture has
    // gone.
    waitFor([] { return Converterwindow::existing() == nullptr; });
}

TEST_F(ConverterwindowTest, TheStepButtonsShowTheirColouredFaces)
{
    // Although the window is its parent, the button lives on the stack. It is destroyed at the end
    // of the test, before the window, and so is not deleted twice.
    MyCustomBevelButton button(QStringLiteral("kopieren"), window.get());
    button.setGeometry(0, 0, 200, 22);
    EXPECT_TRUE(button.Pic().isNull());
    // Green comes twice on purpose: setting the same state again must also paint a new picture,
    // which the changed cache key shows.
    const struct
    {
        void (MyCustomBevelButton::*state)() = nullptr;
        QColor colour;
    } states[] = {{&MyCustomBevelButton::SetGreen, QColor(0, 255, 0)},
                  {&MyCustomBevelButton::SetGreen, QColor(0, 255, 0)},
                  {&MyCustomBevelButton::SetRed, QColor(255, 0, 0)},
                  {&MyCustomBevelButton::SetGray, QColor(128, 128, 128)}};
    qint64 previous = 0;
    for (const auto& s : states) {
        (button.*s.state)();
        EXPECT_TRUE(button.ShowsFace());
        EXPECT_NE(button.Pic().cacheKey(), previous) << "each state paints a fresh picture";
        previous = button.Pic().cacheKey();
        // The corners stay clear, the middle holds the colour.
        EXPECT_EQ(qAlpha(button.Pic().pixel(0, 0)), 0);
        EXPECT_EQ(button.Pic().pixelColor(100, 11), s.colour);
        // Read near the left edge, as the caption may cover the middle of the painted button.
        EXPECT_EQ(painted(button).pixelColor(5, 11), s.colour);
    }
    button.SetNoColor();
    EXPECT_FALSE(button.ShowsFace());
    // The picture is kept and merely not shown, so Pic() alone doesn't tell whether the button is
    // coloured; ShowsFace() does.
    EXPECT_FALSE(button.Pic().isNull());
    EXPECT_EQ(painted(button).pixelColor(5, 11), Button::Face);
    button.resize(120, 30);
    // The new size is taken up when a state is set: the picture is now 120 by 30 instead of 200 by
    // 22.
    button.SetRed();
    EXPECT_EQ(button.Pic().size(), QSize(120, 30));

    // No arc: a plain rectangle, and the same picture back.
    QImage plain(10, 10, QImage::Format_ARGB32_Premultiplied);
    plain.fill(Qt::blue);
    // The picture is worked on in place and returned by reference. With an arc of 0 its corners
    // stay opaque, while the rounded faces above have corners with alpha 0.
    QImage& rounded = MyCustomBevelButton::RoundPicture(plain, 0);
    EXPECT_EQ(&rounded, &plain);
    EXPECT_EQ(qAlpha(plain.pixel(0, 0)), 255);
}

} // namespace
} // namespace kestovan::test
