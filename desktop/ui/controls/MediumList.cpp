/*
 * Keeps a value or a key beside the text of each row and finds rows again by walking the tree in
 * the order it is shown. The adding methods go through addRow and then fill the last column or the
 * key role of column 0; the readers and searchers start at the first top-level item and step with
 * itemBelow. Columns must be set up before rows are added, because the last column is worked out
 * when the value is written. Font and row height are applied at the first polish, just before Open
 * is sent.
 */
#include "desktop/ui/controls/MediumList.h"

#include "common/Errors.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/core/HandleModule.h"
#include "desktop/ui/controls/OpenNotice.h"

#include <QStyledItemDelegate>

namespace kestovan {

namespace {

// The key of a row lives beside the first cell's text, under a role of its own.
constexpr int KeyRole = Qt::UserRole;
constexpr int CheckColumn = 1;

// Every row gets the list's row height, whatever its font.
class RowHeightDelegate : public QStyledItemDelegate
{
public:
    // The base gets no parent because the list arrives as a const pointer; the list's constructor
    // sets the parent right afterwards.
    explicit RowHeightDelegate(const MediumList* list) : QStyledItemDelegate(nullptr), m_list(list)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Only the height is replaced. It is read from the list at each request, so a changed row
        // height takes effect at the next layout.
        size.setHeight(m_list->defaultRowHeight());
        return size;
    }

private:
    const MediumList* m_list;
};

void setCellFont(QTreeWidgetItem* item, bool bold, bool underline)
{
    // A font with only these properties set, so that the list's own family and
    // size still apply to the cell.
    QFont font;
    // Calling setBold(false) would also mark the weight as set, and the cell would then override a
    // bold list font; the same holds for the underline.
    if (bold)
        font.setBold(true);
    if (underline)
        font.setUnderline(true);
    item->setFont(0, font);
}

void makeCheckCell(QTreeWidgetItem* item)
{
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // The stored check state, not the flag, makes the box appear, and CheckRow looks for it to
    // recognise a check-box cell.
    item->setCheckState(CheckColumn, Qt::Unchecked);
}

} // namespace

MediumList::MediumList(QWidget* parent) : QTreeWidget(parent)
{
    auto* delegate = new RowHeightDelegate(this);
    // setItemDelegate takes no ownership, so the parent is what deletes the delegate together with
    // the list.
    delegate->setParent(this);
    setItemDelegate(delegate);
    // Lets the view measure one row and use its height for all, which holds because the delegate
    // gives every row the same height.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHeaderHidden(true);
    // A flat list keeps its text at the left edge; the first folder row turns
    // the room for the disclosure triangles on.
    setRootIsDecorated(false);
}

bool MediumList::event(QEvent* event)
{
    const bool handled = QTreeWidget::event(event);
    if (opensNow(event, m_opened)) {
        guarded("MediumList.Open", [&] {
            setFont(BuilderModule::SystemFont(TextSize, false));
            setDefaultRowHeight(RowHeight);
            emit Open();
        });
    }
    return handled;
}

void MediumList::setDefaultRowHeight(int height)
{
    m_rowHeight = height;
    // Rows already laid out keep their old height until a new layout asks the delegate again.
    scheduleDelayedItemsLayout();
}

QTreeWidgetItem* MediumList::addRow(const QString& text, bool folder)
{
    // Constructing the item with the list as parent appends it as a top-level row and hands its
    // ownership to the list.
    auto* item = new QTreeWidgetItem(this);
    item->setText(0, text);
    if (folder) {
        // The triangle shows even while the folder has no children, so they can be added later.
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        setRootIsDecorated(true);
    }
    return item;
}

void MediumList::Add(const QString& text, const QString& value)
{
    guarded("MediumList.Add", [&] { addRow(text, false)->setText(lastColumn(), value); });
}

void MediumList::Add(const QString& text, const QString& second, const QString& value)
{
    guarded("MediumList.Add", [&] {
        QTreeWidgetItem* item = addRow(text, false);
        item->setText(1, second);
        // Written last on purpose of order: with two columns both texts go to column 1 and the
        // value replaces `second`; with three, `second` stays in column 1 and the value goes to
        // column 2.
        item->setText(lastColumn(), value);
    });
}

void MediumList::AddFolder(const QString& text, const QString& second, const QString& value)
{
    guarded("MediumList.AddFolder", [&] {
        QTreeWidgetItem* item = addRow(text, true);
        item->setText(1, second);
        item->setText(lastColumn(), value);
    });
}

void MediumList::AddFolder(const QString& text, const QString& second)
{
    guarded("MediumList.AddFolder", [&] { addRow(text, true)->setText(1, second); });
}

