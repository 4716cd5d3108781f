// The layout of the preferences window's pages: each control stands at its
// design rectangle, given in window coordinates, and keeps its distance to
// the page edges it is bound to when the window is resized. Also the few
// factories that give every control its name, font and text in one line, so
// that a page's layout reads as a table.
#pragma once

#include <QFlags>
#include <QRect>
#include <QString>

class QWidget;
class QLabel;
class QLineEdit;
class QCheckBox;
class QPushButton;

namespace kestovan::panes {

enum class Edge
{
    Left = 1,
    Top = 2,
    Right = 4,
    Bottom = 8,
};
Q_DECLARE_FLAGS(Edges, Edge)
Q_DECLARE_OPERATORS_FOR_FLAGS(Edges)

inline constexpr Edges TopLeft = Edge::Left | Edge::Top;

// Where the page panel stands in the window, and its design size.
inline constexpr QRect PanelRect{217, 35, 405, 423};

// Shown before the server access and backup pages write their record.
inline const QString RestartNotice = QStringLiteral(
    "Stoppen und Starten Sie bitte die Datenbank neu, um die Änderungen anzuwenden!");

// Font sizes of the window's controls, in pixels.
inline constexpr int MediumText = 12;
inline constexpr int SmallText = 10;
inline constexpr int ButtonText = 11;

// Places a control of a page, given its rectangle in window coordinates.
void place(QWidget* widget, const QRect& windowRect, Edges edges = TopLeft);
// Places a control of the window itself.
void placeOnWindow(QWidget* widget, const QRect& rect, Edges edges);

QLabel* label(QWidget* page, const char* name, const QString& text, int pixels = MediumText,
              bool bold = false);
QLineEdit* edit(QWidget* page, const char* name, const QString& text = {});
QCheckBox* check(QWidget* page, const char* name, const QString& caption);
QPushButton* button(QWidget* page, const char* name, const QString& caption);

} // namespace kestovan::panes
