// Fixed layouts that follow the window. A control is placed at its design
// rectangle and bound to some of its parent's edges; whenever the parent is
// resized, the control keeps its distance to the edges it is bound to:
//
//     place(NameEdit,   {120,  20, 200, 22}, Anchor::Left | Anchor::Top | Anchor::Right);
//     place(SaveButton, {240, 200,  80, 22}, Anchor::Right | Anchor::Bottom);
//
// Bound left and right, it grows with the parent's width; bound right only, it
// moves with the right edge; bound left only (or neither), it stays. The same
// holds vertically for top and bottom. Sizes never go below zero.
//
// The design size is the parent's size when the first control is placed on it,
// so a window gives its content area its design size before it places controls.
#pragma once

#include <QFlags>
#include <QRect>

class QWidget;

namespace kestovan {

enum class Anchor
{
    Left = 1,
    Top = 2,
    Right = 4,
    Bottom = 8,
};
Q_DECLARE_FLAGS(Anchors, Anchor)
Q_DECLARE_OPERATORS_FOR_FLAGS(Anchors)

// Places `widget` (which must have a parent) and keeps it anchored.
void place(QWidget* widget, const QRect& design, Anchors anchors);

// Where a control with this design rectangle stands when its parent, designed
// at `designSize`, has the size `size`.
QRect anchoredRect(const QRect& design, Anchors anchors, const QSize& designSize,
                   const QSize& size);

} // namespace kestovan
