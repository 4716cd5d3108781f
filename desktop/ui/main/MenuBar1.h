// The application's menus: File, Edit, Backup and Help. One set of actions
// serves every window; each window that shows the menus gets its own menu bar
// over these same actions, so that an item's enabled state, and with it its
// shortcut, is the same wherever it is shown.
//
// Items that need a selected server ("rule" items) are enabled only by the
// main window's enabling rule; all other items are always enabled. Actions are
// found by their item names ("MenuFileQuit"); only the main window binds
// commands to them.
#pragma once

#include <QAction>
#include <QHash>
#include <QObject>
#include <QStringList>

class QMenuBar;
class QWidget;

namespace kestovan {

class MenuBar1 final : public QObject
{
    Q_OBJECT

public:
    // The one set of menus; built at the first call.
    static MenuBar1& instance();

    // A menu bar for `window` over the shared actions.
    QMenuBar* buildFor(QWidget* window);
    // Whether `window` shows a menu bar built by buildFor.
    static bool shownIn(const QWidget* window);

    // The item of that name; nullptr for an unknown name.
    QAction* item(const QString& name) const;
    // The names of the items that only the enabling rule enables.
    const QStringList& ruleItems() const { return m_ruleItems; }
    // The menus' names and their items' names, in the order shown.
    QStringList menuNames() const;
    QStringList itemNames(const QString& menu) const;

    // Disables every rule item; the main window's rule then enables some.
    void disableRuleItems();

Q_SIGNALS:
    // A menu of some window is about to open: the main window's rule runs.
    void aboutToShowMenus();

private:
    MenuBar1();
    struct Menu
    {
        QString name;
        QAction* title;
        QList<QAction*> items;
    };
    void build();
    QAction* add(Menu& menu, const QString& name, const QString& caption,
                 const QKeySequence& shortcut, bool autoEnabled,
                 QAction::MenuRole role = QAction::NoRole);

    QList<Menu> m_menus;
    QHash<QString, QAction*> m_items;
    QStringList m_ruleItems;
};

// A shortcut written with "Cmd" for the command key, as the texts give it
// ("Cmd+Shift+L"), in this desktop's form; an empty text gives none.
QKeySequence shortcutFromText(const QString& text);

} // namespace kestovan
