/*
 * Keeps the status log as rows with a message behind each, shows them in a list that follows its
 * newest row, and decides which logged path may be opened. Adding or clearing rows changes the
 * model at once but only starts a zero-length timer, so the view moves when control returns to the
 * event loop. That timer and each resize end in the same positioning step, which chooses the
 * layout by the window's height.
 */
#include "desktop/ui/main/StatusLogList.h"

#include "common/ShellForm.h"
#include "desktop/core/BuilderModule.h"

#include <QFileInfo>
#include <QScrollBar>
#include <algorithm>

namespace kestovan {

int StatusLogModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant StatusLogModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_rows.at(index.row());
    return {};
}

void StatusLogModel::append(const QString& row, const QString& message)
{
    const int at = static_cast<int>(m_rows.size());
    // The model must announce the new row's number before the lists change: with five rows, at is
    // 5. Both lists grow together, so one row number finds the text and its message.
    beginInsertRows({}, at, at);
    m_rows.append(row);
    m_messages.append(message);
    endInsertRows();
}

void StatusLogModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_messages.clear();
    endResetModel();
}

MyServerStatusListbox::MyServerStatusListbox(std::function<int()> windowHeight, QWidget* parent)
    : QListView(parent), m_windowHeight(std::move(windowHeight))
{
    setModel(&m_model);
    setUniformItemSizes(true);
    // Scrolling per item makes the scroll bar's value a row number, which the positioning code
    // relies on. The hidden bar still scrolls the view.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFont(BuilderModule::SystemFont(TextSize, false));
    setStyleSheet(QStringLiteral("QListView { border: 1px solid #d6d8d8; background: transparent; }"
                                 "QListView::item { height: %1px; }")
                      .arg(RowHeight));
    // Restarting a pending single shot merges a burst of added rows into one positioning.
    m_positioning.setSingleShot(true);
    m_positioning.setInterval(0);
    connect(&m_positioning, &QTimer::timeout, this, &MyServerStatusListbox::position);
    connect(this, &QListView::clicked, this,
            [this](const QModelIndex& index) { Q_EMIT CellClick(index.row()); });
    Addrow(QLatin1String(FirstRow));
}

void MyServerStatusListbox::Addrow(const QString& row, const QString& message)
{
    m_model.append(row, message);
    m_positioning.start();
}

void MyServerStatusListbox::DeleteAllRows()
{
    m_model.clear();
    m_positioning.start();
}

int MyServerStatusListbox::topRow() const
{
    const QModelIndex top = indexAt(QPoint(1, 1));
    // An empty list also gives 0, so the result does not prove that a row exists.
    return top.isValid() ? top.row() : 0;
}

int MyServerStatusListbox::selectedRow() const
{
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void MyServerStatusListbox::showNewest()
{
    const int last = rowCount() - 1;
    if (last < 0)
        return;
    // With twelve rows to show and last = 20, the bar goes to 9 and rows 9 to 20 are visible.
    verticalScrollBar()->setValue(std::max(0, last - (TallRows - 1)));
    setCurrentIndex(m_model.index(last));
    // A log dragged shorter than twelve rows still shows its newest row.
    scrollTo(m_model.index(last), QAbstractItemView::EnsureVisible);
    viewport()->update();
}

void MyServerStatusListbox::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    position();
}

void MyServerStatusListbox::position()
{
    // Positioning now makes a pending timer run redundant.
    m_positioning.stop();
    const int last = rowCount() - 1;
    if (last < 0) {
        verticalScrollBar()->setValue(0);
    } else if (m_windowHeight() < TallFrom) {
        // The view may not hold as many rows as the scroll bar reaches yet;
        // scrollTo puts the newest row at the top once it does.
        verticalScrollBar()->setValue(last);
        scrollTo(m_model.index(last), QAbstractItemView::PositionAtTop);
    } else {
        showNewest();
        return;
    }
    viewport()->update();
}

std::optional<QString> openableInLogMessage(const QString& message)
{
    static const QString marker = QStringLiteral("datapath:");
    QString text = message;
    const qsizetype at = text.indexOf(marker, 0, Qt::CaseInsensitive);
    // Only the first marker goes: "datapath:/srv/data" leaves "/srv/data".
    if (at >= 0)
        text.remove(at, marker.size());
    const QString path = fromShellForm(text);
    if (!path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    const QFileInfo item(path);
    if (!item.exists())
        return std::nullopt;
    // Directories are tested first because they usually carry the execute permission too, which
    // rules out a file.
    if (item.isDir() || (item.isFile() && !item.isExecutable()))
        return item.absoluteFilePath();
    return std::nullopt;
}

} // namespace kestovan
