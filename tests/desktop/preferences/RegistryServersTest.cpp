// The preferences window on the real server registry: two configured
// servers, their files, their entries and their replies.
#include "desktop/preferences/RegistryServers.h"

#include "desktop/core/Loc.h"
#include "desktop/monitor/Registry.h"
#include "desktop/monitor/ServerClass.h"
#include "desktop/preferences/PrefPanel.h"
#include "desktop/preferences/PrefServerClass.h"
#include "desktop/ui/controls/Button.h"
#include "desktop/ui/controls/MediumList.h"
#include "tests/desktop/monitor/MonitorFixture.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>

namespace kestovan {
namespace {

// A file that cannot be opened reads as empty, just like a file without content, so only a
// comparison with non-empty text also proves that the file exists.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each test starts with both servers read into the registry and neither of them running: K7QZ on
// base and AB2C on base + 1000. The port tests count on that distance.
class RegistryServersTest : public test::MonitorTest
{
protected:
    void SetUp() override
    {
        // The base fixture has to be set up first: writeServer and the registry used below come
        // from it.
        MonitorTest::SetUp();
        first = writeServer(QStringLiteral("K7QZ"), "dbversion:120000\ncountry:AT\nlogall:True\n");
        second = writeServer(QStringLiteral("AB2C"), "dbversion:080422\n", base + 1000);
        // K7QZ was made first: it is listed first, and must stay first after
        // its file has been replaced.
        QFile older(first);
        // Append opens the file for writing without emptying it, and setFileTime works only on an
        // open file.
        ASSERT_TRUE(older.open(QIODevice::Append));
        older.setFileTime(QDateTime::currentDateTime().addDays(-1),
                          QFileDevice::FileModificationTime);
        registry->ReadConfigurations(true);
        // Exactly two entries, numbered 1 and 2, are a precondition of the tests: one of them
        // finds the other server as 3 - lagerNumber.
        ASSERT_EQ(registry->lastIndex(), 2);
        // The connection belongs to this registry object. A test that replaces the registry, as
        // the first one does, has to connect again if it needs replies.
        RegistryServers::connectReplies(*registry);
    }
    void TearDown() override
    {
        // The window is reached through a static instance and would outlive the test. It goes
        // before the base fixture is taken down, since it works on a registry held there.
        delete PrefPanel::instance();
        MonitorTest::TearDown();
    }

    // Changes the page with a real mouse click. visualItemRect gives viewport coordinates, so the
    // click is sent to the viewport and not to the list itself.
    void choose(PrefPanel& window, int row)
    {
        auto* list = window.findChild<MediumList*>(QStringLiteral("NavigationList"));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->row(row)).center());
    }

    QString first;
    QString second;
};

