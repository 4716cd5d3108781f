/*
 * Gives the base label its name for the opening and the 12-pixel regular font it takes there.
 */
#include "desktop/ui/controls/MediumStatic.h"

#include "desktop/core/BuilderModule.h"

namespace kestovan {

MediumStatic::MediumStatic(const QString& text, QWidget* parent)
    : StyledLabel("MediumStatic.Open", text, parent)
{
}

void MediumStatic::styleAtOpen()
{
    setFont(BuilderModule::SystemFont(TextSize, false));
}

} // namespace kestovan
