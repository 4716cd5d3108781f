// The start button on a server that still keeps its own old cluster: the
// registry finds no database for it in the shared cluster, the converter
// window moves the data there, and only then does the server start. A second
// start finds the database and asks for no conversion; after a failed
// conversion the button offers the start, and the conversion, again. The
// autostart makes the same check.
#include "common/InstallPaths.h"
#include "common/ShellForm.h"
#include "desktop/convert/ConvertOpeners.h"
#include "desktop/convert/betaconverter.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/core/BundleResources.h"
#include "desktop/core/Loc.h"
#include "desktop/core/Preferences.h"
#include "desktop/core/StatusLog.h"
#include "desktop/monitor/SystemControlClass.h"
#include "desktop/ui/controls/Button.h"
#include "desktop/ui/controls/MediumStatic.h"
#include "platform/Process.h"
#include "tests/desktop/convert/BetaFixture.h"
#include "tests/desktop/ui/main/WindowFixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kestovan::test {
namespace {

using namespace std::chrono_literals;

constexpr int ConversionTimeoutMs = 240000;

// The main window's fixture, held beside the old server's.
struct Window : WindowTest
{
    void TestBody() override {}
    using WindowTest::configurations;
    using WindowTest::openWindow;
    using WindowTest::registry;
    using WindowTest::shared;
    using WindowTest::window;
};

// What the application logged: why a start did not launch shows only there.
std::string statusLog()
{
    return StatusLog::instance().rows().join(QLatin1Char('\n')).toStdString();
}

void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path;
    file.write(content);
}

// The converter is modal: a test acts on it only from a timer. This one
// shortens each converter's ticks as soon as it shows, counts the converters,
// and hands every visible one to the test at each pass (`shown` the first time).
class ConverterHurry
{
public:
    using Visit = std::function<void(betaconverter&, bool shown)>;

    explicit ConverterHurry(Visit visit = {}) : m_visit(std::move(visit))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* converter = qobject_cast<betaconverter*>(top);
                if (!converter || !converter->isVisible())
                    continue;
                const bool shown = !converter->property("seen").toBool();
                if (shown) {
                    converter->setProperty("seen", true);
                    converter->setTimerPeriod(40ms);
                    ++m_converters;
                }
                if (m_visit)
                    m_visit(*converter, shown);
            }
        });
        m_timer.start();
    }

    void stop() { m_timer.stop(); }
    int converters() const { return m_converters; }

private:
    QTimer m_timer;
    int m_converters = 0;
    Visit m_visit;
};

