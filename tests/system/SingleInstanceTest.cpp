// Two applications on one shared folder would both start, stop and kill the
// same servers: the second says that one already runs and ends before it
// installs or touches anything, and once the first has ended, however it
// ended, the folder is free again.
#include "common/InstallPaths.h"
#include "platform/FileLock.h"
#include "tests/support/OtherUser.h"
#include "tests/support/ProgramEnds.h"
#include "tests/system/SystemFixture.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace kestovan::test {
namespace {

class SingleInstanceTest : public SystemTest
{
protected:
    // The built application with its standard error kept.
    std::unique_ptr<ApplicationRun> startWatched()
    {
        return startProgram(ApplicationRun::Output::ErrorKept);
    }

    // Another account's start of the application on this test's display,
    // with our environment, the shared folder too.
    std::unique_ptr<OtherUser>
    startAsOtherAccount(OtherUser::Groups groups = OtherUser::Groups::OwnOnly)
    {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", xDisplay().name().toLatin1());
        return OtherUser::running(builtProgram(QStringLiteral("Kestovan Server")), {}, groups);
    }
    // Why another account's start does not answer at its window; empty once it has.
    std::string otherAccountsFault(const OtherUser& program)
    {
        return xDisplay().pingFault(program.pid(), ApplicationRun::AnswerWait);
    }

    // The files of the shared folder written since `since`.
    static QStringList writtenSince(const QDateTime& since)
    {
        QStringList written;
        QDirIterator files(paths::shared(), QDir::Files | QDir::Hidden | QDir::System,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QFileInfo file(files.next());
            if (file.lastModified() >= since || file.birthTime() >= since)
                written.append(file.filePath());
        }
        return written;
    }

    // What a start watched by startWatched() writes to its standard error
    // until it has said `expected` or ended.
    static QByteArray saidBy(QProcess& program, const char* expected, int milliseconds = 20000)
    {
        QByteArray said;
        waitFor(
            [&] {
                said += program.readAllStandardError();
                return said.contains(expected) || program.state() == QProcess::NotRunning;
            },
            milliseconds);
        return said;
    }
};

constexpr auto AlreadyRuns = "already runs for the shared folder";
constexpr auto CannotLock = "cannot lock the shared folder";
constexpr auto NoApplication = "which is no Kestovan Server";
constexpr QFileDevice::Permissions ReadableByAll =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
    QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
constexpr QFileDevice::Permissions WritableByAll =
    ReadableByAll | QFileDevice::WriteGroup | QFileDevice::WriteOther;

TEST_F(SingleInstanceTest, ASecondApplicationOnTheSameSharedFolderSaysSoAndTouchesNothing)
{
    const std::unique_ptr<ApplicationRun> first = startProgram();
    const QString version = paths::postgresVersion() + QStringLiteral("/8.10.1.txt");
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(version); }, StartTimeoutMs));
    // The first is done with its start once it waits in its window.
    waitFor([] { return false; }, 2000);

    const QDateTime started = QDateTime::currentDateTime();
    const std::unique_ptr<ApplicationRun> second = startWatched();
    QByteArray said;
    EXPECT_TRUE(waitFor(
        [&] {
            said += second->readAllStandardError();
            return said.contains(AlreadyRuns) || second->state() == QProcess::NotRunning;
        },
        20000));
    EXPECT_TRUE(said.contains(AlreadyRuns)) << said.toStdString();
    EXPECT_TRUE(said.contains(paths::shared().toUtf8())) << said.toStdString();
    // What it would have done, it does at once: give it a moment.
    waitFor([] { return false; }, 1000);
    const QStringList written = writtenSince(started);
    EXPECT_TRUE(written.isEmpty()) << written.join(u'\n').toStdString();
    EXPECT_EQ(first->fault(), std::string());
    endProgram(*second);

    // Killed outright, the first leaves nothing that keeps a new start out.
    endProgram(*first);
    const std::unique_ptr<ApplicationRun> third = startWatched();
    QByteArray thirdSaid;
    waitFor(
        [&] {
            thirdSaid += third->readAllStandardError();
            return thirdSaid.contains(AlreadyRuns) || third->state() == QProcess::NotRunning;
        },
        5000);
    EXPECT_FALSE(thirdSaid.contains(AlreadyRuns)) << thirdSaid.toStdString();
    EXPECT_EQ(third->fault(), std::string());
    endProgram(*third);
}

