/*
 * Forwards Qt's paint, mouse, wheel and key events to handlers that the owner stores in the
 * canvas, where an empty handler is skipped. A left press that its handler claims is remembered
 * until the release. The traffic light functions below are independent of the widget and draw with
 * the painter they are given.
 */
#include "desktop/ui/main/Canvas.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace kestovan {

Canvas::Canvas(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, Qt reports moves only while a button is held down.
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
}

void Canvas::paintEvent(QPaintEvent*)
{
    if (!Paint)
        return;
    QPainter g(this);
    Paint(g);
}

void Canvas::mouseMoveEvent(QMouseEvent* event)
{
    if (MouseMove)
        MouseMove(event->position().toPoint().x(), event->position().toPoint().y());
}

void Canvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    m_claimed = MouseDown && MouseDown(at.x(), at.y());
}

void Canvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_claimed)
        return;
    // Cleared before the call, so a handler that runs its own event loop finds no press pending.
    m_claimed = false;
    const QPoint at = event->position().toPoint();
    if (MouseUp)
        MouseUp(at.x(), at.y());
}

void Canvas::leaveEvent(QEvent*)
{
    if (MouseExit)
        MouseExit();
}

void Canvas::wheelEvent(QWheelEvent* event)
{
    if (MouseWheel && MouseWheel(*event))
        event->accept();
    else
        event->ignore();
}

void Canvas::keyPressEvent(QKeyEvent* event)
{
    if (KeyDown && KeyDown(event->key()))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

namespace TrafficLight {

QColor lampFor(const QString& status)
{
    if (status.compare(QLatin1String("ACTIVE"), Qt::CaseInsensitive) == 0)
        return Green;
    if (status.compare(QLatin1String("PENDING"), Qt::CaseInsensitive) == 0 ||
        status.compare(QLatin1String("closing"), Qt::CaseInsensitive) == 0)
        return Amber;
    // Any other word, the empty one included, counts as stopped.
    return Red;
}

void draw(QPainter& g, const QString& status)
{
    struct Lamp
    {
        int left = 0;
        QColor colour;
    };
    static constexpr Lamp lamps[] = {{0, Red}, {27, Amber}, {54, Green}};
    const QColor lit = lampFor(status);
    g.save();
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(Outline, 1));
    g.setBrush(Qt::NoBrush);
    for (const Lamp& lamp : lamps) {
        // The half pixel inset keeps the outline inside the lamp: the circle runs from 0.5 to
        // 20.5, and its 1 pixel pen covers 0 to 21, like the lit disc.
        if (lamp.colour != lit)
            g.drawEllipse(QRectF(lamp.left + 0.5, 0.5, LampSize - 1, LampSize - 1));
    }
    for (const Lamp& lamp : lamps) {
        // The lit lamp is found by its colour, so lampFor has to return a colour of the table.
        if (lamp.colour == lit) {
            g.setPen(Qt::NoPen);
            g.setBrush(lit);
            g.drawEllipse(QRectF(lamp.left, 0, LampSize, LampSize));
        }
    }
    g.restore();
}

} // namespace TrafficLight
} // namespace kestovan