class BetaStartTest : public OldServerTest
{
protected:
    void SetUp() override
    {
        if (::geteuid() == 0)
            GTEST_SKIP()
                << "PostgreSQL refuses to run as root; scripts/test runs this as kestovan-ci";
        OldServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Preferences::Betafunction = true;

        // The installation as the converter and the listing find it: the
        // cluster's programs, the stored passwords' key, and a control
        // process that only records how it was started.
        const QString bin = paths::postgresBin();
        QDir().mkpath(QFileInfo(bin).path());
        ASSERT_TRUE(QFile::link(Programs, bin));
        writeFile(paths::secrets(), "passwordkey:" + Key.toUtf8() + "\ndbpassword:\n");
        QFile::setPermissions(paths::secrets(), QFile::ReadOwner | QFile::WriteOwner);
        BuilderModule::ComponentsFolder = paths::components();
        const QString control = paths::components() + QStringLiteral("/KControl/KControl");
        writeFile(control, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + arguments().toUtf8() +
                               "'\nexec sleep 30\n");
        QFile::setPermissions(control, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // The application definition that names the fixture's lists, beside
        // the bundle's other resources.
        for (const QFileInfo& item : QDir(resourcesFolder()).entryInfoList(QDir::Files))
            QFile::link(item.filePath(), resources.filePath(item.fileName()));
        QFile::remove(resources.filePath(QStringLiteral("AppDef.json")));
        writeFile(resources.filePath(QStringLiteral("AppDef.json")), FixtureAppDef);
        resources::setFolder(resources.path());

        // The supervisor's base port puts the shared cluster where the test's runs.
        writeFile(ui.configurations + QStringLiteral("/system.conf"),
                  "baseport:" + QByteArray::number(cluster().port() - ClusterPortOffset) + "\n");
        writeFile(ui.configurations + QStringLiteral("/ABCD.conf"),
                  "id:ABCD\nname:Firma\nbaseport:" + QByteArray::number(old.port) + "\ndatapath:" +
                      toShellForm(old.dataPath()).toUtf8() + "\ndbversion:120000\n");
    }

    void TearDown() override
    {
        if (::geteuid() == 0)
            return;
        for (qint64 i = 1; ui.registry && i <= ui.registry->lastIndex(); ++i) {
            if (const qint64 pid = ui.registry->server(i)->LaunchedPid; pid > 0)
                platform::process::end(pid, 500ms);
        }
        ui.window.reset();
        ui.registry.reset();
        resources::setFolder({});
        BuilderModule::ComponentsFolder.clear();
        Preferences::Betafunction = false;
    }

    QString arguments() const { return ui.shared.path() + QStringLiteral("/kcontrol-arguments"); }

    // How the control process was started, once it has written it down.
    QStringList startArguments() const
    {
        QFile started(arguments());
        if (!waitFor([&] { return started.exists() && started.size() > 0; }, 10000) ||
            !started.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(started.readAll()).split(QLatin1Char('\n'));
    }

    // After `converters` conversions the data is in the shared cluster and
    // the server was launched; its entry, found again by identifier.
    KMonitor::ServerClass* expectConvertedAndLaunched(ConverterHurry& hurry, int converters)
    {
        hurry.stop();
        EXPECT_EQ(hurry.converters(), converters);
        expectConvertedData();
        KMonitor::ServerClass* entry =
            ui.registry->server(ui.registry->GetServerNumByID(QStringLiteral("ABCD")));
        EXPECT_NE(entry, nullptr);
        EXPECT_GT(entry ? entry->LaunchedPid : 0, 0) << statusLog();
        return entry;
    }

    // The application starts with the supervisor's cluster down (on the
    // port block returned) and ABCD marked for autostart.
    quint16 startWithTheSystemDown()
    {
        const quint16 down = freePortBlock(ClusterPortOffset + 1);
        writeFile(ui.configurations + QStringLiteral("/system.conf"),
                  "baseport:" + QByteArray::number(down) + "\n");
        writeFile(ui.configurations + QStringLiteral("/ABCD.conf"),
                  "id:ABCD\nname:Firma\nbaseport:" + QByteArray::number(old.port) +
                      "\ndatapath:" + toShellForm(old.dataPath()).toUtf8() +
                      "\ndbversion:120000\nautostart:True\n");
        connectBetaConverter(*ui.registry);
        ui.registry->ReadConfigurations(false);
        return down;
    }

    Window ui;
    QTemporaryDir resources;
};

TEST_F(BetaStartTest, TheStartButtonConvertsTheOldClusterAndThenStartsTheServer)
{
    ui.openWindow();
    // The cluster stands in for the supervisor's; a server's start button
    // works only while the supervisor is up.
    ui.registry->SystemControl()->status = KMonitor::Status::Active;
    ui.window->UpdateStatus();
    connectBetaConverter(*ui.registry);
    ASSERT_EQ(ui.registry->sharedBasePort() + ClusterPortOffset, cluster().port());
    KMonitor::ServerClass* entry = ui.window->selectedServer();
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->ID, QStringLiteral("ABCD"));
    ASSERT_FALSE(newDatabaseExists());

    // The converter is modal: the click returns once it has closed.
    bool failed = false;
    ConverterHurry hurry([&failed](betaconverter& converter, bool shown) {
        if (shown)
            QObject::connect(&converter, &betaconverter::serverStopRequested,
                             [&failed] { failed = true; });
    });
    QTest::mouseClick(ui.window->StartButton(), Qt::LeftButton);
    hurry.stop();

    EXPECT_EQ(hurry.converters(), 1) << statusLog() << ui.window->StartButton()->Caption();
    EXPECT_FALSE(failed) << "the conversion asked for the server to be stopped";
    expectConvertedData();

    // Started after the conversion, told the shared cluster's base port.
    entry = ui.registry->server(ui.registry->GetServerNumByID(QStringLiteral("ABCD")));
    ASSERT_NE(entry, nullptr);
    EXPECT_GT(entry->LaunchedPid, 0) << statusLog();
    const QStringList words = startArguments();
    EXPECT_EQ(words.value(0), QStringLiteral("ABCD"));
    EXPECT_EQ(words.value(2), QString::number(ui.registry->sharedBasePort()));

    // The database is where the next start looks: no converter again.
    int requests = 0;
    QObject::connect(ui.registry.get(), &KMonitor::Registry::betaConversionRequested,
                     [&requests](KMonitor::BetaConversion&) { ++requests; });
    EXPECT_TRUE(entry->checkbeta());
    EXPECT_EQ(requests, 0);
}

TEST_F(BetaStartTest, AfterAFailedConversionTheStartButtonConvertsAgain)
{
    ui.openWindow();
    ui.registry->SystemControl()->status = KMonitor::Status::Active;
    ui.window->UpdateStatus();
    connectBetaConverter(*ui.registry);
    const QString dump = old.dataPath() + QStringLiteral("/beta/database.dump");
    breakConversionAt(QStringLiteral("dump"));

    // Each converter is hurried; one that fails is closed with its OK.
    ConverterHurry hurry([](betaconverter& converter, bool) {
        if (converter.outcome() == betaconverter::Outcome::Failed && converter.ok()->isVisible())
            QTest::keyClick(&converter, Qt::Key_Return);
    });
    QTest::mouseClick(ui.window->StartButton(), Qt::LeftButton);
    ASSERT_EQ(hurry.converters(), 1);
    ASSERT_FALSE(newDatabaseExists());

    // No control process ran, so nothing could take the stop that the
    // failure asked for: the server is stopped, and its button starts it.
    KMonitor::ServerClass* entry =
        ui.registry->server(ui.registry->GetServerNumByID(QStringLiteral("ABCD")));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->status, KMonitor::Status::Stopped);
    EXPECT_EQ(ui.window->ServerStatusTx()->text(), Loc::ServerStatusInactive());
    EXPECT_EQ(ui.window->StartButton()->Caption(), Loc::MainWindowActivateServer());
    EXPECT_FALSE(ui.window->StartButton()->Disabled());
    EXPECT_EQ(entry->LaunchedPid, 0);

