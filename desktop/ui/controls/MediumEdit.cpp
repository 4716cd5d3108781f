/*
 * A line edit that takes its font at the opening and lets an optional handler claim mouse presses
 * first.
 */
#include "desktop/ui/controls/MediumEdit.h"

#include "desktop/core/BuilderModule.h"
#include "desktop/core/HandleModule.h"
#include "desktop/ui/controls/OpenNotice.h"

#include <QMouseEvent>

namespace kestovan {

MediumEdit::MediumEdit(QWidget* parent) : QLineEdit(parent) {}

bool MediumEdit::event(QEvent* event)
{
    const bool handled = QLineEdit::event(event);
    if (opensNow(event, m_opened)) {
        guarded("MediumEdit.Open", [&] {
            setFont(BuilderModule::SystemFont(TextSize, false));
            emit Open();
        });
    }
    return handled;
}

void MediumEdit::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // Without a handler the answer is false and the press takes its normal way.
    const bool claimed = guarded("MediumEdit.MouseDown",
                                 [&] { return m_mouseDown ? m_mouseDown(at.x(), at.y()) : false; });
    if (claimed) {
        event->accept();
        // A claimed press never reaches QLineEdit, so it neither moves the cursor nor starts a
        // selection.
        return;
    }
    QLineEdit::mousePressEvent(event);
}

} // namespace kestovan
