// When a control counts as opened. The controls style themselves at their first
// polish, which Qt delivers to a widget and to all of its children just before
// their window is first shown. Styling then, and not in the constructor, lets a
// window set a control's options after creating it and still have them read at
// the opening, and lets the window's handler of the control's open signal,
// which runs after the styling, change the look again.
#pragma once

#include <QEvent>

namespace kestovan {

// True exactly once: for the first polish event that reaches the control.
inline bool opensNow(const QEvent* event, bool& opened)
{
    if (event->type() != QEvent::Polish || opened)
        return false;
    opened = true;
    return true;
}

} // namespace kestovan
