// The layout of the preferences window's pages: each control stands at its
// design rectangle, given in window coordinates as the layout tables give
// them, and keeps its distance to the page edges it is anchored to. Also the
// factories that give every control its name, font and text in one line, so
// that a page's layout reads as a table.
#pragma once

#include "desktop/ui/controls/Anchoring.h"

#include <QRect>
#include <QString>

class QLabel;
class QWidget;

namespace kestovan {

class Button;
class MediumCheck;
class MediumEdit;
class MediumList;
class SystemPop;

namespace panes {

inline constexpr Anchors TopLeft = Anchor::Left | Anchor::Top;
inline constexpr Anchors TopLeftRight = Anchor::Left | Anchor::Top | Anchor::Right;
inline constexpr Anchors LeftBottom = Anchor::Left | Anchor::Bottom;

// Where the page panel stands in the window, and its design size.
inline constexpr QRect PanelRect{217, 35, 405, 423};

// Shown before the server access and backup pages write their record.
inline const QString RestartNotice = QStringLiteral(
    "Stoppen und Starten Sie bitte die Datenbank neu, um die Änderungen anzuwenden!");

enum class Text
{
    Medium, // "System" 12
    Small,  // "System" 10
};

// Gives a page its design size, so that its controls anchor against it.
void designPage(QWidget* page);

// Places a control of a page, given its rectangle in window coordinates.
void placeOnPage(QWidget* widget, const QRect& windowRect, Anchors anchors = TopLeft);

QLabel* label(QWidget* page, const char* name, const QString& text, Text size = Text::Medium,
              bool bold = false);
MediumEdit* edit(QWidget* page, const char* name, const QString& text = {});
MediumCheck* check(QWidget* page, const char* name, const QString& caption);
Button* button(QWidget* page, const char* name, const QString& caption);
SystemPop* pop(QWidget* page, const char* name);
MediumList* list(QWidget* page, const char* name, int columns);

} // namespace panes
} // namespace kestovan
