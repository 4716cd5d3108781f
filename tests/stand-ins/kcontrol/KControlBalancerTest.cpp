// The control process with the real balancer beside it: started with the
// server's access settings, and stopped with the server.
#include "platform/Process.h"
#include "tests/stand-ins/kcontrol/KControlHarness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

namespace kestovan::test {
namespace {

bool acceptsConnections(quint16 port, std::chrono::milliseconds timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeout.count()) {
        if (FrameLink::connectTo(port))
            return true;
        QThread::msleep(200);
    }
    return false;
}

TEST(KControlBalancerTest, StartsTheBalancerWithTheServerSetupAndStopsItWithTheServer)
{
    const QString balancer = builtProgram(QStringLiteral("KBalancer"));
    if (!QFileInfo(balancer).isExecutable())
        GTEST_SKIP() << "no KBalancer in the build";
    ServerUnderTest server;
    const quint16 clientPort = freePort();
    // Internal access on loopback only, on a port of the test's own.
    const QString setup = QStringLiteral("1\x1cWG_TCP\x1d"
                                         "127.0.0.1\x1d%1\x1d\x1d\x1d\x1d"
                                         "0\x1d"
                                         "0\x1d"
                                         "0\x1d")
                              .arg(clientPort);
    ASSERT_TRUE(QDir().mkpath(server.dataFolder()));
    QFile store(server.dataFolder() + QStringLiteral("/KControl_Preferences.json"));
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    store.write(QJsonDocument(QJsonObject{{QStringLiteral("records"),
                                           QJsonObject{{QStringLiteral("%serversetup"), setup}}}})
                    .toJson());
    store.close();

    std::unique_ptr<FrameLink> app = server.start(server.sharedClusterMode());
    ASSERT_TRUE(app);
    ASSERT_TRUE(app->waitFor("userlist"));
    EXPECT_TRUE(acceptsConnections(clientPort, 20s)) << server.log().toStdString();
    // Other tests may run balancers too; this server's is the one its log names.
    const QRegularExpressionMatch started =
        QRegularExpression(QStringLiteral("started KBalancer \\(pid (\\d+)\\)"))
            .match(server.log());
    ASSERT_TRUE(started.hasMatch()) << server.log().toStdString();
    const qint64 pid = started.captured(1).toLongLong();
    EXPECT_EQ(platform::process::executable(pid), QFileInfo(balancer).canonicalFilePath());

    app->send("kQIT", "");
    EXPECT_TRUE(app->waitFor("kQIT", 40s));
    ASSERT_TRUE(server.waitForEnd(40s));
    EXPECT_TRUE(platform::process::waitGone(pid, 5s));
}

} // namespace
} // namespace kestovan::test
