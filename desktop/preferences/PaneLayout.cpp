#include "desktop/preferences/PaneLayout.h"

#include "desktop/core/BuilderModule.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <vector>

namespace kestovan::panes {
namespace {

// One per parent: its design size and the controls bound to it.
class EdgeKeeper : public QObject
{
public:
    EdgeKeeper(QWidget* parent, const QSize& designSize) : QObject(parent), m_designSize(designSize)
    {
        parent->installEventFilter(this);
    }

    static EdgeKeeper& of(QWidget* parent, const QSize& designSize)
    {
        for (QObject* child : parent->children()) {
            if (auto* keeper = dynamic_cast<EdgeKeeper*>(child))
                return *keeper;
        }
        return *new EdgeKeeper(parent, designSize);
    }

    void add(QWidget* widget, const QRect& design, Edges edges)
    {
        m_bound.push_back({widget, design, edges});
        apply(m_bound.back());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize && watched == parent()) {
            for (const Bound& bound : m_bound)
                apply(bound);
        }
        return false;
    }

private:
    struct Bound
    {
        QPointer<QWidget> widget;
        QRect design;
        Edges edges;
    };

    void apply(const Bound& bound) const
    {
        if (!bound.widget)
            return;
        const QSize size = static_cast<QWidget*>(parent())->size();
        const int dW = size.width() - m_designSize.width();
        const int dH = size.height() - m_designSize.height();
        QRect r = bound.design;
        if (bound.edges.testFlag(Edge::Left) && bound.edges.testFlag(Edge::Right))
            r.setWidth(std::max(0, r.width() + dW));
        else if (bound.edges.testFlag(Edge::Right))
            r.translate(dW, 0);
        if (bound.edges.testFlag(Edge::Top) && bound.edges.testFlag(Edge::Bottom))
            r.setHeight(std::max(0, r.height() + dH));
        else if (bound.edges.testFlag(Edge::Bottom))
            r.translate(0, dH);
        bound.widget->setGeometry(r);
    }

    QSize m_designSize;
    std::vector<Bound> m_bound;
};

} // namespace

void place(QWidget* widget, const QRect& windowRect, Edges edges)
{
    EdgeKeeper::of(widget->parentWidget(), PanelRect.size())
        .add(widget, windowRect.translated(-PanelRect.topLeft()), edges);
}

void placeOnWindow(QWidget* widget, const QRect& rect, Edges edges)
{
    QWidget* window = widget->parentWidget();
    EdgeKeeper::of(window, window->size()).add(widget, rect, edges);
}

QLabel* label(QWidget* page, const char* name, const QString& text, int pixels, bool bold)
{
    auto* made = new QLabel(text, page);
    made->setObjectName(QString::fromLatin1(name));
    made->setTextFormat(Qt::PlainText);
    made->setFont(BuilderModule::SystemFont(pixels, bold));
    made->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return made;
}

QLineEdit* edit(QWidget* page, const char* name, const QString& text)
{
    auto* made = new QLineEdit(text, page);
    made->setObjectName(QString::fromLatin1(name));
    made->setFont(BuilderModule::SystemFont(MediumText, false));
    return made;
}

QCheckBox* check(QWidget* page, const char* name, const QString& caption)
{
    auto* made = new QCheckBox(caption, page);
    made->setObjectName(QString::fromLatin1(name));
    made->setFont(BuilderModule::SystemFont(MediumText, false));
    return made;
}

QPushButton* button(QWidget* page, const char* name, const QString& caption)
{
    auto* made = new QPushButton(caption, page);
    made->setObjectName(QString::fromLatin1(name));
    made->setFont(BuilderModule::SystemFont(ButtonText, false));
    made->setFocusPolicy(Qt::NoFocus);
    made->setAutoDefault(false);
    return made;
}

} // namespace kestovan::panes
