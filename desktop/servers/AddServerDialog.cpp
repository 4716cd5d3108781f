/*
 * Builds the dialog's controls, lets the user pick a name, folder and country, and hands name and
 * folder to ServerCreation. The constructor only creates and wires the controls; the first show
 * event fills in the default folder and the country list. From then on m_newDataPath is the path
 * that Add uses, while m_dataPathText is what the label stands for, and showDataPath and
 * takeFolder keep them in step. Closing goes through done(), which refreshes the registry once
 * with m_id. The opened and closed flags are not reset, so one object serves one opening.
 */
#include "desktop/servers/AddServerDialog.h"

#include "common/InstallPaths.h"
#include "common/ShellForm.h"
#include "desktop/core/App.h"
#include "desktop/core/Dialogs.h"
#include "desktop/core/HandleModule.h"
#include "desktop/core/Loc.h"
#include "desktop/core/StatusLog.h"
#include "desktop/monitor/Registry.h"
#include "desktop/servers/ServerCreation.h"
#include "desktop/store/DataModule.h"
#include "desktop/ui/controls/Anchoring.h"
#include "desktop/ui/controls/Button.h"
#include "desktop/ui/controls/MediumEdit.h"
#include "desktop/ui/controls/MediumStatic.h"
#include "desktop/ui/controls/SystemPop.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMenuBar>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <cmath>

namespace kestovan {

namespace {

// Lets a long path wrap after each folder: a label breaks lines only where
// the text allows it, and a path has no blanks of its own to break at.
constexpr QChar BreakHere{0x200B};

// Entries that the file manager keeps for itself do not make a folder "in use".
bool holdsEntries(const QString& folder)
{
    // Without QDir::Hidden the listing leaves hidden entries out, so on Unix a folder with nothing
    // but dot files counts as empty.
    return !QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty();
}

QString child(const QString& folder, const char* name)
{
    return paths::childNoCase(folder, QString::fromLatin1(name));
}

} // namespace

AddServerDialog::AddServerDialog(KMonitor::Registry& registry, QWidget* mainWindow,
                                 std::unique_ptr<ServerCreation> creation)
    : QDialog(mainWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowCloseButtonHint),
      m_registry(registry),
      m_creation(creation ? std::move(creation) : std::make_unique<ServerCreation>())
{
    setObjectName(QStringLiteral("AddServerDialog"));
    setWindowTitle(Loc::AddServerDialog());
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(ContentSize);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::white);
    setPalette(background);
    setAutoFillBackground(true);
    // The controls stand in a content area of their own, so that the menu
    // bar, when one is attached, lies above their coordinates.
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("AddServerDialogContent"));
    m_content->setFixedSize(ContentSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_content);
    // Needs m_content, which is the parent of the controls made there.
    CreateControls();
}

// `bar` must not be null, as its size hint is read here. With a hint 22 high the dialog becomes
// 340 by 266, and the controls keep their coordinates inside m_content.
void AddServerDialog::setMenuBar(QMenuBar* bar)
{
    layout()->setMenuBar(bar);
    // The content keeps its size; the dialog grows by the bar.
    setFixedSize(ContentSize.width(), ContentSize.height() + bar->sizeHint().height());
}

AddServerDialog::~AddServerDialog() = default;

