/*
 * Sets the check box's system font at its opening and then announces Open.
 */
#include "desktop/ui/controls/MediumCheck.h"

#include "desktop/core/BuilderModule.h"
#include "desktop/core/HandleModule.h"
#include "desktop/ui/controls/OpenNotice.h"

namespace kestovan {

MediumCheck::MediumCheck(QWidget* parent) : QCheckBox(parent) {}

MediumCheck::MediumCheck(const QString& caption, QWidget* parent) : QCheckBox(caption, parent) {}

void MediumCheck::Smaller()
{
    guarded("MediumCheck.Smaller", [&] {
        QFont f = font();
        // Working on a copy of the current font keeps its family and weight.
        f.setPixelSize(SmallerTextSize);
        setFont(f);
    });
}

bool MediumCheck::event(QEvent* event)
{
    const bool handled = QCheckBox::event(event);
    if (opensNow(event, m_opened)) {
        guarded("MediumCheck.Open", [&] {
            // Set before the signal, so that a handler calling Smaller is not overridden.
            setFont(BuilderModule::SystemFont(TextSize, false));
            emit Open();
        });
    }
    return handled;
}

} // namespace kestovan