TEST_F(SingleInstanceTest, NoFileOfTheSharedFolderAndNoRightsLetASecondApplicationIn)
{
    const std::unique_ptr<ApplicationRun> first = startProgram();
    const QString version = paths::postgresVersion() + QStringLiteral("/8.10.1.txt");
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(version); }, StartTimeoutMs));
    waitFor([] { return false; }, 2000);

    // Another account may not open this account's files, and a clean-up may
    // delete them: neither lets a second application in.
    const QDir folder(paths::shared());
    const QFileInfoList files = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& file : files)
        QFile::setPermissions(file.filePath(), QFileDevice::Permissions());
    std::unique_ptr<ApplicationRun> second = startWatched();
    QByteArray said = saidBy(*second, AlreadyRuns);
    EXPECT_TRUE(said.contains(AlreadyRuns)) << "unreadable files: " << said.toStdString();
    endProgram(*second);
    for (const QFileInfo& file : files) {
        QFile::setPermissions(file.filePath(), file.permissions());
        QFile::remove(file.filePath());
    }
    second = startWatched();
    said = saidBy(*second, AlreadyRuns);
    EXPECT_TRUE(said.contains(AlreadyRuns)) << "removed files: " << said.toStdString();
    endProgram(*second);
    EXPECT_EQ(first->fault(), std::string());
    endProgram(*first);

    // Where no lock can be taken at all, the start says so and ends as a
    // second start does, having touched nothing.
    const QFileDevice::Permissions rights = QFileInfo(folder.path()).permissions();
    QFile::setPermissions(folder.path(), QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QDateTime started = QDateTime::currentDateTime();
    const std::unique_ptr<ApplicationRun> third = startWatched();
    said = saidBy(*third, CannotLock);
    endProgram(*third);
    QFile::setPermissions(folder.path(), rights);
    EXPECT_TRUE(said.contains(CannotLock)) << said.toStdString();
    EXPECT_TRUE(said.contains(paths::shared().toUtf8())) << said.toStdString();
    const QStringList written = writtenSince(started);
    EXPECT_TRUE(written.isEmpty()) << written.join(u'\n').toStdString();
}

