/*
 * Runs the main window and its registry against a control process played inside the test process.
 * The constructor puts the static settings into a known state before it creates the registry.
 * Server files are then written, openWindow() reads them, and runSelected() connects a peer to the
 * selected server, in that order. Waits go through the event loop, which the peer's sockets need
 * to notice connections and data.
 */
#include "WindowFixture.h"

#include "common/InstallPaths.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/core/Preferences.h"
#include "desktop/core/StatusLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTest>

namespace kestovan::test {

bool waitFor(const std::function<bool()>& condition, int milliseconds)
{
    // Handles events between checks of the condition, and gives false if it still does not hold
    // when the time is up.
    return QTest::qWaitFor(condition, milliseconds);
}

bool ControlPeer::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

bool ControlPeer::reach(KMonitor::ServerClass& entry)
{
    // As after a restart of the application: the entry reconnects and sends
    // through this connection from then on.
    if (!entry.ReachRunning())
        return false;
    if (!waitFor([&] { return m_server.hasPendingConnections(); }))
        return false;
    // The server is the parent of the sockets it hands out and would delete them with itself.
    // Without a parent, the socket belongs to m_socket alone.
    m_socket.reset(m_server.nextPendingConnection());
    m_socket->setParent(nullptr);
    return true;
}

void ControlPeer::send(const QByteArray& keyword, const QByteArray& value)
{
    // Needs a connection taken by reach() first.
    m_socket->write(frames::KeywordMessage{keyword, value}.encode());
    m_socket->flush();
}

QList<frames::KeywordMessage> ControlPeer::received()
{
    // The list grows over the life of the peer and is returned whole, not just the new frames. A
    // frame that has arrived only in part stays in m_reader until a later call brings the rest.
    if (m_socket) {
        m_reader.append(m_socket->readAll());
        while (const std::optional<QByteArray> frame = m_reader.next())
            m_frames.append(frames::KeywordMessage::parse(*frame));
    }
    return m_frames;
}

void ControlPeer::close()
{
    // The control process ends: its listener goes with its connection.
    m_server.close();
    // abort() drops the connection at once, without waiting for unsent data.
    if (m_socket)
        m_socket->abort();
}

std::optional<frames::KeywordMessage> ControlPeer::waitForKeyword(const QByteArray& keyword)
{
    // Stays empty if the wait runs out. The search starts at the oldest frame, so one received
    // before this call also counts, and of several with the same keyword the first is returned.
    std::optional<frames::KeywordMessage> found;
    waitFor([&] {
        for (const frames::KeywordMessage& m : received()) {
            if (m.keyword == keyword) {
                found = m;
                return true;
            }
        }
        return false;
    });
    return found;
}

WindowTest::WindowTest()
{
    application();
    // These flags are static and outlive a test, so a value left by an earlier one must not reach
    // this one.
    Preferences::Betafunction = false;
    Preferences::ConvertInProgress = false;
    StatusLog::instance().clear();
    configurations = paths::configurations();
    QDir().mkpath(configurations);
    QDir().mkpath(paths::components());
    BuilderModule::ConfigurationsFolder = configurations;
    // A supervisor's 100 ports, then 20 for each of a few servers.
    nextPort = freePortBlock(200);
    registry = std::make_unique<KMonitor::Registry>();
    // Returns at once, so pauses the registry makes through this hook cost the tests no time.
    registry->pause = [](std::chrono::milliseconds) {};
    registry->timing.probeTimeout = std::chrono::milliseconds(200);
    // The control peers of these tests run in this process.
    registry->trustedControlProcesses = {QCoreApplication::applicationPid()};
}

WindowTest::~WindowTest()
{
    // The window was built on a reference to the registry and goes first. The static folder is
    // cleared once both are gone.
    window.reset();
    registry.reset();
    BuilderModule::ConfigurationsFolder.clear();
    Preferences::Betafunction = false;
}

QString WindowTest::writeServer(const QString& id, const QString& name, const QByteArray& extra,
                                const QString& fileName)
{
    const QString data = QDir(shared.path()).filePath(QStringLiteral("data-") + id);
    QDir().mkpath(data);
    QString path =
        QDir(configurations).filePath(fileName.isEmpty() ? id + QStringLiteral(".conf") : fileName);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // The extra text is appended as it is, so it must consist of whole lines with their own line
    // feeds.
    file.write("id:" + id.toUtf8() + "\nname:" + name.toUtf8() +
               "\nbaseport:" + QByteArray::number(nextPort) + "\ndatapath:" + data.toUtf8() +
               "\ndbversion:120000\n" + extra);
    // The registry lists servers by the age of their files: these are listed
    // in the order they were written, also within one second.
    file.flush();
    // The first file is dated 00:00, the second 00:01, the third 00:02. A write after this would
    // set the time to now.
    file.setFileTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0)).addSecs(qint64{60} * m_written++),
                     QFileDevice::FileModificationTime);
    nextPort += 20;
    return path;
}

void WindowTest::openWindow()
{
    // A server file must be written before this point to be listed when the window opens.
    registry->ReadConfigurations(true);
    window = std::make_unique<MainWindow>(*registry);
    window->show();
    window->Open();
}

void WindowTest::runSelected(ControlPeer& peer, const QByteArray& userList)
{
    KMonitor::ServerClass* entry = window->selectedServer();
    // A failed ASSERT leaves only this function, and the calling test goes on.
    ASSERT_TRUE(entry);
    // The peer must listen before reach(), because the entry connects to this port.
    ASSERT_TRUE(peer.listen(entry->reconnectPort()));
    ASSERT_TRUE(peer.reach(*entry));
    // A pid that certainly lives: what the peer claims decides nothing.
    peer.send("pid", QByteArray::number(QCoreApplication::applicationPid()));
    peer.send("userlist", userList);
    ASSERT_TRUE(waitFor([&] { return entry->status == KMonitor::Status::Active; }));
    window->UpdateStatus();
}

bool WindowTest::logHas(const QString& text) const
{
    for (const QString& row : StatusLog::instance().rows()) {
        if (row.contains(text))
            return true;
    }
    return false;
}

QString WindowTest::monitorConf() const
{
    // Has the window write pending settings first, so that the file shows its current state. A
    // missing file reads as an empty string.
    if (window)
        window->flushMonitorPreferences();
    QFile file(QDir(configurations).filePath(QStringLiteral("Monitor.conf")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace kestovan::test
