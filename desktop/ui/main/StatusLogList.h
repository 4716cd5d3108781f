// The status log of the main window: one row per message of the application,
// the newest kept in view. In a window of normal height the newest row is the
// top visible one; in a tall window the last twelve rows show and the newest
// is selected. Each row keeps the message as its caller gave it, so that a
// click can act on the path a row names even where the shown text has lost
// characters to the log's filter.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>

namespace kestovan {

class StatusLogModel final : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void append(const QString& row, const QString& message);
    void clear();
    QString row(int index) const { return m_rows.at(index); }
    QString message(int index) const { return m_messages.at(index); }

private:
    QStringList m_rows;
    QStringList m_messages;
};

class MyServerStatusListbox final : public QListView
{
    Q_OBJECT

public:
    static constexpr int RowHeight = 18;
    static constexpr int TextSize = 12;
    // Above this window height the log shows its last rows and selects the newest.
    static constexpr int TallFrom = 701;
    static constexpr int TallRows = 12;
    static constexpr auto FirstRow = "Logs...";

    // `windowHeight` tells the height of the window's content area.
    MyServerStatusListbox(std::function<int()> windowHeight, QWidget* parent = nullptr);

    void Addrow(const QString& row, const QString& message);
    void Addrow(const QString& row) { Addrow(row, row); }
    void DeleteAllRows();

    int rowCount() const { return m_model.rowCount(); }
    QString rowText(int row) const { return m_model.row(row); }
    QString rowMessage(int row) const { return m_model.message(row); }
    // The index of the top visible row, and of the selected one (-1 for none).
    int topRow() const;
    int selectedRow() const;
    // Shows the last twelve rows and selects the newest.
    void showNewest();

Q_SIGNALS:
    // A click on a row.
    void CellClick(int row);

protected:
    // The newest row stays in view while the window's height changes.
    void resizeEvent(QResizeEvent* event) override;

private:
    void position();

    StatusLogModel m_model;
    std::function<int()> m_windowHeight;
    // Rows come in bursts; the view is positioned once per turn of the event
    // loop, before anything is painted, not once per row.
    QTimer m_positioning;
};

// The folder or file that a log message names behind "datapath:" (the first
// occurrence, in any case, is dropped), read as a shell-form path: only an
// absolute path that exists and is a folder or a file that is not executable.
std::optional<QString> openableInLogMessage(const QString& message);

} // namespace kestovan
