// Which process the application takes for a server's control process: only
// the one its start launched may report on the monitor port, and the
// reconnect sweep talks only to a listener of this installation's control
// program. Here any other local program is this test process, which the
// registry does not trust as in the other tests.
#include "common/InstallPaths.h"
#include "tests/desktop/monitor/MonitorFixture.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>

namespace kestovan::test {
namespace {

using KMonitor::Status;

class ControlPeerTest : public MonitorTest
{
protected:
    void SetUp() override
    {
        MonitorTest::SetUp();
        registry->trustedControlProcesses.clear();
    }

    // Installs Components/KControl/KControl: once `goFile()` exists it
    // connects to the monitor port, reports its pid and stays connected.
    void installConnectingKControl()
    {
        const QString folder = QDir(components).filePath(QStringLiteral("KControl"));
        QDir().mkpath(folder);
        const QString sleeper = QDir(folder).filePath(QStringLiteral("sleeper"));
        QFile::copy(QStringLiteral("/bin/sleep"), sleeper);
        QFile script(QDir(folder).filePath(QStringLiteral("KControl")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/bash\nwhile [ ! -e '" + goFile().toUtf8() +
                     "' ]; do sleep 0.05; done\nexec 3<>/dev/tcp/127.0.0.1/" +
                     QByteArray::number(base + 2) +
                     "\nprintf 'pid\\001%s\\000' \"$$\" >&3\nexec '" + sleeper.toUtf8() + "' 30\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString goFile() const { return QDir(shared.path()).filePath(QStringLiteral("go")); }
};

TEST_F(ControlPeerTest, OnlyTheLaunchedProcessIsTakenAsTheServersControlProcess)
{
    installConnectingKControl();
    writeServer(QStringLiteral("ABCD"));
    registry->ReadConfigurations(true);
    KMonitor::ServerClass& entry = registry->existingServer(1);
    ASSERT_TRUE(entry.Start());
    ASSERT_GT(entry.LaunchedPid, 0);

    // Another program is first on the port and claims to be the server.
    QTcpSocket poser;
    poser.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(base + 2));
    poser.write(frames::KeywordMessage{"pid", "1"}.encode() +
                frames::KeywordMessage{"userlist", "1,x,10.0.0.9,Fake;"}.encode());
    EXPECT_TRUE(waitFor([&] {
        return logHas(QStringLiteral("kommt nicht vom gestarteten Prozess und wird getrennt"));
    }));
    EXPECT_TRUE(waitFor([&] { return poser.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(entry.status, Status::Pending);
    EXPECT_TRUE(entry.Userlist.isEmpty());

    // The launched control process still gets through.
    QFile(goFile()).open(QIODevice::WriteOnly);
    ASSERT_TRUE(waitFor([&] { return entry.status == Status::Active; }));
    EXPECT_EQ(entry.KControlPID, entry.LaunchedPid);
    EXPECT_TRUE(entry.Connector->IsConnected());
}

TEST_F(ControlPeerTest, TheSweepTalksOnlyToAListenerOfThisInstallation)
{
    writeServer(QStringLiteral("ABCD"));
    registry->ReadConfigurations(true);
    PeerListener other;
    ASSERT_TRUE(other.listen(static_cast<quint16>(base + 3)));
    registry->TryKControlConnection();
    EXPECT_EQ(other.accept(1000), nullptr);
    EXPECT_TRUE(logHas(QStringLiteral("auf Port ") + QString::number(base + 3) +
                       QStringLiteral(" hört kein KControl dieser Installation")));
    KMonitor::ServerClass& entry = registry->existingServer(1);
    EXPECT_FALSE(entry.KControlReconnected);
    EXPECT_NE(entry.status, Status::Active);
}

} // namespace
} // namespace kestovan::test
