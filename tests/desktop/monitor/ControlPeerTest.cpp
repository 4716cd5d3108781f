// Which process the application takes for a server's control process: only
// the one its start launched may report on the monitor port, and the
// reconnect sweep talks only to a listener of this installation's control
// program. Here any other local program is this test process, which the
// registry does not trust as in the other tests.
#include "common/InstallPaths.h"
#include "desktop/core/StatusLog.h"
#include "tests/desktop/monitor/MonitorFixture.h"
#include "tests/support/OtherUser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Another local program listening on `port` at `address` ("::1", "127.0.0.2"):
// a process of its own, forked before this test opens any socket of its own.
class StrangerListener
{
public:
    StrangerListener(const char* address, quint16 port)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            sockaddr_storage where{};
            socklen_t size = 0;
            int family = AF_INET;
            if (::inet_pton(AF_INET6, address, &reinterpret_cast<sockaddr_in6&>(where).sin6_addr) ==
                1) {
                family = AF_INET6;
                reinterpret_cast<sockaddr_in6&>(where).sin6_port = htons(port);
                size = sizeof(sockaddr_in6);
            } else {
                ::inet_pton(AF_INET, address, &reinterpret_cast<sockaddr_in&>(where).sin_addr);
                reinterpret_cast<sockaddr_in&>(where).sin_port = htons(port);
                size = sizeof(sockaddr_in);
            }
            where.ss_family = static_cast<sa_family_t>(family);
            const int fd = ::socket(family, SOCK_STREAM, 0);
            const char answer =
                fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&where), size) == 0 &&
                        ::listen(fd, 4) == 0
                    ? 'y'
                    : 'n';
            (void)!::write(ready[1], &answer, 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char answer = 'n';
        m_listening = m_pid > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
    }
    ~StrangerListener()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    StrangerListener(const StrangerListener&) = delete;
    StrangerListener& operator=(const StrangerListener&) = delete;

    bool listening() const { return m_listening; }

private:
    pid_t m_pid = -1;
    bool m_listening = false;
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

TEST_F(ControlPeerTest, AnotherUsersConnectionIsRefusedEvenOnTheSourcePortOfOneOfOurs)
{
    using namespace std::chrono_literals;
    if (const QString reason = OtherUser::unavailableReason(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    installConnectingKControl();
    writeServer(QStringLiteral("ABCD"));
    registry->ReadConfigurations(true);
    const auto port = static_cast<quint16>(base + 2);

    // A live connection of this process, which stands for a control process
    // here, on the monitor port: its source port is seen by every account.
    // A listener of ours takes it before the entry's start listens there.
    registry->trustedControlProcesses = {QCoreApplication::applicationPid()};
    QTcpServer earlier;
    ASSERT_TRUE(earlier.listen(QHostAddress::LocalHost, port));
    QTcpSocket ours;
    ours.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(ours.waitForConnected(2000));
    ASSERT_TRUE(earlier.waitForNewConnection(2000));
    const std::unique_ptr<QTcpSocket> oursAccepted(earlier.nextPendingConnection());
    earlier.close();

    KMonitor::ServerClass& entry = registry->existingServer(1);
    ASSERT_TRUE(entry.Start());
    const QByteArray claim =
        frames::KeywordMessage{"pid", "1"}.encode() +
        frames::KeywordMessage{"userlist", "17,FORGED,6.6.6.6,User 17;"}.encode();
    for (const bool borrowed : {false, true}) {
        SCOPED_TRACE(borrowed ? "from 127.0.0.2 on our connection's port" : "from 127.0.0.1");
        OtherUser stranger(port, claim, borrowed ? ours.localPort() : 0);
        ASSERT_TRUE(stranger.failure().isEmpty()) << stranger.failure().toStdString();
        EXPECT_TRUE(waitFor([&] {
            return logHas(
                QStringLiteral("Verbindung von %1:%2 auf (Connector)-Port %3 kommt "
                               "nicht vom gestarteten Prozess")
                    .arg(borrowed ? QStringLiteral("127.0.0.2") : QStringLiteral("127.0.0.1"))
                    .arg(stranger.localPort())
                    .arg(port));
        }));
        EXPECT_TRUE(stranger.waitEnded(5s));
        EXPECT_EQ(entry.status, Status::Pending);
        EXPECT_TRUE(entry.Userlist.isEmpty());
    }

    // The launched control process still gets through.
    QFile(goFile()).open(QIODevice::WriteOnly);
    ASSERT_TRUE(waitFor([&] { return entry.status == Status::Active; }));
    EXPECT_EQ(entry.KControlPID, entry.LaunchedPid);
    EXPECT_TRUE(entry.Userlist.isEmpty());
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

TEST_F(ControlPeerTest, AStrangerOnAnotherAddressDoesNotHideOurControlProcess)
{
    // The application reaches 127.0.0.1; a listener on ::1 or 127.0.0.2 is
    // never what answers it.
    for (const char* address : {"::1", "127.0.0.2"}) {
        SCOPED_TRACE(address);
        StatusLog::instance().clear();
        base = freePortBlock(4);
        const StrangerListener stranger(address, static_cast<quint16>(base + 3));
        ASSERT_TRUE(stranger.listening());
        registry = std::make_unique<KMonitor::Registry>();
        registry->pause = [](std::chrono::milliseconds) {};
        // The control process of ours is this test process.
        registry->trustedControlProcesses = {QCoreApplication::applicationPid()};
        writeServer(QStringLiteral("ABCD"));
        registry->ReadConfigurations(true);
        PeerListener ours;
        ASSERT_TRUE(ours.listen(static_cast<quint16>(base + 3)));
        registry->TryKControlConnection();
        Peer* reached = ours.accept();
        ASSERT_NE(reached, nullptr);
        reached->send("pid", "7");
        KMonitor::ServerClass& entry = registry->existingServer(1);
        EXPECT_TRUE(waitFor([&] { return entry.status == Status::Active; }));
        EXPECT_FALSE(logHas(QStringLiteral(" hört kein KControl dieser Installation")));
    }
}

} // namespace
} // namespace kestovan::test
