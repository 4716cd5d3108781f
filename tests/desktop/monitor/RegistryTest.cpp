// Reading the configuration files into the registry, and the lookups.
#include "common/InstallPaths.h"
#include "desktop/core/Preferences.h"
#include "desktop/core/StatusLog.h"
#include "desktop/servers/ConnectionSettings.h"
#include "tests/desktop/monitor/MonitorFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace kestovan::test {
namespace {

class RegistryTest : public MonitorTest
{
protected:
    // Makes a file look older than the others, as a file written earlier is.
    void age(const QString& path, int days)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-days),
                                     QFileDevice::FileModificationTime));
    }
};

TEST_F(RegistryTest, ServerFilesAreReadByTheLineRules)
{
    writeConf(QStringLiteral("ABCD.conf"),
              "ID:ABCD\nname: Lager\nbaseport:41000.7x\ndatapath:/Volumes/Data\\ 1/a:b\n"
              "autostart:TRUE\nautostart:yes\ndbrestart:true\ndbrestart:false\nspecial:True\n"
              " converted:True\nlogall:True\nno colon here\n\ndbversion:120000");
    registry->ReadConfigurations(true);
    ASSERT_EQ(registry->lastIndex(), 1);
    const KMonitor::ServerClass& entry = registry->existingServer(1);
    EXPECT_EQ(entry.ID, QStringLiteral("ABCD"));
    EXPECT_EQ(entry.Name, QStringLiteral(" Lager"));
    EXPECT_EQ(entry.BasePort, 41000);
    EXPECT_EQ(entry.DataPath, QStringLiteral("/Volumes/Data\\ 1/a:b"));
    EXPECT_TRUE(entry.autostart); // any set line sets it
    EXPECT_TRUE(entry.dbrestart);
    EXPECT_TRUE(entry.IsSpecial);
    EXPECT_FALSE(entry.IsConverted); // " converted" is no key
    EXPECT_EQ(entry.PgVersion, QStringLiteral("120000"));
    EXPECT_EQ(entry.ServerNum, 1);
    EXPECT_TRUE(logHas(QStringLiteral("name: Lager")));
}

TEST_F(RegistryTest, AutostartFollowsTheLastLineTheVersionAndTheCaller)
{
    installFakeKControl();
    writeServer(QStringLiteral("LAST"), "autostart:true\nautostart:False\n");
    writeServer(QStringLiteral("OLDV"), "autostart:true\ndbversion:080422\n", base + 100);
    registry->ReadConfigurations(false);
    EXPECT_TRUE(startedWith(300).isEmpty());
    EXPECT_TRUE(registry->existingServer(registry->ServerNum(QStringLiteral("LAST"))).autostart);

    writeServer(QStringLiteral("LAST"), "autostart:False\nautostart:True\n");
    registry->ReadConfigurations(true);
    EXPECT_TRUE(startedWith(300).isEmpty());
    registry->ReadConfigurations(false);
    EXPECT_EQ(startedWith().value(0), QStringLiteral("LAST"))
        << StatusLog::instance().rows().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(logHas(QStringLiteral("Autostart Server: 0")));
}

TEST_F(RegistryTest, FoldersAreReadInOrderAndOnlyServerFilesCount)
{
    const QString older = writeServer(QStringLiteral("OLD1"));
    age(older, 3);
    writeServer(QStringLiteral("NEW1"));
    writeConf(QStringLiteral("HIDE.conf"), "id:HIDE\nhide:False\nhide:TRUE\n");
    writeConf(QStringLiteral("EMPTY.CONF"), "");
    writeConf(QStringLiteral("Monitor.conf"), "id:MONI\n");
    writeConf(QStringLiteral(".DS_Store"), "id:DSST\n");
    writeConf(QStringLiteral("notes.txt"), "id:TEXT\n");
    // The same server in an older installation's folder comes after.
    writeConf(QStringLiteral("OLD1.conf"), "id:OLD1\n", paths::olderConfigurations());

    QSignalSpy listed(registry.get(), &KMonitor::Registry::serverListChanged);
    registry->ReadConfigurations(true);
    // One reading of three folders is one change of the list.
    EXPECT_EQ(listed.size(), 1);
    ASSERT_EQ(registry->lastIndex(), 4);
    EXPECT_EQ(registry->existingServer(1).ID, QStringLiteral("OLD1"));
    EXPECT_EQ(registry->existingServer(4).ID, QStringLiteral("OLD1"));
    EXPECT_EQ(registry->existingServer(4).ConfPath,
              QDir(paths::olderConfigurations()).absolutePath());
    // Each entry knows its own file, also where two folders hold the same name
    // and where the name is not the identifier.
    EXPECT_EQ(registry->existingServer(1).ConfFile, older);
    EXPECT_EQ(registry->existingServer(4).ConfFile,
              QDir(paths::olderConfigurations()).filePath(QStringLiteral("OLD1.conf")));
    EXPECT_EQ(registry->existingServer(registry->ServerNum({})).ConfFile,
              QDir(configurations).filePath(QStringLiteral("EMPTY.CONF")));
    EXPECT_EQ(registry->ServerNum(QStringLiteral("old1")), 1);
    EXPECT_EQ(registry->GetServerNumByID(QStringLiteral("new1")),
              registry->ServerNum(QStringLiteral("NEW1")));
    EXPECT_EQ(registry->ServerNum(QStringLiteral("HIDE")), 0);
    EXPECT_EQ(registry->ServerNum(QStringLiteral("MONI")), 0);
    const qint64 empty = registry->ServerNum({});
    ASSERT_NE(empty, 0);
    EXPECT_EQ(registry->existingServer(empty).PgVersion, QStringLiteral("080418"));
    EXPECT_EQ(registry->existingServer(empty).BasePort, 0);
    EXPECT_TRUE(logHas(QStringLiteral("(Alte) Configurations wurden nicht gefunden.")));
}