    QDir(dump).removeRecursively();
    QTest::mouseClick(ui.window->StartButton(), Qt::LeftButton);
    expectConvertedAndLaunched(hurry, 2);
}

// The autostart at the application's start runs the check of the start
// button: unconverted, the server would start on an empty database.
TEST_F(BetaStartTest, TheAutostartConvertsFirstOrLeavesTheServerStopped)
{
    writeFile(ui.configurations + QStringLiteral("/ABCD.conf"),
              "id:ABCD\nname:Firma\nbaseport:" + QByteArray::number(old.port) + "\ndatapath:" +
                  toShellForm(old.dataPath()).toUtf8() + "\ndbversion:120000\nautostart:True\n");
    // Nothing converts yet, as at a start before the main window exists.
    ui.registry->ReadConfigurations(false);
    KMonitor::ServerClass* entry =
        ui.registry->server(ui.registry->GetServerNumByID(QStringLiteral("ABCD")));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->LaunchedPid, 0) << "started on an empty database";
    EXPECT_FALSE(QFile::exists(arguments()));
    EXPECT_FALSE(StatusLog::instance()
                     .messages()
                     .filter(QStringLiteral("ABCD wird nicht gestartet, seine Datenbank ist "
                                            "nicht konvertiert"))
                     .isEmpty());
    ASSERT_FALSE(newDatabaseExists());

    connectBetaConverter(*ui.registry);
    ConverterHurry hurry;
    ui.registry->ReadConfigurations(false);
    hurry.stop();
    EXPECT_EQ(hurry.converters(), 1);
    expectConvertedData();
    entry = ui.registry->server(ui.registry->GetServerNumByID(QStringLiteral("ABCD")));
    ASSERT_NE(entry, nullptr);
    // Converted, it waits for the system that runs its database.
    EXPECT_EQ(entry->LaunchedPid, 0) << "started before the system runs";
    KMonitor::SystemControlClass* supervisor = ui.registry->SystemControl();
    ASSERT_NE(supervisor, nullptr);
    supervisor->status = KMonitor::Status::Active;
    Q_EMIT ui.registry->supervisorStatusChanged();
    QCoreApplication::processEvents();
    entry = ui.registry->server(ui.registry->GetServerNumByID(QStringLiteral("ABCD")));
    ASSERT_NE(entry, nullptr);
    EXPECT_GT(entry->LaunchedPid, 0) << statusLog();
    const QStringList words = startArguments();
    EXPECT_EQ(words.value(0), QStringLiteral("ABCD"));
    EXPECT_EQ(words.value(2), QString::number(ui.registry->sharedBasePort()));
}

