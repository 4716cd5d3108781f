// The pages against the real control process stand-in: what the page writes
// is stored with its exact bytes and comes back after the server restarts.
#include "FakeServers.h"
#include "desktop/preferences/PrefPanel.h"
#include "desktop/preferences/PrefServerClass.h"
#include "desktop/ui/controls/Button.h"
#include "desktop/ui/controls/MediumList.h"
#include "tests/stand-ins/kcontrol/KControlHarness.h"
#include "tests/support/ScriptedDialogs.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

namespace kestovan {
namespace {

using namespace std::chrono_literals;

class KControlRecordsTest : public ::testing::Test
{
protected:
    KControlRecordsTest()
    {
        test::application();
        servers.add(QString::fromLatin1(test::ServerUnderTest::Id), QStringLiteral("Lager"), true);
    }
    ~KControlRecordsTest() override
    {
        if (PrefPanel* open = PrefPanel::instance())
            delete open;
    }

    // Connects the window's server to the control process.
    void connectTo(test::FrameLink& link)
    {
        servers.links[QString::fromLatin1(test::ServerUnderTest::Id)] =
            [&link](const QString& keyword, const QString& value) {
                link.send(keyword.toUtf8(), value.toUtf8());
                return true;
            };
    }

    // Hands the next reply to the window, as the control channel does.
    QByteArray deliverReply(test::FrameLink& link)
    {
        const std::optional<test::Message> reply = link.waitFor("kRPR", 10s);
        EXPECT_TRUE(reply);
        if (!reply)
            return {};
        PrefPanel::deliver(QString::fromLatin1(test::ServerUnderTest::Id),
                           QString::fromUtf8(reply->value));
        return reply->value;
    }

    void chooseServerPage(PrefPanel& window)
    {
        auto* list = window.findChild<MediumList*>(QStringLiteral("NavigationList"));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->row(2)).center());
    }

    test::DialogScript dialogs;
    test::FakeServers servers;
};

TEST_F(KControlRecordsTest, ServerAccessIsStoredExactlyAndSurvivesARestart)
{
    test::ServerUnderTest server;
    std::unique_ptr<test::FrameLink> link = server.start(server.sharedClusterMode());
    ASSERT_TRUE(link);
    connectTo(*link);

    PrefPanel& window = PrefPanel::open(servers);
    window.Set(1, QString());
    chooseServerPage(window);
    // A record never written answers the default: internal access alone, on
    // ports of the server's own.
    const QByteArray internalPort = QByteArray::number(server.basePort() + 5);
    const QByteArray externalPort = QByteArray::number(server.basePort() + 6);
    EXPECT_EQ(deliverReply(*link), "%serversetup\x02"
                                   "1\x1cWG_TCP\x1d\x1d" +
                                       internalPort + "\x1d\x1d\x1d" + externalPort + "\x1d");
    auto* external = window.findChild<QCheckBox*>(QStringLiteral("ServerExternalAccessCheck"));
    QTest::mouseClick(external, Qt::LeftButton, {}, QPoint(8, external->height() / 2));
    auto* port = window.findChild<QLineEdit*>(QStringLiteral("ServerExternalPortEdit"));
    port->selectAll();
    QTest::keyClick(port, Qt::Key_Backspace);
    QTest::keyClicks(port, QStringLiteral("7801"));
    QTest::mouseClick(window.findChild<Button*>(QStringLiteral("ServerSaveButton")),
                      Qt::LeftButton);
    const QByteArray written = "1\x1cWG_TCP\x1d\x1d" + internalPort +
                               "\x1dWG_TCP\x1d\x1d"
                               "7801\x1d"
                               "0\x1d"
                               "0\x1d"
                               "0\x1d";

    link->send("kQIT", "");
    ASSERT_TRUE(link->waitFor("kQIT"));
    ASSERT_TRUE(server.waitForEnd());
    link = server.start(server.sharedClusterMode());
    ASSERT_TRUE(link);
    connectTo(*link);

    // Entering the page again reads what was saved.
    auto* list = window.findChild<MediumList*>(QStringLiteral("NavigationList"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->row(0)).center());
    chooseServerPage(window);
    EXPECT_EQ(deliverReply(*link), "%serversetup\x02" + written);
    EXPECT_EQ(port->text(), QStringLiteral("7801"));
    EXPECT_TRUE(external->isChecked());
}

} // namespace
} // namespace kestovan
