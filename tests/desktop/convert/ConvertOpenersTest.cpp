// The converters as the rest of the application opens them: the registry's
// request for a conversion shows the converter, and a conversion that fails
// asks the server to stop, which ends it stopped when no control process
// runs, and tells the registry that it must not start; a
// repair of a server whose data folder is unknown is not begun, and a repair
// looks for the cluster beside the supervisor's base port.
#include "desktop/convert/ConvertOpeners.h"

#include "common/InstallPaths.h"
#include "common/ShellForm.h"
#include "desktop/convert/betaconverter.h"
#include "desktop/convert/checkUUID.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/core/StatusLog.h"
#include "desktop/monitor/Registry.h"
#include "desktop/ui/controls/Button.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace kestovan;
using namespace std::chrono_literals;

namespace {

class ConvertOpenersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::application();
        StatusLog::instance().clear();
        QDir().mkpath(paths::configurations());
        BuilderModule::ConfigurationsFolder = paths::configurations();
        BuilderModule::ComponentsFolder = paths::components();
        QDir().mkpath(data.filePath(QStringLiteral("ABCD/Database")));
        QFile conf(QDir(paths::configurations()).filePath(QStringLiteral("ABCD.conf")));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("id:ABCD\nname:Lager\nbaseport:" + QByteArray::number(test::freePort()) +
                   "\ndatapath:" + toShellForm(data.filePath(QStringLiteral("ABCD"))).toUtf8() +
                   "\n");
        conf.close();
        registry = std::make_unique<KMonitor::Registry>();
        registry->pause = [](std::chrono::milliseconds) {};
        registry->ReadConfigurations(true);
        ASSERT_EQ(registry->lastIndex(), 1);
    }

    void TearDown() override
    {
        registry.reset();
        BuilderModule::ConfigurationsFolder.clear();
        BuilderModule::ComponentsFolder.clear();
    }

    test::SharedFolder shared;
    test::DialogScript dialogs;
    QTemporaryDir data;
    std::unique_ptr<KMonitor::Registry> registry;
};

TEST_F(ConvertOpenersTest, AFailedConversionStopsTheServerAndHoldsItsStartBack)
{
    connectBetaConverter(*registry);
    // The installation has no cluster programs here, so the conversion fails
    // at its first real step; OK is pressed once the window shows the error.
    bool errorShown = false;
    QTimer script;
    script.setInterval(20ms);
    QObject::connect(&script, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<betaconverter*>(top);
            if (!window || !window->isVisible())
                continue;
            if (window->converterTimer()->interval() != 20)
                window->setTimerPeriod(20ms);
            if (window->ok()->isVisible()) {
                errorShown = true;
                QTest::keyClick(window, Qt::Key_Return);
            }
        }
    });
    script.start();

    KMonitor::BetaConversion conversion;
    conversion.ID = QStringLiteral("ABCD");
    conversion.BasePort = registry->existingServer(1).BasePort;
    conversion.DataPath = registry->existingServer(1).DataPath;
    conversion.registerMissing = true;
    Q_EMIT registry->betaConversionRequested(conversion);
    script.stop();

    EXPECT_TRUE(errorShown);
    EXPECT_FALSE(conversion.converted) << "checkbeta then holds the start back";
    // The stop was asked for, but no control process ran to take it.
    EXPECT_EQ(registry->existingServer(1).status, KMonitor::Status::Stopped);
    EXPECT_TRUE(StatusLog::instance()
                    .rows()
                    .join(QLatin1Char('\n'))
                    .contains(QStringLiteral("ABCD wird nicht gestartet")));
    EXPECT_FALSE(QFileInfo::exists(data.filePath(QStringLiteral("ABCD/beta"))));
}

TEST_F(ConvertOpenersTest, ARepairNeedsTheServersDataFolder)
{
    openUuidRepair(QStringLiteral("NONE"));
    ASSERT_EQ(dialogs->messages.size(), 1);
    EXPECT_TRUE(dialogs->messages[0].contains(QStringLiteral("NONE")));
}

TEST_F(ConvertOpenersTest, ARepairLooksForTheClusterBesideTheSupervisorsBasePort)
{
    const quint16 base = test::freePortBlock(ClusterPortOffset + 1);
    QFile system(QDir(paths::configurations()).filePath(QStringLiteral("system.conf")));
    ASSERT_TRUE(system.open(QIODevice::WriteOnly));
    system.write("baseport:" + QByteArray::number(base) + "\n");
    system.close();
    registry->ReadConfigurations(true);
    ASSERT_EQ(registry->sharedBasePort(), base);

    // Stands for the cluster: takes the repair's connection and drops it.
    QTcpServer cluster;
    ASSERT_TRUE(cluster.listen(QHostAddress::LocalHost, base + ClusterPortOffset));
    bool reached = false;
    QObject::connect(&cluster, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = cluster.nextPendingConnection()) {
            reached = true;
            socket->abort();
            socket->deleteLater();
        }
    });
    // A repair that looked elsewhere is given up after a while.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    bool givenUp = false;
    QObject::connect(&giveUp, &QTimer::timeout, [&] { givenUp = true; });
    giveUp.start(10s);
    QTimer script;
    script.setInterval(20ms);
    QObject::connect(&script, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<checkUUID*>(top); window && (reached || givenUp))
                window->close();
    });
    script.start();
    openUuidRepair(QStringLiteral("ABCD"));
    EXPECT_TRUE(reached);
}

} // namespace
