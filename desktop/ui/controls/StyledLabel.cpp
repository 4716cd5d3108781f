/*
 * Runs the subclass's styling once, at the first polish, and then sends Open, both inside guarded
 * under the name the subclass passed in.
 */
#include "desktop/ui/controls/StyledLabel.h"

#include "desktop/core/HandleModule.h"
#include "desktop/ui/controls/OpenNotice.h"

namespace kestovan {

// Only the pointer to `openPlace` is kept, so it must outlive the label, as a string literal does.
StyledLabel::StyledLabel(const char* openPlace, const QString& text, QWidget* parent)
    : QLabel(text, parent), m_openPlace(openPlace)
{
    // Text that looks like markup is shown as written.
    setTextFormat(Qt::PlainText);
}

bool StyledLabel::event(QEvent* event)
{
    const bool handled = QLabel::event(event);
    if (opensNow(event, m_opened)) {
        guarded(m_openPlace, [&] {
            styleAtOpen();
            emit Open();
        });
    }
    return handled;
}

} // namespace kestovan
