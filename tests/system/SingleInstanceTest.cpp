// Two applications on one shared folder would both start, stop and kill the
// same servers: the second says that one already runs and ends before it
// installs or touches anything, and once the first has ended, however it
// ended, the folder is free again.
#include "common/InstallPaths.h"
#include "tests/support/ProgramEnds.h"
#include "tests/system/SystemFixture.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>

namespace kestovan::test {
namespace {

class SingleInstanceTest : public SystemTest
{
protected:
    // The built application with its standard error kept.
    static std::unique_ptr<QProcess> startWatched()
    {
        auto program = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program->setProcessEnvironment(env);
        program->setStandardOutputFile(QProcess::nullDevice());
        watchProcess(*program);
        program->start(builtProgram(QStringLiteral("Kestovan Server")), {});
        EXPECT_TRUE(program->waitForStarted()) << program->errorString().toStdString();
        return program;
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

TEST_F(SingleInstanceTest, ASecondApplicationOnTheSameSharedFolderSaysSoAndTouchesNothing)
{
    const std::unique_ptr<QProcess> first = startProgram();
    const QString version = paths::postgresVersion() + QStringLiteral("/8.10.1.txt");
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(version); }, StartTimeoutMs));
    // The first is done with its start once it waits in its window.
    waitFor([] { return false; }, 2000);

    const QDateTime started = QDateTime::currentDateTime();
    const std::unique_ptr<QProcess> second = startWatched();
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
    EXPECT_EQ(first->state(), QProcess::Running);
    endProgram(*second);

    // Killed outright, the first leaves nothing that keeps a new start out.
    endProgram(*first);
    const std::unique_ptr<QProcess> third = startWatched();
    QByteArray thirdSaid;
    waitFor(
        [&] {
            thirdSaid += third->readAllStandardError();
            return thirdSaid.contains(AlreadyRuns) || third->state() == QProcess::NotRunning;
        },
        5000);
    EXPECT_FALSE(thirdSaid.contains(AlreadyRuns)) << thirdSaid.toStdString();
    EXPECT_EQ(third->state(), QProcess::Running);
    endProgram(*third);
}

TEST_F(SingleInstanceTest, NoFileOfTheSharedFolderAndNoRightsLetASecondApplicationIn)
{
    const std::unique_ptr<QProcess> first = startProgram();
    const QString version = paths::postgresVersion() + QStringLiteral("/8.10.1.txt");
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(version); }, StartTimeoutMs));
    waitFor([] { return false; }, 2000);

    // Another account may not open this account's files, and a clean-up may
    // delete them: neither lets a second application in.
    const QDir folder(paths::shared());
    const QFileInfoList files = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& file : files)
        QFile::setPermissions(file.filePath(), QFileDevice::Permissions());
    std::unique_ptr<QProcess> second = startWatched();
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
    EXPECT_EQ(first->state(), QProcess::Running);
    endProgram(*first);

    // Where no lock can be taken at all, the start says so and ends as a
    // second start does, having touched nothing.
    const QFileDevice::Permissions rights = QFileInfo(folder.path()).permissions();
    QFile::setPermissions(folder.path(), QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QDateTime started = QDateTime::currentDateTime();
    const std::unique_ptr<QProcess> third = startWatched();
    said = saidBy(*third, CannotLock);
    endProgram(*third);
    QFile::setPermissions(folder.path(), rights);
    EXPECT_TRUE(said.contains(CannotLock)) << said.toStdString();
    EXPECT_TRUE(said.contains(paths::shared().toUtf8())) << said.toStdString();
    const QStringList written = writtenSince(started);
    EXPECT_TRUE(written.isEmpty()) << written.join(u'\n').toStdString();
}

} // namespace
} // namespace kestovan::test