// With the system down, whether the shared cluster holds the server's
// database cannot be told: the autostart fails closed, says why, and checks
// again once the supervisor runs.
TEST_F(BetaStartTest, TheAutostartWaitsForTheSystemWhenTheDatabaseListCannotBeRead)
{
    ConverterHurry hurry;
    startWithTheSystemDown();
    KMonitor::ServerClass* entry =
        ui.registry->server(ui.registry->GetServerNumByID(QStringLiteral("ABCD")));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(hurry.converters(), 0);
    EXPECT_EQ(entry->LaunchedPid, 0) << "started against a cluster without its database";
    EXPECT_FALSE(QFile::exists(arguments()));
    EXPECT_FALSE(StatusLog::instance()
                     .messages()
                     .filter(QStringLiteral("ABCD wird nicht gestartet, solange nicht feststeht"))
                     .isEmpty())
        << statusLog();

    // A report of a system that is not up yet changes nothing.
    KMonitor::SystemControlClass* supervisor = ui.registry->SystemControl();
    ASSERT_NE(supervisor, nullptr);
    supervisor->status = KMonitor::Status::Pending;
    Q_EMIT ui.registry->supervisorStatusChanged();
    QCoreApplication::processEvents();
    EXPECT_EQ(hurry.converters(), 0);

    // The system comes up on the cluster that the test runs.
    supervisor->BasePort = cluster().port() - ClusterPortOffset;
    supervisor->status = KMonitor::Status::Active;
    Q_EMIT ui.registry->supervisorStatusChanged();
    EXPECT_EQ(hurry.converters(), 0) << "checked inside the supervisor's report";
    QCoreApplication::processEvents();
    entry = expectConvertedAndLaunched(hurry, 1);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(startArguments().value(2), QString::number(ui.registry->sharedBasePort()));

    // Checked once: later reports of the running system start nothing more.
    const qint64 launched = entry->LaunchedPid;
    Q_EMIT ui.registry->supervisorStatusChanged();
    QCoreApplication::processEvents();
    EXPECT_EQ(entry->LaunchedPid, launched);
}

