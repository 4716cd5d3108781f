// The main window with the windows it opens, connected as the application
// does: a rename in the preferences, a removal under an open preferences
// window, and the shared menus in front of each window.
#include "desktop/WindowWiring.h"

#include "WindowFixture.h"
#include "desktop/core/BuilderModule.h"
#include "desktop/core/HandleModule.h"
#include "desktop/preferences/PrefPanel.h"
#include "desktop/servers/AddServerDialog.h"
#include "desktop/ui/controls/Button.h"
#include "desktop/ui/controls/MediumEdit.h"
#include "desktop/ui/controls/MediumList.h"
#include "desktop/ui/controls/NavButtonClass.h"
#include "desktop/ui/main/AboutDialog.h"
#include "desktop/ui/main/Canvas.h"
#include "desktop/ui/main/MenuBar1.h"
#include "tests/support/SmallDisk.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTextEdit>
#include <cstring>

namespace kestovan::test {
namespace {

using KMonitor::Status;

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class WindowWiringTest : public WindowTest
{
protected:
    // The about box and the add-server dialog go with the main window.
    ~WindowWiringTest() override { delete PrefPanel::instance(); }

    void openWired()
    {
        openWindow();
        wiring = std::make_unique<WindowWiring>(*window, *registry);
    }

    // A window of the main window's own counts as active for the toolkit's
    // wait while the main window is: this waits for the window itself.
    static bool activate(QWidget* w)
    {
        w->activateWindow();
        return waitFor([w] { return QApplication::activeWindow() == w; });
    }

    static void trigger(const char* item)
    {
        MenuBar1::instance().item(QLatin1String(item))->trigger();
    }

    static bool enabled(const char* item)
    {
        return MenuBar1::instance().item(QLatin1String(item))->isEnabled();
    }

    static AddServerDialog* addServerDialog()
    {
        for (QWidget* open : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<AddServerDialog*>(open); dialog && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    // The add-server dialog and the preferences window, opened over the main
    // window as the administrator opens them; null where one did not open.
    std::pair<AddServerDialog*, PrefPanel*> openDialogAndPreferences()
    {
        EXPECT_TRUE(activate(window.get()));
        trigger("MenuFileAddServer");
        EXPECT_TRUE(window->MenuFilePreferences());
        return {addServerDialog(), PrefPanel::instance()};
    }

    std::unique_ptr<WindowWiring> wiring;
};

TEST_F(WindowWiringTest, ARenamedServerShowsItsNewNameOnItsButton)
{
    writeServer(QStringLiteral("AAA2"), QStringLiteral("Lager"));
    writeServer(QStringLiteral("BBB3"), QStringLiteral("Zweit"));
    openWired();
    ASSERT_TRUE(window->MenuFilePreferences());
    PrefPanel* panel = PrefPanel::instance();
    ASSERT_NE(panel, nullptr);

    auto* name = panel->findChild<QLineEdit*>(QStringLiteral("GeneralNameEdit"));
    ASSERT_NE(name, nullptr);
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Neu"));
    QTest::mouseClick(panel->findChild<Button*>(QStringLiteral("GeneralSaveButton")),
                      Qt::LeftButton);
    EXPECT_EQ(registry->server(1)->Name, QStringLiteral("Neu"));
    EXPECT_EQ(window->serverButton(1)->Caption, QStringLiteral("Neu"));
    EXPECT_EQ(window->ServerNameLabel()->text(), QStringLiteral("Neu"));
    EXPECT_TRUE(panel->windowTitle().contains(QStringLiteral("Neu")))
        << panel->windowTitle().toStdString();

    // Another server selected and the first again, then the window closed.
    window->ReloadServerList(20, 12 + 26 + 13);
    ASSERT_EQ(window->SelectedServerNum(), 2);
    window->ReloadServerList(20, 12 + 13);
    ASSERT_EQ(window->SelectedServerNum(), 1);
    panel->close();
    EXPECT_EQ(window->serverButton(1)->Caption, QStringLiteral("Neu"));
    EXPECT_EQ(window->serverButton(2)->Caption, QStringLiteral("Zweit"));
}

TEST_F(WindowWiringTest, PreferencesOpenCentredAndFollowTheRemovalOfTheirServer)
{
    writeServer(QStringLiteral("AAA2"), QStringLiteral("Lager"));
    writeServer(QStringLiteral("BBB3"), QStringLiteral("Zweit"));
    openWired();
    ASSERT_TRUE(window->MenuFilePreferences());
    PrefPanel* panel = PrefPanel::instance();
    ASSERT_NE(panel, nullptr);
    const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
    EXPECT_LE((panel->frameGeometry().center() - middle).manhattanLength(), 1);
    ASSERT_EQ(panel->ServerID, QStringLiteral("AAA2"));

    // The window's server removed, another left: it shows the selected one.
    dialogs->answers = {Answer::Action};
    ASSERT_TRUE(window->MenuFileRemoveServer());
    ASSERT_EQ(PrefPanel::instance(), panel);
    EXPECT_EQ(panel->ServerID, QStringLiteral("BBB3"));
    EXPECT_TRUE(panel->windowTitle().contains(QStringLiteral("Zweit")));

    // The last one removed: the window closes.
    dialogs->answers = {Answer::Action};
    ASSERT_TRUE(window->MenuFileRemoveServer());
    ASSERT_EQ(registry->lastIndex(), 0);
    EXPECT_TRUE(waitFor([] { return PrefPanel::instance() == nullptr; }));
    EXPECT_FALSE(HandleModule::PrefPanelVisible);
}

TEST_F(WindowWiringTest, TheServerListKeepsTheKeyboardWhileThePreferencesFollowIt)
{
    for (const char* id : {"AAA2", "BBB3", "CCC4", "DDD5"})
        writeServer(QString::fromLatin1(id), QStringLiteral("Server ") + QLatin1String(id));
    openWired();
    // The menu command brings the window to the front, also when it is open.
    ASSERT_TRUE(window->MenuFilePreferences());
    PrefPanel* panel = PrefPanel::instance();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == panel; }));

