// Where the main window goes when it opens at a saved position: on the screen
// that the saved left edge falls on, with its title bar below that screen's
// top; otherwise at the fallback place near the main screen's top left corner.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <optional>

namespace kestovan::Placement {

// The fallback: left edge 0, top below the menu bar of the main screen.
inline constexpr QPoint Fallback{0, 44};
// A saved top closer than this to a screen's top edge would hide the title bar.
inline constexpr int TitleBarRoom = 20;

struct Screen
{
    int width = 0;         // the full width
    int availableLeft = 0; // left edge of the area without panels and dock
    int top = 0;
    int bottom = 0; // one past the last row
};

// The window's new top-left corner for the saved left and top; nothing when the
// window keeps its place. Screen 0 is the main screen.
std::optional<QPoint> place(qint64 left, qint64 top, const QList<Screen>& screens);

// The screens of this desktop, the primary one first.
QList<Screen> desktopScreens();

} // namespace kestovan::Placement
