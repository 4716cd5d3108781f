/*
 * Draws a push button and turns mouse input into its Action signal. The pointer handlers only
 * change the hover, pressed and disabled flags and call update; Draw then picks the colours from
 * those flags at the next paint. A left press goes through MouseDown, which may refuse it, and the
 * release through MouseUp, which decides whether the click counts. The first opening event applies
 * DefaultDisabled and then emits eOpen. The pop-up rows are plain data that Draw does not read.
 */
#include "desktop/ui/controls/Button.h"

#include "desktop/core/BuilderModule.h"
#include "desktop/core/HandleModule.h"
#include "desktop/ui/controls/OpenNotice.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace kestovan {

Button::Button(QWidget* parent) : Button(QString(), parent) {}

Button::Button(const QString& caption, QWidget* parent) : QWidget(parent), m_caption(caption)
{
    setFocusPolicy(Qt::NoFocus);
}

void Button::setCaption(const QString& caption)
{
    m_caption = caption;
    update();
}

void Button::setBold(bool bold)
{
    m_bold = bold;
    update();
}

void Button::setHasPopup(bool hasPopup)
{
    m_hasPopup = hasPopup;
    update();
}

void Button::Enable(bool on)
{
    guarded("Button.Enable", [&] {
        // The hover and pressed flags stay as they are; MouseUp checks m_disabled again before it
        // emits Action.
        m_disabled = !on;
        update();
    });
}

void Button::Draw(QPainter& g) const
{
    guarded("Button.Draw", [&] {
        const int w = width();
        const int h = height();
        // Paired with the restore at the end, so a caller that passes its own painter gets pen,
        // brush, font and hints back unchanged.
        g.save();
        g.setRenderHint(QPainter::Antialiasing);
        g.setPen(Qt::NoPen);
        // Pressed wins over hover, since both flags are normally set during a click.
        g.setBrush(m_mousePressed ? PressedFace : m_mouseInside ? HoverFace : Face);
        // CornerArc is the diameter of the corner, so 6 gives a radius of 3.
        g.drawRoundedRect(QRectF(0, 0, w, h), CornerArc / 2.0, CornerArc / 2.0);

        const QColor ink = m_disabled ? DisabledCaption : CaptionColour;
        g.setPen(ink);
        g.setFont(BuilderModule::SystemFont(CaptionSize, m_bold));
        // The fitting measures plain text, also for a bold caption.
        const QString text = BuilderModule::CutString(
            m_caption, w - (m_hasPopup ? PopupCaptionMargin : CaptionMargin), CaptionSize, false);
        // Whole pixels keep the start on a half-pixel grid: a caption 41.6 wide counts as 41 and
        // starts at 29.5 in a button 100 wide.
        const double textWidth = std::floor(g.fontMetrics().horizontalAdvance(text));
        g.drawText(QPointF(w / 2.0 - textWidth / 2.0, CaptionBaseline), text);

        if (m_hasPopup) {
            // A small downward chevron marks the pop-up.
            const QPointF origin(w - PopupMarkFromTopRight.x(), PopupMarkFromTopRight.y());
            // In a button 80 wide the origin is (66, 6), and the mark runs from (68.4, 10.2) down
            // to (72, 13.8) and up to (75.6, 10.2).
            const double s = PopupMarkSize;
            QPainterPath mark;
            mark.moveTo(origin + QPointF(s * 0.2, s * 0.35));
            mark.lineTo(origin + QPointF(s * 0.5, s * 0.65));
            mark.lineTo(origin + QPointF(s * 0.8, s * 0.35));
            g.setPen(QPen(ink, 1.5));
            g.setBrush(Qt::NoBrush);
            g.drawPath(mark);
        }
        g.restore();
    });
}

bool Button::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // m_opened carries the state between events, so this runs after the base class has handled the
    // event.
    if (opensNow(event, m_opened)) {
        guarded("Button.Open", [&] {
            if (m_defaultDisabled)
                m_disabled = true;
            // The flag is already set here, so a handler can still call Enable(true) and have the
            // last word.
            emit eOpen();
        });
    }
    return handled;
}

void Button::paintEvent(QPaintEvent*)
{
    guarded("Button.Paint", [&] {
        QPainter g(this);
        Draw(g);
    });
}

bool Button::MouseDown()
{
    return guarded("Button.MouseDown", [&] {
        // False makes mousePressEvent ignore the event, and Qt then offers it to the parent
        // widget.
        if (m_disabled)
            return false;
        // In pop-up mode the press belongs to the pop-up, which leaves the
        // button neither pressed nor hovered.
        m_mousePressed = !m_hasPopup;
        if (m_hasPopup)
            m_mouseInside = false;
        update();
        return true;
    });
}

void Button::MouseUp(int x, int y)
{
    guarded("Button.MouseUp", [&] {
        // The right and bottom edge still count as inside.
        const bool inside = x >= 0 && y >= 0 && x <= width() && y <= height();
        // Cleared before Action is emitted, so a handler already sees the button released.
        m_mousePressed = false;
        if (!inside) {
            // Letting go outside cancels the click and drops the hover look as well.
            m_mouseInside = false;
            update();
            return;
        }
        update();
        // A button disabled while it was held down does not act.
        if (!m_hasPopup && !m_disabled)
            emit Action();
    });
}

void Button::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !MouseDown())
        event->ignore();
}

void Button::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    MouseUp(at.x(), at.y());
}

void Button::enterEvent(QEnterEvent*)
{
    guarded("Button.MouseEnter", [&] {
        if (m_disabled)
            return;
        m_mouseInside = true;
        update();
    });
}

void Button::leaveEvent(QEvent*)
{
    guarded("Button.MouseExit", [&] {
        m_mouseInside = false;
        update();
    });
}

void Button::AddRow(const QString& text, const QString& value)
{
    guarded("Button.AddRow", [&] { m_rows.push_back({text, value, false}); });
}

void Button::CheckRow(const QString& value, bool check, bool exclusive)
{
    guarded("Button.CheckRow", [&] {
        for (PopupRow& row : m_rows) {
            // With the values "a", "B", "b", an exclusive call for "b" sets the second and third
            // row and clears the first; a call that is not exclusive changes the second row and
            // stops.
            if (row.value.compare(value, Qt::CaseInsensitive) == 0) {
                row.check = check;
                if (!exclusive)
                    return;
            } else if (exclusive) {
                row.check = false;
            }
        }
    });
}

void Button::DeleteAllRows()
{
    guarded("Button.DeleteAllRows", [&] { m_rows.clear(); });
}

} // namespace kestovan