    // Each key that selects a server aims the open window at it, and the
    // next key still reaches the list; so does a click.
    ASSERT_TRUE(activate(window.get()));
    Canvas* list = window->ServerListCanvas();
    list->setFocus();
    const auto keyboardLeaves = [&] {
        return waitFor([&] { return QApplication::focusWidget() != list; }, 200);
    };
    for (const char* id : {"BBB3", "CCC4", "DDD5"}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        EXPECT_EQ(window->selectedServer()->ID, QLatin1String(id));
        EXPECT_EQ(panel->ServerID, QLatin1String(id));
        EXPECT_FALSE(keyboardLeaves()) << id;
    }
    QTest::mouseClick(list, Qt::LeftButton, {}, {20, 12 + 13});
    EXPECT_EQ(panel->ServerID, QStringLiteral("AAA2"));
    EXPECT_FALSE(keyboardLeaves());

    ASSERT_TRUE(window->MenuFilePreferences());
    EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == panel; }));
}

TEST_F(WindowWiringTest, TheListFollowsItsFilesAsWellAfterThePreferencesWereOpen)
{
    writeServer(QStringLiteral("AAA2"), QStringLiteral("Lager"));
    const QString second = writeServer(QStringLiteral("BBB3"), QStringLiteral("Zweit"));
    openWired();
    // No timer reads the list: it follows every reading of the files (a
    // server added or removed, the tools, a conversion), before and after.
    EXPECT_FALSE(window->ServerListRefreshTimer()->isActive());
    ASSERT_TRUE(window->MenuFilePreferences());
    ASSERT_NE(PrefPanel::instance(), nullptr);
    PrefPanel::instance()->close();
    ASSERT_TRUE(waitFor([] { return !HandleModule::PrefPanelVisible; }));
    EXPECT_FALSE(window->ServerListRefreshTimer()->isActive());

    writeServer(QStringLiteral("CCC4"), QStringLiteral("Dritt"));
    QFile renamed(second);
    ASSERT_TRUE(renamed.open(QIODevice::WriteOnly | QIODevice::Truncate));
    renamed.write("id:BBB3\nname:Umbenannt\nbaseport:" + QByteArray::number(nextPort) +
                  "\ndbversion:120000\n");
    // The list goes by the files' age, which the rewrite keeps.
    renamed.flush();
    renamed.setFileTime(QDateTime(QDate(2020, 1, 1), QTime(0, 1)),
                        QFileDevice::FileModificationTime);
    renamed.close();
    registry->ReadConfigurations(true);
    QStringList captions;
    for (qint64 n = 1; window->serverButton(n); ++n)
        captions.append(window->serverButton(n)->Caption);
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Lager"), QStringLiteral("Umbenannt"),
                                     QStringLiteral("Dritt")}));
}

