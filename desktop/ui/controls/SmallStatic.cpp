#include "desktop/ui/controls/SmallStatic.h"

#include "desktop/ui/controls/SystemFont.h"

namespace kestovan {

SmallStatic::SmallStatic(const QString& text, QWidget* parent)
    : StyledLabel("SmallStatic.Open", text, parent)
{
}

void SmallStatic::styleAtOpen()
{
    setFont(systemFont(TextSize));
}

} // namespace kestovan