// Every account that may write the shared folder may put a link to any file
// of ours where the lock file was: the start neither follows it nor gives
// rights to a file of ours that has another name too.
TEST_F(SingleInstanceTest, ALinkInPlaceOfTheLockFileGivesNoRightsToTheFileItNames)
{
    // Beside the shared folder: a second name must be on the same file system.
    const QTemporaryDir elsewhere(QFileInfo(paths::shared()).path() +
                                  QStringLiteral("/elsewhere-XXXXXX"));
    ASSERT_TRUE(elsewhere.isValid());
    QFile::setPermissions(paths::shared(), WritableByAll);
    constexpr QFileDevice::Permissions Private = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const struct
    {
        const char* name;
        bool symbolic;
        bool refused;
    } cases[] = {
        {"a symbolic link", true, true},
        {"a second name of a file of ours", false, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const QString target = elsewhere.filePath(QString::fromUtf8(row.name));
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        ASSERT_TRUE(QFile::setPermissions(target, Private));
        const QByteArray lockFile = QFile::encodeName(paths::sharedLock());
        ::unlink(lockFile.constData());
        const QByteArray targetName = QFile::encodeName(target);
        ASSERT_EQ(row.symbolic ? ::symlink(targetName.constData(), lockFile.constData())
                               : ::link(targetName.constData(), lockFile.constData()),
                  0)
            << std::strerror(errno);

        const std::unique_ptr<ApplicationRun> program = startWatched();
        const QByteArray said = saidBy(*program, CannotLock, row.refused ? 20000 : 5000);
        // The rights as the owner has them, without the ones Qt adds for
        // the account that asks.
        EXPECT_EQ(QFileInfo(target).permissions() & WritableByAll, Private);
        if (row.refused) {
            EXPECT_TRUE(said.contains(CannotLock)) << said.toStdString();
            EXPECT_TRUE(said.contains("is a symbolic link")) << said.toStdString();
        } else {
            EXPECT_EQ(program->fault(), std::string()) << said.toStdString();
        }
        endProgram(*program);
        ::unlink(lockFile.constData());
    }
}

// Any account that may read the shared folder can lock it, and one that may
// write it could run this installation: only the latter keeps a start out,
// and it is named as the process it is, an application of ours or not.
TEST_F(SingleInstanceTest, AnotherAccountKeepsAStartOutOnlyWhereItCouldRunTheInstallation)
{
    if (const QString reason = OtherUser::unavailableReason(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    const struct
    {
        const char* name;
        OtherUser::Lock lock;
        bool onLockFile;
        QFileDevice::Permissions rights;
        bool refused;
    } cases[] = {
        {"flock of a reader on the folder", OtherUser::Lock::Flock, false, ReadableByAll, false},
        {"read lock of a reader on the lock file", OtherUser::Lock::Read, true, ReadableByAll,
         false},
        {"flock of a writer on the folder", OtherUser::Lock::Flock, false, WritableByAll, true},
        {"write lock of a writer on the lock file", OtherUser::Lock::Write, true, WritableByAll,
         true},
    };
    const QString account = QString::number(OtherUser::kernelUid());
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        QFile::setPermissions(paths::shared(), row.rights);
        // The lock file as an earlier run left it: only those who may write
        // the folder may open it.
        QFile lockFile(paths::sharedLock());
        ASSERT_TRUE(lockFile.open(QIODevice::WriteOnly));
        lockFile.close();
        const bool othersWrite = row.rights.testFlag(QFileDevice::WriteOther);
        QFile::setPermissions(lockFile.fileName(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  (othersWrite
                                       ? QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                             QFileDevice::ReadOther | QFileDevice::WriteOther
                                       : QFileDevice::Permissions()));
        const std::unique_ptr<OtherUser> holder =
            OtherUser::holding(row.onLockFile ? lockFile.fileName() : paths::shared(), row.lock);
        // A reader may lock the folder but cannot even open the lock file.
        ASSERT_EQ(holder->failure().isEmpty(), !row.onLockFile || othersWrite)
            << holder->failure().toStdString();

        const std::unique_ptr<ApplicationRun> program = startWatched();
        const QByteArray said = saidBy(*program, row.refused ? "start ends now" : AlreadyRuns,
                                       row.refused ? 20000 : 5000);
        const QByteArray named =
            "process " + QByteArray::number(holder->pid()) + " of the account " + account.toUtf8();
        EXPECT_FALSE(said.contains(AlreadyRuns)) << said.toStdString();
        if (row.refused) {
            EXPECT_TRUE(said.contains(named)) << said.toStdString();
            EXPECT_TRUE(said.contains(NoApplication)) << said.toStdString();
        } else {
            EXPECT_EQ(program->fault(), std::string()) << said.toStdString();
        }
        endProgram(*program);
    }
}

TEST_F(SingleInstanceTest, ASecondApplicationOfAnotherAccountIsToldWhichOneRuns)
{
    if (const QString reason = OtherUser::unavailableReason(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    QFile::setPermissions(paths::shared(), WritableByAll);
    const std::unique_ptr<ApplicationRun> first = startWatched();
    ASSERT_TRUE(waitFor([] { return QFileInfo::exists(paths::sharedLock()); }, 20000));
    waitFor([] { return false; }, 1000);

    const std::unique_ptr<OtherUser> second = startAsOtherAccount();
    ASSERT_TRUE(second->failure().isEmpty()) << second->failure().toStdString();
    // A refused start waits with its message until it is ended.
    waitFor(
        [&] {
            return second->waitEnded(std::chrono::milliseconds(200)) ||
                   second->received().contains("start ends now");
        },
        20000);
    const QByteArray said = second->received();
    EXPECT_TRUE(said.contains(AlreadyRuns)) << said.toStdString();
    EXPECT_TRUE(
        said.contains("process " + QByteArray::number(first->processId()) + " of the account"))
        << said.toStdString();
    EXPECT_EQ(otherAccountsFault(*second), std::string()) << "the refused start, with its message";
    EXPECT_EQ(first->fault(), std::string());
    endProgram(*first);
}

// Administrators who share the folder through its group each start the
// application in turn: the lock file that one start made must open for the
// next, whose own group it need not be.
TEST_F(SingleInstanceTest, ALockFileMadeByOneAccountOfTheFoldersGroupOpensForTheNext)
{
    if (const QString reason = OtherUser::unavailableReason(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    // A folder of its own, whose group is this account's, which the other
    // account shares. The other account's start may write nothing of the
    // installation there, where it would leave files that are not ours to
    // delete: only the lock file and a log, in folders of ours.
    const QTemporaryDir folder(QFileInfo(paths::shared()).path() + QStringLiteral("/group-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    const QString logs = folder.filePath(QStringLiteral("KestovanServer/Logs"));
    ASSERT_TRUE(QDir().mkpath(logs));
    for (const QString& path : {folder.path(), logs})
        QFile::setPermissions(path, ReadableByAll | QFileDevice::WriteGroup);
    const QByteArray sharedBefore = qgetenv("KESTOVAN_SHARED_DIR");
    qputenv("KESTOVAN_SHARED_DIR", QFile::encodeName(folder.path()));
    const auto holds = [](qint64 pid) {
        return platform::FileLock::holders(paths::sharedLock(), platform::FileLock::Kind::Write)
            .contains(pid);
    };
    {
        const std::unique_ptr<OtherUser> first = startAsOtherAccount(OtherUser::Groups::AlsoOurs);
        EXPECT_TRUE(first->failure().isEmpty()) << first->failure().toStdString();
        EXPECT_TRUE(waitFor(
            [&] { return holds(first->pid()) || first->waitEnded(std::chrono::milliseconds(50)); },
            20000));
        EXPECT_TRUE(holds(first->pid())) << first->received().toStdString();
        EXPECT_EQ(otherAccountsFault(*first), std::string()) << first->received().toStdString();
    }
    EXPECT_EQ(QFileInfo(paths::sharedLock()).groupId(), QFileInfo(folder.path()).groupId());

    const std::unique_ptr<ApplicationRun> second = startWatched();
    QByteArray said;
    waitFor(
        [&] {
            said += second->readAllStandardError();
            return holds(second->processId()) || second->state() == QProcess::NotRunning;
        },
        20000);
    EXPECT_TRUE(holds(second->processId())) << said.toStdString();
    EXPECT_FALSE(said.contains(CannotLock)) << said.toStdString();
    endProgram(*second);
    qputenv("KESTOVAN_SHARED_DIR", sharedBefore);
}

} // namespace
} // namespace kestovan::test