TEST_F(WindowWiringTest, TheMainWindowsCommandsActOnlyWithItsMenusInFront)
{
    writeServer(QStringLiteral("AAA2"), QStringLiteral("Lager"));
    openWired();
    window->selectedServer()->status = Status::Active;
    ASSERT_TRUE(activate(window.get()));

    // The about box in front leaves the main window's menus in front.
    trigger("MenuHelpAbout");
    AboutDialog* about = AboutDialog::current();
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(activate(about));
    window->EnableMenuItems();
    EXPECT_TRUE(enabled("MenuBackupCreate"));
    EXPECT_TRUE(enabled("MenuBackupRestoreFrom"));
    about->close();

    // The preferences window shows the menus itself: no command of the main
    // window acts there, and the rule items are off.
    ASSERT_TRUE(activate(window.get()));
    trigger("MenuFilePreferences");
    PrefPanel* panel = PrefPanel::instance();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(activate(panel));
    window->EnableMenuItems();
    EXPECT_FALSE(enabled("MenuBackupCreate"));
    const qsizetype addresses = dialogs->openedAddresses.size();
    for (const char* item : {"MenuFileAddServer", "MenuHelpManual", "MenuHelpSupportPage",
                             "MenuHelpKestovanHome", "MenuHelpAbout"})
        trigger(item);
    EXPECT_EQ(dialogs->openedAddresses.size(), addresses);
    EXPECT_EQ(AboutDialog::current(), nullptr);
    EXPECT_EQ(addServerDialog(), nullptr);
    panel->close();

    // The add-server dialog has the same menus, and Quit works in it.
    ASSERT_TRUE(activate(window.get()));
    trigger("MenuFileAddServer");
    AddServerDialog* dialog = addServerDialog();
    ASSERT_NE(dialog, nullptr);
    auto* bar = dialog->findChild<QMenuBar*>(QStringLiteral("MenuBar1"));
    ASSERT_NE(bar, nullptr);
    QStringList menus;
    for (const QAction* menu : bar->actions())
        menus.append(menu->menu()->objectName());
    EXPECT_EQ(menus, MenuBar1::instance().menuNames());
    // The controls keep their places below the bar.
    EXPECT_EQ(dialog->NameEdit()->mapTo(dialog, QPoint()).y(), bar->height() + 44);
    ASSERT_TRUE(activate(dialog));
    int quitAsked = 0;
    window->setQuitGuard([&] {
        ++quitAsked;
        return false;
    });
    QTest::keyClick(dialog->NameEdit(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quitAsked, 1);
    // Add Server does not open a second dialog over the first.
    trigger("MenuFileAddServer");
    EXPECT_EQ(addServerDialog(), dialog);
    // Closed without a new server, it reads the list again and leaves the
    // selection as it was, shown on its button.
    dialog->close();
    EXPECT_EQ(window->SelectedServerNum(), 1);
    EXPECT_TRUE(window->serverButton(1)->Selected);
}

TEST_F(WindowWiringTest, EveryEditCommandActsOnTheFieldOfEachWindow)
{
    writeServer(QStringLiteral("AAA2"), QStringLiteral("Lager"));
    openWired();
    // A command that reaches no method shows only as a warning.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
            if (message.contains(QLatin1String("invokeMethod")))
                warnings.append(message);
        });

    const auto [dialog, panel] = openDialogAndPreferences();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(panel, nullptr);
    auto* general = panel->findChild<QLineEdit*>(QStringLiteral("GeneralNameEdit"));
    ASSERT_NE(general, nullptr);

    QClipboard* clipboard = QApplication::clipboard();
    for (QLineEdit* field : {static_cast<QLineEdit*>(dialog->NameEdit()), general}) {
        ASSERT_TRUE(activate(field->window()));
        field->setFocus();
        ASSERT_TRUE(waitFor([field] { return QApplication::focusWidget() == field; }));
        field->clear();
        QTest::keyClicks(field, QStringLiteral("Zweigstelle"));

        // Clear deletes the selection, and nothing without one.
        field->setCursorPosition(0);
        trigger("MenuEditClear");
        EXPECT_EQ(field->text(), QStringLiteral("Zweigstelle"));
        trigger("MenuEditSelectAll");
        EXPECT_EQ(field->selectedText(), QStringLiteral("Zweigstelle"));
        trigger("MenuEditClear");
        EXPECT_EQ(field->text(), QString());
        trigger("MenuEditUndo");
        EXPECT_EQ(field->text(), QStringLiteral("Zweigstelle"));

        clipboard->clear();
        field->setSelection(0, 5);
        trigger("MenuEditCopy");
        EXPECT_EQ(clipboard->text(), QStringLiteral("Zweig"));
        trigger("MenuEditCut");
        EXPECT_EQ(field->text(), QStringLiteral("stelle"));
        field->setCursorPosition(6);
        trigger("MenuEditPaste");
        EXPECT_EQ(field->text(), QStringLiteral("stelleZweig"));

        // A field that may not be changed is only read.
        field->setReadOnly(true);
        trigger("MenuEditSelectAll");
        trigger("MenuEditClear");
        trigger("MenuEditCut");
        trigger("MenuEditPaste");
        EXPECT_EQ(field->text(), QStringLiteral("stelleZweig"));
        field->setReadOnly(false);
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings, QStringList());
    panel->close();
    dialog->close();
}

