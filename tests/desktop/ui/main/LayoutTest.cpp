// The window as built: places, sizes and anchors, the fitting below the design
// height, the status log and the tall and short window.
#include "WindowFixture.h"
#include "common/ShellForm.h"
#include "desktop/core/StatusLog.h"
#include "desktop/ui/controls/Button.h"
#include "desktop/ui/controls/MediumList.h"
#include "desktop/ui/controls/MediumStatic.h"
#include "desktop/ui/controls/SmallStatic.h"
#include "desktop/ui/main/Canvas.h"
#include "desktop/ui/main/StatusLogList.h"

#include <QDir>
#include <QTest>
#include <QToolButton>

namespace kestovan::test {
namespace {

// Opens the window in the constructor, so a test body starts with it shown. A test that needs the
// state before the opening has to reset the window first.
class LayoutTest : public WindowTest
{
protected:
    LayoutTest()
    {
        window = std::make_unique<MainWindow>(*registry);
        window->show();
    }
    // An unknown name is reported and gives an empty rectangle, so the remaining rows are still
    // compared. ASSERT cannot be used here, as it needs a function that returns void.
    QRect at(const char* name) const
    {
        QWidget* w = window->findChild<QWidget*>(QLatin1String(name));
        EXPECT_TRUE(w) << name;
        return w ? w->geometry() : QRect();
    }
};

// One control's expected geometry at three window sizes. Against the design size, the second is
// 250 wider and the third 200 taller, so each shows the anchors of one direction.
struct Placed
{
    const char* name = nullptr;
    QRect design; // at 750 x 600
    QRect wide;   // at 1000 x 600
    QRect tall;   // at 750 x 800
};

// The differences between the columns tell the anchors. At 250 more width UserList grows from 520
// to 770, while StartButton keeps its 120 and moves from 611 to 861. At 200 more height
// ServerStatusListbox grows from 18 to 218, and DbVersion moves down from 577 to 777.
TEST_F(LayoutTest, ControlsStandAtTheirPlacesAndFollowTheEdges)
{
    // clang-format off
    const Placed table[] = {
        {"UserList",            {210, 155, 520, 335}, {210, 155, 770, 335}, {210, 155, 520, 335}},
        {"StartButton",         {611,  99, 120,  22}, {861,  99, 120,  22}, {611,  99, 120,  22}},
        {"ServerIDLabel",       {637,  65,  93,  16}, {887,  65,  93,  16}, {637,  65,  93,  16}},
        {"SystemStartButton",   {522,  11, 120,  22}, {772,  11, 120,  22}, {522,  11, 120,  22}},
        {"SystemStatusCanvas",  {654,  11,  76,  22}, {904,  11,  76,  22}, {654,  11,  76,  22}},
        {"DbVersion",           {610, 577, 126,  15}, {860, 577, 126,  15}, {610, 777, 126,  15}},
        {"DbVersionState",      {210, 577, 388,  15}, {210, 577, 638,  15}, {210, 777, 388,  15}},
        {"ServerStatusListbox", {210, 559, 520,  18}, {210, 559, 770,  18}, {210, 559, 520, 218}},
        {"ServerListCanvas",    {  0,  44, 190, 556}, {  0,  44, 190, 556}, {  0,  44, 190, 756}},
        {"ServerStatusCanvas",  {207,  99,  76,  22}, {207,  99,  76,  22}, {207,  99,  76,  22}},
        {"KillUserButton",      {210, 500, 128,  22}, {210, 500, 128,  22}, {210, 500, 128,  22}},
        {"DisclosureTriangle1", {191, 559,  18,  18}, {191, 559,  18,  18}, {191, 559,  18,  18}},
    };
    // clang-format on
    for (const Placed& p : table)
        EXPECT_EQ(at(p.name), p.design) << p.name;
    window->setContentSize({1000, 600});
    for (const Placed& p : table)
        EXPECT_EQ(at(p.name), p.wide) << p.name << " wide";
    // Goes back to the design width, so what differs now comes from the height alone, and the way
    // back from the wide window is tested too.
    window->setContentSize({750, 800});
    for (const Placed& p : table)
        EXPECT_EQ(at(p.name), p.tall) << p.name << " tall";

    EXPECT_EQ(window->DbVersion()->text(), QStringLiteral("DB-Version: "));
    EXPECT_TRUE(window->KillUserButton()->Disabled());
    // The accessors return pointers to different classes, and the braced list needs one type,
    // hence the casts.
    for (QWidget* hidden : {static_cast<QWidget*>(window->ServerNameLabel()),
                            static_cast<QWidget*>(window->CountTx()),
                            static_cast<QWidget*>(window->SystemStartButton()),
                            static_cast<QWidget*>(window->DbVersionState())})
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
}

TEST_F(LayoutTest, ShortWindowKeepsOneLogRowAndNothingOverlaps)
{
    // Shows the children that start hidden as well, because the overlap check below passes over
    // invisible ones.
    for (const QWidget* w :
         window->content()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        const_cast<QWidget*>(w)->show();
    window->setContentSize(MainWindow::MinimumSize);
    EXPECT_EQ(window->ServerStatusListbox()->height(), MyServerStatusListbox::RowHeight);
    const QList<QWidget*> shown =
        window->content()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* a : shown) {
        EXPECT_LE(a->geometry().bottom(), MainWindow::MinimumSize.height())
            << a->objectName().toStdString();
        for (QWidget* b : shown) {
            // The identifier deliberately covers the end of the name label.
            const bool nameRow = a->objectName().startsWith(QLatin1String("Server")) &&
                                 b->objectName().startsWith(QLatin1String("Server")) &&
                                 (a == window->ServerIDLabel() || b == window->ServerIDLabel());
            // Passed over are a widget paired with itself, the identifier paired with another
            // child named Server..., and pairs with a hidden or unnamed member.
            if (a != b && !nameRow && a->isVisible() && b->isVisible() &&
                !a->objectName().isEmpty() && !b->objectName().isEmpty()) {
                EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                    << a->objectName().toStdString() << " over " << b->objectName().toStdString();
            }
        }
    }
}

// Follows the view through both heights: the short list scrolls without a selection, the tall one
// also selects the newest row.
TEST_F(LayoutTest, StatusLogKeepsTheNewestRowInView)
{
    MyServerStatusListbox* log = window->ServerStatusListbox();
    log->DeleteAllRows();
    EXPECT_EQ(log->rowCount(), 0);
    for (int i = 1; i <= 30; ++i)
        MainWindow::LogToServerStatusListbox(QStringLiteral("row %1").arg(i));
    // Lets queued events run, so the top row is read after the list has settled.
    QCoreApplication::processEvents();
    // The list has room for a single row at this height, so the newest of the 30, index 29, is
    // also the top one.
    EXPECT_EQ(log->topRow(), 29);
    EXPECT_EQ(log->selectedRow(), -1);
    EXPECT_TRUE(log->rowText(0).endsWith(QStringLiteral(")  row 1")));

    // Calls the triangle's action directly. From the design height of 600 it enlarges the window
    // to 800.
    window->DisclosureTriangle1_Action();
    EXPECT_EQ(window->contentHeight(), 800);
    EXPECT_TRUE(window->DbVersionState()->isVisible());
    QCoreApplication::processEvents();
    // At 800 the list is 218 high, which holds 12 rows of 18, so the top index is 30 - 12 = 18.
    EXPECT_EQ(log->topRow(), 18);
    EXPECT_EQ(log->selectedRow(), 29);
    MainWindow::LogToServerStatusListbox(QStringLiteral("row 31"));
    QCoreApplication::processEvents();
    // The selection moves on to the row just added instead of staying at 29.
    EXPECT_EQ(log->selectedRow(), 30);

    window->DisclosureTriangle1_Action();
    EXPECT_EQ(window->contentHeight(), 600);
    // The enlarging has shown this label, and shrinking the window does not hide it again.
    EXPECT_TRUE(window->DbVersionState()->isVisible());
    // Heights between and beyond the two states: 700 is below 800 and so goes up to it, while 900
    // goes down to 600.
    window->setContentHeight(700);
    window->DisclosureTriangle1_Action();
    EXPECT_EQ(window->contentHeight(), 800);
    window->setContentHeight(900);
    window->DisclosureTriangle1_Action();
    EXPECT_EQ(window->contentHeight(), 600);
}

TEST_F(LayoutTest, LinesLoggedBeforeTheWindowAppearWhenItOpens)
{
    // The window goes first and the log is emptied after it, so that lines from the fixture's own
    // window are not counted below.
    window.reset();
    StatusLog::instance().clear();
    // Works without a window: the line is kept in StatusLog and the next window takes it from
    // there.
    MainWindow::LogToServerStatusListbox(QStringLiteral("early line"));
    window = std::make_unique<MainWindow>(*registry);
    const MyServerStatusListbox* log = window->ServerStatusListbox();
    // Two rows are the fixed first row and the early line. The count is asserted because the row
    // texts are read by index.
    ASSERT_EQ(log->rowCount(), 2);
    EXPECT_EQ(log->rowText(0), QLatin1String(MyServerStatusListbox::FirstRow));
    EXPECT_TRUE(log->rowText(1).endsWith(QStringLiteral("early line")));
}

TEST_F(LayoutTest, ClickOnALogRowEnlargesAndOpensTheFolderItNames)
{
    // The blank tests the escaping of the shell form, the underscore the filter of the shown row.
    // A folder name read back from that row would be the wrong one.
    const QString folder = QDir(shared.path()).filePath(QStringLiteral("A Folder_1"));
    QDir().mkpath(folder);
    // The filter turns "_" into a blank in the shown row; the click uses the message.
    MainWindow::LogToServerStatusListbox(QStringLiteral("datapath:") + toShellForm(folder));
    MyServerStatusListbox* log = window->ServerStatusListbox();
    const int row = log->rowCount() - 1;
    EXPECT_FALSE(log->rowText(row).contains(QStringLiteral("_1")));
    // The click goes to the viewport because an item view receives its mouse input there, and
    // visualRect() is in the viewport's coordinates.
    QTest::mouseClick(log->viewport(), Qt::LeftButton, {},
                      log->visualRect(log->model()->index(row, 0)).center());
    EXPECT_EQ(window->contentHeight(), 800);
    ASSERT_EQ(dialogs->openedFolders.size(), 1);
    EXPECT_EQ(dialogs->openedFolders.first(), folder);

    // The count staying at 1 shows that the first row opens no folder.
    window->ServerStatusListbox_CellClick(0); // "Logs...": names nothing
    EXPECT_EQ(dialogs->openedFolders.size(), 1);
    EXPECT_GT(log->rowCount(), 0);
}

} // namespace
} // namespace kestovan::test
