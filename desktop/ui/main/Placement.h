// Where the main window goes when it opens at a saved position: on the screen
// that the saved left edge falls on, with its title bar within that screen's
// usable area; otherwise at the fallback place, the main screen's top left
// corner below its panels.
//
// Positions are those of the window's frame, title bar included: that is
// what a window is moved by, so a saved position comes back exactly, with or
// without a window manager drawing a title bar.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <optional>

namespace kestovan::Placement {

struct Screen
{
    int width = 0;         // the full width
    int availableLeft = 0; // left edge of the area without panels and dock
    int availableTop = 0;  // top edge of that area: a title bar above it is hidden
    int bottom = 0;        // one past the last row
};

// The fallback: left edge 0, the top of the main screen's usable area.
QPoint fallback(const QList<Screen>& screens);

// The window's new top-left corner for the saved left and top; nothing when the
// window keeps its place. Screen 0 is the main screen.
std::optional<QPoint> place(qint64 left, qint64 top, const QList<Screen>& screens);

// The screens of this desktop, the primary one first.
QList<Screen> desktopScreens();

} // namespace kestovan::Placement
