// Identifiers, base ports and the temporary configuration; the per-server
// log and the data folders.
#include "desktop/monitor/Tools.h"

#include "common/InstallPaths.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/core/Loc.h"
#include "tests/desktop/monitor/MonitorFixture.h"
#include "tests/support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <cstring>

namespace kestovan::test {
namespace {

using ToolsTest = MonitorTest;

// A file that cannot be opened reads as empty, just like an empty one, so a test that must tell
// the two apart also checks whether the file exists.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(ToolsTest, IdentifiersUseOnlyTheAlphabetAndSkipTakenOnes)
{
    const QString alphabet = QLatin1String(Tools::IdentifierAlphabet);
    // One identifier would say little about the alphabet, so 200 are drawn and checked character
    // by character.
    for (int i = 0; i < 200; ++i) {
        const QString id = Tools::CreateUID();
        ASSERT_EQ(id.size(), 4);
        for (QChar c : id)
            ASSERT_TRUE(alphabet.contains(c)) << id.toStdString();
    }
    writeServer(QStringLiteral("LIST"));
    writeConf(QStringLiteral("HIDN.conf"), "id:HIDN\nhide:true\n");
    registry->ReadConfigurations(true);
    // The configuration on disk is LIST, so refusing "list" shows that letter case does not make
    // an identifier free. "../x" is refused because, used as a file name, it would lead out of the
    // folder.
    EXPECT_FALSE(Tools::CheckFreeUID(QStringLiteral("list")));
    EXPECT_FALSE(Tools::CheckFreeUID(QStringLiteral("hidn"))); // hidden, but its file is there
    EXPECT_FALSE(Tools::CheckFreeUID(QStringLiteral("../x")));
    EXPECT_TRUE(Tools::CheckFreeUID(QStringLiteral("FREE")));
}

TEST_F(ToolsTest, BasePortsLieAboveTheHighestInUseAndFitBelow65536)
{
    // The answer is 1000 above the highest port in use, counted from at least 40000: 41000 gives
    // 42000, while 9700 gives 41000. With no servers it is 40000 itself. The last two cases mark
    // the upper edge: 60525 still gives 61525, but 60526 would need 61526 and gets 0, which stands
    // for no free port.
    const struct
    {
        QList<qint64> ports;
        int expected = 0;
    } cases[] = {
        {{}, 40000}, {{40000, 41000}, 42000}, {{9700}, 41000}, {{60525}, 61525}, {{60526}, 0}};
    for (const auto& c : cases) {
        // Files left from the case before would raise the highest port, so the folder is removed
        // whole and made again.
        QDir(configurations).removeRecursively();
        QDir().mkpath(configurations);
        for (qsizetype i = 0; i < c.ports.size(); ++i)
            writeServer(QStringLiteral("P%1").arg(i), {}, c.ports[i]);
        registry->ReadConfigurations(true);
        EXPECT_EQ(Tools::GetFreePort(), c.expected) << c.ports.size();
    }
}

TEST_F(ToolsTest, TheTemporaryConfigurationIsWrittenReadAndSelected)
{
    writeServer(QStringLiteral("B7QX"), {}, 41000);
    registry->ReadConfigurations(true);
    // The spy records only signals emitted after it is built, so it has to exist before the call
    // that asks for the selection.
    QSignalSpy selected(registry.get(), &KMonitor::Registry::serverSelectionRequested);
    const QString data = QDir(shared.path()).filePath(QStringLiteral("Old Data"));
    ASSERT_TRUE(
        Tools::CreateTempServerConf(QStringLiteral("Main"), QStringLiteral("B7QX-32"), data));
    // The whole file is compared, so line order and the final newline count too. The port is 41000
    // + 1000, and the space in "Old Data" is written with a backslash before it.
    EXPECT_EQ(
        readAll(QDir(configurations).filePath(QStringLiteral("B7QX-32.conf"))),
        "id:B7QX-32\nname:Main\nbaseport:42000\ndatapath:" + data.toUtf8().replace(" ", "\\ ") +
            "\nautostart:False\ndbversion:080422\nhide:False\n");
    // The test does not read the configurations again after the call, so a number other than 0
    // means that the call itself made the new server known to the registry.
    EXPECT_NE(registry->ServerNum(QStringLiteral("B7QX-32")), 0);
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].at(0).toString(), QStringLiteral("B7QX-32"));

