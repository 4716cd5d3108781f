#include "desktop/ui/controls/FieldCaptionStatic.h"

#include "desktop/ui/controls/SystemFont.h"

#include <QPalette>

namespace kestovan {

FieldCaptionStatic::FieldCaptionStatic(const QString& text, QWidget* parent)
    : StyledLabel("FieldCaptionStatic.Open", text, parent)
{
}

void FieldCaptionStatic::styleAtOpen()
{
    setFont(systemFont(m_small ? SmallTextSize : TextSize));
    QPalette p = palette();
    p.setColor(QPalette::WindowText, CaptionColour);
    setPalette(p);
}

} // namespace kestovan
