// The preferences window on the real server registry: two configured
// servers, their files, their entries and their replies.
#include "desktop/preferences/RegistryServers.h"

#include "desktop/monitor/Registry.h"
#include "desktop/preferences/PrefPanel.h"
#include "desktop/preferences/PrefServerClass.h"
#include "desktop/ui/controls/Button.h"
#include "desktop/ui/controls/MediumList.h"
#include "tests/desktop/monitor/MonitorFixture.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QLineEdit>
#include <QTest>

namespace kestovan {
namespace {

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class RegistryServersTest : public test::MonitorTest
{
protected:
    void SetUp() override
    {
        MonitorTest::SetUp();
        first = writeServer(QStringLiteral("K7QZ"), "dbversion:120000\ncountry:AT\nlogall:True\n");
        second = writeServer(QStringLiteral("AB2C"), "dbversion:080422\n", base + 1000);
        // K7QZ was made first: it is listed first, and must stay first after
        // its file has been replaced.
        QFile older(first);
        ASSERT_TRUE(older.open(QIODevice::Append));
        older.setFileTime(QDateTime::currentDateTime().addDays(-1),
                          QFileDevice::FileModificationTime);
        registry->ReadConfigurations(true);
        ASSERT_EQ(registry->lastIndex(), 2);
        RegistryServers::connectReplies(*registry);
    }
    void TearDown() override
    {
        delete PrefPanel::instance();
        MonitorTest::TearDown();
    }

    void choose(PrefPanel& window, int row)
    {
        auto* list = window.findChild<MediumList*>(QStringLiteral("NavigationList"));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->row(row)).center());
    }

    QString first;
    QString second;
};

TEST_F(RegistryServersTest, GeneralPageRewritesOnlyItsServersFileAndEntry)
{
    RegistryServers servers(*registry);
    const std::optional<PrefServer> lager = servers.server(QStringLiteral("k7qz"));
    ASSERT_TRUE(lager);
    EXPECT_EQ(lager->configurationFile, first);
    EXPECT_EQ(lager->settings.basePort, base);
    EXPECT_FALSE(lager->running);
    // No control connection: nothing can be sent.
    EXPECT_FALSE(
        servers.sender(QStringLiteral("K7QZ"))(QStringLiteral("kRPR"), QStringLiteral("%backup")));

    const QByteArray untouched = contentOf(second);
    ASSERT_EQ(servers.idAt(1), QStringLiteral("K7QZ"));
    const qint64 lagerNumber = registry->ServerNum(QStringLiteral("K7QZ"));
    PrefPanel& window = PrefPanel::open(servers);
    window.Set(lagerNumber, QString());
    auto* name = window.findChild<QLineEdit*>(QStringLiteral("GeneralNameEdit"));
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Lager"));
    QTest::mouseClick(window.findChild<Button*>(QStringLiteral("GeneralSaveButton")),
                      Qt::LeftButton);

    EXPECT_EQ(contentOf(first), "id:K7QZ\nname:Lager\nbaseport:" + QByteArray::number(base) +
                                    "\ndatapath:\nautostart:False\ndbrestart:False\n"
                                    "special:True\nconverted:True\ndbversion:120000\n"
                                    "logall:True\ncountry:AT\n");
    EXPECT_EQ(contentOf(second), untouched);
    EXPECT_EQ(registry->server(lagerNumber)->Name, QStringLiteral("Lager"));
    EXPECT_EQ(registry->server(3 - lagerNumber)->Name, QStringLiteral("Server AB2C"));

    // Read again, the servers keep their order and the new name.
    registry->ReadConfigurations(true);
    EXPECT_EQ(servers.idAt(1), QStringLiteral("K7QZ"));
    EXPECT_EQ(registry->server(registry->ServerNum(QStringLiteral("K7QZ")))->Name,
              QStringLiteral("Lager"));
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

    const QByteArray record = "%serversetup\x02"
                              "1\x1c\x1d\x1d\x1dWG_TCP\x1d\x1d"
                              "7800\x1d"
                              "0\x1d"
                              "0\x1d"
                              "0\x1d";
    emit registry->preferenceReply(QStringLiteral("AB2C"), record);
    EXPECT_FALSE(window.PrefServer()->Loaded);
    emit registry->preferenceReply(QStringLiteral("K7QZ"), record);
    EXPECT_TRUE(window.PrefServer()->Loaded);
    EXPECT_TRUE(
        window.findChild<QCheckBox*>(QStringLiteral("ServerExternalAccessCheck"))->isChecked());
    EXPECT_EQ(window.findChild<QLineEdit*>(QStringLiteral("ServerExternalPortEdit"))->text(),
              QStringLiteral("7800"));
}

} // namespace
} // namespace kestovan
