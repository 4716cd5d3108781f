// The built application, started as a user starts it, against a new shared
// folder whose path a shell would misread.
#include "tests/support/ApplicationRun.h"

#include "tests/desktop/core/CoreTestSupport.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/XDisplay.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

using namespace kestovan;

namespace {

constexpr int StartTimeoutMs = 60000;

// Starts the application and waits until its install log has grown past
// `linesBefore` lines and ends with `last`, and `also` holds; then ends it.
// False when that did not happen in time; an application that has ended or
// no longer answers by then fails the test.
bool runUntilLogged(
    const test::AwkwardSharedFolder& shared, const QString& last, int linesBefore,
    const std::function<bool()>& also = [] { return true; })
{
    const test::XDisplay display;
    test::ApplicationRun app(display, test::ApplicationRun::Output::Forwarded);
    if (app.state() == QProcess::NotRunning)
        return false;
    bool seen = false;
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (!seen && !deadline.hasExpired() && app.state() == QProcess::Running) {
        const QStringList lines = shared.installLogLines();
        seen = lines.size() > linesBefore && lines.last() == last && also();
        if (!seen)
            QThread::msleep(50);
    }
    // The application keeps serving its event loop after start-up: the end
    // fails the test unless it still answers.
    app.end();
    return seen;
}

TEST(Application, InstallsOnFirstStartAndOnlyChecksOnTheSecond)
{
    test::AwkwardSharedFolder shared;
    const QString version =
        shared.root() + QStringLiteral("/Components/Postgres/120000/8.10.1.txt");

    // Each installation step ends its own part of the log with "...done.", so
    // the whole installation is over only once the version file and the
    // configurations folder are there too.
    ASSERT_TRUE(runUntilLogged(shared, QStringLiteral(" 0 ...done."), 0, [&] {
        return QFileInfo::exists(version) &&
               QFileInfo(shared.root() + QStringLiteral("/Configurations")).isDir();
    })) << shared.installLog().toStdString();
    EXPECT_EQ(test::readAll(version), QByteArray("1\n"));
    EXPECT_TRUE(QFileInfo(shared.root() + QStringLiteral("/Configurations")).isDir());
    const QStringList first = shared.installLogLines();

    ASSERT_TRUE(runUntilLogged(
        shared, QStringLiteral("App.InstallMacFiles 0 Version ist schon installiert!"),
        static_cast<int>(first.size())));
    const QStringList second = shared.installLogLines().mid(first.size());
    EXPECT_EQ(second.size(), 4) << second.join(u'\n').toStdString();
    EXPECT_TRUE(second.filter(QStringLiteral("Installing")).isEmpty());

    // The installed programs keep their execute bits.
    for (const char* program : {"KControl/KControl", "KServer/KServer", "KBalancer/KBalancer"})
        EXPECT_TRUE(
            QFileInfo(shared.root() + QStringLiteral("/Components/") + QLatin1String(program))
                .isExecutable())
            << program;
}

} // namespace
