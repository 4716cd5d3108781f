/*
 * Gives the base label its name for the opening and the 10-pixel regular font it takes there.
 */
#include "desktop/ui/controls/SmallStatic.h"

#include "desktop/core/BuilderModule.h"

namespace kestovan {

SmallStatic::SmallStatic(const QString& text, QWidget* parent)
    : StyledLabel("SmallStatic.Open", text, parent)
{
}

void SmallStatic::styleAtOpen()
{
    setFont(BuilderModule::SystemFont(TextSize, false));
}

} // namespace kestovan