// Everything in a window that is not a text field's text: rows and their
// selection, drop-down entries and choice, captions, check marks.
std::string nonTextState(const QWidget& window)
{
    QStringList state;
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        const QString name = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') +
                             w->objectName() + QLatin1Char(':');
        if (const auto* view = qobject_cast<const QAbstractItemView*>(w); view && view->model()) {
            state.append(name + QString::number(view->model()->rowCount()) + QLatin1Char('/') +
                         QString::number(view->selectionModel()
                                             ? view->selectionModel()->selectedIndexes().size()
                                             : 0));
        } else if (const auto* box = qobject_cast<const QComboBox*>(w)) {
            state.append(name + QString::number(box->count()) + QLatin1Char('/') +
                         QString::number(box->currentIndex()));
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            state.append(name + button->text() + QLatin1Char('/') +
                         QString::number(button->isChecked()));
        } else if (const auto* label = qobject_cast<const QLabel*>(w)) {
            state.append(name + label->text());
        }
    }
    return state.join(QLatin1Char('\n')).toStdString();
}

bool isTextField(const QWidget* w)
{
    if (const auto* box = qobject_cast<const QComboBox*>(w))
        return box->isEditable();
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w);
}

TEST_F(WindowWiringTest, EditCommandsChangeNothingButTextWhateverHasTheFocus)
{
    writeServer(QStringLiteral("AAA2"), QStringLiteral("Lager"));
    openWired();
    ControlPeer peer;
    runSelected(peer, "1,a,h,Ana;2,b,h,Ben;");
    ASSERT_TRUE(waitFor([&] { return window->UserList()->rowCount() == 2; }));
    window->UserList()->setSelectedRow(0);

    const auto [dialog, panel] = openDialogAndPreferences();
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(panel, nullptr);

    const char* const commands[] = {"MenuEditUndo",  "MenuEditCut",   "MenuEditCopy",
                                    "MenuEditPaste", "MenuEditClear", "MenuEditSelectAll"};
    QSet<QByteArray> kinds;
    for (QWidget* shown : {static_cast<QWidget*>(window.get()), static_cast<QWidget*>(dialog),
                           static_cast<QWidget*>(panel)}) {
        SCOPED_TRACE(shown->objectName().toStdString());
        ASSERT_TRUE(activate(shown));
        // Every control of the window that is not a text field: lists,
        // drop-downs, buttons, labels, drawn controls.
        const QList<QWidget*> controls = shown->findChildren<QWidget*>();
        for (QWidget* control : controls) {
            if (!control->isVisible() || isTextField(control) || control->isWindow())
                continue;
            control->setFocusPolicy(Qt::StrongFocus);
            control->setFocus();
            if (QApplication::focusWidget() != control)
                continue;
            if (qobject_cast<QAbstractItemView*>(control))
                kinds.insert("list");
            else if (qobject_cast<QComboBox*>(control))
                kinds.insert("drop-down");
            else if (qobject_cast<QLabel*>(control))
                kinds.insert("label");
            else
                kinds.insert("button or drawn control");
            const std::string before = nonTextState(*shown);
            for (const char* command : commands) {
                QApplication::clipboard()->setText(QStringLiteral("pasted"));
                trigger(command);
                EXPECT_EQ(nonTextState(*shown), before)
                    << command << " on " << control->metaObject()->className() << " "
                    << control->objectName().toStdString();
            }
        }
    }
    for (const char* kind : {"list", "drop-down", "label", "button or drawn control"})
        EXPECT_TRUE(kinds.contains(kind)) << kind;

    // The server still reports both users, and stopping it asks first.
    EXPECT_EQ(window->serverButton(1)->UserCounter, 2);
    dialogs->answers = {Answer::Cancel};
    window->StartButton_Action();
    ASSERT_EQ(dialogs->questions.size(), 1);
    EXPECT_TRUE(dialogs->questions.first().message.startsWith(QStringLiteral("2 users")));
    panel->close();
    dialog->close();
}

