#include "desktop/ui/controls/MediumStatic.h"

#include "desktop/ui/controls/SystemFont.h"

namespace kestovan {

MediumStatic::MediumStatic(const QString& text, QWidget* parent)
    : StyledLabel("MediumStatic.Open", text, parent)
{
}

void MediumStatic::styleAtOpen()
{
    setFont(systemFont(TextSize));
}

} // namespace kestovan
