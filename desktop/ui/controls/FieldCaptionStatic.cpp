/*
 * Gives the label its font and text colour in the styleAtOpen hook, which reads m_small at that
 * moment.
 */
#include "desktop/ui/controls/FieldCaptionStatic.h"

#include "desktop/core/BuilderModule.h"

#include <QPalette>

namespace kestovan {

FieldCaptionStatic::FieldCaptionStatic(const QString& text, QWidget* parent)
    : StyledLabel("FieldCaptionStatic.Open", text, parent)
{
}

void FieldCaptionStatic::styleAtOpen()
{
    setFont(BuilderModule::SystemFont(m_small ? SmallTextSize : TextSize, false));
    QPalette p = palette();
    // Starting from the current palette changes the text colour alone.
    p.setColor(QPalette::WindowText, CaptionColour);
    setPalette(p);
}

} // namespace kestovan
