/*
 * Shows and edits a server's address list in a single modal window. open() creates the window or
 * brings the existing one forward, Init() names the server and requests its list, and the answer
 * arrives later through Set(). Save() writes the list and at once asks for it again; the next
 * answer to Set() is then a confirmation, not a list to show. The pending value in m_confirming
 * tells the two cases apart, and ConnectionLost() clears it when no answer can come.
 */
#include "desktop/preferences/IPFilterDialog.h"

#include "desktop/core/BuilderModule.h"
#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Loc.h"
#include "desktop/preferences/IPFilterRecord.h"
#include "desktop/preferences/PaneLayout.h"
#include "desktop/ui/controls/Button.h"
#include "desktop/ui/controls/MediumList.h"
#include "desktop/ui/controls/MediumStatic.h"

#include <QHeaderView>
#include <QLabel>
#include <QPointer>

namespace kestovan {

using namespace panes;

namespace {

// A QPointer turns null by itself when the dialog is destroyed, so instance() then returns null
// and open() builds a new window.
QPointer<IPFilterDialog> s_open;

} // namespace

IPFilterDialog* IPFilterDialog::instance()
{
    return s_open.data();
}

IPFilterDialog& IPFilterDialog::open(QWidget* parent)
{
    if (!s_open) {
        s_open = new IPFilterDialog(parent);
        s_open->show();
    }
    s_open->raise();
    s_open->activateWindow();
    return *s_open;
}

IPFilterDialog::IPFilterDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("IPFilterDialog"));
    // Closing by accept() or reject() also deletes the dialog, so callers should ask instance()
    // again instead of keeping a pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(Loc::IPFilterTitle());
    setFixedSize(WindowSize);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    auto* headline = label(this, "headline", Loc::IPFilterTitle(), Text::Medium, true);
    headline->setGeometry(20, 14, 240, 16);
    IPList = list(this, "IPList", 1);
    IPList->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::SelectedClicked);
    IPList->setGeometry(20, 42, 240, 257);
    AddButton = button(this, "AddButton", QStringLiteral("+"));
    AddButton->setGeometry(208, 306, 22, 22);
    DeleteButton = button(this, "DeleteButton", QStringLiteral("-"));
    DeleteButton->setGeometry(238, 306, 22, 22);
    DeleteButton->Enable(false);
    auto* cancel = button(this, "CancelButton", Loc::ACancel());
    cancel->setGeometry(20, 340, 100, 23);
    SaveButton = button(this, "SaveButton", Loc::ASave());
    SaveButton->setGeometry(160, 340, 100, 23);
    // Save stays off until Set() has delivered the stored list; saving earlier would replace it
    // with an empty one.
    SaveButton->Enable(false);

    connect(IPList, &MediumList::itemSelectionChanged, this,
            [this] { DeleteButton->Enable(!IPList->selectedItems().isEmpty()); });
    connect(AddButton, &Button::Action, this, [this] { addAddress(); });
    connect(DeleteButton, &Button::Action, this, [this] { removeSelected(); });
    connect(cancel, &Button::Action, this, &QDialog::reject);
    connect(SaveButton, &Button::Action, this, [this] { Save(); });
}

void IPFilterDialog::Init(const QString& serverId, PrefRecord::Sender send)
{
    guarded("IPFilterDialog.Init", [&] {
        m_serverId = serverId;
        // The sender must be in place before the read request below, which goes out through it.
        m_send = std::move(send);
        PrefRecord::read(m_send, PrefRecord::IPFilter);
        show();
        raise();
    });
}

void IPFilterDialog::Set(const QString& serverId, const QString& value)
{
    guarded("IPFilterDialog.Set", [&] {
        // An answer for another server, or one that comes before Init(), is ignored. Identifiers
        // match in any case, so "Main" and "main" are the same server.
        if (m_serverId.isEmpty() || serverId.compare(m_serverId, Qt::CaseInsensitive) != 0)
            return;
        if (m_confirming) {
            // The comparison is exact: the server must return the very text that was written, or
            // the save counts as not stored. The pending value is cleared first, so that the
            // dialog no longer waits, whatever the result.
            const bool stored = *m_confirming == value;
            m_confirming.reset();
            if (stored) {
                accept();
                return;
            }
            // The server keeps its old list: the edited one stays to be saved again.
            SaveButton->Enable(true);
            dialogs().Message(PrefRecord::notStoredMessage());
            return;
        }
        for (const QString& address : IPFilterRecord::addresses(value)) {
            auto* row = new QTreeWidgetItem(IPList, {address});
            // Tree items are not editable by default; without this flag the edit triggers set in
            // the constructor have no effect on the row.
            row->setFlags(row->flags() | Qt::ItemIsEditable);
        }
        SaveButton->Enable(true);
    });
}

QStringList IPFilterDialog::addresses() const
{
    QStringList list;
    for (int row = 0; row < IPList->topLevelItemCount(); ++row)
        list.append(IPList->topLevelItem(row)->text(0));
    return list;
}

void IPFilterDialog::addAddress()
{
    guarded("IPFilterDialog.AddButton.Action", [&] {
        auto* row = new QTreeWidgetItem(IPList, {DefaultAddress});
        row->setFlags(row->flags() | Qt::ItemIsEditable);
        IPList->setCurrentItem(row);
        IPList->editItem(row, 0);
    });
}

void IPFilterDialog::removeSelected()
{
    guarded("IPFilterDialog.DeleteButton.Action", [&] {
        // Deleting an item also takes it out of the tree. The loop runs over the list that
        // selectedItems() returned, which does not shrink along with the tree.
        for (QTreeWidgetItem* row : IPList->selectedItems())
            delete row;
    });
}

bool IPFilterDialog::Save()
{
    return guarded("IPFilterDialog.Save", [&] {
        // Save() can be called without the button, so the button's state serves as the lock: off
        // before the list has arrived and while a written list awaits its confirmation.
        if (SaveButton->Disabled())
            return false;
        // Leaving the current cell commits an edit in progress, so that what
        // was typed is written.
        IPList->setCurrentItem(nullptr);
        const QStringList list = addresses();
        for (const QString& address : list) {
            // One bad address stops the whole save before anything is sent, and the list stays
            // open for correction.
            if (PrefRecord::hasControlCharacters(address)) {
                dialogs().Message(PrefRecord::controlCharacterMessage(address));
                return false;
            }
        }
        const QString value = IPFilterRecord::build(list);
        // The read is requested only if the write went out. If either fails, no confirmation is
        // awaited and the Save button stays on for another try.
        if (!PrefRecord::write(m_send, PrefRecord::IPFilter, value) ||
            !PrefRecord::read(m_send, PrefRecord::IPFilter)) {
            dialogs().Message(PrefRecord::notSentMessage());
            return false;
        }
        m_confirming = value;
        SaveButton->Enable(false);
        return true;
    });
}

void IPFilterDialog::ConnectionLost()
{
    guarded("IPFilterDialog.ConnectionLost", [&] {
        // A lost connection matters here only between a save and its answer. The list may or may
        // not have been stored by then, so the edited one is kept and can be saved again.
        if (!m_confirming)
            return;
        m_confirming.reset();
        SaveButton->Enable(true);
        dialogs().Message(PrefRecord::unconfirmedMessage());
    });
}

} // namespace kestovan
