/*
 * Makes the named controls of a preferences page and sets them at rectangles measured from the
 * window's corner. A page calls designPage first, since its controls anchor against the design
 * size, then makes each control with a factory and hands it to placeOnPage. The factories pass the
 * page as parent and leave the position to the caller.
 */
#include "desktop/preferences/PaneLayout.h"

#include "desktop/core/BuilderModule.h"
#include "desktop/ui/controls/Button.h"
#include "desktop/ui/controls/MediumCheck.h"
#include "desktop/ui/controls/MediumEdit.h"
#include "desktop/ui/controls/MediumList.h"
#include "desktop/ui/controls/MediumStatic.h"
#include "desktop/ui/controls/SmallStatic.h"
#include "desktop/ui/controls/SystemPop.h"

#include <QHeaderView>

namespace kestovan::panes {

void designPage(QWidget* page)
{
    page->resize(PanelRect.size());
}

void placeOnPage(QWidget* widget, const QRect& windowRect, Anchors anchors)
{
    // Shifts window coordinates to page coordinates: with the panel at (217, 35), a rectangle at
    // (227, 63) lands at (10, 28), its size unchanged.
    kestovan::place(widget, windowRect.translated(-PanelRect.topLeft()), anchors);
}

QLabel* label(QWidget* page, const char* name, const QString& text, Text size, bool bold)
{
    // The cast gives both branches the common base type; two different label pointers would not
    // compile in one conditional expression.
    StyledLabel* made = size == Text::Small ? static_cast<StyledLabel*>(new SmallStatic(text, page))
                                            : new MediumStatic(text, page);
    made->setObjectName(QString::fromLatin1(name));
    made->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (bold) {
        // The label sets its plain font as it opens; a heading is bold after that.
        const int pixels = size == Text::Small ? SmallStatic::TextSize : MediumStatic::TextSize;
        // The size is captured by value because the handler runs after this function has returned;
        // naming the label as context ends the connection together with it.
        QObject::connect(made, &StyledLabel::Open, made, [made, pixels] {
            made->setFont(BuilderModule::SystemFont(pixels, true));
        });
    }
    return made;
}

MediumEdit* edit(QWidget* page, const char* name, const QString& text)
{
    auto* made = new MediumEdit(page);
    made->setObjectName(QString::fromLatin1(name));
    made->setText(text);
    return made;
}

MediumCheck* check(QWidget* page, const char* name, const QString& caption)
{
    auto* made = new MediumCheck(caption, page);
    made->setObjectName(QString::fromLatin1(name));
    return made;
}

Button* button(QWidget* page, const char* name, const QString& caption)
{
    auto* made = new Button(caption, page);
    made->setObjectName(QString::fromLatin1(name));
    return made;
}

SystemPop* pop(QWidget* page, const char* name)
{
    auto* made = new SystemPop(page);
    made->setObjectName(QString::fromLatin1(name));
    return made;
}

MediumList* list(QWidget* page, const char* name, int columns)
{
    auto* made = new MediumList(page);
    made->setObjectName(QString::fromLatin1(name));
    made->setColumnCount(columns);
    made->setHeaderHidden(true);
    made->setRootIsDecorated(false);
    // Only the first column shows; the others carry what the row stands for.
    for (int column = 1; column < columns; ++column)
        made->setColumnHidden(column, true);
    return made;
}

} // namespace kestovan::panes
