// The styled list: values in the last column, keys with the first cell, check
// boxes in column 1, and finding rows again by them.
#include "desktop/ui/controls/MediumList.h"

#include "WidgetTesting.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kestovan;

namespace {

// GoogleTest builds a new fixture object for each test, so rows, column count and selection never
// carry over from one test to the next.
class MediumListTest : public test::WidgetTest
{
protected:
    MediumList list;
};

// Looks at the font of column 0 only; emphasis set on another column alone would go unnoticed
// here.
bool isBold(const QTreeWidgetItem* item)
{
    return item->font(0).bold();
}

} // namespace

TEST_F(MediumListTest, OpensInTheSystemFontWith18PixelRows)
{
    list.Add(QStringLiteral("a"), QStringLiteral("1"));
    int heightSeen = 0;
    // Connected before the list is shown, so that the handler catches the signal and reads the row
    // height at that moment. The start value 0 makes the check for 18 fail as well if the signal
    // never comes.
    QObject::connect(&list, &MediumList::Open, &list,
                     [&] { heightSeen = list.defaultRowHeight(); });
    list.resize(200, 100);
    test::showAndWait(list);
    EXPECT_EQ(list.font().family(), QStringLiteral("Inter"));
    EXPECT_EQ(list.font().pixelSize(), 12);
    EXPECT_EQ(heightSeen, 18);
    EXPECT_EQ(list.visualItemRect(list.row(0)).height(), 18);
}

