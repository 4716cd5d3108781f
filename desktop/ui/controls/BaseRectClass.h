// The base of elements that are drawn inside a canvas instead of being widgets
// of their own: a rectangle in the canvas's coordinates with a hit test, and a
// fixed vocabulary that the canvas's owner calls (mouse input, action words,
// drawing, named numbers and queries). The base handles the rectangle's own
// names; everything else goes to the subclass's hooks, whose defaults do
// nothing and answer 0 or false.
//
// An element has no window and no focus: its owner paints it through Draw
// and routes mouse input to it after its own hit test. Every operation reports
// what escapes it, the subclass's hooks included, and gives its default.
#pragma once

#include <QString>

class QPainter;

namespace kestovan {

class BaseRectClass
{
public:
    BaseRectClass() = default;
    virtual ~BaseRectClass() = default;
    BaseRectClass(const BaseRectClass&) = delete;
    BaseRectClass& operator=(const BaseRectClass&) = delete;

    // Canvas coordinates of the top-left corner, and the size in pixels.
    qint64 Left = 0;
    qint64 Top = 0;
    qint64 Width = 0;
    qint64 Height = 0;

    void MouseMove(qint64 x, qint64 y);
    void MouseDown(qint64 x, qint64 y);
    void MouseUp(qint64 x, qint64 y);
    void MouseExit();
    void Action(const QString& action);
    void Draw(QPainter& g);

    // True inside the rectangle, all four edges included.
    bool Hit(qint64 x, qint64 y) const;
    void SetCoordinates(qint64 left, qint64 top, qint64 width, qint64 height);
    // The first column and row past the rectangle (which Hit still counts).
    qint64 Right() const { return Left + Width; }
    qint64 Bottom() const { return Top + Height; }
    // A canvas point in the rectangle's own coordinates.
    qint64 XX(qint64 x) const { return x - Left; }
    qint64 YY(qint64 y) const { return y - Top; }

    // Named numbers, in any letter case: "L", "T", "W", "H" read and write the
    // rectangle, "R" and "B" read its far edges; other names go to the subclass.
    void SetN(const QString& name, qint64 value);
    qint64 GetN(const QString& name) const;
    // Named yes/no questions, all answered by the subclass.
    bool Accepts(const QString& name) const;

protected:
    virtual void eMouseMove(qint64, qint64) {}
    virtual void eMouseDown(qint64, qint64) {}
    virtual void eMouseUp(qint64, qint64) {}
    virtual void eMouseExit() {}
    virtual void eAction(const QString&) {}
    virtual void eDraw(QPainter&) {}
    virtual void eSetN(const QString&, qint64) {}
    virtual qint64 eGetN(const QString&) const { return 0; }
    virtual bool eAccepts(const QString&) const { return false; }
};

// Compares a name or an action word the way the drawn elements do.
inline bool sameWord(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace kestovan
