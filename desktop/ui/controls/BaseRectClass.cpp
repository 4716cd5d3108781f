/*
 * Gives drawn elements one guarded entry point per operation and passes the work to the subclass's
 * virtual hooks. The public methods are not virtual, so a subclass changes behaviour only through
 * the hooks and cannot bypass the guard. SetN and GetN answer the rectangle's own names first,
 * which means the hooks never see those; Hit and SetCoordinates touch the four fields directly,
 * without a guard.
 */
#include "desktop/ui/controls/BaseRectClass.h"

#include "desktop/core/HandleModule.h"

namespace kestovan {

void BaseRectClass::MouseMove(qint64 x, qint64 y)
{
    guarded("BaseRectClass.MouseMove", [&] { eMouseMove(x, y); });
}

void BaseRectClass::MouseDown(qint64 x, qint64 y)
{
    guarded("BaseRectClass.MouseDown", [&] { eMouseDown(x, y); });
}

void BaseRectClass::MouseUp(qint64 x, qint64 y)
{
    guarded("BaseRectClass.MouseUp", [&] { eMouseUp(x, y); });
}

void BaseRectClass::MouseExit()
{
    guarded("BaseRectClass.MouseExit", [&] { eMouseExit(); });
}

void BaseRectClass::Action(const QString& action)
{
    guarded("BaseRectClass.Action", [&] { eAction(action); });
}

void BaseRectClass::Draw(QPainter& g)
{
    guarded("BaseRectClass.Draw", [&] { eDraw(g); });
}

bool BaseRectClass::Hit(qint64 x, qint64 y) const
{
    // With Left 10 and Width 20, x from 10 to 30 hits, so two elements that share an edge both
    // answer for the points on it.
    return x >= Left && x <= Left + Width && y >= Top && y <= Top + Height;
}

void BaseRectClass::SetCoordinates(qint64 left, qint64 top, qint64 width, qint64 height)
{
    // Only stores the values; repainting is left to the caller.
    Left = left;
    Top = top;
    Width = width;
    Height = height;
}

void BaseRectClass::SetN(const QString& name, qint64 value)
{
    guarded("BaseRectClass.SetN", [&] {
        // "R" and "B" are not handled here: writing them reaches eSetN and leaves the rectangle
        // alone.
        if (sameWord(name, QStringLiteral("L")))
            Left = value;
        else if (sameWord(name, QStringLiteral("T")))
            Top = value;
        else if (sameWord(name, QStringLiteral("W")))
            Width = value;
        else if (sameWord(name, QStringLiteral("H")))
            Height = value;
        else
            eSetN(name, value);
    });
}

qint64 BaseRectClass::GetN(const QString& name) const
{
    return guarded("BaseRectClass.GetN", [&] {
        if (sameWord(name, QStringLiteral("L")))
            return Left;
        if (sameWord(name, QStringLiteral("T")))
            return Top;
        if (sameWord(name, QStringLiteral("W")))
            return Width;
        if (sameWord(name, QStringLiteral("H")))
            return Height;
        // Computed on each call, so the far edges follow any change of position or size.
        if (sameWord(name, QStringLiteral("R")))
            return Right();
        if (sameWord(name, QStringLiteral("B")))
            return Bottom();
        return eGetN(name);
    });
}

bool BaseRectClass::Accepts(const QString& name) const
{
    return guarded("BaseRectClass.Accepts", [&] { return eAccepts(name); });
}

} // namespace kestovan
