// The built application, started as a user starts it, against a new shared
// folder whose path a shell would misread.
#include "tests/desktop/core/CoreTestSupport.h"
#include "tests/support/ProgramEnds.h"
#include "tests/support/TestEnvironment.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

using namespace kestovan;

namespace {

constexpr int StartTimeoutMs = 60000;

// Starts the application and waits until its install log has grown past
// `linesBefore` lines and ends with `last`, and `also` holds; then ends it.
// False when that did not happen in time or the application had ended by then.
bool runUntilLogged(
    const test::AwkwardSharedFolder& shared, const QString& last, int linesBefore,
    const std::function<bool()>& also = [] { return true; })
{
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    test::watchProcess(app);
    app.start(test::builtProgram(QStringLiteral("Kestovan Server")), {});
    if (!app.waitForStarted())
        return false;
    bool seen = false;
    const QDeadlineTimer deadline(StartTimeoutMs);
    while (!seen && !deadline.hasExpired() && app.state() == QProcess::Running) {
        const QStringList lines = shared.installLogLines();
        seen = lines.size() > linesBefore && lines.last() == last && also();
        if (!seen)
            QThread::msleep(50);
    }
    // The application keeps serving its event loop after start-up.
    const bool stillRunning = app.state() == QProcess::Running;
    app.terminate();
    if (!app.waitForFinished(10000)) {
        app.kill();
        app.waitForFinished();
    }
    return seen && stillRunning;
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
