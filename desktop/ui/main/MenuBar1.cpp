/*
 * Builds one shared set of menu actions and hands out menu bars over them. The first call of
 * instance() runs build(), which creates the actions through add() and records them by menu, by
 * name and, where they depend on a selected server, in a separate list. buildFor() then makes new
 * QMenu objects for a window but puts the same actions in them, so a change to an action shows in
 * all windows at once. Before a menu opens, aboutToShowMenus is emitted, so that the enabled
 * states can be brought up to date.
 */
#include "desktop/ui/main/MenuBar1.h"

#include "desktop/core/Loc.h"

#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace kestovan {

MenuBar1& MenuBar1::instance()
{
    // Only the pointer is static and the object is not deleted, so no destructor of the actions
    // runs during static cleanup, when the application object may be gone.
    static MenuBar1* menus = new MenuBar1; // lives as long as the program
    return *menus;
}

MenuBar1::MenuBar1()
{
    build();
}

// Turns a text such as "Cmd+Shift+L" into "Ctrl+Shift+L", which Qt's portable format reads as the
// Command key on macOS and as Ctrl elsewhere. For "Cmd-Cmd+Q", the loop first strips the leading
// "Cmd-", leaving "Cmd+Q".
QKeySequence shortcutFromText(const QString& text)
{
    QString keys = text.trimmed();
    if (keys.isEmpty())
        return {};
    // "Cmd-" before a text that already names its modifier adds nothing.
    while (keys.startsWith(QLatin1String("Cmd-"), Qt::CaseInsensitive) && keys.size() > 4 &&
           keys.mid(4).contains(QLatin1Char('+')))
        keys = keys.mid(4);
    keys.replace(QLatin1String("Cmd"), QLatin1String("Ctrl"), Qt::CaseInsensitive);
    return QKeySequence(keys, QKeySequence::PortableText);
}

// Creates an action and enters it in its menu and in the name table. Names must be unique across
// all menus, separators included, because a second insert under the same name would replace the
// first in m_items.
QAction* MenuBar1::add(Menu& menu, const QString& name, const QString& caption,
                       const QKeySequence& shortcut, bool autoEnabled, QAction::MenuRole role)
{
    // A separator keeps no text: the style would draw it beside the line.
    const bool separator = caption == QLatin1String("-");
    auto* action = new QAction(separator ? QString() : caption, this);
    action->setObjectName(name);
    action->setShortcut(shortcut);
    // With the default NoRole, macOS leaves an item in its menu instead of moving it to the
    // application menu because of its caption. Preferences, Quit and About pass their roles
    // explicitly.
    action->setMenuRole(role);
    if (separator)
        action->setSeparator(true);
    if (!autoEnabled) {
        // Rule items start disabled and are remembered by name, so that disableRuleItems can
        // switch them off again.
        m_ruleItems.append(name);
        action->setEnabled(false);
    }
    menu.items.append(action);
    m_items.insert(name, action);
    return action;
}