// The shared folder on a full disk: a General page save, a server switch and
// the page saved again once space is free. Nothing of a server may be lost
// on the way, and the page says that nothing was saved and why.
TEST_F(WindowWiringTest, OnAFullDiskTheGeneralPageSavesNothingAndSaysWhy)
{
    KESTOVAN_ON_SMALL_DISK(256 * 1024);
    configurations = QDir(SmallDisk::path()).filePath(QStringLiteral("Configurations"));
    ASSERT_TRUE(QDir().mkpath(configurations));
    BuilderModule::ConfigurationsFolder = configurations;
    const QString lager = writeServer(QStringLiteral("AAA2"), QStringLiteral("Lager"),
                                      "startmail:True\ncountry:DE\n");
    const QString zweit = writeServer(QStringLiteral("BBB3"), QStringLiteral("Zweit"));
    openWired();
    ASSERT_TRUE(window->MenuFilePreferences());
    PrefPanel* panel = PrefPanel::instance();
    ASSERT_NE(panel, nullptr);
    const QString settings = monitorConf();
    ASSERT_FALSE(settings.isEmpty());
    const QByteArray lagerBefore = contentOf(lager);
    const QByteArray zweitBefore = contentOf(zweit);
    const qint64 zweitPort = registry->server(2)->BasePort;
    const QString zweitData = registry->server(2)->DataPath;

    SmallDisk::fill();
    auto* name = panel->findChild<QLineEdit*>(QStringLiteral("GeneralNameEdit"));
    ASSERT_NE(name, nullptr);
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Neu"));
    auto* save = panel->findChild<Button*>(QStringLiteral("GeneralSaveButton"));
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_FALSE(dialogs->messages.isEmpty()) << "the page said nothing";
    const QString said = dialogs->messages.back();
    EXPECT_TRUE(said.contains(QStringLiteral("Nichts wurde gespeichert"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << said.toStdString();
    EXPECT_FALSE(logHas(QStringLiteral("written with:")));
    EXPECT_EQ(contentOf(lager), lagerBefore);
    EXPECT_EQ(registry->server(1)->Name, QStringLiteral("Lager"));
    EXPECT_EQ(window->serverButton(1)->Caption, QStringLiteral("Lager"));
    EXPECT_EQ(name->text(), QStringLiteral("Neu")) << "the administrator's edit was dropped";

    // Another server selected: the window's own settings stay as they were.
    window->ReloadServerList(20, 12 + 26 + 13);
    ASSERT_EQ(window->SelectedServerNum(), 2);
    EXPECT_EQ(monitorConf(), settings);
    EXPECT_TRUE(logHas(QStringLiteral("Monitor.conf konnte nicht geschrieben werden")));
    EXPECT_EQ(contentOf(zweit), zweitBefore);

    // Space again: the window and a new read of the folder find every server whole.
    SmallDisk::release();
    window->ReloadServerList(20, 12 + 13);
    ASSERT_EQ(window->SelectedServerNum(), 1);
    EXPECT_TRUE(monitorConf().contains(QStringLiteral("lastselectedserver:AAA2")));
    registry->ReadConfigurations(true);
    ASSERT_EQ(registry->lastIndex(), 2);
    EXPECT_EQ(registry->server(1)->Name, QStringLiteral("Lager"));
    EXPECT_EQ(registry->server(2)->Name, QStringLiteral("Zweit"));
    EXPECT_EQ(registry->server(2)->BasePort, zweitPort);
    EXPECT_EQ(registry->server(2)->DataPath, zweitData);
    EXPECT_TRUE(contentOf(lager).endsWith("startmail:True\ncountry:DE\n"));
}

} // namespace
} // namespace kestovan::test