TEST_F(RegistryServersTest, ABasePortOnAnotherServersOrTheSystemsPortsIsRefused)
{
    // The system's own base port must be on disk before the registry reads its configurations, so
    // the registry from SetUp is replaced by one that finds this file.
    writeConf(QStringLiteral("system.conf"), "baseport:" + QByteArray::number(base + 2000) + "\n");
    // The old registry is destroyed first; assigning alone would build the new one while the old
    // one still exists.
    registry.reset();
    registry = std::make_unique<KMonitor::Registry>();
    // The hook is set per object, so the new registry needs its own empty pause to keep the test
    // from waiting.
    registry->pause = [](std::chrono::milliseconds) {};
    registry->ReadConfigurations(true);
    const RegistryServers servers(*registry);
    // The blocks start at base for K7QZ, base + 1000 for AB2C and base + 2000 for the system. A
    // start at base + 1991 clashes because ten ports from there end at base + 2000, while base + 3
    // overlaps only the block K7QZ gives up by moving.
    const struct
    {
        const char* name;
        qint64 basePort;
        const char* named; // empty: accepted
    } cases[] = {
        {"ItsOwnPortsMoved", base + 3, ""},
        {"AnotherServersPorts", base + 1005, "von Server"},
        {"JustBelowTheSystemsBlock", base + 1991, "des Systems"},
        {"TheSharedClustersPort", base + 2090, "des Systems"},
        {"AboveEveryBlock", base + 3000, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty answer means that the port is free; otherwise the text names the owner of the
        // ports, which is what the cases tell apart.
        const QString clash = servers.portClash(QStringLiteral("K7QZ"), c.basePort);
        if (*c.named == '\0')
            EXPECT_TRUE(clash.isEmpty()) << clash.toStdString();
        else
            EXPECT_TRUE(clash.contains(QLatin1String(c.named))) << clash.toStdString();
    }
}

TEST_F(RegistryServersTest, GeneralPageRewritesOnlyItsServersFileAndEntry)
{
    RegistryServers servers(*registry);
    // The lower-case id finds K7QZ, so the lookup does not depend on case.
    const std::optional<PrefServer> lager = servers.server(QStringLiteral("k7qz"));
    ASSERT_TRUE(lager);
    EXPECT_EQ(lager->configurationFile, first);
    EXPECT_EQ(lager->settings.basePort, base);
    EXPECT_FALSE(lager->running);
    // No control connection: nothing can be sent.
    EXPECT_FALSE(
        servers.sender(QStringLiteral("K7QZ"))(QStringLiteral("kRPR"), QStringLiteral("%backup")));

    // Taken before the window opens, so that a write to AB2C's file at any later step shows up.
    const QByteArray untouched = contentOf(second);
    ASSERT_EQ(servers.idAt(1), QStringLiteral("K7QZ"));
    // The registry number is asked for by id and not taken from the list position checked above;
    // the two need not be equal.
    const qint64 lagerNumber = registry->ServerNum(QStringLiteral("K7QZ"));
    PrefPanel& window = PrefPanel::open(servers);
    window.Set(lagerNumber, QString());
    auto* name = window.findChild<QLineEdit*>(QStringLiteral("GeneralNameEdit"));
    // Selecting everything makes the typed text replace the old name instead of being added to it.
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Lager"));
    QTest::mouseClick(window.findChild<Button*>(QStringLiteral("GeneralSaveButton")),
                      Qt::LeftButton);

    // The whole text is compared, so the order of the keys counts too: logall now stands before
    // country, although SetUp wrote country first. dbversion, logall and country keep their values
    // through a save that changes only the name.
    EXPECT_EQ(contentOf(first), "id:K7QZ\nname:Lager\nbaseport:" + QByteArray::number(base) +
                                    "\ndatapath:\nautostart:False\ndbrestart:False\n"
                                    "special:True\nconverted:True\ndbversion:120000\n"
                                    "logall:True\ncountry:AT\n");
    EXPECT_EQ(contentOf(second), untouched);
    EXPECT_EQ(registry->server(lagerNumber)->Name, QStringLiteral("Lager"));
    // With the numbers 1 and 2 in use, 3 minus one of them gives the other: 3 - 1 = 2 and 3 - 2 =
    // 1.
    EXPECT_EQ(registry->server(3 - lagerNumber)->Name, QStringLiteral("Server AB2C"));

    // Read again, the servers keep their order and the new name.
    registry->ReadConfigurations(true);
    EXPECT_EQ(servers.idAt(1), QStringLiteral("K7QZ"));
    // The number is looked up again, because a new reading may number the entries differently.
    EXPECT_EQ(registry->server(registry->ServerNum(QStringLiteral("K7QZ")))->Name,
              QStringLiteral("Lager"));
}

TEST_F(RegistryServersTest, TheBasePortStaysWhileTheServersProcessesMayRun)
{
    // Starting, closing and restoring servers have processes on the old
    // ports; a new port in the file would have the next start reach for
    // them where they are not.
    RegistryServers servers(*registry);
    const qint64 lagerNumber = registry->ServerNum(QStringLiteral("K7QZ"));
    KMonitor::ServerClass& lager = *registry->server(lagerNumber);
    // The refused saves below must leave the file exactly like this, byte for byte.
    const QByteArray before = contentOf(first);
    const struct
    {
        const char* name;
        KMonitor::Status status;
        bool restoring;
    } cases[] = {
        {"Starting", KMonitor::Status::Pending, false},
        {"Closing", KMonitor::Status::Closing, false},
        {"Restoring", KMonitor::Status::None, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both values are set in each round, so nothing is left over from the case before. The
        // restoring case has the status None and is refused all the same: the status alone does
        // not decide.
        lager.status = c.status;
        lager.RestoreInProgress = c.restoring;
        // Emptied so that the first message belongs to this case. value(0) gives an empty string
        // when there is no message, which fails the comparison instead of ending the program.
        dialogs->messages.clear();
        PrefPanel& window = PrefPanel::open(servers);
        window.Set(lagerNumber, QString());
        auto* port = window.findChild<QLineEdit*>(QStringLiteral("GeneralPortEdit"));
        port->selectAll();
        // base + 2000 is clear of both servers' blocks, so only the state of the server can be the
        // reason for the refusal.
        QTest::keyClicks(port, QString::number(base + 2000));
        QTest::mouseClick(window.findChild<Button*>(QStringLiteral("GeneralSaveButton")),
                          Qt::LeftButton);
        EXPECT_EQ(dialogs->messages.value(0), Loc::PrefPanelServerQuitFirst());
        EXPECT_EQ(contentOf(first), before);
        EXPECT_EQ(lager.BasePort, base);
        // The next case opens a new window, without the refused port still standing in its field.
        delete &window;
    }

    // Stopped, it takes a port of its own, but none that reaches the other
    // server's (at base + 1000) from either side.
    lager.status = KMonitor::Status::None;
    lager.RestoreInProgress = false;
    // AB2C covers base + 1000 to base + 1009. Ten ports from base + 991 end at base + 1000 and
    // touch it; base + 1010 is the first start behind it. That accepted port has to come last,
    // because it changes BasePort, which the refused cases compare with base.
    for (const qint64 port : {base + 1000, base + 991, base + 1009, base + 1010}) {
        SCOPED_TRACE(port);
        dialogs->messages.clear();
        PrefPanel& window = PrefPanel::open(servers);
        window.Set(lagerNumber, QString());
        auto* edit = window.findChild<QLineEdit*>(QStringLiteral("GeneralPortEdit"));
        edit->selectAll();
        QTest::keyClicks(edit, QString::number(port));
        QTest::mouseClick(window.findChild<Button*>(QStringLiteral("GeneralSaveButton")),
                          Qt::LeftButton);
        const bool clashes = port != base + 1010;
        // For the accepted port there may be no message at all; value(0) is then empty, contains
        // gives false, and that equals clashes.
        EXPECT_EQ(dialogs->messages.value(0).contains(QStringLiteral("Server AB2C (AB2C")),
                  clashes);
        EXPECT_EQ(lager.BasePort, clashes ? base : port);
        delete &window;
    }
}

TEST_F(RegistryServersTest, RepliesReachOnlyThePageOfTheirServer)
{
    RegistryServers servers(*registry);
    const qint64 lagerNumber = registry->ServerNum(QStringLiteral("K7QZ"));
    registry->server(lagerNumber)->status = KMonitor::Status::Active;
    PrefPanel& window = PrefPanel::open(servers);
    window.Set(lagerNumber, QString());
    choose(window, 2);
    ASSERT_NE(window.PrefServer(), nullptr);

    // The literal is split because a hex escape takes in all hex digits after it: written in one
    // piece, "\x02" followed by "1" would be read as the single escape \x021.
    const QByteArray record = "%serversetup\x02"
                              "1\x1c\x1d\x1d\x1dWG_TCP\x1d\x1d"
                              "7800\x1d"
                              "0\x1d"
                              "0\x1d"
                              "0\x1d";
    // The foreign reply has to come first. After K7QZ's own reply Loaded is true anyway and would
    // no longer show whether AB2C's record was let in.
    emit registry->preferenceReply(QStringLiteral("AB2C"), record);
    EXPECT_FALSE(window.PrefServer()->Loaded);
    emit registry->preferenceReply(QStringLiteral("K7QZ"), record);
    EXPECT_TRUE(window.PrefServer()->Loaded);
    // The leading 1 of the record ticks the box, and 7800 ends up in the port field.
    EXPECT_TRUE(
        window.findChild<QCheckBox*>(QStringLiteral("ServerExternalAccessCheck"))->isChecked());
    EXPECT_EQ(window.findChild<QLineEdit*>(QStringLiteral("ServerExternalPortEdit"))->text(),
              QStringLiteral("7800"));
}

// The server access record with external access on port 7800.
const QByteArray ExternalRecord = "%serversetup\x02"
                                  "1\x1c\x1d\x1d\x1dWG_TCP\x1d\x1d"
                                  "7800\x1d"
                                  "0\x1d"
                                  "0\x1d"
                                  "0\x1d";

// The server page of K7QZ, loaded from a control process on real loopback
// sockets; the test plays that process and lets it die at chosen moments.
class KControlGoneTest : public RegistryServersTest
{
protected:
    void SetUp() override
    {
        RegistryServersTest::SetUp();
        // Must be in place before Start, which launches the control process.
        installFakeKControl();
        number = registry->ServerNum(QStringLiteral("K7QZ"));
        KMonitor::ServerClass& entry = *registry->server(number);
        ASSERT_TRUE(entry.Start());
        // The control connection uses the third port of the block, base + 2. The entry turns
        // Active only after the pid message has arrived over it.
        ASSERT_TRUE(peer.connectTo(static_cast<quint16>(base + 2)));
        peer.send("pid", QByteArray::number(test::NoProcessId));
        ASSERT_TRUE(test::waitFor([&] { return entry.status == KMonitor::Status::Active; }));

        servers = std::make_unique<RegistryServers>(*registry);
        window = &PrefPanel::open(*servers);
        window->Set(number, QString());
        choose(*window, 2);
        // Choosing the page sends a read. Until it is answered the page is not loaded, and the
        // port typed below would not be an edit of a known record.
        ASSERT_TRUE(answerRead());
        ASSERT_TRUE(window->PrefServer()->Loaded);
        port = window->findChild<QLineEdit*>(QStringLiteral("ServerExternalPortEdit"));
        save = window->findChild<Button*>(QStringLiteral("ServerSaveButton"));
        // Each test begins with this unsaved edit, 7801 in place of 7800, and with the Save button
        // enabled.
        port->selectAll();
        QTest::keyClicks(port, QStringLiteral("7801"));
        ASSERT_FALSE(save->Disabled());
    }
    void TearDown() override
    {
        // The connection and the launched process end while the registry still exists; the base
        // class then deletes the window.
        peer.close();
        endLaunched();
        RegistryServersTest::TearDown();
    }

    // Answers the next read of the server access record as the control
    // process does, with what was written last (or the record above).
    bool answerRead()
    {
        // Other messages are skipped, such as the write that comes before the read after a save.
        // The limit of five keeps an unexpected stream of messages from holding the test forever.
        for (int i = 0; i < 5; ++i) {
            const std::optional<frames::KeywordMessage> message = peer.next();
            if (!message)
                return false;
            // Cuts off the last separator and what follows it. Searching from the end keeps the
            // separator behind the record name, so "%serversetup\x02fields\x02rest" becomes
            // "%serversetup\x02fields".
            if (message->keyword == "kWPR")
                written = message->value.left(message->value.lastIndexOf('\x02'));
            if (message->keyword == "kRPR") {
                peer.send("kRPR", written);
                // Loaded alone is not enough: after a save the page is still loaded from before,
                // and only the end of Unconfirmed shows that this reply was taken in.
                return test::waitFor([&] {
                    const PrefServerClass* model = window->PrefServer();
                    return model->Loaded && !model->Unconfirmed();
                });
            }
        }
        return false;
    }

    bool stopped()
    {
        // The closed connection is noticed with a delay, so the status is waited for and not read
        // once.
        return test::waitFor(
            [&] { return registry->server(number)->status == KMonitor::Status::Stopped; });
    }

    // Members are destroyed after TearDown, so this object outlives the window that was opened on
    // it.
    std::unique_ptr<RegistryServers> servers;
    test::Peer peer;
    qint64 number = 0;
    PrefPanel* window = nullptr;
    QLineEdit* port = nullptr;
    Button* save = nullptr;
    // Starts with port 7800 for the first read and is replaced by each write that answerRead sees.
    QByteArray written = ExternalRecord;
};

TEST_F(KControlGoneTest, ASaveAfterTheProcessDiedIsRefusedAndKeepsTheEdits)
{
    peer.close();
    // Waiting for Stopped makes sure the click meets a server already known to be gone, not one
    // whose end is still unnoticed.
    ASSERT_TRUE(stopped());
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(dialogs->messages.last(), PrefRecord::notSentMessage());
    EXPECT_TRUE(window->PrefServer()->Modified);
    // The button stays enabled, so the kept edit can be saved again later.
    EXPECT_FALSE(save->Disabled());
    EXPECT_EQ(port->text(), QStringLiteral("7801"));
}

TEST_F(KControlGoneTest, AWriteTheProcessNeverConfirmedCountsAsUnsaved)
{
    QTest::mouseClick(save, Qt::LeftButton);
    // The button is disabled as soon as the write is sent, before any confirmation.
    EXPECT_TRUE(save->Disabled());
    // The process dies after the write reached it, before its reply.
    ASSERT_TRUE(peer.next());
    peer.close();
    ASSERT_TRUE(stopped());
    ASSERT_FALSE(dialogs->messages.isEmpty());
    // The message differs from the one for a write that was never sent, since here the process may
    // have stored the value.
    EXPECT_EQ(dialogs->messages.last(), PrefRecord::unconfirmedMessage());
    EXPECT_TRUE(window->PrefServer()->Modified);
    EXPECT_FALSE(save->Disabled());
    EXPECT_EQ(port->text(), QStringLiteral("7801"));
}

TEST_F(KControlGoneTest, AConfirmedWriteStaysSavedWhenTheProcessEndsLater)
{
    QTest::mouseClick(save, Qt::LeftButton);
    // Answers the read that follows the write; the record coming back is the confirmation.
    ASSERT_TRUE(answerRead());
    EXPECT_TRUE(written.contains("7801"));
    const qsizetype shown = dialogs->messages.size();
    peer.close();
    ASSERT_TRUE(stopped());
    // The end of the process must not add a message, because nothing is left unconfirmed.
    EXPECT_EQ(dialogs->messages.size(), shown);
    EXPECT_FALSE(window->PrefServer()->Modified);
    EXPECT_TRUE(save->Disabled());
}

TEST_F(KControlGoneTest, ASaveIsEnteredInTheServersLogWithItsValue)
{
    KMonitor::ServerClass& entry = *registry->server(number);
    // A server without a data folder of its own logs nowhere; this one gets one.
    if (entry.LogsFolder.isEmpty())
        entry.LogsFolder = QDir(shared.path()).filePath(QStringLiteral("K7QZ-Logs"));
    ASSERT_TRUE(QDir().mkpath(entry.LogsFolder));
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(answerRead());
    const QByteArray log =
        contentOf(QDir(entry.LogsFolder).filePath(QLatin1String(entry.LogFileName)));
    const qsizetype at = log.indexOf("dbModule.WritePrefs");
    ASSERT_GE(at, 0) << log.toStdString();
    // The entry's own line, from the function name up to but not including the line break; the
    // check below goes on from that break.
    const QByteArray line = log.mid(at, log.indexOf('\n', at) - at);
    EXPECT_TRUE(line.endsWith("kWPR")) << line.toStdString();
    // The value follows on a line of its own, as it was sent.
    EXPECT_TRUE(log.mid(at + line.size()).startsWith("\n%serversetup\x02"));
    EXPECT_TRUE(written.contains("7801"));
    // written lacks the last part of the sent value, which answerRead cut off, so the log is
    // searched for it and not compared as a whole.
    EXPECT_TRUE(log.mid(at).contains(written));
}

TEST_F(RegistryServersTest, ThePagesCountTheUsersAsTheMainWindowLists)
{
    RegistryServers servers(*registry);
    KMonitor::ServerClass* entry = registry->server(registry->ServerNum(QStringLiteral("K7QZ")));
    ASSERT_NE(entry, nullptr);
    // A ";" inside a decoded name, a reference kept as written and text after
    // the last record: the tools page's stop question must name as many users
    // as the main window shows rows.
    const std::pair<const char*, int> lists[] = {
        {"1,a,h,A&#1;;2,b,h,B;3,c,h,C&#x1;;", 3},
        {"1,a,h,M&amp;M;2,b,h,A&#59;B;", 3},
        {"1,a,h,A;tail", 1},
        {"", 0},
    };
    for (const auto& [list, users] : lists) {
        // The second list is written as two records but counts as three: &#59; decodes to ";", so
        // the text becomes "1,a,h,M&M;2,b,h,A;B;" with three ends. In the third list "tail" has no
        // ";" after it and is not counted.
        entry->Userlist = QLatin1String(list);
        // The count is part of the returned value, so the server is asked for again after each
        // change of the list.
        const std::optional<PrefServer> server = servers.server(QStringLiteral("K7QZ"));
        ASSERT_TRUE(server);
        EXPECT_EQ(server->users, users) << list;
    }
}

} // namespace
} // namespace kestovan
