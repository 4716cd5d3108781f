// Every reader of a file we keep, given a pipe or a link to a device in the
// file's place: each must refuse it at once. A pipe holds a plain open until
// someone writes to it, so a reader that waits would hang the application at
// its start; here the test opens the pipe's other end after a deadline, so that
// such a reader fails the row instead of hanging the test.
#include "common/InstallPaths.h"
#include "common/Secrets.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/monitor/Registry.h"
#include "desktop/preferences/ServerConfigurationFile.h"
#include "desktop/store/JSON.h"
#include "desktop/ui/main/MonitorConf.h"
#include "stand-ins/kcontrol/PreferenceStore.h"
#include "stand-ins/kcontrol/ServerConfig.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kestovan::test {
namespace {

using namespace std::chrono_literals;

constexpr auto Deadline = 3s;

struct Reader
{
    const char* what;
    const char* file; // in the configurations folder
    // Reads the file at the path; true when the reader refused it.
    std::function<bool(const QString& path)> refuses;
};

// Whether the read ended before the deadline. Past it, the pipe's other end
// is opened and closed again until the read returns.
bool endsInTime(const QString& path, bool pipe, const std::function<void()>& read)
{
    std::atomic<bool> done{false};
    std::atomic<bool> released{false};
    std::thread watchdog([&] {
        const auto until = std::chrono::steady_clock::now() + Deadline;
        const QByteArray name = QFile::encodeName(path);
        while (!done) {
            if (pipe && std::chrono::steady_clock::now() > until) {
                const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    released = true;
                    ::close(fd);
                }
            }
            std::this_thread::sleep_for(20ms);
        }
    });
    read();
    done = true;
    watchdog.join();
    return !released;
}

// The configurations as the application reads them: the good server beside
// the file in question is listed, and nothing is listed for the other one.
bool listsOnlyTheGoodServer(const QString& configurations)
{
    BuilderModule::ConfigurationsFolder = configurations;
    KMonitor::Registry registry;
    registry.pause = [](std::chrono::milliseconds) {};
    registry.ReadConfigurations(true);
    return registry.lastIndex() == 1 && registry.server(1)->ID == QStringLiteral("GOOD");
}

TEST(KeptFileReadersTest, EveryReaderRefusesAPipeOrADeviceWithoutWaiting)
{
    application();
    DialogScript dialogs;
    SharedFolder shared;
    const QString configurations = paths::configurations();

    const Reader readers[] = {
        {"the window's Monitor.conf", "Monitor.conf",
         [](const QString& path) { return !MonitorConf::read(path); }},
        {"a server's configuration, as the application lists it", "PIPE.conf",
         [&](const QString&) { return listsOnlyTheGoodServer(configurations); }},
        {"system.conf, as the application reads it", "system.conf",
         [&](const QString&) {
             BuilderModule::ConfigurationsFolder = configurations;
             KMonitor::Registry registry;
             registry.pause = [](std::chrono::milliseconds) {};
             registry.ReadConfigurations(true);
             return registry.SystemControl() == nullptr;
         }},
        {"a server's configuration, as the general page rewrites it", "G7HZ.conf",
         [](const QString& path) {
             const GeneralSettings settings{QStringLiteral("G7HZ"),
                                            QStringLiteral("Lager"),
                                            45000,
                                            QStringLiteral("/srv/G7HZ"),
                                            true,
                                            false};
             return !ServerConfigurationFile::rewrite(path, settings).isEmpty();
         }},
        {"a server's configuration, as its control process reads it", "K2AB.conf",
         [](const QString&) { return !kcontrol::readServerConfig(QStringLiteral("K2AB")); }},
        {"the control process's preference records", "KControl_Preferences.json",
         [](const QString& path) {
             kcontrol::PreferenceStore store(path, 45000);
             QString error;
             return !store.load(&error) && !error.isEmpty();
         }},
        {"a module file", "Lager.json",
         [](const QString& path) { return !JSON::ReadFile(path).has_value(); }},
        {"the secrets file", "secrets",
         [](const QString& path) {
             return secrets::lookup(QStringLiteral("dbpassword"), path).source !=
                    secrets::Source::Found;
         }},
    };

    for (const bool pipe : {true, false}) {
        for (const Reader& reader : readers) {
            SCOPED_TRACE(std::string(reader.what) + (pipe ? ", a pipe" : ", a link to /dev/null"));
            QDir(configurations).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(configurations));
            QFile good(QDir(configurations).filePath(QStringLiteral("GOOD.conf")));
            ASSERT_TRUE(good.open(QIODevice::WriteOnly));
            good.write("id:GOOD\nname:Gut\nbaseport:45100\n");
            good.close();
            const QString path = QDir(configurations).filePath(QLatin1String(reader.file));
            const QByteArray name = QFile::encodeName(path);
            if (pipe) {
                ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
            } else {
                ASSERT_EQ(::symlink("/dev/null", name.constData()), 0);
            }

            bool refused = false;
            EXPECT_TRUE(endsInTime(path, pipe, [&] { refused = reader.refuses(path); }))
                << "the reader waited on the pipe";
            EXPECT_TRUE(refused);
            struct stat status
            {
            };
            ASSERT_EQ(::lstat(name.constData(), &status), 0);
            EXPECT_EQ(pipe ? S_ISFIFO(status.st_mode) : S_ISLNK(status.st_mode), true)
                << "the reader put something else in its place";
        }
    }
}

} // namespace
} // namespace kestovan::test
