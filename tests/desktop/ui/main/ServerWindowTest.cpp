// The window with servers: the opening with Monitor.conf, the server list,
// the status display (also while the supervisor is down), the connected users,
// start and stop, and the nightly restart, against a registry that reads real
// configuration files and a control process played on a real socket.
#include "WindowFixture.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/core/Loc.h"
#include "desktop/core/Preferences.h"
#include "desktop/core/StatusLog.h"
#include "desktop/ui/controls/Button.h"
#include "desktop/ui/controls/MediumList.h"
#include "desktop/ui/controls/MediumStatic.h"
#include "desktop/ui/controls/NavButtonClass.h"
#include "desktop/ui/controls/SmallStatic.h"
#include "desktop/ui/main/Canvas.h"
#include "desktop/ui/main/MenuBar1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

namespace kestovan::test {
namespace {

using KMonitor::Status;

TEST_F(WindowTest, FirstOpenSelectsTheFirstServerAndSavesPlaceAndSelection)
{
    writeServer(QStringLiteral("AAA2"), QStringLiteral("First"));
    writeServer(QStringLiteral("BBB3"), QStringLiteral("Second"));
    openWindow();
    EXPECT_TRUE(logHas(QStringLiteral("Monitor.conf not found ")));
    EXPECT_TRUE(logHas(QStringLiteral("Zuletzt ausgewählter Server: 1")));
    EXPECT_EQ(window->SelectedServerNum(), 1);
    EXPECT_TRUE(window->serverButton(1)->Selected);
    EXPECT_EQ(window->ServerNameLabel()->text(), QStringLiteral("First"));
    EXPECT_EQ(window->ServerIDLabel()->text(), QStringLiteral("AAA2"));
    EXPECT_EQ(window->DbVersion()->text(), QStringLiteral("DB-Version: 12.0"));
    const QStringList lines = monitorConf().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines.at(4), QStringLiteral("lastselectedserver:AAA2"));
}

TEST_F(WindowTest, SavedSizeAndSelectionSurviveTheStartUpsOwnSizing)
{
    writeServer(QStringLiteral("AAA2"), QStringLiteral("First"));
    writeServer(QStringLiteral("BBB3"), QStringLiteral("Second"));
    writeServer(QStringLiteral("CCC4"), QStringLiteral("Third"));
    QFile file(QDir(configurations).filePath(QStringLiteral("Monitor.conf")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("left:10\ntop:60\nwidth:900\nheight:800\nlastselectedserver:ccc4\n");
    file.close();

    registry->ReadConfigurations(true);
    window = std::make_unique<MainWindow>(*registry);
    window->show();
    // What the start-up does before the opening work must not be saved.
    window->setContentHeight(600);
    window->move(300, 300);
    QCoreApplication::processEvents();
    EXPECT_TRUE(monitorConf().contains(QStringLiteral("height:800")));
    window->Open();
    EXPECT_EQ(window->contentSize(), QSize(900, 800));
    EXPECT_EQ(window->SelectedServerNum(), 3);
    EXPECT_TRUE(logHas(QStringLiteral("Zuletzt ausgewählter Server: 3")));
    EXPECT_TRUE(monitorConf().contains(QStringLiteral("lastselectedserver:CCC4")));
    EXPECT_TRUE(monitorConf().contains(QStringLiteral("height:800")));
}

TEST_F(WindowTest, WindowComesBackExactlyWhereItWasSaved)
{
    writeServer(QStringLiteral("AAA2"), QStringLiteral("First"));
    // Without a window manager a window stands at the screen's very corner.
    for (const QPoint at : {QPoint(0, 0), QPoint(120, 75)}) {
        openWindow();
        window->move(at);
        QCoreApplication::processEvents();
        EXPECT_TRUE(monitorConf().contains(QStringLiteral("top:%1\n").arg(at.y())));
        window.reset();
        openWindow();
        EXPECT_TRUE(waitFor([&] { return window->pos() == at; }))
            << window->pos().x() << "," << window->pos().y();
        window.reset();
    }
}

TEST_F(WindowTest, LongBackupStatusKeepsItsStartAndItsFileName)
{
    writeServer(QStringLiteral("AAA2"), QStringLiteral("First"));
    openWindow();
    const QString status = QStringLiteral("Backup completed: /srv/backups/") +
                           QString(20, QLatin1Char('x')) +
                           QStringLiteral("/a/very/long/folder/name/AAA2/AAA2_2026-12-29.backup");
    window->selectedServer()->BackupStatus = status;
    window->UpdateBackup();
    MediumStatic* label = window->BackupStatusTx();
    const QString shown = label->text();
    EXPECT_NE(shown, status);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Backup completed"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".backup"))) << shown.toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
    EXPECT_EQ(label->toolTip(), status);
    // A wider window shows more of it, and a short text stands whole.
    window->setContentSize({1400, 600});
    QCoreApplication::processEvents();
    EXPECT_GT(label->text().size(), shown.size());
    window->selectedServer()->BackupStatus = QStringLiteral("Backup completed");
    window->UpdateBackup();
    EXPECT_EQ(label->text(), QStringLiteral("Backup completed"));
}

TEST_F(WindowTest, WithoutServersOnlyTheSupervisorButtonIsOffered)
{
    QFile system(QDir(configurations).filePath(QStringLiteral("system.conf")));
    ASSERT_TRUE(system.open(QIODevice::WriteOnly));
    system.write("baseport:" + QByteArray::number(nextPort) + "\nstartcontrol:False\n");
    system.close();
    openWindow();
    EXPECT_EQ(window->SelectedServerNum(), 0);
    EXPECT_FALSE(window->StartButton()->isVisible());
    EXPECT_FALSE(window->UserList()->isVisible());
    EXPECT_TRUE(window->SystemStartButton()->isVisible());
    EXPECT_TRUE(window->SystemStatusCanvas()->isVisible());
    EXPECT_TRUE(logHas(QStringLiteral("MainWindow.ShowServer 0 NIL ")));
}

TEST_F(WindowTest, AListThatLosesItsLastServerShowsNoneOfItsDetails)
{
    const QString file = writeServer(QStringLiteral("AAA2"), QStringLiteral("Lager"));
    openWindow();
    EXPECT_EQ(window->DbVersion()->text(), QStringLiteral("DB-Version: 12.0"));
    EXPECT_TRUE(window->DbVersion()->isVisible());
    ASSERT_TRUE(QFile::remove(file));
    registry->ReadConfigurations(true);
    ASSERT_TRUE(waitFor([&] { return window->SelectedServerNum() == 0; }));
    EXPECT_FALSE(window->StartButton()->isVisible());
    EXPECT_FALSE(window->DbVersion()->isVisible());

    // A server that comes back shows its version again.
    writeServer(QStringLiteral("BBB3"), QStringLiteral("Büro"));
    registry->ReadConfigurations(true);
    window->SelectServer(QStringLiteral("BBB3"));
    EXPECT_TRUE(window->DbVersion()->isVisible());
}

TEST_F(WindowTest, ClicksInTheServerListSelectAndListTheSettings)
{
    writeServer(QStringLiteral("AAA2"), QStringLiteral("First"), "special:True\n");
    writeServer(QStringLiteral("BBB3"), QStringLiteral("Second"));
    openWindow();
    Canvas* list = window->ServerListCanvas();
    for (const QScrollBar* bar : list->findChildren<QScrollBar*>())
        EXPECT_FALSE(bar->isVisible());           // a short list does not scroll
    EXPECT_EQ(window->HitButton(10, 12 + 26), 1); // the shared border row belongs above
    EXPECT_EQ(window->HitButton(10, 11), 0);
    EXPECT_EQ(window->serverButton(1)->Type, QString());
    EXPECT_EQ(window->serverButton(2)->Type, QStringLiteral("red"));

    QTest::mouseMove(list, {20, 50});
    QTest::mousePress(list, Qt::LeftButton, {}, {20, 50});
    QTest::mouseRelease(list, Qt::LeftButton, {}, {20, 50});
    EXPECT_EQ(window->SelectedServerNum(), 2);
    EXPECT_TRUE(window->serverButton(2)->Selected);
    EXPECT_FALSE(window->serverButton(1)->Selected);
    EXPECT_EQ(window->ServerNameLabel()->text(), QStringLiteral("Second"));
    EXPECT_TRUE(logHas(QStringLiteral("id:BBB3")));
    EXPECT_TRUE(logHas(QString(61, QLatin1Char('-'))));

    // A release on empty space clears the log, sweeps, and falls back to the first.
    QTest::mousePress(list, Qt::LeftButton, {}, {20, 300});
    QTest::mouseRelease(list, Qt::LeftButton, {}, {20, 300});
    EXPECT_EQ(window->SelectedServerNum(), 1);
    EXPECT_TRUE(window->serverButton(1)->Selected);
    EXPECT_FALSE(logHas(QStringLiteral("id:BBB3")));
    EXPECT_TRUE(logHas(QStringLiteral("TryKControlConnection...")));
    EXPECT_TRUE(logHas(QStringLiteral("id:AAA2")));
}

TEST_F(WindowTest, EveryServerOfALongListIsReachedByWheelClickAndKeys)
{
    // More servers than the 22 that new base ports leave room for, as written
    // files can hold; each keeps its ports within a block of this test's own.
    constexpr int Servers = 100;
    nextPort = freePortBlock(Servers * 20 + 20);
    const QString letters = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    for (int i = 1; i <= Servers; ++i)
        writeServer(QStringLiteral("SV") + letters.at(i / 32) + letters.at(i % 32),
                    QStringLiteral("Server ") + QString::number(i));
    openWindow();
    ASSERT_EQ(window->contentHeight(), 600);
    Canvas* list = window->ServerListCanvas();
    auto* bar = list->findChild<QScrollBar*>();
    ASSERT_TRUE(bar && bar->isVisible());
    // No button, and so no pill, lies under the bar.
    EXPECT_LT(window->serverButton(1)->Right(), bar->geometry().left());
    const auto inView = [&](qint64 n) {
        const NavButtonClass* button = window->serverButton(n);
        const qint64 top = button->Top - bar->value();
        return top >= 0 && top + button->Height <= list->height();
    };
    const auto selected = [&](int n) {
        return window->SelectedServerNum() == n &&
               window->ServerNameLabel()->text() == QStringLiteral("Server ") + QString::number(n);
    };

    for (int n = 1; n <= Servers; ++n) {
        SCOPED_TRACE(n);
        // The wheel brings the button into view, a notch at a time.
        for (int notch = 0; !inView(n) && notch < 10; ++notch) {
            const QPoint at(20, list->height() / 2);
            QWheelEvent wheel(at, list->mapToGlobal(at), {}, {0, -120}, Qt::NoButton, {},
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(list, &wheel);
        }
        ASSERT_TRUE(inView(n));
        const QPoint at(20, static_cast<int>(window->serverButton(n)->Top) + 13 - bar->value());
        QTest::mouseMove(list, at);
        QTest::mousePress(list, Qt::LeftButton, {}, at);
        QTest::mouseRelease(list, Qt::LeftButton, {}, at);
        ASSERT_TRUE(selected(n));
    }
    EXPECT_EQ(bar->value(), bar->maximum());

    // Keys select as clicks do, and the selected server stays in view.
    EXPECT_EQ(list->focusPolicy(), Qt::StrongFocus);
    QTest::keyClick(list, Qt::Key_Home);
    ASSERT_TRUE(selected(1));
    EXPECT_EQ(bar->value(), 0);
    for (int n = 2; n <= Servers; ++n) {
        QTest::keyClick(list, Qt::Key_Down);
        ASSERT_TRUE(selected(n) && inView(n)) << n;
    }
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_TRUE(selected(Servers));
    QTest::keyClick(list, Qt::Key_PageUp);
    EXPECT_LT(window->SelectedServerNum(), Servers - 10);
    EXPECT_TRUE(inView(window->SelectedServerNum()));
    QTest::keyClick(list, Qt::Key_End);
    EXPECT_TRUE(selected(Servers) && inView(Servers));

    // A taller window shows more of the list and keeps the selection in view.
    window->setContentHeight(800);
    ASSERT_TRUE(waitFor([&] { return list->height() == 756; }));
    EXPECT_EQ(bar->maximum(), 12 + 26 * Servers + 12 - 756);
    EXPECT_TRUE(inView(Servers));
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_TRUE(selected(Servers - 1));
}

TEST_F(WindowTest, AKeyLeavesNoButtonLitButTheOneUnderThePointer)
{
    writeServer(QStringLiteral("AAA2"), QStringLiteral("Running"));
    writeServer(QStringLiteral("BBB3"), QStringLiteral("Stopped"));
    writeServer(QStringLiteral("CCC4"), QStringLiteral("Third"));
    openWindow();
    ControlPeer peer;
    runSelected(peer, "1,a,h,Ana;");
    // A running server's button is lit while it is selected.
    ASSERT_TRUE(window->serverButton(1)->ACTIVE);
    Canvas* list = window->ServerListCanvas();
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(window->SelectedServerNum(), 2);
    EXPECT_FALSE(window->serverButton(1)->ACTIVE);

    // The button under the pointer stays lit, as the mouse left it.
    const QPoint onThird(20, static_cast<int>(window->serverButton(3)->Top) + 13);
    window->ServerListCanvas_MouseMove(onThird.x(), onThird.y());
    ASSERT_TRUE(window->serverButton(3)->ACTIVE);
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(window->SelectedServerNum(), 3);
    QTest::keyClick(list, Qt::Key_Up);
    ASSERT_EQ(window->SelectedServerNum(), 2);
    EXPECT_TRUE(window->serverButton(3)->ACTIVE);
}

TEST_F(WindowTest, ANameOfAnyLengthIsCutToItsButtonAndMeasuredOncePerWidth)
{
    QString name;
    for (int i = 0; name.size() < 20000; ++i)
        name += QStringLiteral("Niederlassung %1 ").arg(i);
    name.truncate(20000);
    writeServer(QStringLiteral("AAA2"), QStringLiteral("Short"));
    writeServer(QStringLiteral("BBB3"), name);
    openWindow();
    Canvas* list = window->ServerListCanvas();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->repaint();

    // The caption is the longest head that fits with its two points, as the
    // first 200 characters alone would give it: the rest of the name costs
    // nothing. The reference removes one character at a time.
    NavButtonClass* button = window->serverButton(2);
    const int room = int(button->Width) - 16;
    const QFontMetrics metrics(BuilderModule::SystemFont(13, false));
    QString expected = name.left(200);
    while (!expected.isEmpty() && metrics.horizontalAdvance(expected + QStringLiteral("..")) > room)
        expected.chop(1);
    EXPECT_EQ(BuilderModule::CutString(name, room, 13, false), expected + QStringLiteral(".."));
    EXPECT_EQ(BuilderModule::CutString(name.left(200), room, 13, false),
              expected + QStringLiteral(".."));

    // The pointer passes over the list back and forth and the fades run
    // their course: no caption is measured again.
    const qint64 measured = BuilderModule::CutStringMeasurements();
    for (const int y : {20, 45, 20, 45, 20}) {
        QTest::mouseMove(list, {20, y});
        list->repaint();
    }
    EXPECT_TRUE(waitFor([&] {
        list->repaint();
        return !window->serverButton(1)->Fader().running() && !button->Fader().running();
    }));
    EXPECT_EQ(BuilderModule::CutStringMeasurements(), measured);

    // A click shows the long name in the heading, cut to its width; the
    // heading is fitted once, and clicks back and forth fit nothing more.
    const auto click = [&](int y) {
        QTest::mousePress(list, Qt::LeftButton, {}, {20, y});
        QTest::mouseRelease(list, Qt::LeftButton, {}, {20, y});
        window->repaint();
    };
    click(45);
    ASSERT_EQ(window->SelectedServerNum(), 2);
    QLabel* heading = window->ServerNameLabel();
    EXPECT_TRUE(heading->text().endsWith(QStringLiteral(".."))) << heading->text().size();
    EXPECT_TRUE(name.startsWith(heading->text().chopped(2)));
    EXPECT_LE(heading->fontMetrics().horizontalAdvance(heading->text()),
              heading->contentsRect().width());
    const qint64 shown = BuilderModule::CutStringMeasurements();
    EXPECT_EQ(shown, measured + 1);
    for (const int y : {20, 45, 20, 45})
        click(y);
    EXPECT_EQ(BuilderModule::CutStringMeasurements(), shown);
}

// The fields stand in the order a row reads; the padding of a few rows is of no account.
// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding)
struct StatusCase
{
    Status status;
    const char* dbversion;
    QString text;
    QString caption;
    bool enabled;
};

TEST_F(WindowTest, StatusDisplayFollowsTheSelectedServer)
{
    writeServer(QStringLiteral("AAA2"), QStringLiteral("First"));
    openWindow();
    KMonitor::ServerClass* entry = window->selectedServer();
    ASSERT_TRUE(entry);
    const StatusCase cases[] = {
        {Status::Active, "120000", Loc::ServerStatusActive(), Loc::MainWindowStopServer(), true},
        {Status::Pending, "120000", Loc::ServerStatusStarting(), Loc::MainWindowStartServer(),
         false},
        {Status::Closing, "120000", Loc::ServerStatusClosing(), Loc::MainWindowStopServer(), true},
        {Status::Stopped, "120000", Loc::ServerStatusInactive(), Loc::MainWindowStartServer(),
         true},
        {Status::None, "080418", Loc::ServerStatusInactive(), QStringLiteral("Convert"), true},
        {Status::Active, "080418", Loc::ServerStatusActive(), Loc::MainWindowStopServer(), true},
    };
    for (const StatusCase& c : cases) {
        entry->status = c.status;
        entry->PgVersion = QLatin1String(c.dbversion);
        window->UpdateStatus();
        EXPECT_EQ(window->ServerStatusTx()->text(), c.text);
        EXPECT_EQ(window->StartButton()->Caption(), c.caption);
        EXPECT_EQ(!window->StartButton()->Disabled(), c.enabled) << c.text.toStdString();
    }
    EXPECT_TRUE(window->serverButton(1)->ACTIVE);

    // A registry number past the list logs and changes nothing.
    window->setSelectedServerNum(5);
    window->UpdateStatus();
    EXPECT_TRUE(logHas(QStringLiteral("UpdateStatus:  1 <  SelectedServerNum 5")));
}

TEST_F(WindowTest, ConnectedUsersAreListedCountedAndRemovedByTheirSecondField)
{
    writeServer(QStringLiteral("AAA2"), QStringLiteral("First"));
    openWindow();
    ControlPeer peer;
    runSelected(peer, "a,b,c,M&amp;M;x,y;tail");
    ASSERT_TRUE(waitFor([&] { return window->UserList()->rowCount() == 2; }));
    QTreeWidgetItem* first = window->UserList()->row(0);
    EXPECT_EQ(first->text(0), QStringLiteral("M&M"));
    EXPECT_EQ(first->text(1), QStringLiteral("c"));
    EXPECT_EQ(window->UserList()->row(1)->text(0), QString());
    EXPECT_TRUE(window->CountTx()->text().contains(QStringLiteral("2")));
    EXPECT_EQ(window->serverButton(1)->UserCounter, 2);
    EXPECT_TRUE(window->KillUserButton()->Disabled());

    window->UserList()->setSelectedRow(0);
    EXPECT_FALSE(window->KillUserButton()->Disabled());
    window->KillUserButton_Action();
    const std::optional<frames::KeywordMessage> removal = peer.waitForKeyword("kRMU");
    ASSERT_TRUE(removal);
    EXPECT_EQ(removal->value, "b");

    // A new list without the selected user leaves nothing selected.
    peer.send("userlist", "1,2,3,4;");
    ASSERT_TRUE(waitFor([&] { return window->UserList()->rowCount() == 1; }));
    EXPECT_TRUE(window->KillUserButton()->Disabled());
}

TEST_F(WindowTest, TheSelectedUserStaysSelectedAcrossEveryListThatStillHoldsThem)
{
    writeServer(QStringLiteral("AAA2"), QStringLiteral("First"));
    writeServer(QStringLiteral("BBB3"), QStringLiteral("Second"));
    openWindow();
    // A busy server: 1,000 users, one list after another as they come and go.
    const auto list = [](int first, int count) {
        QByteArray text;
        for (int i = first; i < first + count; ++i)
            text += "s" + QByteArray::number(i) + ",u" + QByteArray::number(i) + ",host,User " +
                    QByteArray::number(i) + ";";
        return text;
    };
    ControlPeer peer;
    runSelected(peer, list(0, 1000));
    ASSERT_TRUE(waitFor([&] { return window->UserList()->rowCount() == 1000; }));
    window->UserList()->setSelectedRow(97);
    ASSERT_EQ(window->UserList()->row(97)->text(0), QStringLiteral("User 97"));

    // Lists in which user 97 moves up, stays, or moves down.
    int sent = 0;
    for (const int first : {50, 50, 0, 90}) {
        // Each list ends in a marker of its own, by which its arrival shows.
        ++sent;
        peer.send("userlist", list(first, 1000) + "x,marker" + QByteArray::number(sent) + ",h,X;");
        ASSERT_TRUE(waitFor([&] {
            return window->UserList()->rowCount() == 1001 &&
                   window->UserList()->row(1000)->text(3) ==
                       QStringLiteral("marker") + QString::number(sent);
        }));
        const int row = window->UserList()->selectedRow();
        ASSERT_GE(row, 0) << first;
        EXPECT_EQ(window->UserList()->row(row)->text(0), QStringLiteral("User 97"));
        EXPECT_FALSE(window->KillUserButton()->Disabled());
    }
    window->KillUserButton_Action();
    const std::optional<frames::KeywordMessage> removal = peer.waitForKeyword("kRMU");
    ASSERT_TRUE(removal);
    EXPECT_EQ(removal->value, "u97");

    // Once the user has gone nothing is selected, also when they come back.
    for (const int first : {98, 0}) {
        peer.send("userlist", list(first, 500));
        ASSERT_TRUE(waitFor([&] {
            return window->UserList()->rowCount() == 500 &&
                   window->UserList()->row(0)->text(0) ==
                       QStringLiteral("User ") + QString::number(first);
        }));
        EXPECT_EQ(window->UserList()->selectedRow(), -1);
        EXPECT_TRUE(window->KillUserButton()->Disabled());
    }

    // Another server's user of the same id is another user.
    window->UserList()->setSelectedRow(3);
    registry->server(2)->Userlist = QString::fromUtf8(list(0, 10));
    window->SelectServer(QStringLiteral("BBB3"));
    ASSERT_EQ(window->UserList()->rowCount(), 10);
    EXPECT_EQ(window->UserList()->selectedRow(), -1);
    EXPECT_TRUE(window->KillUserButton()->Disabled());
}

TEST_F(WindowTest, AStoppedServerShowsNoPillWhicheverEndsFirstReconnectOrList)
{
    QString file;
    for (const bool reconnectFirst : {true, false}) {
        SCOPED_TRACE(reconnectFirst ? "reconnect first" : "list first");
        // A server of its own each time, which no earlier entry hands its state.
        window.reset();
        QFile::remove(file);
        file = writeServer(reconnectFirst ? QStringLiteral("AAA2") : QStringLiteral("BBB3"),
                           QStringLiteral("Lager"));
        registry->ReadConfigurations(true);
        KMonitor::ServerClass* entry = registry->server(1);
        ASSERT_NE(entry, nullptr);
        // Nothing listens on the server's ports: the reconnect fails.
        const auto reconnect = [&] {
            registry->TryKControlConnection();
            ASSERT_TRUE(waitFor([&] { return entry->status == Status::Stopped; }));
        };
        if (reconnectFirst)
            reconnect();
        window = std::make_unique<MainWindow>(*registry);
        window->show();
        window->Open();
        EXPECT_EQ(window->serverButton(1)->UserCounter, -1);
        if (!reconnectFirst)
            reconnect();
        EXPECT_EQ(window->serverButton(1)->UserCounter, -1);
    }
}

TEST_F(WindowTest, OnlyARunningServerShowsAPillWhicheverRoadBuiltItsButton)
{
    writeServer(QStringLiteral("AAA2"), QStringLiteral("Running"));
    writeServer(QStringLiteral("BBB3"), QStringLiteral("Starting"));
    openWindow();
    ControlPeer peer;
    runSelected(peer, "1,a,h,Ana;2,b,h,Ben;");
    const auto pills = [&] {
        QList<qint64> counters;
        for (qint64 n = 1; n < static_cast<qint64>(window->ServerButtons().size()); ++n)
            counters.append(window->serverButton(n)->UserCounter);
        return counters;
    };
    ASSERT_TRUE(waitFor([&] { return pills() == QList<qint64>{2, -1}; })) << pills().size();
    // The second server starts, as a click or an autostart makes it; its
    // control process has not reported yet.
    registry->server(2)->status = Status::Pending;
    window->UpdateStatus();

    struct Road
    {
        const char* name;
        std::function<void()> take;
        QList<qint64> pills;
    };
    const Road roads[] = {
        {"add server closed", [&] { window->CreateServerList(); }, {2, -1}},
        {"re-read with a new server",
         [&] {
             writeServer(QStringLiteral("CCC4"), QStringLiteral("New"));
             registry->ReadConfigurations(true);
         },
         {2, -1, -1}},
        {"reconnect sweep", [&] { registry->TryKControlConnection(); }, {2, -1, -1}},
        {"the starting server ends",
         [&] {
             registry->server(2)->status = Status::Stopped;
             window->UpdateStatus();
         },
         {2, -1, -1}},
        {"the running server stops", [&] { peer.send("kQIT"); }, {-1, -1, -1}},
        {"the list is built again", [&] { window->CreateServerList(); }, {-1, -1, -1}},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        road.take();
        EXPECT_TRUE(waitFor([&] { return pills() == road.pills; }, 2000));
        EXPECT_EQ(pills(), road.pills);
    }
}

TEST_F(WindowTest, NamesAreShownWithoutTheControlsThatTurnTheirDirection)
{
    // Raw and as references, every kind: override, embedding, isolate, mark.
    writeServer(QStringLiteral("AAA2"), QStringLiteral("\u202Eevil\u202C Lager"));
    openWindow();
    EXPECT_EQ(window->serverButton(1)->Caption, QStringLiteral("evil Lager"));
    EXPECT_EQ(window->ServerNameLabel()->text(), QStringLiteral("evil Lager"));
    ControlPeer peer;
    runSelected(peer, QStringLiteral("1,2,\u202Bkasse\u202C,&#x202E;evil;3,4,a\u2067b\u2069\u200Fc,"
                                     "&#8238;Ana &#x2066;Beta&#x2069;;")
                          .toUtf8());
    ASSERT_TRUE(waitFor([&] { return window->UserList()->rowCount() == 2; }));
    EXPECT_EQ(window->UserList()->row(0)->text(0), QStringLiteral("evil"));
    EXPECT_EQ(window->UserList()->row(0)->text(1), QStringLiteral("kasse"));
    EXPECT_EQ(window->UserList()->row(1)->text(0), QStringLiteral("Ana Beta"));
    EXPECT_EQ(window->UserList()->row(1)->text(1), QStringLiteral("abc"));
    // Letters of a right-to-left script stay as they are.
    EXPECT_EQ(BuilderModule::ShownName(QStringLiteral("\u05E9\u05DC\u05D5\u05DD 1")),
              QStringLiteral("\u05E9\u05DC\u05D5\u05DD 1"));
}

TEST_F(WindowTest, EveryUserListGivesAsManyRowsAsTheButtonAndTheLabelCount)
{
    writeServer(QStringLiteral("AAA2"), QStringLiteral("First"));
    openWindow();
    ControlPeer peer;
    runSelected(peer);
    struct ListCase
    {
        const char* list;
        int rows;
        const char* firstName; // as the first row shows it
    };
    // References that would stand for a frame byte stay as written, however
    // the number is spelled, inside their field; every other one is decoded
    // before the list is cut into records at each ";". A ";" that is no part
    // of a reference ends a record.
    const ListCase cases[] = {
        {"1,a,h,A&#1;;2,b,h,B;3,c,h,C&#x1;;", 3, "A&#1;"},
        {"1,a,h,&#0;&#x01;&#X0;;", 1, "&#0;&#x01;&#X0;"},
        {"1,a,h,A&#+1;;", 2, "A&#+1"},
        {"1,a,h,B&# 1;;2,b,h,C&#1 ;;3,c,h,D&#01;&#0;;", 5, "B&# 1"},
        {"1,a,h,M&amp;M;2,b,h,A&#59;B;", 3, "M&M"},
        {"1,a,h,A;tail", 1, "A"},
        {"", 0, ""},
    };
    for (const ListCase& c : cases) {
        // A list that leaves the rows as they are is told apart by its first row.
        window->UserList()->clear();
        peer.send("userlist", c.list);
        ASSERT_TRUE(waitFor([&] {
            return window->UserList()->rowCount() == c.rows &&
                   window->serverButton(1)->UserCounter == c.rows;
        })) << c.list
            << ": " << window->UserList()->rowCount() << " rows, button "
            << window->serverButton(1)->UserCounter;
        EXPECT_EQ(window->CountTx()->text(), Loc::MainWindowUpdateUserCount().replace(
                                                 QLatin1String("$user"), QString::number(c.rows)))
            << c.list;
        if (c.rows > 0) {
            EXPECT_EQ(window->UserList()->row(0)->text(0), QLatin1String(c.firstName)) << c.list;
        }
        for (int r = 0; r < window->UserList()->rowCount(); ++r) {
            for (int column = 0; column < 4; ++column) {
                const QString cell = window->UserList()->row(r)->text(column);
                EXPECT_FALSE(cell.contains(QChar(0)) || cell.contains(QChar(1))) << c.list;
            }
        }
    }
}

TEST_F(WindowTest, StopAsksWhenUsersAreConnectedAndOnlyAYesStops)
{
    writeServer(QStringLiteral("AAA2"), QStringLiteral("First"));
    openWindow();
    ControlPeer peer;
    runSelected(peer, "a,b,c,d;e,f,g,h;i,j,k,l;");
    ASSERT_TRUE(waitFor([&] { return window->UserList()->rowCount() == 3; }));

    dialogs->answers = {Answer::None}; // Escape or the close box
    window->StartButton_Action();
    ASSERT_EQ(dialogs->questions.size(), 1);
    EXPECT_TRUE(dialogs->questions.first().message.startsWith(QStringLiteral("3 users")));
    EXPECT_EQ(window->selectedServer()->status, Status::Active);

    dialogs->answers = {Answer::Action};
    window->StartButton_Action();
    ASSERT_TRUE(peer.waitForKeyword("kQIT"));
    EXPECT_EQ(window->selectedServer()->status, Status::Closing);
    EXPECT_EQ(window->StartButton()->Caption(), Loc::MainWindowStopServer());
    EXPECT_TRUE(logHas(QStringLiteral("Stopping 1")));

    // While it closes the button still stops; it never starts the server.
    dialogs->answers = {Answer::Action};
    window->StartButton_Action();
    EXPECT_FALSE(logHas(QStringLiteral("Starting 1")));
    EXPECT_EQ(window->selectedServer()->status, Status::Closing);
}

TEST_F(WindowTest, EveryStopRoadCountsTheUsersTheServerReportedNotTheRowsShown)
{
    ManualClock clock;
    clock.setNow(QDateTime(QDate(2026, 3, 2), QTime(5, 55, 10)));
    const QString backup = QDir(shared.path()).filePath(QStringLiteral("monday.dump"));
    QFile file(backup);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    writeServer(QStringLiteral("AAA2"), QStringLiteral("Lager"), "dbrestart:True\n");
    openWindow();
    ControlPeer peer;
    runSelected(peer, "1,a,h,Ana;2,b,h,Ben;");
    ASSERT_TRUE(waitFor([&] { return window->UserList()->rowCount() == 2; }));
    // Whatever emptied the rows on screen, both users are still logged in.
    window->UserList()->clear();

    // Each road is cancelled or held back, so the next one finds the server running.
    enum class Road
    {
        StopButton,
        Restore,
        NightlyRestart
    };
    for (const Road road : {Road::StopButton, Road::Restore, Road::NightlyRestart}) {
        SCOPED_TRACE(static_cast<int>(road));
        dialogs->questions.clear();
        dialogs->answers = {Answer::Cancel};
        switch (road) {
        case Road::StopButton:
            window->StartButton_Action();
            break;
        case Road::Restore:
            dialogs->chosenPaths = {backup};
            window->MenuBackupRestoreFrom();
            break;
        case Road::NightlyRestart:
            window->RestartTimer_Action();
            EXPECT_TRUE(window->pendingRestart().isEmpty());
            break;
        }
        if (road != Road::NightlyRestart) {
            ASSERT_EQ(dialogs->questions.size(), 1);
            EXPECT_TRUE(dialogs->questions.first().message.startsWith(QStringLiteral("2 users")));
        }
        EXPECT_EQ(window->selectedServer()->status, Status::Active);
    }
    QTest::qWait(50);
    for (const frames::KeywordMessage& m : peer.received())
        EXPECT_NE(m.keyword, "kQIT");
}

TEST_F(WindowTest, StartOfAStoppedServerStartsItsControlProcess)
{
    writeServer(QStringLiteral("AAA2"), QStringLiteral("First"));
    openWindow();
    window->StartButton_Action();
    EXPECT_TRUE(logHas(QStringLiteral("Starting 1")));
    // No control program is installed here: the start is tried and reported.
    EXPECT_TRUE(logHas(QStringLiteral("KControl wurde nicht gefunden")));
}

// In supervisor mode with a supervisor that only listens: the test plays it.
class SupervisedWindowTest : public WindowTest
{
protected:
    void SetUp() override
    {
        QFile system(QDir(configurations).filePath(QStringLiteral("system.conf")));
        ASSERT_TRUE(system.open(QIODevice::WriteOnly));
        system.write("baseport:" + QByteArray::number(nextPort) + "\nstartcontrol:False\n");
        system.close();
        nextPort += 100;
    }

    // Starts the supervisor entry and connects to it as kestovan-control.
    void superviseWith(QTcpSocket& control)
    {
        KMonitor::SystemControlClass& supervisor = *registry->SystemControl();
        ASSERT_TRUE(supervisor.Start());
        control.connectToHost(QHostAddress::LocalHost,
                              static_cast<quint16>(supervisor.BasePort + 2));
        ASSERT_TRUE(control.waitForConnected(5000));
        report(control, "ACTIVE");
        ASSERT_TRUE(waitFor([&] { return supervisor.status == Status::Active; }));
    }

    static void report(QTcpSocket& control, const QByteArray& status)
    {
        control.write(frames::KeywordMessage{"Status", status}.encode());
        control.flush();
    }
};

TEST_F(SupervisedWindowTest, SupervisorStopCountsTheUsersOfEveryConnectedServer)
{
    writeServer(QStringLiteral("AAA2"), QStringLiteral("First"));
    writeServer(QStringLiteral("BBB3"), QStringLiteral("Second"));
    writeServer(QStringLiteral("CCC4"), QStringLiteral("Third"));
    openWindow();
    QTcpSocket control;
    superviseWith(control);
    ControlPeer first;
    runSelected(first, "a,b,c,d;");
    window->SelectServer(QStringLiteral("BBB3"));
    ControlPeer second;
    runSelected(second, "e,f,g,h;i,j,k,l;");
    // A list that no connected control process stands behind counts nobody.
    registry->server(3)->status = Status::Active;
    registry->server(3)->Userlist = QStringLiteral("m,n,o,p;");
    dialogs->answers = {Answer::Cancel};
    window->SystemStartButton_Action();
    ASSERT_EQ(dialogs->questions.size(), 1);
    EXPECT_TRUE(dialogs->questions.first().message.startsWith(QStringLiteral("3 users")));
    EXPECT_EQ(registry->SystemControl()->status, Status::Active);
}

TEST_F(SupervisedWindowTest, WhileTheSupervisorIsDownNoServerShowsActive)
{
    writeServer(QStringLiteral("AAA2"), QStringLiteral("First"));
    openWindow();
    QTcpSocket control;
    superviseWith(control);
    ControlPeer peer;
    runSelected(peer);
    const auto lamp = [&](int x) {
        return window->ServerStatusCanvas()->grab().toImage().pixelColor(x + 10, 10);
    };
    const QColor green(0, 187, 0);
    const QColor red(187, 0, 0);
    const auto backupOffered = [&] {
        window->EnableMenuItems();
        return MenuBar1::instance().item(QStringLiteral("MenuBackupCreate"))->isEnabled();
    };
    EXPECT_EQ(window->ServerStatusTx()->text(), Loc::ServerStatusActive());
    EXPECT_EQ(lamp(54), green);
    EXPECT_TRUE(backupOffered());

    // The shared cluster went: the supervisor says it is stopped. The server's
    // control process still runs, waits for the cluster and can be told to stop.
    report(control, "stopped");
    ASSERT_TRUE(waitFor([&] { return registry->SystemControl()->status == Status::Stopped; }));
    EXPECT_EQ(window->ServerStatusTx()->text(), Loc::ServerStatusStarting());
    EXPECT_EQ(lamp(27), QColor(255, 187, 68));
    EXPECT_NE(lamp(0), red);
    EXPECT_NE(lamp(54), green);
    EXPECT_EQ(window->StartButton()->Caption(), Loc::MainWindowDeactivateServer());
    EXPECT_FALSE(window->StartButton()->Disabled());
    // Its database is down with the system: there is nothing to back up.
    EXPECT_FALSE(backupOffered());

    // Its control process goes too: nothing is left to deactivate.
    peer.close();
    ASSERT_TRUE(waitFor([&] { return window->selectedServer()->status == Status::Stopped; }));
    EXPECT_EQ(window->ServerStatusTx()->text(), Loc::ServerStatusInactive());
    EXPECT_EQ(window->StartButton()->Caption(), Loc::MainWindowActivateServer());
    EXPECT_TRUE(window->StartButton()->Disabled());
}

TEST_F(WindowTest, AServerWhoseControlConnectionIsLostListsNoUsers)
{
    writeServer(QStringLiteral("AAA2"), QStringLiteral("First"));
    openWindow();
    ControlPeer peer;
    runSelected(peer, "a,b,c,d;e,f,g,h;");
    ASSERT_TRUE(waitFor([&] { return window->UserList()->rowCount() == 2; }));
    EXPECT_EQ(window->serverButton(1)->UserCounter, 2);
    window->UserList()->setSelectedRow(0);
    EXPECT_FALSE(window->KillUserButton()->Disabled());

    peer.close();
    ASSERT_TRUE(waitFor([&] { return window->selectedServer()->status == Status::Stopped; }));
    EXPECT_EQ(window->UserList()->rowCount(), 0);
    EXPECT_TRUE(window->CountTx()->text().isEmpty());
    EXPECT_LT(window->serverButton(1)->UserCounter, 0);
    EXPECT_TRUE(window->KillUserButton()->Disabled());
    EXPECT_TRUE(window->selectedServer()->Userlist.isEmpty());
}

TEST_F(WindowTest, NightlyRestartStartsOnlyTheServerItStoppedOnceItHasGone)
{
    ManualClock clock;
    clock.setNow(QDateTime(QDate(2026, 3, 2), QTime(5, 55, 10)));
    writeServer(QStringLiteral("AAA2"), QStringLiteral("First"), "dbrestart:True\n");
    writeServer(QStringLiteral("BBB3"), QStringLiteral("Second"), "dbrestart:True\n");
    openWindow();
    ControlPeer peer;
    runSelected(peer);

    window->RestartTimer_Action();
    ASSERT_TRUE(peer.waitForKeyword("kQIT"));
    EXPECT_EQ(window->pendingRestart(), QStringLiteral("AAA2"));
    EXPECT_TRUE(logHas(QStringLiteral("Stopping 1")));

    // Still closing at 05:56: the old process has not gone, nothing starts.
    clock.setNow(QDateTime(QDate(2026, 3, 2), QTime(5, 56, 5)));
    window->RestartTimer_Action();
    EXPECT_FALSE(logHas(QStringLiteral("Starting 1")));

    // The control process reports its stop; the other server is selected now.
    peer.send("kQIT");
    ASSERT_TRUE(waitFor([&] { return registry->server(1)->status == Status::None; }));
    window->SelectServer(QStringLiteral("BBB3"));
    clock.setNow(QDateTime(QDate(2026, 3, 2), QTime(5, 56, 35)));
    window->RestartTimer_Action();
    EXPECT_TRUE(logHas(QStringLiteral("Starting 1")));
    EXPECT_FALSE(logHas(QStringLiteral("Starting 2")));
    EXPECT_TRUE(window->pendingRestart().isEmpty());
}

TEST_F(WindowTest, NightlyRestartLeavesAServerWithUsersAlone)
{
    ManualClock clock;
    clock.setNow(QDateTime(QDate(2026, 3, 2), QTime(5, 55, 0)));
    writeServer(QStringLiteral("AAA2"), QStringLiteral("First"), "dbrestart:True\n");
    openWindow();
    ControlPeer peer;
    runSelected(peer, "a,b,c,d;");
    ASSERT_TRUE(waitFor([&] { return window->UserList()->rowCount() == 1; }));
    window->RestartTimer_Action();
    EXPECT_TRUE(window->pendingRestart().isEmpty());
    EXPECT_FALSE(logHas(QStringLiteral("Stopping 1")));

    // Stopped by hand later that day, it is not started at the next 05:56.
    registry->server(1)->status = Status::Stopped;
    clock.setNow(QDateTime(QDate(2026, 3, 3), QTime(5, 56, 0)));
    window->RestartTimer_Action();
    EXPECT_FALSE(logHas(QStringLiteral("Starting 1")));
}

} // namespace
} // namespace kestovan::test
