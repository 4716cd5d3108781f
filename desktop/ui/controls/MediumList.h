// The list of the windows: a multi-column list with folder rows, in the system
// font at 12 pixels with 18-pixel rows, and a few operations that keep a value
// or a key beside a row's text and find the row again by it:
//
//   - the row's value is the text of its last column (Add, Get, GetR, SelectRow);
//   - the row's key is kept with its first cell (AddC, AddBC, GetC, CheckRow);
//   - AddC and AddBC can give a row a check box in column 1 (CheckRow sets it).
//
// Rows are numbered from 0 in the order the list shows them: a folder's
// children count as rows while the folder is open. The last column is taken
// anew at each call, so a one-column list keeps the value in column 0 and shows it.
#pragma once

#include <QTreeWidget>

namespace kestovan {

class MediumList : public QTreeWidget
{
    Q_OBJECT

public:
    static constexpr int TextSize = 12;
    static constexpr int RowHeight = 18;

    explicit MediumList(QWidget* parent = nullptr);

    // An ordinary row: the text in column 0, then the value in the last column.
    void Add(const QString& text, const QString& value);
    // As above, with a second text in column 1 before the value is written.
    void Add(const QString& text, const QString& second, const QString& value);
    // The same as a folder row, which can show child rows.
    void AddFolder(const QString& text, const QString& second, const QString& value);
    void AddFolder(const QString& text, const QString& second);
    // A row with its key; a check box in column 1 when `check`, else bold text.
    void AddC(const QString& text, const QString& key, bool folder, bool check);
    // An ordinary row with its key and a check box in column 1; underlined text on request.
    void AddBC(const QString& text, const QString& key, bool underline);

    // The selected row's text in `column`, or in the last column; "" without a selection.
    QString Get(int column) const;
    QString Get() const;
    // Row `row`'s text in the last column.
    QString GetR(int row) const;
    // Row `row`'s key; "" for a row without one.
    QString GetC(int row) const;

    // Selects the first row after row 0 whose value matches in any letter case,
    // as a user's selection would (the selection handlers run); no match keeps
    // the selection.
    void SelectRow(const QString& value);
    // Sets the check box of the first row whose key matches in any letter case.
    void CheckRow(const QString& key, bool state);

    // Rows as shown, and the selected one (-1 for none).
    int rowCount() const;
    QTreeWidgetItem* row(int index) const;
    int selectedRow() const;
    void setSelectedRow(int index);

    int defaultRowHeight() const { return m_rowHeight; }
    void setDefaultRowHeight(int height);

signals:
    void Open();

protected:
    bool event(QEvent* event) override;

private:
    QTreeWidgetItem* addRow(const QString& text, bool folder);
    QTreeWidgetItem* rowOrThrow(int index) const;
    QTreeWidgetItem* selectedItem() const;
    int lastColumn() const { return columnCount() - 1; }

    bool m_opened = false;
    int m_rowHeight = RowHeight;
};

} // namespace kestovan