TEST_F(RegistryTest, AFileThatWouldActOnAnotherServerIsRefused)
{
    // The first file read is the server that counts; a second one of its
    // folder with its identifier is left out, and a base port that is out of range or reaches
    // a listed server's ports becomes 0, which nothing connects to.
    const struct
    {
        const char* name;
        QByteArray second;
        bool listed;
        qint64 basePort; // of the second server once read
        const char* logged;
        qint64 systemBase = 0; // system.conf's base port; 0: no supervisor
        qint64 nextFree = 0;   // the next new server's port; 0: a step past the highest
    } cases[] = {
        {"TheSameIdentifierInOtherLetters", "id:firs\nbaseport:" + QByteArray::number(base + 1000),
         false, 0, "die ID firs hat schon"},
        {"TheSameBasePort", "id:SCND\nbaseport:" + QByteArray::number(base), true, 0,
         "überschneidet sich mit den Ports von Server FIRS"},
        {"ABasePortJustAbove", "id:SCND\nbaseport:" + QByteArray::number(base + 1), true, 0,
         "überschneidet sich mit den Ports von Server FIRS"},
        {"ABasePortJustBelow", "id:SCND\nbaseport:" + QByteArray::number(base - 9), true, 0,
         "überschneidet sich"},
        {"ABasePortBeyondTheSpan", "id:SCND\nbaseport:" + QByteArray::number(base + 10), true,
         base + 10, nullptr},
        {"ABasePortPast64Bits", "id:SCND\nbaseport:9223372036854775807", true, 0,
         "Basisport 9223372036854775807 wird nicht angenommen"},
        {"ABasePortWhoseWorkersPass65535", "id:SCND\nbaseport:61526", true, 0,
         "zwischen 1 und 61525"},
        {"ANegativeBasePort", "id:SCND\nbaseport:-5", true, 0, "wird nicht angenommen"},
        {"ABasePortInTheSystemsBlock", "id:SCND\nbaseport:" + QByteArray::number(base + 2000), true,
         0, "überschneidet sich mit den Ports des Systems", base + 1960},
        {"ABasePortJustBelowTheSystemsBlock",
         "id:SCND\nbaseport:" + QByteArray::number(base + 2000), true, 0, "des Systems",
         base + 2009},
        {"ABasePortJustAboveTheSystemsBlock",
         "id:SCND\nbaseport:" + QByteArray::number(base + 2000), true, base + 2000, nullptr,
         base + 1909},
        // The next step would fall on the supervisor's ports: the one after it is free.
        {"TheNextNewServerOnTheSystemsBasePort",
         "id:SCND\nbaseport:" + QByteArray::number(base + 2000), true, base + 2000, nullptr,
         base + 3000, base + 4000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StatusLog::instance().clear();
        QDir(configurations).removeRecursively();
        const QString first = writeServer(QStringLiteral("FIRS"));
        age(first, 1);
        writeConf(QStringLiteral("QQQQ.conf"), c.second);
        if (c.systemBase > 0) {
            writeConf(QStringLiteral("system.conf"),
                      "baseport:" + QByteArray::number(c.systemBase) + "\n");
            // system.conf is read once per run.
            registry.reset();
            registry = std::make_unique<KMonitor::Registry>();
            registry->pause = [](std::chrono::milliseconds) {};
            registry->firstBasePort = base;
        }
        registry->ReadConfigurations(true);
        ASSERT_EQ(registry->lastIndex(), c.listed ? 2 : 1);
        EXPECT_EQ(registry->existingServer(1).ConfFile, first);
        EXPECT_EQ(registry->existingServer(1).BasePort, base);
        if (c.listed) {
            EXPECT_EQ(registry->existingServer(2).BasePort, c.basePort);
        }
        if (c.logged) {
            EXPECT_TRUE(logHas(QString::fromUtf8(c.logged)));
        }
        // The next new server gets a port past every listed one.
        EXPECT_EQ(Tools::GetFreePort(), c.nextFree > 0
                                            ? c.nextFree
                                            : std::max<qint64>(registry->firstBasePort,
                                                               c.basePort > 0 ? c.basePort : base) +
                                                  Tools::BasePortStep);
    }
}

TEST_F(RegistryTest, ARunningServerKeepsItsPortsWhicheverFileIsReadFirst)
{
    // A stopped server's file, read first, asks for the ports of a server
    // whose control process runs: the running one keeps them. A control
    // process of another installation for a server of the same ID is not it.
    const struct
    {
        const char* name;
        bool ours;
    } cases[] = {{"OurControlProcessRuns", true}, {"AnotherInstallationsRuns", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StatusLog::instance().clear();
        QDir(configurations).removeRecursively();
        const QString stopped = writeServer(QStringLiteral("FIRS"));
        age(stopped, 1);
        writeServer(QStringLiteral("SCND"));
        QTemporaryDir work;
        const QString folder =
            c.ours ? components : work.filePath(QStringLiteral("other/Components"));
        const QString program = QDir(folder).filePath(QStringLiteral("KControl/KControl"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(program).path()));
        QFile::remove(program);
        ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sh"), program));
        // The shell runs the file named by the identifier, so that the process
        // is a control program started for SCND.
        QFile script(work.filePath(QStringLiteral("SCND")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("sleep 30\n");
        script.close();
        QProcess control;
        control.setWorkingDirectory(work.path());
        control.start(program, {QStringLiteral("SCND")});
        ASSERT_TRUE(control.waitForStarted());
        registry.reset();
        registry = std::make_unique<KMonitor::Registry>();
        registry->pause = [](std::chrono::milliseconds) {};
        registry->firstBasePort = base;
        registry->ReadConfigurations(true);

        ASSERT_EQ(registry->lastIndex(), 2);
        EXPECT_EQ(registry->existingServer(1).ID, QStringLiteral("FIRS"));
        EXPECT_EQ(registry->existingServer(1).BasePort, c.ours ? 0 : base);
        EXPECT_EQ(registry->existingServer(2).BasePort, c.ours ? base : 0);
        EXPECT_EQ(logHas(QStringLiteral("der laufende Server SCND hat ihn")), c.ours);
        control.kill();
        control.waitForFinished();
    }
}

TEST_F(RegistryTest, TheEarlierOfBirthAndModificationOrdersTheFiles)
{
    // Born later but modified earlier: a file put in place by a rename that
    // kept its time stamp stays where it was.
    const QString born = writeServer(QStringLiteral("AAAA"));
    const QString later = writeServer(QStringLiteral("ZZZZ"));
    age(born, 1);
    age(later, 2);
    registry->ReadConfigurations(true);
    EXPECT_EQ(registry->existingServer(1).ID, QStringLiteral("ZZZZ"));
    EXPECT_EQ(registry->existingServer(2).ID, QStringLiteral("AAAA"));
}

TEST_F(RegistryTest, SystemConfIsReadOncePerRun)
{
    writeConf(QStringLiteral("system.conf"),
              "baseport: 9700 \nstartmail: TRUE \nstartapi:no\nstartweb:false\nstartfiles:\n");
    writeConf(QStringLiteral("system.conf"), "baseport:1\n", paths::olderConfigurations());
    registry->ReadConfigurations(true);
    KMonitor::SystemControlClass* supervisor = registry->SystemControl();
    ASSERT_NE(supervisor, nullptr);
    EXPECT_EQ(supervisor->BasePort, 9700);
    EXPECT_EQ(supervisor->ServerNum, 0);
    EXPECT_EQ(supervisor->arguments(),
              (QStringList{"-baseport=9700", "-startmail=true", "-startapi=false",
                           "-startfiles=false", "-startproxy=true", "-startsocket=true"}));
    writeConf(QStringLiteral("system.conf"), "baseport:1234\n");
    registry->ReadConfigurations(true);
    EXPECT_EQ(registry->SystemControl(), supervisor);
    EXPECT_EQ(supervisor->BasePort, 9700);
    EXPECT_EQ(registry->ServerNum({}), 0);
}

TEST_F(RegistryTest, DirectConnectionsGoToTheClusterOfSystemConfsBasePort)
{
    EXPECT_EQ(ConnectionSettings::forDatabase(QStringLiteral("abcd")).port, DefaultClusterPort);
    writeConf(QStringLiteral("system.conf"), "baseport:9800\n");
    registry->ReadConfigurations(true);
    EXPECT_EQ(sharedClusterPort(), 9890);
    EXPECT_EQ(ConnectionSettings::forDatabase(QStringLiteral("abcd")).port, 9890);
}

TEST_F(RegistryTest, AMissingConfigurationsFolderKeepsTheList)
{
    writeServer(QStringLiteral("KEEP"));
    registry->ReadConfigurations(true);
    QDir(configurations).removeRecursively();
    registry->ReadConfigurations(true);
    EXPECT_EQ(registry->lastIndex(), 1);
    ASSERT_EQ(dialogs->messages.size(), 1);
    EXPECT_EQ(dialogs->messages[0], configurations + QStringLiteral(" wurde nicht gefunden!"));
}

} // namespace
} // namespace kestovan::test