void MediumList::AddC(const QString& text, const QString& key, bool folder, bool check)
{
    guarded("MediumList.AddC", [&] {
        QTreeWidgetItem* item = addRow(text, folder);
        item->setData(0, KeyRole, key);
        if (check)
            makeCheckCell(item);
        else
            setCellFont(item, true, false);
    });
}

void MediumList::AddBC(const QString& text, const QString& key, bool underline)
{
    guarded("MediumList.AddBC", [&] {
        QTreeWidgetItem* item = addRow(text, false);
        item->setData(0, KeyRole, key);
        makeCheckCell(item);
        if (underline)
            setCellFont(item, false, true);
    });
}

// Counts by walking, so a row's number shifts when a folder above it opens or closes. With a
// folder of two children at row 0, the next top-level row is 3 while it is open and 1 while it is
// closed.
int MediumList::rowCount() const
{
    int n = 0;
    for (QTreeWidgetItem* item = topLevelItem(0); item; item = itemBelow(item))
        ++n;
    return n;
}

QTreeWidgetItem* MediumList::row(int index) const
{
    // Without this check a negative index would skip the loop and return row 0. An index past the
    // end runs the walk down to null.
    if (index < 0)
        return nullptr;
    QTreeWidgetItem* item = topLevelItem(0);
    for (int n = 0; item && n < index; ++n)
        item = itemBelow(item);
    return item;
}

QTreeWidgetItem* MediumList::rowOrThrow(int index) const
{
    QTreeWidgetItem* item = row(index);
    if (!item)
        throw Error(ErrorKind::OutOfBounds, QStringLiteral("no row %1").arg(index));
    return item;
}

QTreeWidgetItem* MediumList::selectedItem() const
{
    const QList<QTreeWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

int MediumList::selectedRow() const
{
    const QTreeWidgetItem* selected = selectedItem();
    if (!selected)
        return -1;
    int n = 0;
    for (QTreeWidgetItem* item = topLevelItem(0); item; item = itemBelow(item), ++n) {
        if (item == selected)
            return n;
    }
    // Reached when the walk does not meet the selected item, as with a child of a closed folder.
    return -1;
}

void MediumList::setSelectedRow(int index)
{
    QTreeWidgetItem* item = row(index);
    if (!item) {
        clearSelection();
        setCurrentItem(nullptr);
        return;
    }
    setCurrentItem(item);
    item->setSelected(true);
}

QString MediumList::Get(int column) const
{
    return guarded("MediumList.Get", [&] {
        const QTreeWidgetItem* item = selectedItem();
        // Tested before the column, so a bad column number raises an error only while a row is
        // selected.
        if (!item)
            return QString();
        if (column < 0 || column > lastColumn())
            throw Error(ErrorKind::OutOfBounds, QStringLiteral("no column %1").arg(column));
        return item->text(column);
    });
}

QString MediumList::Get() const
{
    return guarded("MediumList.Get", [&] {
        const QTreeWidgetItem* item = selectedItem();
        return item ? item->text(lastColumn()) : QString();
    });
}

QString MediumList::GetR(int row) const
{
    return guarded("MediumList.GetR", [&] { return rowOrThrow(row)->text(lastColumn()); });
}

QString MediumList::GetC(int row) const
{
    return guarded("MediumList.GetC", [&] { return rowOrThrow(row)->data(0, KeyRole).toString(); });
}

void MediumList::SelectRow(const QString& value)
{
    guarded("MediumList.SelectRow", [&] {
        // Row 0 is never compared: the windows keep a heading or an overview there.
        QTreeWidgetItem* item = row(0);
        // An empty list leaves `item` null and the loop does not start. Rows inside closed folders
        // are not reached.
        for (item = item ? itemBelow(item) : nullptr; item; item = itemBelow(item)) {
            if (item->text(lastColumn()).compare(value, Qt::CaseInsensitive) == 0) {
                setCurrentItem(item);
                item->setSelected(true);
                return;
            }
        }
    });
}

void MediumList::CheckRow(const QString& key, bool state)
{
    guarded("MediumList.CheckRow", [&] {
        for (QTreeWidgetItem* item = topLevelItem(0); item; item = itemBelow(item)) {
            // A row without a key reads as "", so an empty key matches the first such row. The
            // search ends at the first match even if that row has no check box.
            if (item->data(0, KeyRole).toString().compare(key, Qt::CaseInsensitive) == 0) {
                // Only a check-box cell shows a state; another cell stays as it is.
                if (item->data(CheckColumn, Qt::CheckStateRole).isValid())
                    item->setCheckState(CheckColumn, state ? Qt::Checked : Qt::Unchecked);
                return;
            }
        }
    });
}

} // namespace kestovan