    // An empty name, a name whose line break would add a line to the file, and an identifier that
    // would lead out of the folder.
    const struct
    {
        QString name;
        QString id;
    } refused[] = {{{}, QStringLiteral("EMPT")},
                   {QStringLiteral("Two\nLines"), QStringLiteral("LINE")},
                   {QStringLiteral("Main"), QStringLiteral("../../etc/x")}};
    for (const auto& r : refused)
        EXPECT_FALSE(Tools::CreateTempServerConf(r.name, r.id, data)) << r.id.toStdString();
    // The three refusals leave a single message between them, so a refusal does not always open a
    // dialog.
    EXPECT_EQ(dialogs->messages, QStringList{Loc::PrefPanelGeneralNameError()});
    // Only B7QX.conf and B7QX-32.conf remain; a refused call leaves no file.
    EXPECT_EQ(QDir(configurations).entryList(QDir::Files).size(), 2);
}

TEST_F(ToolsTest, OnAFullDiskNoTemporaryConfigurationIsLeftAndTheLogSaysWhy)
{
    KESTOVAN_ON_SMALL_DISK(256 * 1024);
    // Both the fixture's folder and the application's setting must move to the small disk. With
    // just one changed, the test would write its server in one place and the tested code would
    // work in another.
    configurations = QDir(SmallDisk::path()).filePath(QStringLiteral("Configurations"));
    ASSERT_TRUE(QDir().mkpath(configurations));
    BuilderModule::ConfigurationsFolder = configurations;
    writeServer(QStringLiteral("B7QX"), {}, 41000);
    registry->ReadConfigurations(true);
    const QString data = QDir(shared.path()).filePath(QStringLiteral("Old Data"));
    const QString temporary = QDir(configurations).filePath(QStringLiteral("B7QX-32.conf"));

    // The disk is filled only now, because the server's own configuration above still needed room.
    SmallDisk::fill();
    EXPECT_FALSE(
        Tools::CreateTempServerConf(QStringLiteral("Main"), QStringLiteral("B7QX-32"), data));
    EXPECT_FALSE(QFileInfo::exists(temporary)) << readAll(temporary).toStdString();
    // Hidden files are listed as well, so a partly written file under a dot name would also be
    // noticed.
    EXPECT_EQ(QDir(configurations).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("B7QX.conf")});
    // The expected text is taken from the system for ENOSPC, so the check does not depend on how a
    // platform words the error.
    EXPECT_TRUE(logHas(QString::fromLocal8Bit(std::strerror(ENOSPC))));
    EXPECT_EQ(registry->ServerNum(QStringLiteral("B7QX-32")), 0);

    // The same call with the same identifier succeeds once there is room, which shows that the
    // failed attempt left nothing that blocks a second one.
    SmallDisk::release();
    EXPECT_TRUE(
        Tools::CreateTempServerConf(QStringLiteral("Main"), QStringLiteral("B7QX-32"), data));
    EXPECT_TRUE(readAll(temporary).startsWith("id:B7QX-32\n"));
}