// Creates the controls before naming, placing and connecting them, as those steps use the
// pointers. Qt's default focus chain follows the order of construction, so moving a line in the
// first block can change the tabbing.
void AddServerDialog::CreateControls()
{
    m_nameEdit = new MediumEdit(m_content);
    m_nameCaption = new MediumStatic(Loc::PrefPanelGeneralServerName(), m_content);
    m_selectFolderButton = new Button(Loc::PrefPanelBackupSelectFolder(), m_content);
    m_dataPathTx = new MediumStatic(m_content);
    m_saveButton = new Button(Loc::AAdd(), m_content);
    m_cancelButton = new Button(Loc::ACancel(), m_content);
    m_heading = new MediumStatic(Loc::AddServerDialog(), m_content);
    m_dataPathCaption = new MediumStatic(Loc::PrefPanelGeneralDataPath(), m_content);
    m_countryCaption = new MediumStatic(Loc::PrefPanelGeneralCountry(), m_content);
    m_countrySelect = new SystemPop(m_content);

    m_nameEdit->setObjectName(QStringLiteral("NameEdit"));
    m_nameCaption->setObjectName(QStringLiteral("Label11"));
    m_selectFolderButton->setObjectName(QStringLiteral("SelectFolderButton"));
    m_dataPathTx->setObjectName(QStringLiteral("DataPathTx"));
    m_saveButton->setObjectName(QStringLiteral("GeneralSaveButton"));
    m_cancelButton->setObjectName(QStringLiteral("GeneralCancelButton"));
    m_heading->setObjectName(QStringLiteral("StaticText112"));
    m_dataPathCaption->setObjectName(QStringLiteral("Label111"));
    m_countryCaption->setObjectName(QStringLiteral("Label1111"));
    m_countrySelect->setObjectName(QStringLiteral("CountrySelect"));

    // The captions are a little taller than their line, so that no descender
    // is cut; each stays centred on the control it names.
    const Anchors fixed = Anchor::Left | Anchor::Top;
    // clang-format off
    place(m_heading,            { 20,  14, 300, 20}, fixed);
    // The fields end at 135 + 185 = 320, which leaves the same margin of 20 in the 340 wide
    // content as on the left; the save button ends there too (220 + 100).
    place(m_nameEdit,           {135,  44, 185, 22}, fixed);
    place(m_nameCaption,        { 20,  47, 110, 17}, fixed);
    place(m_selectFolderButton, {135,  82, 185, 22}, fixed);
    place(m_dataPathCaption,    { 20,  84, 110, 17}, fixed);
    // Ends at 108 + 46 = 154, two above the country pop-up, so the label has no room to grow;
    // showDataPath shortens the text to fit instead.
    place(m_dataPathTx,         {135, 108, 185, 46}, fixed);
    place(m_countrySelect,      {135, 156, 185, 22}, fixed);
    place(m_countryCaption,     { 20, 158, 110, 17}, fixed);
    place(m_cancelButton,       { 20, 201, 100, 23}, fixed);
    place(m_saveButton,         {220, 201, 100, 23}, fixed);
    // clang-format on

    m_dataPathTx->setWordWrap(true);
    m_dataPathTx->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_dataPathTx->setCursor(Qt::PointingHandCursor);
    // The label acts as a link through eventFilter, which underlines it on hover and opens the
    // folder on release.
    m_dataPathTx->installEventFilter(this);
    // The bold face is set when the label emits Open, starting from the font it has at that
    // moment, so only the weight changes.
    connect(m_heading, &MediumStatic::Open, this, [this] {
        QFont bold = m_heading->font();
        bold.setBold(true);
        m_heading->setFont(bold);
    });

    connect(m_selectFolderButton, &Button::Action, this,
            &AddServerDialog::SelectFolderButton_Action);
    connect(m_saveButton, &Button::Action, this, &AddServerDialog::GeneralSaveButton_Action);
    connect(m_cancelButton, &Button::Action, this, &AddServerDialog::GeneralCancelButton_Action);
    // Connected before the pop-up is filled, so filling it in Event_Open also runs
    // CountrySelect_Change.
    connect(m_countrySelect, &QComboBox::currentIndexChanged, this,
            &AddServerDialog::CountrySelect_Change);
}

// A main window at left 100, top 50 and 1000 wide puts a 340 wide dialog at x = 100 + 500 - 170 =
// 430 and y = 150. Halves are kept until the end and then cut towards zero, so a width of 1001
// gives 430 as well.
QPoint AddServerDialog::placeOn(const QRect& mainWindow, const QSize& dialog)
{
    const double left = mainWindow.left() + mainWindow.width() / 2.0 - dialog.width() / 2.0;
    return {static_cast<int>(std::trunc(left)), mainWindow.top() + BelowMainWindowTop};
}

QString AddServerDialog::DataPathText() const
{
    return m_dataPathText;
}