TEST_F(MediumListTest, ValuesLandInTheLastColumn)
{
    // One column: the value overwrites the text, so the row shows the value.
    list.Add(QStringLiteral("Anna"), QStringLiteral("a7"));
    EXPECT_EQ(list.row(0)->text(0), QStringLiteral("a7"));
    EXPECT_EQ(list.GetR(0), QStringLiteral("a7"));

    MediumList two;
    two.setColumnCount(2);
    // With three strings the last one is the value: GetR must give "general", not "Modul". The
    // two-string call below gives its second string instead.
    two.Add(QStringLiteral("Allgemein"), QStringLiteral("Modul"), QStringLiteral("general"));
    two.Add(QStringLiteral("Sicherung"), QStringLiteral("backup"));
    two.AddFolder(QStringLiteral("Module"), QStringLiteral("x"), QStringLiteral("modules"));
    two.AddFolder(QStringLiteral("Ordner"), QStringLiteral("second"));
    EXPECT_EQ(two.row(0)->text(0), QStringLiteral("Allgemein"));
    EXPECT_EQ(two.GetR(0), QStringLiteral("general"));
    EXPECT_EQ(two.GetR(1), QStringLiteral("backup"));
    EXPECT_EQ(two.GetR(2), QStringLiteral("modules"));
    EXPECT_EQ(two.GetR(3), QStringLiteral("second"));
    // ShowIndicator draws the expand arrow even though the folder has no children yet. The plain
    // row keeps Qt's default policy, which shows an arrow only once there is a child.
    EXPECT_EQ(two.row(2)->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    EXPECT_EQ(two.row(1)->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
    EXPECT_EQ(two.GetC(0), QString()); // a row without a key

    EXPECT_EQ(two.Get(0), QString()); // nothing selected: no report
    EXPECT_EQ(two.Get(), QString());
    // Get(0) reads the first cell of the selected row, while Get() without a column reads its
    // value, the same text as GetR(1).
    two.setSelectedRow(1);
    EXPECT_EQ(two.Get(0), QStringLiteral("Sicherung"));
    EXPECT_EQ(two.Get(), QStringLiteral("backup"));
}

TEST_F(MediumListTest, SelectRowSkipsRowZeroMatchesAnyCaseAndNotifies)
{
    // Needs two columns: with one, the value would replace the text "page" in the same cell.
    list.setColumnCount(2);
    const char* values[] = {"overview", "a", "dup", "b", "dup"};
    for (const char* v : values)
        list.Add(QStringLiteral("page"), QString::fromLatin1(v));
    // Set up only after the rows are in, so that filling the list cannot add to the count.
    QSignalSpy changes(&list, &QTreeWidget::itemSelectionChanged);

    list.SelectRow(QStringLiteral("overview"));
    EXPECT_EQ(list.selectedRow(), -1);
    // Rows 2 and 4 both hold "dup"; the search stops at the first, so the selection goes to 2.
    list.SelectRow(QStringLiteral("DUP"));
    EXPECT_EQ(list.selectedRow(), 2);
    EXPECT_EQ(changes.count(), 1); // made by code, seen like a user's choice
    // A value that is not found leaves the earlier selection alone instead of clearing it.
    list.SelectRow(QStringLiteral("missing"));
    EXPECT_EQ(list.selectedRow(), 2);

    // The sole row is row 0, which the search passes over, so even an exact match selects nothing.
    MediumList single;
    single.Add(QStringLiteral("x"), QStringLiteral("only"));
    single.SelectRow(QStringLiteral("only"));
    EXPECT_EQ(single.selectedRow(), -1);
}

TEST_F(MediumListTest, KeysCheckBoxesAndEmphasis)
{
    list.setColumnCount(2);
    // Both flags change together in these two calls: with both false the row is bold and has no
    // box; with both true it is not bold, shows the folder arrow and has an unchecked box.
    list.AddC(QStringLiteral("plain bold"), QStringLiteral("k1"), false, false);
    list.AddC(QStringLiteral("folder box"), QStringLiteral("k2"), true, true);
    // "K1" repeats the key of row 0 in the other case, which sets up the duplicate lookup further
    // down. The flag of AddBC decides the underline, not the box: both rows get one.
    list.AddBC(QStringLiteral("box"), QStringLiteral("K1"), false);
    list.AddBC(QStringLiteral("underlined"), QStringLiteral("k3"), true);
    list.Add(QStringLiteral("no key"), QStringLiteral("v"));

    const QTreeWidgetItem* bold = list.row(0);
    EXPECT_TRUE(isBold(bold));
    // checkState() would return Unchecked for a missing box too, so only the validity of the
    // stored data tells "no box" from "box not ticked".
    EXPECT_FALSE(bold->data(1, Qt::CheckStateRole).isValid());
    EXPECT_EQ(list.GetC(0), QStringLiteral("k1"));
    const QTreeWidgetItem* folder = list.row(1);
    EXPECT_FALSE(isBold(folder));
    EXPECT_EQ(folder->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    EXPECT_EQ(folder->checkState(1), Qt::Unchecked);
    EXPECT_FALSE(list.row(2)->font(0).underline());
    EXPECT_TRUE(list.row(3)->font(0).underline());
    // Without root decoration Qt draws no expand arrows on top-level rows, and the folder in row 1
    // would look like a plain row.
    EXPECT_TRUE(list.rootIsDecorated());

    // The first row with the key wins, in any case: row 0 has no box and keeps it so.
    list.CheckRow(QStringLiteral("K3"), true);
    EXPECT_EQ(list.row(3)->checkState(1), Qt::Checked);
    list.CheckRow(QStringLiteral("k2"), true);
    EXPECT_EQ(list.row(1)->checkState(1), Qt::Checked);
    list.CheckRow(QStringLiteral("k1"), true);
    EXPECT_FALSE(list.row(0)->data(1, Qt::CheckStateRole).isValid());
    EXPECT_EQ(list.row(2)->checkState(1), Qt::Unchecked);
    // Passes false because row 3 is ticked by now: a wrong match there would clear the tick and be
    // seen.
    list.CheckRow(QStringLiteral("nobody"), false);
    EXPECT_EQ(list.row(3)->checkState(1), Qt::Checked);
    // The empty key matches the first row without one: row 4, which has no box.
    list.AddBC(QStringLiteral("box without key"), QString(), false);
    list.CheckRow(QString(), true);
    EXPECT_EQ(list.row(5)->checkState(1), Qt::Unchecked);
    EXPECT_FALSE(list.row(4)->data(1, Qt::CheckStateRole).isValid());
}

TEST_F(MediumListTest, RowsCountAsShownAndMissingRowsAreReported)
{
    list.setColumnCount(2);
    list.AddFolder(QStringLiteral("Module"), QString(), QStringLiteral("m"));
    list.Add(QStringLiteral("after"), QStringLiteral("z"));
    // The constructor attaches the child to row 0, which then owns it. While the folder is closed
    // the child does not count, so there are still two rows; once expanded it becomes row 1 and
    // "after" moves from 1 to 2.
    auto* child = new QTreeWidgetItem(list.row(0), QStringList{"child", "c"});
    EXPECT_EQ(list.rowCount(), 2);
    list.row(0)->setExpanded(true);
    EXPECT_EQ(list.rowCount(), 3);
    EXPECT_EQ(list.row(1), child);
    EXPECT_EQ(list.GetR(2), QStringLiteral("z"));

    test::CapturedLog log;
    EXPECT_EQ(list.GetR(7), QString());
    EXPECT_EQ(list.GetC(-1), QString());
    // A row must be selected first, since Get without a selection returns an empty text silently.
    // This way the report comes from column 5, which a two-column list does not have.
    list.setSelectedRow(2);
    EXPECT_EQ(list.Get(5), QString());
    EXPECT_EQ(log.places(), (QStringList{"MediumList.GetR", "MediumList.GetC", "MediumList.Get"}));
}