TEST_F(ToolsTest, TheServerLogStartsWithTheSystemBlockAndKeepsItsTail)
{
    // The clock reads 2024-03-05 14:07:09 and moves only when advanced, so the time stamps below
    // can be compared exactly.
    ManualClock clock;
    const QString data = QDir(shared.path()).filePath(QStringLiteral("data"));
    // The folder is made before the registry is read, since a server without a Logs folder has an
    // empty LogsFolder.
    QDir().mkpath(data + QStringLiteral("/Logs"));
    writeServer(QStringLiteral("LOGS"), "datapath:" + data.toUtf8() + "\n");
    writeServer(QStringLiteral("NOLG"), {}, base + 100);
    registry->ReadConfigurations(true);
    KMonitor::ServerClass& entry =
        registry->existingServer(registry->ServerNum(QStringLiteral("LOGS")));
    const QString log = data + QStringLiteral("/Logs/Kestovan_Server_Log.txt");

    // Number 0 is left out of the server log's heading, while 3 appears as "#3"; the extra text
    // gets a line of its own.
    entry.LogError(QStringLiteral("Place"), 0, QStringLiteral("first"));
    entry.LogError(QStringLiteral("Place"), 3, QStringLiteral("second"), QStringLiteral("extra"));
    QList<QByteArray> lines = readAll(log).split('\n');
    // Stops the test before the indexing below could run past the end of a short list.
    ASSERT_GE(lines.size(), 7);
    EXPECT_EQ(lines[0], "[2024-03-05 14:07:09 ] ");
    EXPECT_TRUE(lines[1].isEmpty() && lines[2].isEmpty());
    EXPECT_TRUE(lines[3].startsWith("[2024-03-05 14:07:09 System] ") &&
                lines[3].endsWith(" - 8.10.1(1)"));
    EXPECT_EQ(lines[4], "[2024-03-05 14:07:09 Place] first");
    EXPECT_EQ(lines[5], "[2024-03-05 14:07:09 Place #3] second");
    EXPECT_EQ(lines[6], "extra");
    // The status log also gets the message and, unlike the server log, shows the number 0.
    EXPECT_TRUE(logHas(QStringLiteral("Place 0 first")));

    // A file longer than the limit is cut to its tail at the next hour.
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(QByteArray(20000, 'x'));
    file.close();
    // 61 minutes take the clock from 14:07:09 to 15:08:09 and so into the next hour.
    clock.advance(std::chrono::minutes(61));
    entry.LogError(QStringLiteral("Place"), 0, QStringLiteral("after"));
    // The last 10240 bytes stay and the new line of 34 bytes follows, 10274 in all. The cut
    // therefore comes before the new message is added, and the system block is not written again.
    EXPECT_EQ(readAll(log).size(),
              10240 + QByteArray("[2024-03-05 15:08:09 Place] after\n").size());

    // No Logs folder: the status log only.
    KMonitor::ServerClass& without =
        registry->existingServer(registry->ServerNum(QStringLiteral("NOLG")));
    without.LogError(QStringLiteral("Else"), 1, QStringLiteral("where"));
    EXPECT_FALSE(logHas(QStringLiteral("Else 1 where")));
}

TEST_F(ToolsTest, DataFoldersFollowTheConfiguredPathOrTheIdentifierFolder)
{
    const QString root = paths::root();
    // OWN1 has a Data child, PLAN only its own folder, and OLDR a folder under the older root
    // alone, so the three take different ways to their data path.
    QDir().mkpath(root + QStringLiteral("/OWN1/Data/Logs"));
    QDir().mkpath(root + QStringLiteral("/PLAN"));
    QDir().mkpath(paths::olderRoot() + QStringLiteral("/OLDR"));
    const QString configured = QDir(shared.path()).filePath(QStringLiteral("my data"));
    QDir().mkpath(configured);
    writeServer(QStringLiteral("OWN1"));
    writeServer(QStringLiteral("PLAN"), {}, base + 100);
    writeServer(QStringLiteral("OLDR"), {}, base + 200);
    writeServer(QStringLiteral("CONF"),
                "datapath:" + configured.toUtf8().replace(" ", "\\ ") + "\n", base + 300);
    writeServer(QStringLiteral("GONE"), "datapath:/nowhere/at/all\n", base + 400);
    registry->ReadConfigurations(true);
    // The return type is spelled out because a lambda without it would return the entry by value
    // instead of a reference to the registry's own.
    auto entry = [&](const char* id) -> KMonitor::ServerClass& {
        return registry->existingServer(registry->ServerNum(QLatin1String(id)));
    };
    EXPECT_EQ(entry("OWN1").GetDataPath(), root + QStringLiteral("/OWN1/Data"));
    EXPECT_EQ(entry("OWN1").LogsFolder, root + QStringLiteral("/OWN1/Data/Logs"));
    EXPECT_EQ(entry("PLAN").GetDataPath(), root + QStringLiteral("/PLAN"));
    EXPECT_TRUE(entry("PLAN").LogsFolder.isEmpty()); // its Data child does not exist
    EXPECT_EQ(entry("OLDR").GetDataPath(), paths::olderRoot() + QStringLiteral("/OLDR"));
    EXPECT_TRUE(entry("OLDR").LogsFolder.isEmpty());
    EXPECT_EQ(entry("CONF").GetDataPath(), configured);
    // The Modules folder was never created, so this path is set without a look at the disk, unlike
    // LogsFolder.
    EXPECT_EQ(entry("CONF").ModulesFolder, configured + QStringLiteral("/Modules"));
    // A configured path that does not exist gives an empty data path, and no dialog is shown for
    // it.
    EXPECT_TRUE(entry("GONE").GetDataPath().isEmpty());
    EXPECT_TRUE(dialogs->messages.isEmpty());
}

} // namespace
} // namespace kestovan::test