// A kill-all ends every server process and waits for them with the event
// loop running: a report of the system coming up meanwhile must not start,
// nor convert, the server that waited for it, neither during the wait nor
// after it, since the administrator asked for everything to end.
TEST_F(BetaStartTest, AKillAllDropsTheAutostartThatWaitedForTheSystem)
{
    ConverterHurry hurry;
    startWithTheSystemDown();
    KMonitor::ServerClass* entry =
        ui.registry->server(ui.registry->GetServerNumByID(QStringLiteral("ABCD")));
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->LaunchedPid, 0);

    // A process of ours that the kill-all has to wait for: stopped, it ends
    // only with the hard end after the grace.
    const QString stopped = paths::components() + QStringLiteral("/KServer/KServer");
    QDir().mkpath(QFileInfo(stopped).path());
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), stopped));
    const qint64 lingering = platform::process::startDetached({stopped, {QStringLiteral("30")}});
    ASSERT_GT(lingering, 0);
    ASSERT_TRUE(platform::process::signal(lingering, SIGSTOP));

    KMonitor::SystemControlClass* supervisor = ui.registry->SystemControl();
    ASSERT_NE(supervisor, nullptr);
    const auto systemUp = [&] {
        supervisor->BasePort = cluster().port() - ClusterPortOffset;
        supervisor->status = KMonitor::Status::Active;
        Q_EMIT ui.registry->supervisorStatusChanged();
    };
    QTimer::singleShot(200ms, ui.registry.get(), systemUp);
    entry->killGrace = 1500ms;
    entry->KillAllServerprocesses();
    EXPECT_FALSE(platform::process::alive(lingering));
    platform::process::signal(lingering, SIGKILL);
    EXPECT_EQ(hurry.converters(), 0) << "converted inside the kill-all's wait";

    entry = ui.registry->server(ui.registry->GetServerNumByID(QStringLiteral("ABCD")));
    ASSERT_NE(entry, nullptr);
    Q_EMIT ui.registry->supervisorStatusChanged();
    QTest::qWait(300);
    hurry.stop();
    EXPECT_EQ(hurry.converters(), 0) << "started after the kill-all";
    EXPECT_EQ(entry->LaunchedPid, 0);
    EXPECT_FALSE(QFile::exists(arguments()));
}

// The system reported up while its database port takes connections and
// never answers (a stopped or hung cluster): the check for the server that
// waited gives up after its connection timeout, the server stays stopped,
// and the window is not held for good.
TEST_F(BetaStartTest, ADatabasePortThatNeverAnswersHoldsTheCheckOnlyForAWhile)
{
    ConverterHurry hurry;
    const quint16 down = startWithTheSystemDown();

    // Connections wait in the listener's backlog, unanswered; after
    // `HeldFor` they are closed, so that the test ends either way.
    constexpr auto HeldFor = 60s;
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<quint16>(down + Preferences::DatabasePortOffset));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 16), 0);
    std::promise<void> done;
    std::thread holder([&listener, HeldFor, ended = done.get_future()] {
        ended.wait_for(HeldFor);
        // Each waiting connection is taken and closed: its client reads the end.
        ::fcntl(listener, F_SETFL, O_NONBLOCK);
        for (int taken; (taken = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;)
            ::close(taken);
        ::close(listener);
    });

    KMonitor::SystemControlClass* supervisor = ui.registry->SystemControl();
    ASSERT_NE(supervisor, nullptr);
    supervisor->status = KMonitor::Status::Active;
    QElapsedTimer clock;
    clock.start();
    Q_EMIT ui.registry->supervisorStatusChanged();
    QCoreApplication::processEvents();
    const qint64 held = clock.elapsed();
    done.set_value();
    holder.join();

    EXPECT_LT(held, std::chrono::milliseconds(HeldFor).count() / 2);
    KMonitor::ServerClass* entry =
        ui.registry->server(ui.registry->GetServerNumByID(QStringLiteral("ABCD")));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->LaunchedPid, 0);
    EXPECT_EQ(hurry.converters(), 0);
    EXPECT_FALSE(StatusLog::instance()
                     .messages()
                     .filter(QStringLiteral("Datenbankliste nicht lesbar"))
                     .isEmpty());
}

} // namespace
} // namespace kestovan::test