void MenuBar1::build()
{
    const QKeySequence none;
    const QString separator = QStringLiteral("-");
    // The returned reference points into m_menus, and the next call may move the list's storage.
    // Each menu is therefore filled completely before the next one is opened.
    auto menu = [&](const QString& name, const QString& caption) -> Menu& {
        auto* title = new QAction(caption, this);
        title->setObjectName(name);
        m_items.insert(name, title);
        m_menus.append({name, title, {}});
        return m_menus.last();
    };

    Menu& file = menu(QStringLiteral("MenuFile"), Loc::MenuFile());
    add(file, QStringLiteral("MenuFileAddServer"), Loc::MenuFileAddServer(), none, true);
    add(file, QStringLiteral("MenuFileRemoveServer"), Loc::MenuFileRemoveServer(), none, false);
    add(file, QStringLiteral("UntitledSeparator5"), separator, none, true);
    add(file, QStringLiteral("MenuFileServerLog"), Loc::MenuFileServerLog(),
        shortcutFromText(QStringLiteral("Cmd+L")), false);
    add(file, QStringLiteral("UntitledSeparator2"), separator, none, true);
    add(file, QStringLiteral("MenuFilePreferences"), Loc::MenuFilePreferences(),
        shortcutFromText(QStringLiteral("Cmd+,")), false, QAction::PreferencesRole);
    add(file, QStringLiteral("UntitledSeparator3"), separator, none, true);
    // Checked for emptiness before "Cmd-" is put in front, since the joined text would never be
    // empty and a missing shortcut would go unnoticed.
    const QString quitKeys = Loc::MenuFileQuitShortcut();
    add(file, QStringLiteral("MenuFileQuit"), Loc::MenuFileQuit(),
        quitKeys.isEmpty() ? none : shortcutFromText(QStringLiteral("Cmd-") + quitKeys), true,
        QAction::QuitRole);

    Menu& edit = menu(QStringLiteral("MenuEdit"), Loc::MenuEdit());
    // The standard keys give each platform's own binding, so these items need no shortcut text.
    add(edit, QStringLiteral("MenuEditUndo"), Loc::MenuEditUndo(), QKeySequence::Undo, true);
    add(edit, QStringLiteral("UntitledMenu1"), separator, none, true);
    add(edit, QStringLiteral("MenuEditCut"), Loc::MenuEditCut(), QKeySequence::Cut, true);
    add(edit, QStringLiteral("MenuEditCopy"), Loc::MenuEditCopy(), QKeySequence::Copy, true);
    add(edit, QStringLiteral("MenuEditPaste"), Loc::MenuEditPaste(), QKeySequence::Paste, true);
    add(edit, QStringLiteral("MenuEditClear"), Loc::MenuEditClear(), none, true);
    add(edit, QStringLiteral("UntitledMenu0"), separator, none, true);
    add(edit, QStringLiteral("MenuEditSelectAll"), Loc::MenuEditSelectAll(),
        QKeySequence::SelectAll, true);

    Menu& backup = menu(QStringLiteral("MenuBackup"), Loc::MenuBackup());
    add(backup, QStringLiteral("MenuBackupCreate"), Loc::MenuBackupCreate(), none, false);
    // Kept for the complete backup, which no command offers yet.
    add(backup, QStringLiteral("MenuBackupCreateComplete"), Loc::MenuBackupCreateComplete(), none,
        false)
        ->setVisible(false);
    add(backup, QStringLiteral("MenuBackupCreateAs"), Loc::MenuBackupCreateAs(), none, false);
    add(backup, QStringLiteral("UntitledSeparator"), separator, none, true);
    add(backup, QStringLiteral("MenuBackupRestoreFrom"), Loc::MenuBackupRestoreFrom(), none, false);
    add(backup, QStringLiteral("UntitledSeparator0"), separator, none, true);
    add(backup, QStringLiteral("MenuBackupOpenLog"), Loc::MenuBackupOpenLog(),
        shortcutFromText(QStringLiteral("Cmd+Shift+L")), false);

    Menu& help = menu(QStringLiteral("MenuHelp"), Loc::MenuHelp());
    add(help, QStringLiteral("MenuHelpManual"), Loc::MenuHelpManual(),
        shortcutFromText(QStringLiteral("Cmd+?")), true);
    add(help, QStringLiteral("MenuHelpSupportPage"), Loc::MenuHelpSupportPage(), none, true);
    add(help, QStringLiteral("UntitledSeparator1"), separator, none, true);
    add(help, QStringLiteral("MenuHelpKestovanHome"), Loc::MenuHelpKestovanHome(), none, true);
    add(help, QStringLiteral("MenuHelpAbout"), Loc::MenuHelpAbout(), none, true,
        QAction::AboutRole);
}

// The bar is a direct child of the window and carries a fixed object name; shownIn depends on
// both.
QMenuBar* MenuBar1::buildFor(QWidget* window)
{
    auto* bar = new QMenuBar(window);
    bar->setObjectName(QStringLiteral("MenuBar1"));
    for (const Menu& m : m_menus) {
        // Takes over only the title's text. The title action itself is not in the bar, so
        // disabling or hiding it later does not affect the menu shown.
        QMenu* shown = bar->addMenu(m.title->text());
        shown->setObjectName(m.name);
        shown->addActions(m.items);
        // Connects signal to signal: the menu's own signal is passed on without saying which
        // window it came from.
        connect(shown, &QMenu::aboutToShow, this, &MenuBar1::aboutToShowMenus);
    }
    // The shortcuts work in every window that shows the menus.
    window->addActions(m_items.values());
    return bar;
}

bool MenuBar1::shownIn(const QWidget* window)
{
    return window->findChild<QMenuBar*>(QStringLiteral("MenuBar1"), Qt::FindDirectChildrenOnly);
}

// Menu titles are in the same table, so "MenuFile" finds an action too.
QAction* MenuBar1::item(const QString& name) const
{
    return m_items.value(name, nullptr);
}

QStringList MenuBar1::menuNames() const
{
    QStringList names;
    for (const Menu& m : m_menus)
        names.append(m.name);
    return names;
}

// Includes separators and hidden items; an unknown menu name gives an empty list.
QStringList MenuBar1::itemNames(const QString& menu) const
{
    QStringList names;
    for (const Menu& m : m_menus) {
        if (m.name == menu) {
            for (const QAction* a : m.items)
                names.append(a->objectName());
        }
    }
    return names;
}

void MenuBar1::disableRuleItems()
{
    for (const QString& name : m_ruleItems)
        m_items.value(name)->setEnabled(false);
}

} // namespace kestovan
