#include "desktop/preferences/PrefPanel.h"

#include "desktop/convert/ConvertOpeners.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Keyword.h"
#include "desktop/core/Loc.h"
#include "desktop/core/Preferences.h"
#include "desktop/preferences/BackupPane.h"
#include "desktop/preferences/DatabasePane.h"
#include "desktop/preferences/GeneralPane.h"
#include "desktop/preferences/IPFilterDialog.h"
#include "desktop/preferences/ModulesPane.h"
#include "desktop/preferences/PaneLayout.h"
#include "desktop/preferences/PrefBackupClass.h"
#include "desktop/preferences/PrefGeneralClass.h"
#include "desktop/preferences/PrefServerClass.h"
#include "desktop/preferences/PrefVatClass.h"
#include "desktop/preferences/ServerAccessPane.h"
#include "desktop/preferences/ToolsPane.h"
#include "desktop/preferences/VatPane.h"
#include "desktop/ui/controls/MediumList.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

namespace kestovan {

using namespace panes;

namespace {

QPointer<PrefPanel> s_open;

struct Row
{
    QString caption;
    const char* tag;
};

// The navigation rows, in order. A tag names its page only through
// NavigationList_Change.
QList<Row> rows()
{
    return {{Loc::PrefPanelGeneral(), "general"},
            {Loc::PrefPanelModules(), "module"},
            {Loc::PrefPanelServer(), "server"},
            {Loc::PrefPanelDatabase(), "database"},
            {Loc::PrefPanelBackup(), "backup"},
            {QStringLiteral("Tools"), "tools"},
            {QStringLiteral("Mehrwertsteueranpassung"), "Mehrwertsteueranpassung"}};
}

constexpr int GeneralRow = 0;
constexpr int NoRow = -1;

bool sameId(const QString& a, const QString& b)
{
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

template <typename Model> void replied(Model& model, const QString& value)
{
    // The box comes after the model has taken the reply: replies that arrive
    // while it is open find the model as they would without it.
    switch (model.Replied(value)) {
    case Model::Reply::Read:
        model.Set(value);
        break;
    case Model::Reply::NotStored:
        dialogs().Message(PrefRecord::notStoredMessage());
        break;
    case Model::Reply::Stored:
    case Model::Reply::Overtaken:
        break;
    }
}

// The reads that a page's model still waited for when the page was dropped:
// left, or the window closed, after a save that the server had not yet
// answered. The server answers in the order it was asked, so these replies
// come before those of a page opened later for the same record.
struct LeftReads
{
    QString serverId;
    QString record;
    QList<std::optional<QString>> unanswered; // as the model kept them
};

QList<LeftReads>& leftReads()
{
    static QList<LeftReads> all;
    return all;
}

// A model about to be dropped hands over what it still waits for, so that a
// save it made is still confirmed, or said to have failed, with no page.
template <typename Model> void keepUnanswered(Model* model)
{
    if (!model)
        return;
    QList<std::optional<QString>> unanswered = model->takeUnanswered();
    if (unanswered.isEmpty())
        return;
    for (LeftReads& left : leftReads()) {
        if (sameId(left.serverId, model->ServerID) &&
            PrefRecord::is(left.record, model->record())) {
            left.unanswered.append(unanswered);
            return;
        }
    }
    leftReads().append({model->ServerID, model->record(), std::move(unanswered)});
}

// True when the reply answers a read of a dropped page; a write it answers
// with another value was not stored, and the administrator is told.
bool answersLeftRead(const QString& serverId, const PrefRecord::Reply& reply)
{
    QList<LeftReads>& all = leftReads();
    for (auto left = all.begin(); left != all.end(); ++left) {
        if (!sameId(left->serverId, serverId) || !PrefRecord::is(reply.name, left->record))
            continue;
        const std::optional<QString> written = left->unanswered.takeFirst();
        // A later write tells for itself.
        const bool overtaken =
            std::any_of(left->unanswered.cbegin(), left->unanswered.cend(),
                        [](const std::optional<QString>& later) { return later.has_value(); });
        if (left->unanswered.isEmpty())
            all.erase(left);
        if (written && *written != reply.value && !overtaken)
            dialogs().Message(PrefRecord::notStoredAfterLeavingMessage());
        return true;
    }
    return false;
}

} // namespace

PrefPanel* PrefPanel::instance()
{
    return s_open.data();
}

PrefPanel& PrefPanel::open(PrefServers& servers)
{
    if (!s_open) {
        s_open = new PrefPanel(servers);
        s_open->centre();
        s_open->QWidget::show();
    }
    return *s_open;
}

void PrefPanel::deliver(const QString& serverId, const QString& reply)
{
    const PrefRecord::Reply record = PrefRecord::split(reply);
    if (PrefRecord::is(record.name, PrefRecord::IPFilter)) {
        if (IPFilterDialog* editor = IPFilterDialog::instance())
            editor->Set(serverId, record.value);
        return;
    }
    if (answersLeftRead(serverId, record))
        return;
    if (PrefPanel* window = instance())
        window->SetV(serverId, reply);
}

void PrefPanel::statusChanged(PrefServers& servers)
{
    guarded("PrefPanel.statusChanged", [&] {
        // A dropped page's reads whose server no longer runs are never
        // answered; a save among them may be lost.
        bool lost = false;
        QList<LeftReads>& all = leftReads();
        for (auto left = all.begin(); left != all.end();) {
            const std::optional<kestovan::PrefServer> server = servers.server(left->serverId);
            if (server && server->running) {
                ++left;
                continue;
            }
            lost = lost || std::any_of(left->unanswered.cbegin(), left->unanswered.cend(),
                                       [](const std::optional<QString>& written) {
                                           return written.has_value();
                                       });
            left = all.erase(left);
        }
        if (lost)
            dialogs().Message(PrefRecord::unconfirmedAfterLeavingMessage());
    });
    if (PrefPanel* window = instance())
        window->ServerStatusChanged();
}

PrefPanel::PrefPanel(PrefServers& servers) : m_servers(servers)
{
    setObjectName(QStringLiteral("PrefPanel"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Loc::PrefPanelTitle());
    setMinimumSize(SmallestSize);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinimizeButtonHint);
    // The controls stand in a content area of their own, so that the menu
    // bar, when one is attached, lies above their coordinates.
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("PrefPanelContent"));
    content->resize(WindowSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
    resize(WindowSize);

    NavigationList = list(content, "NavigationList", 2);
    for (const Row& row : rows())
        NavigationList->Add(row.caption, QString::fromLatin1(row.tag));
    MainPanel = new QStackedWidget(content);
    MainPanel->setObjectName(QStringLiteral("MainPanel"));
    Headline = label(content, "Headline", Loc::PrefPanelTitle(), Text::Medium, true);
    kestovan::place(NavigationList, {20, 43, 180, 405}, TopLeft);
    kestovan::place(MainPanel, PanelRect, TopLeftRight | Anchor::Bottom);
    kestovan::place(Headline, {20, 11, 599, 20}, TopLeftRight);

    const auto serverId = [this] { return ServerID; };
    m_vatPane = new VatPane(MainPanel);
    m_generalPane = new GeneralPane(MainPanel);
    m_modulesPane = new ModulesPane(MainPanel, m_servers, serverId);
    m_databasePane = new DatabasePane(MainPanel, m_servers, serverId);
    m_backupPane = new BackupPane(MainPanel);
    m_serverPane = new ServerAccessPane(MainPanel);
    m_toolsPane = new ToolsPane(MainPanel, m_servers, serverId);
    QWidget* pages[PageCount] = {m_vatPane,     m_generalPane,  new QWidget(MainPanel),
                                 m_modulesPane, m_databasePane, m_backupPane,
                                 m_serverPane,  m_toolsPane};
    for (QWidget* page : pages) {
        page->resize(PanelRect.size());
        MainPanel->addWidget(page);
    }
    // The UUID repair works on the shared cluster only.
    m_toolsPane->showRepair(Preferences::Betafunction);

    connect(NavigationList, &MediumList::itemSelectionChanged, this,
            [this] { NavigationList_Change(NavigationList->selectedRow()); });
    connect(m_serverPane, &ServerAccessPane::filterListRequested, this, [this] {
        guarded("PrefPanel.ServerFilterButton.Action",
                [&] { IPFilterDialog::open(this).Init(ServerID, m_servers.sender(ServerID)); });
    });
    connect(m_vatPane, &VatPane::saveRequested, this, [this] { saveVat(); });
    connect(m_toolsPane, &ToolsPane::uuidRepairRequested, this, &PrefPanel::uuidRepairRequested);
    // The repair window is modal over this one and returns when it has closed.
    connect(this, &PrefPanel::uuidRepairRequested, this, [this](const QString& id) {
        guarded("PrefPanel.Tools_uuid.Action", [&] { openUuidRepair(id, this); });
    });
    connect(m_modulesPane, &ModulesPane::moduleEditorRequested, this,
            &PrefPanel::moduleEditorRequested);
    auto* closing = new QShortcut(QKeySequence::Close, this);
    connect(closing, &QShortcut::activated, this, &QWidget::close);

    HandleModule::PrefPanelVisible = true;
}

PrefPanel::~PrefPanel()
{
    keepUnanswered(m_server.get());
    keepUnanswered(m_backup.get());
    keepUnanswered(m_vat.get());
    // The panes go with the window; their models must not outlive them.
    m_serverPane->setModel(nullptr);
    m_backupPane->setModel(nullptr);
    m_generalPane->setModel(nullptr);
    m_vatPane->setModel(nullptr);
    HandleModule::PrefPanelVisible = false;
}

void PrefPanel::setMenuBar(QMenuBar* bar)
{
    layout()->setMenuBar(bar);
    // The content keeps its size; the window grows by the bar.
    resize(WindowSize.width(), WindowSize.height() + bar->sizeHint().height());
    centre();
}

void PrefPanel::centre()
{
    // A new window opens in the middle of the main screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void PrefPanel::ServerListChanged(qint64 selected)
{
    guarded("PrefPanel.ServerListChanged", [&] {
        if (ServerID.isEmpty() || !isVisible())
            return;
        if (const std::optional<kestovan::PrefServer> server = m_servers.server(ServerID)) {
            // Still there, perhaps renamed on the general page.
            showTitle(*server);
            return;
        }
        // The window's server was removed: what its pages hold has nowhere
        // left to be saved, so nothing is asked.
        dropPages();
        if (m_servers.idAt(1).isEmpty()) {
            close();
            return;
        }
        Set(m_servers.idAt(selected).isEmpty() ? 1 : selected, QString());
    });
}

void PrefPanel::showTitle(const kestovan::PrefServer& server)
{
    const QString title = Loc::PrefPanelTitle() + QLatin1Char(' ') +
                          BuilderModule::ShownName(server.settings.name) + QStringLiteral(" (") +
                          server.settings.id + QLatin1Char(')');
    setWindowTitle(title);
    Headline->setText(title);
}

void PrefPanel::dropPages()
{
    m_generalPane->setModel(nullptr);
    m_general.reset();
    m_backupPane->setModel(nullptr);
    m_backup.reset();
    m_serverPane->setModel(nullptr);
    m_server.reset();
    m_vatPane->setModel(nullptr);
    m_vat.reset();
    LastPage = 0;
}

int PrefPanel::shownPage() const
{
    return MainPanel->currentIndex();
}

void PrefPanel::show(Page page)
{
    MainPanel->setCurrentIndex(page);
}

void PrefPanel::selectRow(int row)
{
    const QSignalBlocker quiet(NavigationList);
    NavigationList->clearSelection();
    NavigationList->setSelectedRow(row);
}

bool PrefPanel::running() const
{
    const std::optional<kestovan::PrefServer> server = m_servers.server(ServerID);
    if (!server)
        throw Error(ErrorKind::NilObject, QStringLiteral("Server ") + ServerID);
    return server->running;
}

void PrefPanel::Set(qint64 number, const QString& /*tag*/)
{
    guarded("PrefPanel.Set", [&] {
        const QString id = m_servers.idAt(number);
        const std::optional<kestovan::PrefServer> server = m_servers.server(id);
        if (!server)
            throw Error(ErrorKind::OutOfBounds, QStringLiteral("Server %1").arg(number));
        // Every targeting shows the general page of the new server, after
        // asking about the page that is left while the window still names the
        // server that page belongs to. A question closed without an answer
        // keeps that server and its page.
        if (SaveLast()) {
            ServerID = server->settings.id;
            showTitle(*server);
            selectRow(NoRow);
            NavigationList_Change(NoRow);
        }
        // Shown, but not brought to the front: the main window aims this
        // window at each server selected there, and the keyboard stays with
        // the server list that selects them. The menu command raises it.
        QWidget::show();
    });
}

void PrefPanel::SetV(const QString& serverId, const QString& reply)
{
    guarded("PrefPanel.SetV", [&] {
        const PrefRecord::Reply record = PrefRecord::split(reply);
        if (PrefRecord::is(record.name, PrefRecord::ServerSetup)) {
            if (m_server && sameId(m_server->ServerID, serverId))
                replied(*m_server, record.value);
        } else if (PrefRecord::is(record.name, PrefRecord::Backup)) {
            if (m_backup && sameId(m_backup->ServerID, serverId))
                replied(*m_backup, record.value);
        } else if (PrefRecord::is(record.name, PrefRecord::Invoice)) {
            if (m_vat && sameId(m_vat->ServerID, serverId))
                replied(*m_vat, record.value);
        } else if (PrefRecord::is(record.name, PrefRecord::IPFilter)) {
            if (IPFilterDialog* editor = IPFilterDialog::instance())
                editor->Set(serverId, record.value);
        }
    });
}

bool PrefPanel::SaveLast()
{
    return guarded("PrefPanel.SaveLast", [&] {
        bool changed = false;
        switch (LastPage) {
        case GeneralPage:
            changed = m_general && m_general->AnyChanges();
            break;
        case BackupPage:
            changed = m_backup && m_backup->Modified;
            break;
        case ServerPage:
            changed = m_server && m_server->Modified;
            break;
        default:
            LastPage = 0;
            return true;
        }
        if (changed) {
            const QString answer = BuilderModule::AskUser(
                QString(), Loc::ASaveChanges(), Loc::ASave(), Loc::ACancel(), QString(), false);
            if (Keyword::Matches(answer, Keyword::Action)) {
                const bool saved = LastPage == GeneralPage  ? m_general->Save()
                                   : LastPage == BackupPage ? m_backup->Save()
                                                            : m_server->Save();
                if (!saved)
                    return false;
            } else if (!Keyword::Matches(answer, Keyword::Cancel)) {
                // Closed with Escape or the close box: neither saved nor
                // thrown away; the page stays.
                return false;
            }
        }
        switch (LastPage) {
        case GeneralPage:
            m_generalPane->setModel(nullptr);
            m_general.reset();
            break;
        case BackupPage:
            m_backupPane->setModel(nullptr);
            keepUnanswered(m_backup.get());
            m_backup.reset();
            break;
        default:
            m_serverPane->setModel(nullptr);
            keepUnanswered(m_server.get());
            m_server.reset();
            break;
        }
        LastPage = 0;
        return true;
    });
}

int PrefPanel::rowOf(qint64 page)
{
    const char* tag = page == GeneralPage  ? "general"
                      : page == BackupPage ? "backup"
                      : page == ServerPage ? "server"
                                           : nullptr;
    const QList<Row> all = rows();
    for (qsizetype row = 0; tag && row < all.size(); ++row) {
        if (qstrcmp(all.at(row).tag, tag) == 0)
            return static_cast<int>(row);
    }
    return NoRow;
}

void PrefPanel::showGeneral()
{
    show(GeneralPage);
    m_generalPane->setModel(nullptr);
    m_general.reset();
    const std::optional<kestovan::PrefServer> server = m_servers.server(ServerID);
    selectRow(GeneralRow);
    if (!server)
        return;
    const QString id = server->settings.id;
    m_general = std::make_unique<PrefGeneralClass>(
        server->settings, server->dataFolder, server->configurationFile, *m_generalPane,
        [this, id](const GeneralSettings& saved) { m_servers.applyGeneral(id, saved); },
        [this, id](qint64 basePort) {
            const std::optional<kestovan::PrefServer> now = m_servers.server(id);
            if (now && now->busy)
                return Loc::PrefPanelServerQuitFirst();
            return m_servers.portClash(id, basePort);
        });
    m_generalPane->setModel(m_general.get());
    LastPage = GeneralPage;
}

void PrefPanel::NavigationList_Change(int row)
{
    guarded("PrefPanel.NavigationList.Change", [&] {
        if (!SaveLast()) {
            // The page with its unsaved changes stays, and the list shows its
            // row again, so that the next click on any row asks anew.
            selectRow(rowOf(LastPage));
            return;
        }
        if (row < 0 || row >= NavigationList->rowCount()) {
            showGeneral();
            return;
        }
        const QString tag = NavigationList->GetR(row);
        const auto is = [&](const char* name) {
            return tag.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
        };
        if (is("general")) {
            showGeneral();
            return;
        }
        if (is("module")) {
            show(ModulesPage);
            m_modulesPane->ShowModule();
            LastPage = ModulesPage;
            return;
        }
        if (is("tools")) {
            show(ToolsPage);
            return;
        }
        if (!running()) {
            dialogs().Message(Loc::PrefPanelServerStartFirst());
            // The general page that is shown instead works as if chosen.
            showGeneral();
            return;
        }
        if (is("database")) {
            show(DatabasePage);
            LastPage = DatabasePage;
        } else if (is("backup")) {
            show(BackupPage);
            m_backup = std::make_unique<PrefBackupClass>(ServerID, m_servers.sender(ServerID),
                                                         *m_backupPane);
            m_backupPane->setModel(m_backup.get());
            LastPage = BackupPage;
        } else if (is("server")) {
            show(ServerPage);
            m_server = std::make_unique<PrefServerClass>(ServerID, m_servers.sender(ServerID),
                                                         *m_serverPane);
            m_serverPane->setModel(m_server.get());
            LastPage = ServerPage;
        } else if (is("Mehrwertsteueranpassung")) {
            const QString id = ServerID;
            m_vatPane->setModel(nullptr);
            m_vat = std::make_unique<PrefVatClass>(
                id, m_servers.sender(id), *m_vatPane,
                [this, id](const QString& place, qint64 code, const QString& message) {
                    m_servers.log(id, place, code, message);
                });
            m_vatPane->setModel(m_vat.get());
            LoadVatSettings();
            show(VatPage);
        }
    });
}

bool PrefPanel::LoadVatSettings()
{
    return guarded("PrefPanel.LoadVatSettings", [&] { return m_vat && m_vat->Request(); });
}

void PrefPanel::saveVat()
{
    guarded("PrefPanel.VatSaveButton.Action", [&] {
        if (!m_vat)
            return;
        m_servers.log(m_vat->ServerID, QStringLiteral("PrefPanel.VatSaveButton.Action"), 0,
                      QStringLiteral("Mehrwertsteuereinstellungen werden gespeichert, verbinde "
                                     "mit Datenbank(") +
                          m_vat->ServerID + QStringLiteral(") ..."));
        m_vat->Speichern();
    });
}

void PrefPanel::ServerStatusChanged()
{
    guarded("PrefPanel.ServerStatusChanged", [&] {
        bool lost = false;
        const auto check = [&](auto* model) {
            if (!model || !model->Unconfirmed())
                return;
            const std::optional<kestovan::PrefServer> server = m_servers.server(model->ServerID);
            if (!server || !server->running)
                lost = model->ConnectionLost() || lost;
        };
        check(m_server.get());
        check(m_backup.get());
        check(m_vat.get());
        if (lost)
            dialogs().Message(PrefRecord::unconfirmedMessage());
        if (IPFilterDialog* editor = IPFilterDialog::instance(); editor && editor->Confirming()) {
            const std::optional<kestovan::PrefServer> server = m_servers.server(editor->ServerID());
            if (!server || !server->running)
                editor->ConnectionLost();
        }
    });
}

void PrefPanel::closeEvent(QCloseEvent* event)
{
    // A refused save keeps the window open with its edits.
    if (!SaveLast()) {
        event->ignore();
        return;
    }
    HandleModule::PrefPanelVisible = false;
    event->accept();
}

} // namespace kestovan