// Keeps the whole path in m_dataPathText and puts a copy fitted to the label on screen. The fit is
// measured with the label's present font and size, so a later change of either does not refit the
// text.
void AddServerDialog::showDataPath(const QString& shellPath)
{
    m_dataPathText = shellPath;
    const QFontMetrics metrics(m_dataPathTx->font());
    const QRect room = m_dataPathTx->contentsRect();
    // Wraps the text at the label's width in a rectangle ten times its height, so that the true
    // wrapped height comes back and can be compared with the room there is.
    const auto fits = [&](const QString& text) {
        return metrics
                   .boundingRect(QRect(0, 0, room.width(), 10 * room.height()),
                                 Qt::AlignLeft | Qt::TextWordWrap, text)
                   .height() <= room.height();
    };
    // The break marks go into the displayed copy only. In m_dataPathText or the tooltip they would
    // become invisible characters of the path, and the folder could no longer be opened by it.
    const auto breakable = [](QString text) {
        return text.replace(QLatin1Char('/'), QString(QLatin1Char('/')) + BreakHere);
    };
    // A path too long for the label loses its middle; the whole path is in
    // the tooltip and is what the link opens.
    QString shown = breakable(shellPath);
    // Each pass drops one more character from the middle: of 60 characters the first pass keeps
    // 59, 29 from the start and 30 from the end. At the last pass one character is left, so the
    // loop ends even if nothing fits; an empty path never enters it.
    for (qsizetype cut = 1; !fits(shown) && cut < shellPath.size(); ++cut) {
        const qsizetype keep = shellPath.size() - cut;
        shown = breakable(shellPath.left(keep / 2)) + QChar(0x2026) +
                breakable(shellPath.right(keep - keep / 2));
    }
    m_dataPathTx->setText(shown);
    m_dataPathTx->setToolTip(shellPath);
}

void AddServerDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The controls have styled themselves by now, so the country list exists.
    if (!m_opened) {
        // Qt sends a show event again whenever a hidden dialog reappears. The flag keeps a second
        // one from putting the default folder back over a chosen one.
        m_opened = true;
        Event_Open();
    }
}

void AddServerDialog::Event_Open()
{
    if (const QWidget* main = parentWidget())
        move(placeOn(main->geometry(), size()));

    // Without an App or a default folder, m_newDataPath and the label stay empty until a folder is
    // chosen; the country list is filled all the same.
    App* app = App::instance();
    const QString folder = app ? app->DefaultDataFolder(true) : QString();
    if (!folder.isEmpty())
        m_newDataPath = toShellForm(folder);

    // Filling the pop-up may pass through "no selection"; the home country
    // must survive that.
    const QString home = HandleModule::HomeCountry;
    // Each index change runs CountrySelect_Change, which overwrites HomeCountry with the pop-up's
    // current value. Hence the copy taken before SetMode and written back after Set.
    m_countrySelect->SetMode(QStringLiteral("country"));
    m_countrySelect->Set(home);
    HandleModule::HomeCountry = home;

    if (!folder.isEmpty()) {
        StatusLog::instance().Log(QStringLiteral("DataPath = ") + QDir::toNativeSeparators(folder));
        showDataPath(m_newDataPath);
    }
}

void AddServerDialog::SelectFolderButton_Action()
{
    guarded("AddServerDialog.SelectFolderButton.Action", [&] {
        QString folder = dialogs().ChooseFolder(Loc::PrefPanelBackupSelectFolder(),
                                                fromShellForm(m_newDataPath));
        // An empty answer is treated like an invalid folder: the message appears and the earlier
        // path stays.
        if (folder.isEmpty() || !DataModule::Valid(folder)) {
            dialogs().Message(QStringLiteral("Problem mit dem ausgewählten Ordner!"));
            return;
        }
        folder = QFileInfo(folder).absoluteFilePath();
        // The Database folder itself was picked: its parent is meant.
        const QString parent = QFileInfo(folder).absolutePath();
        // Picking "/srv/data/Database" thus gives "/srv/data", provided that the parent is valid
        // too; otherwise the picked folder itself is kept. Case is ignored in the name.
        if (QFileInfo(folder).fileName().compare(QStringLiteral("Database"), Qt::CaseInsensitive) ==
                0 &&
            parent != folder && DataModule::Valid(parent))
            folder = parent;

        // An empty folder is taken at once. In one that has entries, a valid Database folder with
        // a valid Modules inside is refused, and one without Modules is accepted silently. With no
        // valid Database the message is shown and the folder is still taken.
        if (holdsEntries(folder)) {
            const QString database = child(folder, "Database");
            if (DataModule::Valid(database)) {
                if (DataModule::Valid(child(database, "Modules"))) {
                    dialogs().Message(Loc::AddServerDialogModulesFolderError());
                    return;
                }
            } else {
                dialogs().Message(Loc::AddServerDialogConfirm());
            }
        }
        takeFolder(folder);
    });
}

// The log line reads DataPathText(), which showDataPath sets, so the label must be updated before
// logging.
void AddServerDialog::takeFolder(const QString& folder)
{
    m_newDataPath = toShellForm(QDir::toNativeSeparators(folder));
    showDataPath(m_newDataPath);
    StatusLog::instance().Log(DataPathText());
}

bool AddServerDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_dataPathTx)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    // Returning false lets the label handle the hover events itself as well.
    case QEvent::Enter:
    case QEvent::Leave: {
        QFont font = m_dataPathTx->font();
        font.setUnderline(event->type() == QEvent::Enter);
        m_dataPathTx->setFont(font);
        return false;
    }
    case QEvent::MouseButtonPress:
        // Claimed, so that the release comes here wherever it happens.
        return true;
    case QEvent::MouseButtonRelease:
        DataPathTx_MouseUp();
        return true;
    default:
        return false;
    }
}

// Opens the whole path, not the shortened text on the label; with no path set a click does
// nothing.
void AddServerDialog::DataPathTx_MouseUp()
{
    guarded("AddServerDialog.DataPathTx.MouseUp", [&] {
        const QString path = DataPathText();
        if (!path.isEmpty())
            dialogs().OpenFolder(fromShellForm(path));
    });
}

void AddServerDialog::GeneralSaveButton_Action()
{
    guarded("AddServerDialog.GeneralSaveButton.Action", [&] {
        // A failed Save leaves the dialog open with the entries intact and m_id empty, so the user
        // can correct them and try again.
        if (!m_creation->Save(m_nameEdit->text(), m_newDataPath))
            return;
        // Must precede close(), which leads through done() and Event_Close() to
        // RefreshServerlist(m_id); set later, the new server would not be selected. QDialog turns
        // close() into a reject, so the result code does not tell an Add from a cancel, but tID()
        // does.
        m_id = m_creation->tID();
        close();
    });
}

void AddServerDialog::GeneralCancelButton_Action()
{
    guarded("AddServerDialog.GeneralCancelButton.Action", [&] { close(); });
}

// Writes the choice to the shared HomeCountry at once, without waiting for Add; the dialog keeps
// no copy, and Save is passed only the name and path.
void AddServerDialog::CountrySelect_Change()
{
    HandleModule::HomeCountry = m_countrySelect->Get();
}

void AddServerDialog::done(int result)
{
    // Escape and the close box arrive here as well as Add and Cancel.
    if (!m_closed) {
        // Set before Event_Close(), so that a further done(), even one arriving during the
        // refresh, does not read the server list twice.
        m_closed = true;
        Event_Close();
    }
    // Comes last: the list is refreshed before QDialog hides the dialog and reports that it has
    // finished.
    QDialog::done(result);
}

void AddServerDialog::Event_Close()
{
    RefreshServerlist(m_id);
}

void AddServerDialog::RefreshServerlist(const QString& id)
{
    guarded("AddServerDialog.RefreshServerlist", [&] {
        // Running servers keep their state across the reading; nothing is started.
        m_registry.ReadConfigurations(true);
        // Follows the reading, so that the request to select `id` goes out when the registry has
        // already read the new server's configuration.
        Q_EMIT m_registry.serverSelectionRequested(id);
    });
}

} // namespace kestovan
